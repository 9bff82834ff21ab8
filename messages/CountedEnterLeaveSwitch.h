#pragma once

#include "messages/KRUListener.h"

#include <cstdint>

class KRMessage;

// What a counted switch turns on and off.
class IEnterLeaveTarget {
public:
    virtual ~IEnterLeaveTarget() = default;
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
};

// Counts nested enters and leaves of a mode: the first enter turns the target on, and the leave
// that balances the last enter turns it off. A stray leave still turns it off, so a mode left
// twice never stays on.
class CountedEnterLeaveSwitch final : public KRUListener {
public:
    // Subscribes both ids at once; the target is not owned and outlives the switch.
    CountedEnterLeaveSwitch(KRMessageManager* manager, int32_t enterId, int32_t leaveId,
                            IEnterLeaveTarget* target);
    ~CountedEnterLeaveSwitch() override;

    void OnMessage(KRMessage* message) override;
    int32_t GetCount() const { return m_count; }

private:
    int32_t m_enterId;
    int32_t m_leaveId;
    IEnterLeaveTarget* m_target;
    int32_t m_count = 0;
};
