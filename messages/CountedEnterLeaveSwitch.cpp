/*
 * Drives a target from two bus messages by keeping a nesting count. Enter, enter, leave, leave
 * gives 1, 2, 1, 0: Activate runs at the first step and Deactivate at the last.
 */
#include "messages/CountedEnterLeaveSwitch.h"

#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"

CountedEnterLeaveSwitch::CountedEnterLeaveSwitch(KRMessageManager* manager, int32_t enterId,
                                                 int32_t leaveId, IEnterLeaveTarget* target)
    : KRUListener(manager), m_enterId(enterId), m_leaveId(leaveId), m_target(target) {
    if (manager != nullptr) {
        manager->Subscribe(enterId, this);
        manager->Subscribe(leaveId, this);
    }
}

CountedEnterLeaveSwitch::~CountedEnterLeaveSwitch() = default;

void CountedEnterLeaveSwitch::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == m_enterId) {
        if (++m_count == 1 && m_target != nullptr) {
            m_target->Activate();
        }
    } else if (type == m_leaveId) {
        // A stray leave takes the count from 0 to -1; putting it back to 0 lets the next enter
        // reach 1 and activate the target.
        if (--m_count <= 0) {
            m_count = 0;
            if (m_target != nullptr) {
                m_target->Deactivate();
            }
        }
    }
}
