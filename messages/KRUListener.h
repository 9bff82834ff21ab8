#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class KRMessage;
class KRMessageManager;
class ListenerList;

// What the bus calls.
class IKRUListener {
public:
    virtual ~IKRUListener() = default;
    virtual void OnMessage(KRMessage* message) = 0;
};

// Base of everything that receives messages. Subscriptions go through the manager; the
// destructor takes the listener out of every list it is still in, so no list is left
// pointing at a destroyed listener. The manager must outlive its listeners.
class KRUListener : public IKRUListener {
public:
    // One pair per entry the listener holds in a list; two subscriptions, two pairs.
    using Subscription = std::pair<int32_t, ListenerList*>;

    explicit KRUListener(KRMessageManager* manager) : m_manager(manager) {}
    KRUListener(int32_t priority, KRMessageManager* manager)
        : m_priority(priority), m_manager(manager) {}
    ~KRUListener() override;

    KRUListener(const KRUListener&) = delete;
    KRUListener& operator=(const KRUListener&) = delete;

    // Higher priorities receive a message first within a list.
    int32_t GetPriority() const { return m_priority; }
    KRMessageManager* GetManager() const { return m_manager; }
    const std::vector<Subscription>& GetSubscriptions() const { return m_subscriptions; }

private:
    friend class ListenerList;

    int32_t m_priority = 0;
    KRMessageManager* m_manager;
    // Kept by ListenerList's Add and Remove.
    std::vector<Subscription> m_subscriptions;
};
