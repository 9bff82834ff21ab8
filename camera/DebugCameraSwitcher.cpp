/*
 * Turns two message types into camera switches on the backdrop being shown. A debug-state message
 * sets the flag and a camera message changes the set's default name; both then end in Refresh,
 * which picks the debug or the default camera. A camera named during the debug state is therefore
 * held as the default and appears when that state ends.
 */
#include "camera/DebugCameraSwitcher.h"

#include "camera/CameraSet.h"
#include "camera/GameCamera.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyTextForms.h"
#include "render/scene/ActiveCameraHolder.h"

DebugCameraSwitcher::DebugCameraSwitcher(KRMessageManager* messages, ActiveCameraHolder* holder,
                                         ICurrentCameraSet* cameras)
    : KRUListener(messages), m_holder(holder), m_cameras(cameras) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::SetDebugGameState, this);
        messages->Subscribe(MsgType::SwitchCamera, this);
    }
}

void DebugCameraSwitcher::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::SetDebugGameState) {
        if (const auto* state = dynamic_cast<const BoolMessage*>(message)) {
            m_debug = state->GetValue();
            Refresh();
        }
    } else if (type == MsgType::SwitchCamera) {
        CameraSet* cameras = m_cameras != nullptr ? m_cameras->GetCurrentCameraSet() : nullptr;
        const KRPropertyMap* payload =
            message->IsPropertyMapMessage()
                ? static_cast<KRPropertyMapMessage*>(message)->GetPayload()
                : nullptr;
        StringToken name;
        // The tests depend on their order: NameOf fills the name that FindByName then looks up. An
        // unknown name leaves the default as it was, and Refresh still runs.
        if (cameras != nullptr && payload != nullptr &&
            property_text::NameOf(payload->Get(StringToken("CameraName")), name) &&
            cameras->FindByName(name.CStr()) != nullptr) {
            cameras->SetDefaultName(name.CStr());
        }
        Refresh();
    }
}

void DebugCameraSwitcher::ApplyDebugCamera() {
    const auto* active = m_holder != nullptr
                             ? dynamic_cast<const GameCamera*>(m_holder->GetActiveCamera())
                             : nullptr;
    if (active != nullptr && active->GetKind() == kCameraKindFirstPerson) {
        return;
    }
    if (CameraSet* cameras = m_cameras != nullptr ? m_cameras->GetCurrentCameraSet() : nullptr) {
        // Not forced, so a debug camera that is already current is left as it stands.
        cameras->SwitchToDebug();
    }
}

void DebugCameraSwitcher::Refresh() {
    if (m_debug) {
        ApplyDebugCamera();
        return;
    }
    if (CameraSet* cameras = m_cameras != nullptr ? m_cameras->GetCurrentCameraSet() : nullptr) {
        // Forced, so on an active set the camera is reset even when it is already current, a
        // free-flying one included.
        cameras->SwitchToDefault(true);
    }
}
