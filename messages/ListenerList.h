#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class KRMessage;
class KRUListener;

// The listeners of one type id (or of one target and type id), in delivery order once
// sorted. Entries never move while a delivery runs: additions and removals asked for by
// handlers are queued and applied when the outermost delivery ends. A list never owns its
// listeners.
class ListenerList {
public:
    ListenerList(int32_t typeId, bool isTarget, int32_t targetKey)
        : m_typeId(typeId), m_targetKey(targetKey), m_isTarget(isTarget) {}
    ~ListenerList();

    ListenerList(const ListenerList&) = delete;
    ListenerList& operator=(const ListenerList&) = delete;

    // The listener must not be null. During a delivery the request is queued, replacing any
    // request already queued for the same listener. Adding a listener already in the list
    // changes nothing.
    void Add(KRUListener* listener);
    void Remove(KRUListener* listener);
    // Calls every live listener in priority order; true when live listeners remain after
    // the queued changes were applied.
    bool Deliver(KRMessage* message);

    // For a listener being destroyed: clears its first slot at once, even during a delivery,
    // and drops its subscription pair for this list. False when it was not in the list.
    bool RemoveAtOnce(KRUListener* listener);
    // For a listener being destroyed: forgets every change queued for it.
    void PurgePendingChanges(const KRUListener* listener);

    int32_t GetTypeId() const { return m_typeId; }
    int32_t GetLiveCount() const { return m_liveCount; }
    bool IsTarget() const { return m_isTarget; }
    int32_t GetTargetKey() const { return m_targetKey; }
    bool IsDelivering() const { return m_deliveryDepth > 0; }
    bool HasPendingChanges() const { return !m_pending.empty(); }

    // Slots in delivery order (null where a listener was removed), for inspection.
    const std::vector<KRUListener*>& GetEntries() const { return m_entries; }

private:
    enum class Change : uint8_t { Add = 0, Remove = 1 };

    void Queue(Change change, KRUListener* listener);
    void AddNow(KRUListener* listener);
    void RemoveNow(KRUListener* listener);
    // Index of the listener's first slot, or -1; stops once every live entry was passed.
    int32_t FindSlot(const KRUListener* listener) const;
    void ClearSlot(int32_t slot);
    void SortEntries();
    void ApplyPendingChanges();

    std::vector<KRUListener*> m_entries;
    std::vector<int32_t> m_freeSlots;
    std::vector<std::pair<Change, KRUListener*>> m_pending;
    int32_t m_liveCount = 0;
    int32_t m_typeId;
    int32_t m_targetKey;
    // A handler may send the same type again; only the outermost delivery applies changes.
    int32_t m_deliveryDepth = 0;
    bool m_needsSort = false;
    bool m_isTarget;
};
