/*
 * Keeps callbacks waiting until the frame clock has passed their due time, and turns bus messages
 * into entries of that list. A register or unregister message adds or removes the sender's own
 * callback, while a delayed-send request is wrapped in an owned callback that carries the message
 * to send. Nothing fires by itself: Update has to be called, and it reads the same clock that Add
 * used to stamp the entries. Callbacks may change the list while they fire, so entries are tracked
 * by serial during an update.
 */
#include "messages/rules/DelayTimer.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/rules/DelayedMessageCallback.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyVisitors.h"
#include "properties/xml/PropCopier.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace {

// Shared by the payload visitor and DelayOf, so the key left out of the copy is the very one read
// as the delay.
const StringToken& DelayKey() {
    static const StringToken key("Delay");
    return key;
}

const StringToken& MessageKey() {
    static const StringToken key("Message");
    return key;
}

// Clones the request's entries into the message's payload, all but the delay and the
// message itself.
class CompletePayload final : public IKRPropertyVisitor {
public:
    explicit CompletePayload(KRPropertyMap& payload) : m_payload(payload) {}

    void Visit(const StringToken& key, int32_t /*typeCode*/, KRPropertyValueRef* holder) override {
        if (key == DelayKey() || key == MessageKey() || holder == nullptr) {
            return;
        }
        // The payload gets its own holder instead of sharing the request's. When no clone can be
        // made, the entry is left out.
        if (KRPropertyValueRef* copy = KRPropertyValueRef::Clone(holder)) {
            m_payload.Set(key, copy);
        }
    }

private:
    KRPropertyMap& m_payload;
};

// Gives null for a missing key, for the map's null value and for a value of another type, so
// callers need only one test. No reference is taken, so the result is good only while the map
// keeps the entry.
template <class ValueT>
const ValueT* ValueUnder(const KRPropertyMap& map, const StringToken& key) {
    const KRPropertyValueRef* holder = map.Find(key);
    if (holder == nullptr || holder == KRPropertyMap::NullValue()) {
        return nullptr;
    }
    return dynamic_cast<const ValueT*>(holder->GetValue());
}

} // namespace

// Whatever still waits is dropped without being fired, so a pending delayed message is not sent.
DelayCallbackList::~DelayCallbackList() {
    for (const Entry& entry : m_entries) {
        if (entry.owned) {
            delete entry.callback;
        }
    }
}

// Without a clock the time stands at 0. Update wants a due time strictly in the past, so nothing
// fires then.
uint32_t DelayCallbackList::Now() const {
    return m_clock != nullptr ? m_clock->GetRunningMilliseconds() : 0u;
}

bool DelayCallbackList::Add(IDelayCallback* callback, int32_t delayMilliseconds, bool owned) {
    if (callback == nullptr || Find(callback) != nullptr) {
        return false;
    }
    // Clamped before the cast, because -1 would otherwise become 4294967295. The sum below may
    // wrap: at time 4294967290 a delay of 10 is due at 4.
    const uint32_t delay = delayMilliseconds > 0 ? static_cast<uint32_t>(delayMilliseconds) : 0u;
    m_entries.push_back(Entry{Now() + delay, callback, owned, m_nextSerial++});
    return true;
}

// The result points into the vector, so it must not be kept across an Add, a Remove or an Update.
const DelayCallbackList::Entry* DelayCallbackList::Find(const IDelayCallback* callback) const {
    for (const Entry& entry : m_entries) {
        if (entry.callback == callback) {
            return &entry;
        }
    }
    return nullptr;
}

bool DelayCallbackList::Remove(IDelayCallback* callback) {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].callback == callback) {
            RemoveAt(static_cast<int32_t>(i));
            return true;
        }
    }
    return false;
}

int32_t DelayCallbackList::IndexOfSerial(uint64_t serial) const {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].serial == serial) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// The index must be valid; callers look it up just before.
void DelayCallbackList::RemoveAt(int32_t index) {
    // Copied and erased before the delete, so the list no longer names the callback when its
    // destructor runs.
    const Entry entry = m_entries[static_cast<size_t>(index)];
    m_entries.erase(m_entries.begin() + index);
    if (entry.owned) {
        delete entry.callback;
    }
}

void DelayCallbackList::Update() {
    // Read once, so every callback of one update is judged by and given the same time.
    const uint32_t now = Now();
    std::vector<uint64_t> due;
    for (const Entry& entry : m_entries) {
        // A signed difference, so that a callback due just past the wrap of the 32-bit running
        // time neither fires at once nor waits for the next wrap.
        if (static_cast<int32_t>(now - entry.due) > 0) {
            // Only collected here, since firing inside this loop could change the vector under it.
            // With now at 5 and a due time of 4294967290 the difference is 11, so the entry is
            // due; with now at 4294967290 and a due time of 4 it is -10, so it waits.
            due.push_back(entry.serial);
        }
    }
    // By serial, not by pointer: a callback fired earlier may have taken a later one out (and
    // deleted it), and a new object may since stand at the same address.
    for (uint64_t serial : due) {
        int32_t index = IndexOfSerial(serial);
        if (index < 0) {
            continue;
        }
        // The entry is still listed while its callback runs, so an Add of the same callback from
        // within Fire is refused as a duplicate.
        m_entries[static_cast<size_t>(index)].callback->Fire(now);
        // Fire may have shifted or removed entries, so the index from before the call can't be
        // reused.
        index = IndexOfSerial(serial);
        if (index >= 0) {
            RemoveAt(index);
        }
    }
}

