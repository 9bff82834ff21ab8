/*
 * Flips the device between windowed and full screen, on the message or by a direct call to Toggle.
 * The new mode goes to the device's settings, then to the window, and last to the switch itself.
 * One failed switch sets m_failed for good and sends the exit message.
 */
#include "app/services/FullscreenToggle.h"

#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"

FullscreenToggle::FullscreenToggle(KRMessageManager* manager, IFullscreenWindow* window,
                                   IFullscreenDevice* device)
    : KRUListener(manager), m_window(window), m_device(device) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::ToggleFullscreen, this);
    }
}

FullscreenToggle::~FullscreenToggle() = default;

void FullscreenToggle::OnMessage(KRMessage* message) {
    if (message != nullptr && message->GetTypeId() == MsgType::ToggleFullscreen) {
        Toggle();
    }
}

bool FullscreenToggle::Toggle() {
    // A missing window or device counts as success with nothing changed. After a failure later
    // calls stop here and return false, so the exit message is not sent twice.
    if (m_window == nullptr || m_device == nullptr || m_failed) {
        return !m_failed;
    }
    const bool windowed = !m_device->IsWindowed();
    m_device->SetWindowed(windowed);
    const bool fullscreen = !windowed;
    m_window->SetFullscreen(fullscreen, m_device->GetWidth(), m_device->GetHeight());
    if (m_device->SetFullScreen(fullscreen)) {
        return true;
    }
    m_failed = true;
    if (GetManager() != nullptr) {
        // Listeners may keep what they are sent.
        const KRIntrusivePointer<KRMessage> exitApp(new KRMessage(MsgType::ExitApp));
        GetManager()->Send(exitApp.Get());
    }
    return false;
}
