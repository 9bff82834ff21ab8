#pragma once

#include "messages/KRUListener.h"

#include <cstdint>
#include <vector>

// A listener with a list of type ids that it subscribes and unsubscribes as a whole: screens
// take their messages only while they are shown.
class SwitchableListener : public KRUListener {
public:
    explicit SwitchableListener(KRMessageManager* manager) : KRUListener(manager) {}
    ~SwitchableListener() override;

    // Appends the id without subscribing it; while subscribed it joins at the next
    // SubscribeAll after an UnsubscribeAll.
    void AddMessage(int32_t typeId) { m_messageIds.push_back(typeId); }

    // Both do nothing when already in the state asked for, so a second call never
    // subscribes twice.
    virtual void SubscribeAll();
    virtual void UnsubscribeAll();

    bool IsSubscribed() const { return m_subscribed; }
    const std::vector<int32_t>& GetMessageIds() const { return m_messageIds; }

private:
    std::vector<int32_t> m_messageIds;
    bool m_subscribed = false;
};
