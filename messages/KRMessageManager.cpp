/*
 * Routes messages to listener lists kept in sorted maps, one keyed by type id and one by target
 * and then type id. Send and SendToTarget look up a list and deliver at once. Post appends to a
 * locked queue that Update swaps out and feeds through Send, so queued messages reach only lists
 * filed by type alone. Subscribing creates lists and maps on demand, and unsubscribing deletes
 * them once they are empty and idle.
 */
#include "messages/KRMessageManager.h"

#include "core/platform/KRMutex.h"
#include "messages/KRMessage.h"
#include "messages/KRUListener.h"
#include "messages/ListenerList.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

KRMessageManager* g_instance = nullptr;

// The lock is held only to append or swap, so a bounded retry covers a mutex whose owner
// ended while holding it (it comes back free); nothing else makes a wait fail.
constexpr int kLockAttempts = 3;

// The caller must have looked the key up and missed, since an equal key would be inserted a second
// time. With keys 2, 5 and 9, adding 7 lands before 9, which keeps the vector in ascending key
// order.
template <class Map, class Value>
void InsertSorted(Map& map, int32_t key, Value value) {
    auto& pairs = map.GetVector();
    const auto at = std::lower_bound(pairs.begin(), pairs.end(), key,
                                     [](const auto& pair, int32_t k) { return pair.first < k; });
    pairs.emplace(at, key, value);
}

} // namespace

KRMessageManager::KRMessageManager() : m_queueLock(KRMutex::Create()) {}

KRMessageManager::~KRMessageManager() {
    // The manager owns both levels, so the lists inside a target's map go before the map itself.
    for (auto& [target, map] : m_byTarget) {
        DestroyLists(*map);
        delete map;
    }
    m_byTarget.GetVector().clear();
    DestroyLists(m_byType);
    // Undelivered messages go with the bus; a message someone else still holds lives on.
    for (KRMessage* message : m_queue) {
        message->Release();
    }
    m_queue.clear();
    delete m_queueLock;
}

KRMessageManager* KRMessageManager::GetInstance() {
    return g_instance;
}

void KRMessageManager::SetInstance(KRMessageManager* manager) {
    // The previous manager is not deleted here; only the pointer changes.
    g_instance = manager;
}

bool KRMessageManager::LockQueue() const {
    if (m_queueLock == nullptr) {
        // No lock could be made at start-up: the queue is then main-thread only.
        return true;
    }
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (m_queueLock->Wait(KRMutex::kWaitForever)) {
            return true;
        }
    }
    // The caller does not hold the lock now and must neither touch m_queue nor call UnlockQueue.
    return false;
}

void KRMessageManager::UnlockQueue() const {
    if (m_queueLock != nullptr) {
        m_queueLock->Release();
    }
}

void KRMessageManager::Update() {
    // Without the lock the queue is left as it is, and its messages wait for the next Update.
    if (!LockQueue()) {
        return;
    }
    std::vector<KRMessage*> batch;
    // Swapping exchanges buffers, not messages, so the lock is held briefly however long the queue
    // is. The batch takes the posted messages, m_queue takes the empty spare with its capacity,
    // and m_spareQueue is left with the batch's unused storage.
    batch.swap(m_queue);
    m_queue.swap(m_spareQueue);
    UnlockQueue();

    // Handlers may post (into m_queue, for the next Update) and even call Update themselves;
    // the batch is this call's alone.
    for (KRMessage* message : batch) {
        Send(message);
    }
    // These releases balance the references Post took, and come only after the whole batch was
    // delivered.
    for (KRMessage* message : batch) {
        message->Release();
    }
    batch.clear();
    // A nested Update may already have handed back a spare, so the larger buffer wins. If the
    // batch has room for 64 and the spare for 0, the 64 is kept for the next swap.
    if (m_spareQueue.capacity() < batch.capacity()) {
        m_spareQueue.swap(batch);
    }
}

bool KRMessageManager::Send(KRMessage* message) {
    if (message == nullptr) {
        return false;
    }
    const auto found = m_byType.Find(message->GetTypeId());
    if (found == m_byType.end()) {
        return false;
    }
    return DeliverTracked(*found->second, message);
}

bool KRMessageManager::SendToTarget(int32_t targetKey, KRMessage* message) {
    if (message == nullptr) {
        return false;
    }
    const auto target = m_byTarget.Find(targetKey);
    if (target == m_byTarget.end()) {
        return false;
    }
    TypeMap& map = *target->second;
    const auto found = map.Find(message->GetTypeId());
    if (found == map.end()) {
        return false;
    }
    return DeliverTracked(*found->second, message);
}

