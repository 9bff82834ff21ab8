/*
 * Adds the active setting's text table to the GUI on activation and takes it out on deactivation.
 * m_resource holds a reference to the table now added, so Drop removes that same object without
 * asking the setting again.
 */
#include "app/services/SettingTextListener.h"

#include "app/services/SettingServices.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"

SettingTextListener::SettingTextListener(KRMessageManager* manager, IGuiTextService* texts,
                                         IActiveSettingData* setting)
    : KRUListener(manager), m_texts(texts), m_setting(setting) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::SettingActivated, this);
        manager->Subscribe(MsgType::SettingDeactivated, this);
    }
}

SettingTextListener::~SettingTextListener() = default;

void SettingTextListener::OnMessage(KRMessage* message) {
    // With this check passed, Drop can use m_texts without testing it.
    if (message == nullptr || m_texts == nullptr || m_setting == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::SettingActivated) {
        KRIntrusivePointer<KRURefCounted> resource = m_setting->GetLocalizedTextResource();
        if (resource == nullptr) {
            return;
        }
        // A second activation without a deactivation must not leave the old table behind.
        Drop();
        m_resource = resource;
        m_texts->AddTextResource(m_resource.Get());
    } else if (message->GetTypeId() == MsgType::SettingDeactivated) {
        Drop();
    }
}

void SettingTextListener::Drop() {
    // The null check lets a deactivation pass quietly when no table was added. The reference is
    // let go only after the removal, so the table stays alive during that call.
    if (m_resource != nullptr) {
        m_texts->RemoveTextResource(m_resource.Get());
        m_resource = nullptr;
    }
}
