/*
 * Runs the tutorial hub and the magic moment overlay. The hub's Show looks at the state machine's
 * current value: two contexts go straight on through Input, and otherwise the movie opens and
 * plays the tutorial if it has not been seen. Input passes a number to the state machine and acts
 * on the value that comes back, hiding the hub before it starts a story, an exhibit or an
 * instance. The overlay opens and closes its own movie and tells it which animal the moment is
 * about.
 */
#include "ui/screens/TutorialScreens.h"

#include "core/refs/EntityHandle.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "ui/ExhibitScreenServices.h"
#include "ui/GUILayout.h"
#include "ui/IGuiManager.h"
#include "ui/ScreenProgressServices.h"
#include "ui/UIStateMachine.h"
#include "ui/screens/ScreenMessages.h"

namespace {

// Contexts of states that skip the hub; the game's table has none of them.
constexpr int32_t kCheckTutorialContext = 8;
constexpr int32_t kHintToTutorialContext = 9;

} // namespace

TutorialHubScreen::TutorialHubScreen(KRMessageManager* messages, const Services& services)
    : SwitchableListener(messages), m_messages(messages), m_services(services),
      m_guiName("TutorialHub"),
      m_movie(services.gui != nullptr ? services.gui->FindMovie(m_guiName) : nullptr),
      m_stories(messages), m_musicOff(new KRPropertyMap()) {
    // Built once and sent as the payload each time Hide switches the tutorial music off.
    KRPropertyMap::SetStringToken(*m_musicOff, StringToken("MusicPackageName"),
                                  StringToken("TutorialMusic"));
    m_modeArgs.AddBool(true);
    m_playArgs.AddInt(0);
    if (messages != nullptr) {
        messages->Subscribe(MsgType::ActivateTutorialHubScreen, this);
        messages->Subscribe(MsgType::InitializeDeveloperMode, this);
    }
    // Unlike the two above, this one is heard only between Show and Hide.
    AddMessage(MsgType::TutorialHubExited);
}

TutorialHubScreen::~TutorialHubScreen() = default;

void TutorialHubScreen::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::ActivateTutorialHubScreen) {
        Show();
    } else if (type == MsgType::InitializeDeveloperMode) {
        MarkMovieSeen();
    } else if (type == MsgType::TutorialHubExited && IsSubscribed()) {
        // The check drops an exit that arrives while the hub is not listening, so the state
        // machine is not moved by a hub that has already been left.
        Input(0);
    }
}

void TutorialHubScreen::Show() {
    // Must come before the shortcuts below: their Input can reach Hide, which unsubscribes, and
    // subscribing after that would leave a departed hub listening.
    SubscribeAll();
    // Reads back the flag that MarkMovieSeen sets, so developer mode also means that the movie
    // counts as seen.
    if (m_services.developerMode != nullptr && m_services.developerMode->IsDeveloperMode()) {
        m_moviePlayed = true;
    }
    const int32_t context =
        m_services.states != nullptr ? m_services.states->GetCurrentStateValue() : 1;
    if (context == kCheckTutorialContext) {
        // These are inputs for Go, while the case labels in Input are what Go returns, so the 15
        // here and the case 15 there are not the same thing.
        Input(m_moviePlayed ? 15 : 20);
        return;
    }
    if (context == kHintToTutorialContext) {
        Input(1);
        return;
    }
    screen_messages::SendGui(m_messages, MsgType::OpenGUI, m_guiName);
    if (!m_moviePlayed) {
        // The mode is set before the play call, so the movie is already in it when playback is
        // asked for.
        m_modeArgs.InvokeOn(m_movie, "setTutorialMode");
        m_playArgs.InvokeOn(m_movie, "playTutorialMovie");
        MarkMovieSeen();
    }
}

void TutorialHubScreen::MarkMovieSeen() {
    m_moviePlayed = true;
    if (m_services.developerMode != nullptr) {
        m_services.developerMode->SetDeveloperMode(true);
    }
}

void TutorialHubScreen::Hide() {
    // The music and the subscription are dropped whether or not the movie is open; only the close
    // request depends on that.
    screen_messages::SendMap(m_messages, MsgType::DeactivateMusicPackage, m_musicOff.Get());
    UnsubscribeAll();
    // The ways on load a setting or open another screen over the game; none closes the hub's
    // movie, which would stay over everything.
    if (m_movie != nullptr && m_movie->IsOpen()) {
        screen_messages::SendGui(m_messages, MsgType::CloseGUI, m_guiName);
    }
}

void TutorialHubScreen::Input(int32_t input) {
    if (m_services.states == nullptr) {
        return;
    }
    // The results that leave the hub call Hide before moving on. 17 shows the hint screen and
    // leaves the hub open and listening, and a result without a case changes nothing here.
    switch (m_services.states->Go(input)) {
    case 3:
        Hide();
        m_stories.StartStory(StringToken("TransitionToZooHub"));
        break;
    case 13:
        Hide();
        // Without the exhibit service an empty token is passed on.
        m_stories.EnterExhibit(m_services.exhibit != nullptr ? m_services.exhibit->Get()
                                                             : StringToken());
        break;
    case 15:
        Hide();
        m_stories.EnterInstance(StringToken("UI_Tutorial_Hub"), StringToken("UITutorialHub"));
        break;
    case 17:
        screen_messages::SendPlain(m_messages, MsgType::ShowHintScreen);
        break;
    default:
        break;
    }
}

MagicMomentOverlay::MagicMomentOverlay(KRMessageManager* messages, IGuiManager* gui)
    : KRUListener(messages), m_messages(messages), m_guiName("MagicMoments"),
      m_movie(gui != nullptr ? gui->FindMovie(m_guiName) : nullptr) {
    m_animalArgs.AddUnsigned(0);
    if (messages != nullptr) {
        messages->Subscribe(MsgType::ActivateMagicMomentScreen, this);
        messages->Subscribe(MsgType::CloseMagicMomentScreen, this);
    }
}

MagicMomentOverlay::~MagicMomentOverlay() = default;

void MagicMomentOverlay::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::CloseMagicMomentScreen) {
        screen_messages::SendGui(m_messages, MsgType::CloseGUI, m_guiName);
        return;
    }
    if (message->GetTypeId() != MsgType::ActivateMagicMomentScreen) {
        return;
    }
    // A movie that is already active or visible is not opened again; without a movie to ask, the
    // request is sent each time.
    if (m_movie == nullptr || (!m_movie->IsActive() && !m_movie->IsVisible())) {
        screen_messages::SendGui(m_messages, MsgType::OpenGUI, m_guiName);
    }
    static const StringToken animalKey("SecondEntity");
    const KRPropertyMap* payload = screen_messages::PayloadOf(message);
    const EntityHandle* animal =
        payload != nullptr ? payload->GetValueOrDefault<EntityHandle>(animalKey, nullptr) : nullptr;
    // Only the handle's id is needed, so the entity is not fetched. Without a payload or a handle
    // 0 is sent, which replaces the id left from the previous moment.
    m_animalArgs.SetUnsigned(0, animal != nullptr ? static_cast<uint32_t>(animal->GetId()) : 0u);
    m_animalArgs.InvokeOn(m_movie, "setCurrentAnimalGuid");
}
