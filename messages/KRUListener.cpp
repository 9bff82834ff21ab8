#include "messages/KRUListener.h"

#include "messages/KRMessageManager.h"
#include "messages/ListenerList.h"

KRUListener::~KRUListener() {
    // Changes queued during a delivery would otherwise be applied to this listener after it
    // is gone, including an add for a list it is not in yet.
    if (m_manager != nullptr) {
        m_manager->ForgetPendingChanges(this);
    }
    const std::vector<Subscription> record = m_subscriptions;
    for (const auto& [typeId, list] : record) {
        // The last live entry of an idle list goes through the manager, so that the list is
        // deleted and unfiled. Otherwise (other listeners remain, or a delivery is walking
        // the list) the slot is cleared at once: this listener is not called again, and the
        // list stays filed until the manager next unsubscribes from it.
        if (m_manager != nullptr && list->GetLiveCount() == 1 && !list->IsDelivering()) {
            if (list->IsTarget()) {
                m_manager->UnsubscribeTarget(list->GetTargetKey(), typeId, this);
            } else {
                m_manager->Unsubscribe(typeId, this);
            }
        } else {
            list->RemoveAtOnce(this);
        }
    }
    m_subscriptions.clear();
}
