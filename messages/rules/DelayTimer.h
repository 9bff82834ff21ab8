#pragma once

#include "messages/KRMessage.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <vector>

class FrameClock;
class IDelayCallback;
class KRMessageManager;
class KRPropertyMap;

// The callbacks waiting for their time, in the order they were added. An object is listed at
// most once. Owned callbacks are deleted when they leave the list (fired, removed, or the
// list destroyed).
class DelayCallbackList {
public:
    struct Entry {
        uint32_t due = 0;
        IDelayCallback* callback = nullptr;
        bool owned = false;
        // Names the entry across firing, when callbacks may add and remove others.
        uint64_t serial = 0;
    };

    // The clock is not owned; its running milliseconds are the list's time.
    explicit DelayCallbackList(const FrameClock* clock) : m_clock(clock) {}
    ~DelayCallbackList();
    DelayCallbackList(const DelayCallbackList&) = delete;
    DelayCallbackList& operator=(const DelayCallbackList&) = delete;

    // Lists the callback due at now + delay (a negative delay counts as 0). False, and nothing
    // changed, for null or for a callback already listed; an owned one is then not taken.
    bool Add(IDelayCallback* callback, int32_t delayMilliseconds, bool owned);
    // Takes the callback out, deleting it when it was owned. False when it was not listed.
    bool Remove(IDelayCallback* callback);
    const Entry* Find(const IDelayCallback* callback) const;

    // Fires, in list order, every callback due strictly before now, and takes each out after
    // it fired. Callbacks added while firing wait for the next update; one taken out by an
    // earlier callback's firing does not fire.
    void Update();

    int32_t Count() const { return static_cast<int32_t>(m_entries.size()); }

private:
    uint32_t Now() const;
    // Index of the entry with the serial, or -1.
    int32_t IndexOfSerial(uint64_t serial) const;
    void RemoveAt(int32_t index);

    const FrameClock* m_clock;
    std::vector<Entry> m_entries;
    uint64_t m_nextSerial = 1;
};

// "RegisterDelayCallback" and "UnRegisterDelayCallback": name a callback and, for the first,
// its delay in milliseconds. The callback is the sender's; the timer never deletes it.
class DelayCallbackMessage final : public KRMessage {
public:
    DelayCallbackMessage(int32_t typeId, IDelayCallback* callback, int32_t delayMilliseconds = 0)
        : KRMessage(typeId), m_callback(callback), m_delay(delayMilliseconds) {}

    KRMessage* Clone() const override;

    IDelayCallback* GetCallback() const { return m_callback; }
    int32_t GetDelay() const { return m_delay; }

private:
    IDelayCallback* m_callback;
    int32_t m_delay;
};

// Runs callbacks and sends messages after a delay, on request over the message bus.
class DelayTimer final : public KRUListener {
public:
    // Neither is owned; both must outlive the timer. Subscribes at once.
    DelayTimer(KRMessageManager* manager, DelayCallbackList* callbacks);
    ~DelayTimer() override;

    void OnMessage(KRMessage* message) override;

    // "SendDelayedMessage": the request's "Message" goes out after "Delay" milliseconds (or
    // "DelayInSeconds"). A property-map message is sent as a fresh copy completed from the
    // request, so one request described in data serves any number of times.
    void SendDelayed(KRPropertyMap& request);

    // The request's delay in milliseconds: "Delay", else "DelayInSeconds" x 1000 truncated and
    // held within [0, INT32_MAX], else 0.
    static int32_t DelayOf(const KRPropertyMap& request);

private:
    DelayCallbackList* m_callbacks;
};