bool KRMessageManager::DeliverTracked(ListenerList& list, KRMessage* message) {
    // Deliveries nest strictly, so push and pop always match. If a handler of type 5 sends type 9,
    // the stack holds the list of 5 and then that of 9. The list pointer stays valid because
    // UnsubscribeFrom does not delete a delivering list.
    m_delivering.push_back(&list);
    const bool live = list.Deliver(message);
    m_delivering.pop_back();
    return live;
}

void KRMessageManager::Post(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (!LockQueue()) {
        // Only a broken mutex gets here; the message cannot be queued safely, and it is not
        // leaked either.
        message->AddRef();
        message->Release();
        return;
    }
    // Counted under the lock, so the main thread sees the count the poster left.
    message->AddRef();
    m_queue.push_back(message);
    UnlockQueue();
}

size_t KRMessageManager::GetQueuedCount() const {
    if (!LockQueue()) {
        // Zero can therefore also mean that the lock could not be had.
        return 0;
    }
    const size_t count = m_queue.size();
    UnlockQueue();
    return count;
}

void KRMessageManager::Subscribe(int32_t typeId, KRUListener* listener) {
    if (listener == nullptr) {
        return;
    }
    SubscribeInto(m_byType, typeId, listener, false, 0);
}

void KRMessageManager::Unsubscribe(int32_t typeId, KRUListener* listener) {
    if (listener == nullptr) {
        return;
    }
    UnsubscribeFrom(m_byType, typeId, listener);
}

void KRMessageManager::SubscribeTarget(int32_t targetKey, int32_t typeId, KRUListener* listener) {
    if (listener == nullptr) {
        return;
    }
    const auto target = m_byTarget.Find(targetKey);
    if (target != m_byTarget.end()) {
        SubscribeInto(*target->second, typeId, listener, true, targetKey);
        return;
    }
    auto* map = new (std::nothrow) TypeMap();
    if (map == nullptr) {
        return;
    }
    // The map is filled before it is filed. If no list could be allocated it is still empty and is
    // deleted, so no target is left with an empty map.
    SubscribeInto(*map, typeId, listener, true, targetKey);
    if (map->empty()) {
        delete map;
        return;
    }
    InsertSorted(m_byTarget, targetKey, map);
}

void KRMessageManager::UnsubscribeTarget(int32_t targetKey, int32_t typeId, KRUListener* listener) {
    if (listener == nullptr) {
        return;
    }
    const auto target = m_byTarget.Find(targetKey);
    if (target == m_byTarget.end()) {
        return;
    }
    // Copied out because the erase below invalidates the iterator.
    TypeMap* map = target->second;
    UnsubscribeFrom(*map, typeId, listener);
    // A delivering list stays filed, so its map is not empty and outlives the delivery.
    if (map->empty()) {
        m_byTarget.GetVector().erase(target);
        delete map;
    }
}

void KRMessageManager::SubscribeInto(TypeMap& map, int32_t typeId, KRUListener* listener,
                                     bool isTarget, int32_t targetKey) {
    const auto found = map.Find(typeId);
    if (found != map.end()) {
        found->second->Add(listener);
        return;
    }
    auto* list = new (std::nothrow) ListenerList(typeId, isTarget, targetKey);
    if (list == nullptr) {
        return;
    }
    list->Add(listener);
    InsertSorted(map, typeId, list);
}

void KRMessageManager::UnsubscribeFrom(TypeMap& map, int32_t typeId, KRUListener* listener) {
    const auto found = map.Find(typeId);
    if (found == map.end()) {
        return;
    }
    ListenerList* list = found->second;
    // During a delivery this only queues the removal. A list that empties when the delivery ends
    // stays filed until a later unsubscribe finds it idle.
    list->Remove(listener);
    // A list that is delivering stays, even empty: the delivery is still walking it.
    if (list->GetLiveCount() == 0 && !list->IsDelivering()) {
        map.GetVector().erase(found);
        delete list;
    }
}

void KRMessageManager::DestroyLists(TypeMap& map) {
    for (auto& [typeId, list] : map) {
        delete list;
    }
    map.GetVector().clear();
}

void KRMessageManager::ForgetPendingChanges(const KRUListener* listener) {
    // A list delivering at two depths appears twice here; the second purge finds nothing to
    // remove.
    for (ListenerList* list : m_delivering) {
        list->PurgePendingChanges(listener);
    }
}

ListenerList* KRMessageManager::FindList(int32_t typeId) const {
    const auto found = m_byType.Find(typeId);
    return found == m_byType.end() ? nullptr : found->second;
}

ListenerList* KRMessageManager::FindTargetList(int32_t targetKey, int32_t typeId) const {
    const auto target = m_byTarget.Find(targetKey);
    if (target == m_byTarget.end()) {
        return nullptr;
    }
    const auto found = target->second->Find(typeId);
    return found == target->second->end() ? nullptr : found->second;
}
