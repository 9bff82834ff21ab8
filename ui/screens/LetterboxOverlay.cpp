/*
 * Shows letterbox bars while the camera tracks automatically. A tracking start opens the movie or
 * restarts it, and a tracking end, camera switch or setting deactivation asks it to close. m_open
 * ties these together and falls only when the movie's own CloseGUI arrives.
 */
#include "ui/screens/LetterboxOverlay.h"

#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"

LetterboxOverlay::LetterboxOverlay(KRMessageManager* messages)
    : KRUListener(messages), m_messages(messages), m_guiName("LetterboxOverlay") {
    // One message is reused for each forced action, and it exists even without a message manager.
    m_forceAction =
        KRIntrusivePointer<KRGUIMessage>(new KRGUIMessage(MsgType::ForceGUIAction, m_guiName));
    if (messages != nullptr) {
        for (const int32_t type :
             {MsgType::CloseGUI, MsgType::AutoTrackingStarted, MsgType::AutoTrackingEnded,
              MsgType::SwitchCamera, MsgType::SettingDeactivated}) {
            messages->Subscribe(type, this);
        }
    }
}

LetterboxOverlay::~LetterboxOverlay() = default;

void LetterboxOverlay::ForceAction(const char* action) {
    if (m_messages == nullptr) {
        return;
    }
    static const StringToken actionKey("GUIActionToForce");
    // Overwrites the action left from the previous send.
    if (KRPropertyMap* payload = m_forceAction->GetPayload()) {
        KRPropertyMap::SetStringToken(*payload, actionKey, StringToken(action));
    }
    m_messages->Send(m_forceAction.Get());
}

void LetterboxOverlay::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (m_open && type == MsgType::CloseGUI) {
        // Only the movie's own closing ends the bars; the closing animation keeps them open.
        const auto* gui = dynamic_cast<KRGUIMessage*>(message);
        if (gui != nullptr && gui->GetGUIName() == m_guiName) {
            m_open = false;
        }
        return;
    }
    // A start during the closing animation finds m_open still true, so it restarts the bars
    // instead of opening the movie again.
    if (type == MsgType::AutoTrackingStarted) {
        if (m_open) {
            ForceAction("restartLetterBox");
        } else if (m_messages != nullptr) {
            KRIntrusivePointer<KRGUIMessage> open(new KRGUIMessage(MsgType::OpenGUI, m_guiName));
            m_messages->Send(open.Get());
            m_open = true;
        }
        return;
    }
    // m_open stays true here, so several end messages may each force the close.
    if (m_open && (type == MsgType::AutoTrackingEnded || type == MsgType::SwitchCamera ||
                   type == MsgType::SettingDeactivated)) {
        ForceAction("closeLetterBox");
    }
}
