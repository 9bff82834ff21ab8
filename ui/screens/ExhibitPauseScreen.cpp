/*
 * Drives the pause menu from messages: the constructor builds the button list and subscribes, and
 * OnMessage picks the path from then on. An activation message has to pass two flags,
 * m_pauseProhibited here and m_challengeComplete in Open, before Populate sends the buttons,
 * header and slots to the movie. The three exit messages skip those checks and work whether or not
 * the menu is open. Each exit moves the state machine, starts a story and ends in LeaveExhibit.
 */
#include "ui/screens/ExhibitPauseScreen.h"

#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "ui/AnimalSlotPanel.h"
#include "ui/ExhibitScreenServices.h"
#include "ui/GUILayout.h"
#include "ui/HeaderFeed.h"
#include "ui/IGuiManager.h"
#include "ui/ScreenProgressServices.h"
#include "ui/SettingGUISetup.h"
#include "ui/ToolWellServices.h"
#include "ui/UIStateMachine.h"

namespace {

// The actions the state machine knows the three exits by.
constexpr int32_t kActionExhibitHub = 10;
constexpr int32_t kActionZooHub = 9;
constexpr int32_t kActionTutorialHub = 20;

// One button as literals. The unlockKey is not an unlock id: it names the exhibit property that
// holds the id, and an empty one means the row has no such property.
struct ButtonRow {
    const char* textId;
    const char* action;
    const char* unlockKey;
    const char* icon;
};

// The order is the order in which the movie receives the buttons. Populate also picks out the
// first row by its index for the adults restriction, so a new row placed at the top would take
// that restriction over.
constexpr ButtonRow kButtonRows[] = {
    {"TO_CHALLENGES", "ShowChallengeGallery", "ChallengesID", "ChallengeIcon"},
    {"TO_ACHIEVEMENTS", "ShowExhibitAchievements", "AchievementsID", "AwardsIcon"},
    {"TO_PHOTO_BROWSE", "ActivatePhotoBrowser", "PhotosID", "CameraIcon"},
    {"TO_ZOO_STATS", "ShowExhibitStats", "", "StatsIcon"},
    {"UI_HELP", "ShowHintScreen", "HintsID", "ControlsIcon"},
    {"TO_MAN_ANIMALS", "ExitToZooHub", "", "ZooHubIcon"},
};

// The exhibit's "AnimalFamily"; empty without an exhibit or the key.
StringToken ExhibitFamily(const IKRPropertyContainer* exhibit) {
    static const StringToken familyKey("AnimalFamily");
    // Serves as the fallback whose address GetValueOrDefault may hand back; the token is returned
    // by value, so it is copied before this local goes away.
    const StringToken none;
    return exhibit != nullptr ? *exhibit->GetValueOrDefault<StringToken>(familyKey, &none) : none;
}

} // namespace

// The movie is looked up once, by m_guiName, which must stay declared ahead of m_movie because
// members are initialised in declaration order. Without a gui service m_movie stays null.
ExhibitPauseScreen::ExhibitPauseScreen(KRMessageManager* messages, const Services& services)
    : KRUListener(messages), m_messages(messages), m_services(services),
      m_guiName("ExhibitPauseScreen"),
      m_movie(services.gui != nullptr ? services.gui->FindMovie(m_guiName) : nullptr),
      m_stories(messages) {
    if (messages != nullptr) {
        for (const int32_t type :
             {MsgType::ChallengeComplete, MsgType::ChallengeResultsTransitionFinished,
              MsgType::ActivateExhibitPauseScreen, MsgType::ExitFromExhibit, MsgType::ExitToZooHub,
              MsgType::ExitToTutorialHub, MsgType::ProhibitPauseMenu}) {
            messages->Subscribe(type, this);
        }
    }
    // Lays out the five argument slots that AddButton fills by index: 0 label, 1 action, 2
    // unlocked, 3 icon, 4 restricted. Types and order here must match the setters there.
    m_buttonArgs.AddText().AddToken().AddBool(false).AddToken().AddBool(false);
    for (const ButtonRow& row : kButtonRows) {
        Button button;
        FormatLocIdText(StringToken(row.textId), button.label);
        button.action = StringToken(row.action);
        button.unlockKey = StringToken(row.unlockKey);
        button.icon = StringToken(row.icon);
        m_buttons.push_back(button);
    }
}

ExhibitPauseScreen::~ExhibitPauseScreen() = default;

void ExhibitPauseScreen::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::ActivateExhibitPauseScreen) {
        // Populate runs only when Open has let the request through, so a second activation while
        // the movie is open does not add the six buttons again.
        if (!m_pauseProhibited && Open()) {
            Populate();
        }
    } else if (type == MsgType::ChallengeComplete) {
        // Blocks Open from here until ChallengeResultsTransitionFinished arrives, so the menu
        // can't come up over the challenge results.
        m_challengeComplete = true;
    } else if (type == MsgType::ChallengeResultsTransitionFinished) {
        m_challengeComplete = false;
    } else if (type == MsgType::ExitFromExhibit) {
        ExitToExhibitHub();
    } else if (type == MsgType::ExitToZooHub) {
        ExitToZooHub();
    } else if (type == MsgType::ExitToTutorialHub) {
        ExitToTutorialHub();
    } else if (type == MsgType::ProhibitPauseMenu) {
        const auto* value = dynamic_cast<const BoolMessage*>(message);
        // The same message sets and lifts the ban through its value. One that is not a BoolMessage
        // counts as false and lifts it.
        m_pauseProhibited = value != nullptr && value->GetValue();
    }
}

