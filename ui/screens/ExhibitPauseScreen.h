#pragma once

#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "ui/GuiArgumentList.h"
#include "ui/StoryStarter.h"

#include <vector>

class AnimalSlotPanel;
class GUILayout;
class HeaderFeed;
class ICurrentFamilyHolder;
class IExhibitContext;
class IGuiManager;
class IMagicMomentCanceller;
class IUnlockState;
class IViewingPenSelector;
class ReturnSettingHolder;
class UIStateMachine;

// The menu the player opens inside an exhibit: six buttons that lead to the other exhibit
// screens, and the three ways out of the exhibit.
class ExhibitPauseScreen final : public KRUListener {
public:
    struct Services {
        IGuiManager* gui = nullptr;
        IUnlockState* unlocks = nullptr;
        IExhibitContext* exhibit = nullptr;
        HeaderFeed* header = nullptr;
        UIStateMachine* states = nullptr;
        ICurrentFamilyHolder* editorSession = nullptr;
        IViewingPenSelector* viewingPen = nullptr;
        ReturnSettingHolder* returnSetting = nullptr;
        IMagicMomentCanceller* magicMoments = nullptr;
        AnimalSlotPanel* slotPanel = nullptr;
    };

    struct Button {
        KRUnicodeString label;
        StringToken action;
        StringToken unlockKey;
        StringToken icon;
    };

    // None of the services is owned; all outlive the screen (any may be null: what needs it
    // is skipped).
    ExhibitPauseScreen(KRMessageManager* messages, const Services& services);
    ~ExhibitPauseScreen() override;

    void OnMessage(KRMessage* message) override;

    const std::vector<Button>& GetButtons() const { return m_buttons; }
    bool IsChallengeComplete() const { return m_challengeComplete; }
    bool IsPauseProhibited() const { return m_pauseProhibited; }

private:
    bool Open();
    void Populate();
    void AddButton(const Button& button, const class IKRPropertyContainer* exhibit,
                   bool restricted);
    void ExitToExhibitHub();
    void ExitToZooHub();
    void ExitToTutorialHub();
    void LeaveExhibit();
    void SendPlain(int32_t type);
    void StopExhibitStory();

    KRMessageManager* m_messages;
    Services m_services;
    StringToken m_guiName;
    GUILayout* m_movie;
    GuiArgumentList m_buttonArgs;
    std::vector<Button> m_buttons;
    StoryStarter m_stories;
    bool m_challengeComplete = false;
    bool m_pauseProhibited = false;
};
