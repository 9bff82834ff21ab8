#include "messages/ListenerList.h"

#include "messages/KRUListener.h"

#include <algorithm>

ListenerList::~ListenerList() = default;

void ListenerList::Add(KRUListener* listener) {
    if (listener == nullptr) {
        return;
    }
    if (IsDelivering()) {
        Queue(Change::Add, listener);
        return;
    }
    AddNow(listener);
}

void ListenerList::Remove(KRUListener* listener) {
    if (listener == nullptr) {
        return;
    }
    if (IsDelivering()) {
        Queue(Change::Remove, listener);
        return;
    }
    RemoveNow(listener);
}

bool ListenerList::Deliver(KRMessage* message) {
    if (m_needsSort && !IsDelivering()) {
        SortEntries();
    }
    ++m_deliveryDepth;
    // By index: a nested delivery or a destructor may clear slots, but nothing is added or
    // moved until the outermost delivery ends.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        KRUListener* listener = m_entries[i];
        if (listener != nullptr) {
            listener->OnMessage(message);
        }
    }
    --m_deliveryDepth;
    if (!IsDelivering()) {
        ApplyPendingChanges();
    }
    return m_liveCount != 0;
}

bool ListenerList::RemoveAtOnce(KRUListener* listener) {
    const int32_t slot = FindSlot(listener);
    if (slot < 0) {
        return false;
    }
    ClearSlot(slot);
    auto& record = listener->m_subscriptions;
    const auto pair = std::find_if(record.begin(), record.end(),
                                   [this](const auto& entry) { return entry.second == this; });
    if (pair != record.end()) {
        record.erase(pair);
    }
    return true;
}

void ListenerList::PurgePendingChanges(const KRUListener* listener) {
    std::erase_if(m_pending, [listener](const auto& change) { return change.second == listener; });
}

void ListenerList::Queue(Change change, KRUListener* listener) {
    // Only the latest request for a listener counts.
    PurgePendingChanges(listener);
    m_pending.emplace_back(change, listener);
}

void ListenerList::AddNow(KRUListener* listener) {
    // A listener is in a list at most once, so a repeated subscription (or an unsubscribe
    // and subscribe within one delivery) never delivers a message twice.
    const auto& record = listener->m_subscriptions;
    if (std::any_of(record.begin(), record.end(),
                    [this](const auto& entry) { return entry.second == this; })) {
        return;
    }
    if (!m_freeSlots.empty()) {
        m_entries[static_cast<size_t>(m_freeSlots.back())] = listener;
        m_freeSlots.pop_back();
    } else {
        m_entries.push_back(listener);
    }
    ++m_liveCount;
    m_needsSort = true;
    listener->m_subscriptions.emplace_back(m_typeId, this);
}

void ListenerList::RemoveNow(KRUListener* listener) {
    auto& record = listener->m_subscriptions;
    const auto pair = std::find_if(record.begin(), record.end(),
                                   [this](const auto& entry) { return entry.second == this; });
    if (pair == record.end()) {
        return;
    }
    const int32_t slot = FindSlot(listener);
    if (slot >= 0) {
        ClearSlot(slot);
    }
    record.erase(pair);
}

int32_t ListenerList::FindSlot(const KRUListener* listener) const {
    int32_t passed = 0;
    for (size_t i = 0; i < m_entries.size() && passed < m_liveCount; ++i) {
        const KRUListener* entry = m_entries[i];
        if (entry == nullptr) {
            continue;
        }
        if (entry == listener) {
            return static_cast<int32_t>(i);
        }
        ++passed;
    }
    return -1;
}

void ListenerList::ClearSlot(int32_t slot) {
    m_entries[static_cast<size_t>(slot)] = nullptr;
    m_freeSlots.push_back(slot);
    --m_liveCount;
}

void ListenerList::SortEntries() {
    // Stable, so listeners of equal priority keep their slot order from run to run.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const KRUListener* a, const KRUListener* b) {
                         if (a == nullptr || b == nullptr) {
                             return a != nullptr && b == nullptr;
                         }
                         return a->GetPriority() > b->GetPriority();
                     });
    m_freeSlots.clear();
    for (size_t i = static_cast<size_t>(m_liveCount); i < m_entries.size(); ++i) {
        m_freeSlots.push_back(static_cast<int32_t>(i));
    }
    m_needsSort = false;
}

void ListenerList::ApplyPendingChanges() {
    // A handler run by these changes cannot queue more (nothing delivers here), but take the
    // queue out first so the loop never walks a vector that changes under it.
    std::vector<std::pair<Change, KRUListener*>> pending;
    pending.swap(m_pending);
    for (const auto& [change, listener] : pending) {
        if (change == Change::Add) {
            AddNow(listener);
        } else {
            RemoveNow(listener);
        }
    }
    if (m_pending.empty()) {
        pending.clear();
        m_pending.swap(pending); // keep the capacity for the next delivery
    }
}