KRMessage* DelayCallbackMessage::Clone() const {
    return new (std::nothrow) DelayCallbackMessage(GetTypeId(), m_callback, m_delay);
}

DelayTimer::DelayTimer(KRMessageManager* manager, DelayCallbackList* callbacks)
    : KRUListener(manager), m_callbacks(callbacks) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::RegisterDelayCallback, this);
        manager->Subscribe(MsgType::UnRegisterDelayCallback, this);
        manager->Subscribe(MsgType::SendDelayedMessage, this);
    }
}

DelayTimer::~DelayTimer() {
    KRMessageManager* manager = GetManager();
    if (manager != nullptr) {
        manager->Unsubscribe(MsgType::RegisterDelayCallback, this);
        manager->Unsubscribe(MsgType::UnRegisterDelayCallback, this);
        manager->Unsubscribe(MsgType::SendDelayedMessage, this);
    }
}

void DelayTimer::OnMessage(KRMessage* message) {
    if (message == nullptr || m_callbacks == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::SendDelayedMessage) {
        // Must come before the static_cast, which checks nothing itself.
        if (!message->IsPropertyMapMessage()) {
            return;
        }
        KRIntrusivePointer<KRPropertyMap> request(
            static_cast<KRPropertyMapMessage*>(message)->GetPayload());
        if (request) {
            SendDelayed(*request);
        }
        return;
    }
    // The type id alone does not prove the class, so a message of another class under the same id
    // is ignored.
    const auto* named = dynamic_cast<const DelayCallbackMessage*>(message);
    if (named == nullptr) {
        return;
    }
    if (type == MsgType::RegisterDelayCallback) {
        // Registering a listed callback again leaves its first due time in place; to restart the
        // delay, it has to be unregistered first.
        m_callbacks->Add(named->GetCallback(), named->GetDelay(), false);
    } else if (type == MsgType::UnRegisterDelayCallback) {
        m_callbacks->Remove(named->GetCallback());
    }
}

int32_t DelayTimer::DelayOf(const KRPropertyMap& request) {
    int32_t delay = 0;
    // An integer delay wins over one in seconds and is returned as it stands; a negative one
    // becomes 0 only in Add.
    if (KRPropertyMap::GetInt(request, DelayKey(), delay)) {
        return delay;
    }
    static const StringToken secondsKey("DelayInSeconds");
    float seconds = 0.0f;
    if (!KRPropertyMap::GetFloat(request, secondsKey, seconds)) {
        return 0;
    }
    // Held within range before the conversion: a huge or broken number in the data must not
    // become an undefined one.
    const double milliseconds = static_cast<double>(seconds) * 1000.0;
    // Negated so that NaN, which fails every comparison, also ends up here.
    if (!(milliseconds > 0.0)) {
        return 0;
    }
    // For example, 2.5 seconds pass through as 2500, while 3000000 seconds would be 3000000000 and
    // are held at 2147483647.
    if (milliseconds >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(milliseconds);
}

void DelayTimer::SendDelayed(KRPropertyMap& request) {
    KRIntrusivePointer<KRPropertyMap> held(&request);
    const int32_t delay = DelayOf(request);
    const auto* value = ValueUnder<MessagePropertyValue>(request, MessageKey());
    KRMessage* stored = value != nullptr ? value->Get<KRMessage>() : nullptr;
    if (stored == nullptr) {
        return;
    }
    // A message without a property map has nothing to complete, so the stored object itself is
    // what goes out.
    KRIntrusivePointer<KRMessage> message(stored);
    if (stored->IsPropertyMapMessage()) {
        // Every request sends its own copy, so the message described in the data is never
        // changed or sent itself.
        KRIntrusivePointer<KRMessage> copy(stored->Clone());
        if (!copy || !copy->IsPropertyMapMessage()) {
            return;
        }
        auto* copied = static_cast<KRPropertyMapMessage*>(copy.Get());
        KRPropertyMap& payload = *copied->GetPayload();
        CompletePayload complete(payload);
        // The request's entries go in before the copier runs, so the copier works on the completed
        // payload and can have the last word.
        request.VisitEntries(complete);
        static const StringToken copierKey("PropCopier");
        if (const auto* copierValue = ValueUnder<PropCopierPropertyValue>(request, copierKey)) {
            if (const PropCopier* copier = copierValue->Get<PropCopier>()) {
                copier->Apply(request, payload);
            }
        }
        message = copy;
    }
    auto* callback = new (std::nothrow) DelayedMessageCallback(GetManager(), message.Get());
    if (callback != nullptr && !m_callbacks->Add(callback, delay, true)) {
        delete callback;
    }
}
