/*
 * Keeps the tool well's photo count in step with the album while photo mode is on. The m_photoMode
 * switch calls Activate and Deactivate, which show or hide the slots and turn the switchable
 * subscriptions on or off.
 */
#include "ui/screens/PhotoSlotsListener.h"

#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "ui/GUILayout.h"
#include "ui/IGuiManager.h"
#include "ui/ToolWellServices.h"

// m_photoMode receives this, so it stays the last member: built after the others and destroyed
// before them.
PhotoSlotsListener::PhotoSlotsListener(KRMessageManager* messages, IGuiManager* gui,
                                       IPhotoAlbumCounts* album)
    : SwitchableListener(messages), m_album(album),
      m_photoMode(messages, MsgType::PhotoModeEntered, MsgType::PhotoModeExited, this) {
    m_movie = gui != nullptr ? gui->FindMovie(StringToken("ToolWellPanel")) : nullptr;
    m_slotArgs.AddBool().AddInt().AddInt();
    if (messages != nullptr) {
        // Followed outside photo mode as well, so the flag is current when a PhotoFailed arrives.
        messages->Subscribe(MsgType::ProhibitPauseMenu, this);
        // The album changes under the well while the photo browser has it: the shown count
        // follows each change and the park's return from a pausing screen.
        messages->Subscribe(MsgType::PhotoAction, this);
        messages->Subscribe(MsgType::UnPause, this);
    }
    AddMessage(MsgType::PhotoTaken);
    AddMessage(MsgType::PhotoFailed);
}

PhotoSlotsListener::~PhotoSlotsListener() = default;

void PhotoSlotsListener::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::PhotoTaken) {
        ShowSlots(true);
    } else if (type == MsgType::PhotoFailed) {
        if (!m_pauseProhibited) {
            InvokeIfLoaded(m_movie, "displayPhotoSlotsFullDialog");
        }
    } else if (type == MsgType::PhotoAction || type == MsgType::UnPause) {
        // These two messages also come outside photo mode, where a refresh would bring the hidden
        // slots up.
        if (m_shown) {
            ShowSlots(true);
        }
    } else if (type == MsgType::ProhibitPauseMenu) {
        if (const auto* flag = dynamic_cast<BoolMessage*>(message)) {
            m_pauseProhibited = flag->GetValue();
        }
    }
}

void PhotoSlotsListener::Activate() {
    ShowSlots(true);
    SubscribeAll();
}

void PhotoSlotsListener::Deactivate() {
    ShowSlots(false);
    UnsubscribeAll();
}

// Reads both counts afresh on each call: 5 photos in 20 slots go out as true, 5, 20. Hiding sends
// them too, with false in front.
void PhotoSlotsListener::ShowSlots(bool visible) {
    m_shown = visible;
    m_slotArgs.SetBool(0, visible);
    m_slotArgs.SetInt(1, m_album != nullptr ? m_album->GetPhotoCount() : 0);
    m_slotArgs.SetInt(2, m_album != nullptr ? m_album->GetSlotCount() : 0);
    m_slotArgs.InvokeOn(m_movie, "loadPhotoSlotsDisplay");
}
