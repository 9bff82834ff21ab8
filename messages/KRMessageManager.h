#pragma once

#include "core/refs/TokenSortedMap.h"

#include <cstdint>
#include <vector>

class KRMessage;
class KRMutex;
class KRUListener;
class ListenerList;

// The process-wide message bus. Send delivers at once to the listeners of the message's
// type id (or of one target and type id); Post queues a message for the next Update, which
// the main loop runs once per frame. Everything but Post and Update is main-thread only;
// Post is safe from any thread, though the game posts from the main thread alone (the sound
// kit's completions too): a message's count is the main thread's.
class KRMessageManager {
public:
    KRMessageManager();
    // Destroys every list and releases every message still queued, undelivered.
    virtual ~KRMessageManager();

    KRMessageManager(const KRMessageManager&) = delete;
    KRMessageManager& operator=(const KRMessageManager&) = delete;

    // Delivers everything posted before this call, in posting order. What handlers post
    // meanwhile waits for the next Update.
    virtual void Update();
    // Borrows the message. False when no list exists for its type id or when the list has
    // no live listener left after the delivery.
    virtual bool Send(KRMessage* message);
    // Takes a reference to the message and releases it after delivery (or when the manager
    // is destroyed), so a fresh message is deleted then and a held one lives on. Safe from
    // any thread; never drops the message. Null is ignored.
    virtual void Post(KRMessage* message);
    // A listener is in a type's list once: subscribing again changes nothing, and one
    // removal ends the subscription.
    virtual void Subscribe(int32_t typeId, KRUListener* listener);
    virtual void Unsubscribe(int32_t typeId, KRUListener* listener);
    virtual void SubscribeTarget(int32_t targetKey, int32_t typeId, KRUListener* listener);
    virtual void UnsubscribeTarget(int32_t targetKey, int32_t typeId, KRUListener* listener);
    // Only the listeners subscribed with this target and type id; never those by type alone.
    virtual bool SendToTarget(int32_t targetKey, KRMessage* message);

    // Called by a listener's destructor: forgets every change queued for it by the lists
    // that are delivering, so none is applied to freed memory after the delivery.
    void ForgetPendingChanges(const KRUListener* listener);

    // The list filed for the type id (or target and type id), null when none; for tests and
    // tools.
    ListenerList* FindList(int32_t typeId) const;
    ListenerList* FindTargetList(int32_t targetKey, int32_t typeId) const;
    size_t GetQueuedCount() const;

    // The process-wide manager that the bootstrap publishes; null until then.
    static KRMessageManager* GetInstance();
    static void SetInstance(KRMessageManager* manager);

private:
    using TypeMap = TokenSortedMap<int32_t, ListenerList*>;
    using TargetMap = TokenSortedMap<int32_t, TypeMap*>;

    static void SubscribeInto(TypeMap& map, int32_t typeId, KRUListener* listener, bool isTarget,
                              int32_t targetKey);
    static void UnsubscribeFrom(TypeMap& map, int32_t typeId, KRUListener* listener);
    static void DestroyLists(TypeMap& map);
    bool DeliverTracked(ListenerList& list, KRMessage* message);
    bool LockQueue() const;
    void UnlockQueue() const;

    TypeMap m_byType;
    TargetMap m_byTarget;
    // Lists delivering right now, innermost last; only they can hold queued changes.
    std::vector<ListenerList*> m_delivering;
    std::vector<KRMessage*> m_queue;
    // A spare vector for Update to swap in, so steady posting does not allocate.
    std::vector<KRMessage*> m_spareQueue;
    // Guards m_queue only, and only long enough to append to it or swap it out.
    KRMutex* m_queueLock;
};