// Returns false when the request is refused. True means only that it was not refused: it is also
// the answer without a message manager, when nothing was sent.
bool ExhibitPauseScreen::Open() {
    if (m_challengeComplete || (m_movie != nullptr && m_movie->IsOpen())) {
        return false;
    }
    SendPlain(MsgType::AllowMusicOnNextPause);
    if (m_messages != nullptr) {
        // The intrusive pointer holds the message during Send and gives up its reference at the
        // end of the block.
        KRIntrusivePointer<KRGUIMessage> open(new KRGUIMessage(MsgType::OpenGUI, m_guiName));
        m_messages->Send(open.Get());
    }
    return true;
}

void ExhibitPauseScreen::Populate() {
    const IKRPropertyContainer* exhibit =
        m_services.exhibit != nullptr ? m_services.exhibit->GetExhibitMap() : nullptr;
    static const StringToken adultsKey("AdultsProhibitedFromExhibit");
    const bool no = false;
    // Without an exhibit, or without the key, adults are not prohibited.
    const bool adultsProhibited =
        exhibit != nullptr && *exhibit->GetValueOrDefault<bool>(adultsKey, &no);
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        // With the prohibition on, index 0 (TO_CHALLENGES) is passed restricted = true and indexes
        // 1 to 5 get false; with it off, all six get false.
        AddButton(m_buttons[i], exhibit, adultsProhibited && i == 0);
    }
    if (m_services.header != nullptr) {
        const KRUnicodeString name = m_services.exhibit != nullptr
                                         ? m_services.exhibit->GetDisplayName()
                                         : KRUnicodeString();
        m_services.header->SetAnimalLayoutData(ExhibitFamily(exhibit), "", name, m_movie);
        m_services.header->ShowUserRank(m_movie, 0);
    }
    if (m_services.slotPanel != nullptr) {
        m_services.slotPanel->ShowExhibitSlots(m_movie);
    }
    if (m_services.header != nullptr) {
        m_services.header->ShowTokenCount(m_movie);
    }
    // Comes last, once the buttons, header, slots and token count have been handed to the movie.
    InvokeIfLoaded(m_movie, "updateUI");
}

// Resolves the unlock in two steps: for the photo button, the exhibit's "PhotosID" property gives
// a token, and that token is what FindUnlock is asked about. A missing exhibit, key or property
// leads to a lookup of the empty token. With no unlock service at all, the button counts as
// unlocked.
void ExhibitPauseScreen::AddButton(const Button& button, const IKRPropertyContainer* exhibit,
                                   bool restricted) {
    const StringToken none;
    const StringToken* id = exhibit != nullptr && !button.unlockKey.IsEmpty()
                                ? exhibit->GetValueOrDefault<StringToken>(button.unlockKey, &none)
                                : &none;
    const bool unlocked =
        m_services.unlocks == nullptr || m_services.unlocks->FindUnlock(*id).unlocked;
    // m_buttonArgs is shared by all buttons, so all five slots are overwritten on each call; one
    // left out would keep the previous button's value.
    m_buttonArgs.SetText(0, button.label);
    m_buttonArgs.SetToken(1, button.action);
    m_buttonArgs.SetBool(2, unlocked);
    m_buttonArgs.SetToken(3, button.icon);
    m_buttonArgs.SetBool(4, restricted);
    m_buttonArgs.InvokeOn(m_movie, "addMenuButton");
}

void ExhibitPauseScreen::ExitToExhibitHub() {
    if (m_services.states != nullptr) {
        m_services.states->Go(kActionExhibitHub);
    }
    // Read before LeaveExhibit announces the exit, then given to both the editor session and the
    // viewing pen so that they agree on the family.
    const StringToken family = ExhibitFamily(
        m_services.exhibit != nullptr ? m_services.exhibit->GetExhibitMap() : nullptr);
    if (m_services.editorSession != nullptr) {
        m_services.editorSession->SetCurrentFamily(family);
    }
    if (m_services.viewingPen != nullptr) {
        m_services.viewingPen->SelectEditorSetting(family);
    }
    m_stories.StartStory(StringToken("ExitToExhibitHub"));
    LeaveExhibit();
}

// Unlike the exit to the exhibit hub, this one also stops the "Exhibit" story, and it leaves the
// editor session and viewing pen as they are.
void ExhibitPauseScreen::ExitToZooHub() {
    if (m_services.states != nullptr) {
        m_services.states->Go(kActionZooHub);
    }
    m_stories.StartStory(StringToken("ExitToZooHub"));
    StopExhibitStory();
    LeaveExhibit();
}

void ExhibitPauseScreen::ExitToTutorialHub() {
    if (m_services.states != nullptr) {
        m_services.states->Go(kActionTutorialHub);
    }
    m_stories.StartStory(StringToken("ExitToTutorialHub"));
    StopExhibitStory();
    // Keeps the current setting's name for later, and has to happen before LeaveExhibit sends
    // ExitingExhibit.
    if (m_services.returnSetting != nullptr && m_services.exhibit != nullptr) {
        m_services.returnSetting->Set(m_services.exhibit->GetCurrentSettingName());
    }
    LeaveExhibit();
}

// The common end of the three exits; callers do whatever still needs the exhibit first.
void ExhibitPauseScreen::LeaveExhibit() {
    SendPlain(MsgType::ExitingExhibit);
    if (m_services.magicMoments != nullptr) {
        m_services.magicMoments->CancelMagicMoments();
    }
}

void ExhibitPauseScreen::StopExhibitStory() {
    if (m_messages != nullptr) {
        KRIntrusivePointer<StringTokenMessage> stop(
            new StringTokenMessage(MsgType::StopStory, StringToken("Exhibit")));
        m_messages->Send(stop.Get());
    }
}

void ExhibitPauseScreen::SendPlain(int32_t type) {
    if (m_messages != nullptr) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(type));
        m_messages->Send(message.Get());
    }
}
