/*
 * Keeps, for each watched property, message type and the frame clock, a list of the targets
 * waiting on it. Property changes and arriving messages only mark targets due; Tick adds the time
 * targets and then calls OnChanged on each due target. All three stores share one registration
 * record per target, whose count and due flag keep a target queued at most once and let the last
 * unregistration withdraw it from the queue.
 */
#include "progression/tasks/OperatorComponentStores.h"

#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"

#include <algorithm>

OperatorComponentStores::OperatorComponentStores(KRMessageManager* messages)
    : m_messages(messages), m_messageStore(messages, *this) {}

OperatorComponentStores::~OperatorComponentStores() = default;

// Counts a registration twice: in the entry of this list and in the target's total over all lists.
// A target registered twice on one property and once on time has entry counts 2 and 1 and a total
// of 3. A null target gets an entry but no total, so it can never become due.
void OperatorComponentStores::Add(std::vector<Entry>& entries, IWatchTarget* target) {
    Registration* registration = nullptr;
    if (target != nullptr) {
        registration = &m_registrations[target];
        ++registration->count;
    }
    for (Entry& entry : entries) {
        if (entry.target == target) {
            ++entry.count;
            return;
        }
    }
    // The entry may keep this pointer because std::map nodes stay put while other keys come and
    // go.
    entries.push_back(Entry{target, 1, registration});
}

bool OperatorComponentStores::Remove(std::vector<Entry>& entries, IWatchTarget* target) {
    auto found = std::find_if(entries.begin(), entries.end(),
                              [target](const Entry& entry) { return entry.target == target; });
    if (found == entries.end()) {
        return false;
    }
    // Repeated registrations share one entry, so it goes only when as many removals have matched
    // them.
    if (--found->count == 0) {
        entries.erase(found);
    }
    if (target != nullptr) {
        auto registered = m_registrations.find(target);
        // The total is the sum of the target's entry counts, so at zero no entry still points at
        // the record about to be erased.
        if (registered != m_registrations.end() && --registered->second.count == 0) {
            m_registrations.erase(registered);
            // Gone from every store: it may be destroyed before the next tick.
            m_due.erase(std::remove(m_due.begin(), m_due.end(), target), m_due.end());
            // Tick may be looping over this list when OnChanged unregisters a target, so the slot
            // is blanked rather than erased, which would shift later targets past the loop's
            // index.
            std::replace(m_running.begin(), m_running.end(), target,
                         static_cast<IWatchTarget*>(nullptr));
        }
    }
    return true;
}

void OperatorComponentStores::Register(GameStateWatch& watch, IWatchTarget* target) {
    switch (watch.GetKind()) {
    case GameStateWatch::Kind::Property: {
        const auto& property = static_cast<const PropertyWatch&>(watch);
        Add(m_properties[PropertyId(property.GetSourceId(), property.GetKey())], target);
        break;
    }
    case GameStateWatch::Kind::Message: {
        const int32_t type = static_cast<const MessageWatch&>(watch).GetMessageTypeId();
        std::vector<Entry>& entries = m_messageTargets[type];
        // Must be tested before Add: only the first entry of a type subscribes. Type 0 gets a list
        // but no subscription.
        if (entries.empty() && m_messages != nullptr && type != 0) {
            m_messages->Subscribe(type, &m_messageStore);
        }
        Add(entries, target);
        break;
    }
    case GameStateWatch::Kind::Time:
        Add(m_timeTargets, target);
        break;
    }
}

void OperatorComponentStores::Unregister(GameStateWatch& watch, IWatchTarget* target) {
    switch (watch.GetKind()) {
    case GameStateWatch::Kind::Property: {
        const auto& property = static_cast<const PropertyWatch&>(watch);
        auto found = m_properties.find(PropertyId(property.GetSourceId(), property.GetKey()));
        // Remove comes first, so the list is erased only when this call took its last entry.
        if (found != m_properties.end() && Remove(found->second, target) && found->second.empty()) {
            m_properties.erase(found);
        }
        break;
    }
    case GameStateWatch::Kind::Message: {
        const int32_t type = static_cast<const MessageWatch&>(watch).GetMessageTypeId();
        auto found = m_messageTargets.find(type);
        if (found != m_messageTargets.end() && Remove(found->second, target) &&
            found->second.empty()) {
            m_messageTargets.erase(found);
            if (m_messages != nullptr && type != 0) {
                m_messages->Unsubscribe(type, &m_messageStore);
            }
        }
        break;
    }
    case GameStateWatch::Kind::Time:
        Remove(m_timeTargets, target);
        break;
    }
}

// The due flag keeps a target reached through several lists from being queued twice before its
// turn.
void OperatorComponentStores::MarkDue(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        if (entry.registration != nullptr && !entry.registration->due) {
            entry.registration->due = true;
            m_due.push_back(entry.target);
        }
    }
}

// Only property watches are handled here; messages come in through OnMessage and time through
// Tick.
void OperatorComponentStores::Changed(GameStateWatch& watch) {
    if (watch.GetKind() != GameStateWatch::Kind::Property) {
        return;
    }
    const auto& property = static_cast<const PropertyWatch&>(watch);
    auto found = m_properties.find(PropertyId(property.GetSourceId(), property.GetKey()));
    if (found != m_properties.end()) {
        MarkDue(found->second);
    }
}

void OperatorComponentStores::MessageStore::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    auto found = m_owner.m_messageTargets.find(message->GetTypeId());
    if (found != m_owner.m_messageTargets.end()) {
        m_owner.MarkDue(found->second);
    }
}

void OperatorComponentStores::Tick() {
    ++m_frame;
    MarkDue(m_timeTargets);
    // What runs may make more due: that waits for the next tick.
    m_running.swap(m_due);
    m_due.clear();
    // Flags are cleared before anything runs, so a target that changes a value during the loop can
    // be queued again, itself included.
    for (IWatchTarget* target : m_running) {
        auto registered = m_registrations.find(target);
        if (registered != m_registrations.end()) {
            registered->second.due = false;
        }
    }
    for (size_t i = 0; i < m_running.size(); ++i) {
        if (IWatchTarget* target = m_running[i]) {
            target->OnChanged();
        }
    }
    m_running.clear();
}

// Counts distinct targets per property: one registered twice on the same property adds 1, on two
// properties 2.
size_t OperatorComponentStores::GetPropertyEntryCount() const {
    size_t count = 0;
    for (const auto& [id, entries] : m_properties) {
        count += entries.size();
    }
    return count;
}

size_t OperatorComponentStores::GetMessageEntryCount() const {
    size_t count = 0;
    for (const auto& [id, entries] : m_messageTargets) {
        count += entries.size();
    }
    return count;
}

// Answers from the presence of a target list, which Unregister erases together with its last
// entry.
bool OperatorComponentStores::IsSubscribed(int32_t messageTypeId) const {
    return m_messageTargets.count(messageTypeId) != 0;
}
