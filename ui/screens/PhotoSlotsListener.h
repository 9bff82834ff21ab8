#pragma once

#include "messages/CountedEnterLeaveSwitch.h"
#include "messages/SwitchableListener.h"
#include "ui/GuiArgumentList.h"

class GUILayout;
class IGuiManager;
class IPhotoAlbumCounts;
class KRMessage;

// The tool well's photo slots: shown while photo mode is on, refreshed after each photograph
// and each change the photo browser makes, and a full-album notice when one fails.
class PhotoSlotsListener final : public SwitchableListener, public IEnterLeaveTarget {
public:
    // Neither is owned; either may be null (no album counts as empty).
    PhotoSlotsListener(KRMessageManager* messages, IGuiManager* gui, IPhotoAlbumCounts* album);
    ~PhotoSlotsListener() override;

    void OnMessage(KRMessage* message) override;
    // Photo mode entered and left, from the switch.
    void Activate() override;
    void Deactivate() override;

    bool IsPauseProhibited() const { return m_pauseProhibited; }

private:
    void ShowSlots(bool visible);

    GUILayout* m_movie = nullptr;
    IPhotoAlbumCounts* m_album;
    GuiArgumentList m_slotArgs;
    bool m_pauseProhibited = false;
    bool m_shown = false;
    CountedEnterLeaveSwitch m_photoMode;
};
