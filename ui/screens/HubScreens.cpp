/*
 * Drives two menu hubs through one shared base. An activation message shows a hub and fills its
 * movie. While it is shown, the movie's actions reach OnAction, which mostly turns them into
 * numbered inputs for the UI state machine. A non-zero result comes back through OnResult, which
 * usually hides the hub before starting a story or sending the next screen's activation. The zoo
 * hub and the family hub differ in their Fill, action rows and result cases, and the machine's
 * state before an input decides whether the zoo hub treats it as a first visit.
 */
#include "ui/screens/HubScreens.h"

#include "app/flow/StoryDataReads.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "ui/GUILayout.h"
#include "ui/HeaderFeed.h"
#include "ui/HubScreenServices.h"
#include "ui/IGuiManager.h"
#include "ui/UIStateMachine.h"
#include "ui/screens/ScreenMessages.h"

namespace {

// State value of the machine in which the zoo hub offers each family unlocked and at cost 0.
// Context() gives 1 without a machine, so a hub with no machine behaves as on a later visit.
constexpr int32_t kFirstVisitContext = 2;

const StringToken& ActionKey() {
    static const StringToken key("UIAction");
    return key;
}

} // namespace

// The activation is subscribed directly, so a hidden hub still hears it; the action is only
// registered with AddMessage and goes live through SubscribeAll in Show. m_movie is looked up by
// m_guiName, so the name must stay declared before the movie.
HubScreen::HubScreen(KRMessageManager* messages, const HubServices& services, const char* guiName,
                     int32_t activation, int32_t action)
    : SwitchableListener(messages), m_messages(messages), m_services(services), m_guiName(guiName),
      m_movie(services.gui != nullptr ? services.gui->FindMovie(m_guiName) : nullptr),
      m_stories(messages), m_activation(activation), m_action(action) {
    if (messages != nullptr) {
        messages->Subscribe(activation, this);
    }
    AddMessage(action);
}

HubScreen::~HubScreen() = default;

void HubScreen::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == m_activation) {
        Show();
    } else if (type == m_action && IsShown()) {
        const KRPropertyMap* payload = screen_messages::PayloadOf(message);
        if (payload == nullptr) {
            return;
        }
        // GetValueOrDefault may return the address of this default, so it has to live until
        // OnAction returns. A payload without the key gives an empty token.
        const StringToken none;
        OnAction(*payload->GetValueOrDefault<StringToken>(ActionKey(), &none), *payload);
    }
}

// Subscribes first, which also makes IsShown true, then opens the movie before Fill pushes data at
// it. The updateUI call comes last, once everything has been handed over.
void HubScreen::Show() {
    SubscribeAll();
    screen_messages::SendGui(m_messages, MsgType::OpenGUI, m_guiName);
    Fill();
    InvokeIfLoaded(m_movie, "updateUI");
}

// After this IsShown is false, so actions still arriving from the movie are dropped by OnMessage.
void HubScreen::Hide() {
    screen_messages::SendGui(m_messages, MsgType::CloseGUI, m_guiName);
    UnsubscribeAll();
}

int32_t HubScreen::Context() const {
    return m_services.states != nullptr ? m_services.states->GetCurrentStateValue() : 1;
}

// Rows are tried in order and the first match wins. True means that a row named the action, even
// if the machine is null or answers 0.
bool HubScreen::InputFor(const StringToken& action, std::initializer_list<ActionInput> rows) {
    for (const ActionInput& row : rows) {
        if (row.action == action) {
            Input(row.input);
            return true;
        }
    }
    return false;
}

void HubScreen::Input(int32_t input) {
    if (m_services.states == nullptr) {
        return;
    }
    // Read before Go, which may change the state: OnResult needs the state in which the player
    // acted. A result of 0 calls for no action.
    const int32_t before = Context();
    const int32_t result = m_services.states->Go(input);
    if (result != 0) {
        OnResult(result, before);
    }
}

void HubScreen::SendPlain(int32_t type) {
    screen_messages::SendPlain(m_messages, type);
}

ZooHubScreen::ZooHubScreen(KRMessageManager* messages, const HubServices& services)
    : HubScreen(messages, services, "ZooHub", MsgType::ActivateZooHubScreen,
                MsgType::ZooHubGUIAction),
      m_feed(m_movie) {}

// Pushes the context, the families, the token balance and the zoo's name and slot, in that order.
// Without a catalog the count is 0 and no family is added.
void ZooHubScreen::Fill() {
    const bool firstVisit = Context() == kFirstVisitContext;
    m_feed.SetContext(firstVisit ? 0 : 1);
    IHubFamilyCatalog* families = m_services.families;
    const uint32_t tokens = families != nullptr ? families->GetTokenBalance() : 0;
    const int32_t count = families != nullptr ? families->GetFamilyCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        HubFamily family;
        if (!families->GetFamilyAt(i, family)) {
            continue;
        }
        // On a first visit nothing is locked and the cost is 0. Later, a locked family costing 50
        // shows its unlock text with 50 tokens or more, and its group text with 49.
        const bool locked = !firstVisit && !family.unlocked;
        const uint32_t cost = firstVisit ? 0 : family.cost;
        const KRUnicodeString& display =
            locked && tokens >= cost ? family.unlockText : family.groupText;
        m_feed.AddFamilyItem(family.id, display, family.icon.CStr(), 0, 0, locked,
                             static_cast<int32_t>(cost), family.groupText, family.rewardText);
    }
    if (!firstVisit && m_services.header != nullptr) {
        m_services.header->ShowTokenCount(m_movie);
    }
    IHubSaveData* save = m_services.save;
    m_feed.SetZooData(save != nullptr ? save->GetZooName() : KRUnicodeString(),
                      save != nullptr ? save->GetCurrentSlot() : 0u);
}

// Six actions are plain inputs and end at the first return. Selecting a family needs checks before
// its input, and a new zoo name goes straight to the save data without touching the machine.
void ZooHubScreen::OnAction(const StringToken& action, const KRPropertyMap& payload) {
    static const StringToken back("backClicked");
    static const StringToken dismissed("RewardDismissed");
    static const StringToken selected("AnimalFamilySelected");
    static const StringToken awards("awardsClicked");
    static const StringToken photos("photosClicked");
    static const StringToken stats("statsClicked");
    static const StringToken tutorial("tutorialClicked");
    static const StringToken zooName("ZooNameChanged");
    if (InputFor(
            action,
            {{back, 0}, {dismissed, 1}, {awards, 11}, {photos, 12}, {stats, 13}, {tutorial, 20}})) {
        return;
    }
    if (action == selected) {
        static const StringToken familyKey("AnimalFamily");
        const StringToken none;
        const StringToken& family = *payload.GetValueOrDefault<StringToken>(familyKey, &none);
        // A family the catalog lacks leaves the hub as it is.
        if (m_services.families == nullptr || !m_services.families->IsKnownFamily(family)) {
            return;
        }
        // Must precede Input: results 4, 5, 6 and 14 read the current family back from the catalog
        // while Input is still running.
        m_services.families->SetCurrentFamily(family);
        // A family the zoo has already joined earns no reward again: it is entered at once.
        if (Context() != kFirstVisitContext && m_services.families->IsFamilyUnlocked(family)) {
            Input(1);
            return;
        }
        // Reached on a first visit, or when the family is still locked.
        Input(2);
    } else if (action == zooName) {
        static const StringToken nameKey("ZooName");
        KRUnicodeString name;
        story_data::WideTextAt(payload, nameKey, name);
        if (m_services.save != nullptr) {
            m_services.save->SetZooName(name);
        }
    }
}

// Each case that leaves the hub hides it before the next story or screen starts. Results without a
// case leave the hub as it is.
void ZooHubScreen::OnResult(int32_t result, int32_t contextBefore) {
    switch (result) {
    case 2:
        Hide();
        // Going back to the main menu saves at once, except when the player left from the
        // first-visit state.
        if (contextBefore != kFirstVisitContext && m_services.save != nullptr) {
            m_services.save->SaveNow();
        }
        m_stories.StartStory(StringToken("MainMenu"));
        break;
    case 4:
    case 6:
        EnterFamily(StringToken("UIFamilyHub"), contextBefore);
        break;
    case 5:
        EnterFamily(StringToken("UIExhibitHub"), contextBefore);
        break;
    case 10:
        Hide();
        m_stories.EnterInstance(StringToken("UI_Achievement_Browser"),
                                StringToken("ViewAchievements"));
        break;
    case 11:
        Hide();
        m_stories.EnterInstance(StringToken("UI_Photo_Gallery"), StringToken("UIPhotoGallery"));
        break;
    case 12:
        Hide();
        SendPlain(MsgType::ShowZooStats);
        break;
    // The hub stays open here, showing the current family's reward text. Its RewardDismissed
    // action then gives input 1, the same input that an already unlocked family gives directly.
    case 14:
        m_feed.SetRewardData(
            m_services.families != nullptr
                ? m_services.families->GetRewardText(m_services.families->GetCurrentFamily())
                : KRUnicodeString());
        break;
    case 15:
        Hide();
        m_stories.EnterInstance(StringToken("UI_Tutorial_Hub"), StringToken("UITutorialHub"));
        break;
    default:
        break;
    }
}

// Tells the editor which family is entered, unlocks it if needed, and only then hides the hub and
// starts the story.
void ZooHubScreen::EnterFamily(const StringToken& nextStory, int32_t contextBefore) {
    // Held as a local value, so the editor and the unlock get the same family whatever the calls
    // in between do.
    const StringToken family =
        m_services.families != nullptr ? m_services.families->GetCurrentFamily() : StringToken();
    if (m_services.editor != nullptr) {
        m_services.editor->EnterFamily(family);
    }
    // An already unlocked family is not unlocked again. The flag is false only when coming from
    // the first-visit state, matching the cost of 0 that Fill showed there.
    if (m_services.families != nullptr && !m_services.families->IsFamilyUnlocked(family)) {
        m_services.families->UnlockFamily(family, contextBefore != kFirstVisitContext);
    }
    Hide();
    m_stories.EnterViewingPen(nextStory);
}

FamilyHubScreen::FamilyHubScreen(KRMessageManager* messages, const HubServices& services)
    : HubScreen(messages, services, "FamilyHub", MsgType::ActivateFamilyHubScreen,
                MsgType::FamilyHubGUIAction) {
    // Creates slot 0, which Fill overwrites each time the hub is shown.
    m_nameArgs.AddText();
}

void FamilyHubScreen::Fill() {
    IHubFamilyCatalog* families = m_services.families;
    const StringToken family = families != nullptr ? families->GetCurrentFamily() : StringToken();
    m_nameArgs.SetText(0, families != nullptr ? families->GetAdultDisplayName(family)
                                              : KRUnicodeString());
    m_nameArgs.InvokeOn(m_movie, "setExhibitName");
    // No free place, or a negative count, disables the button for a new animal; without a catalog
    // it is left alone.
    if (families != nullptr && families->GetFreeAnimalPlaces(family) <= 0) {
        InvokeIfLoaded(m_movie, "disableNewButton");
    }
    if (m_services.header != nullptr) {
        // Families are bought here too (the gallery's locked places): the balance is shown.
        m_services.header->ShowTokenCount(m_movie);
        // Without a catalog this falls back to the family token, which is then empty too.
        const StringToken rankSetting =
            families != nullptr ? families->GetRankSetting(family) : family;
        m_services.header->ShowSettingRank(m_movie, rankSetting);
        m_services.header->ShowKeeperRank(m_movie, rankSetting);
        HubFamily data;
        KRUnicodeString group;
        // The group text is found by scanning the catalog for the current family. If no entry
        // matches, the header gets an empty text.
        for (int32_t i = 0; families != nullptr && i < families->GetFamilyCount(); ++i) {
            if (families->GetFamilyAt(i, data) && data.id == family) {
                group = data.groupText;
                break;
            }
        }
        m_services.header->ShowCurrentFamilyLayout(m_movie, group);
    }
}

// The result of InputFor is ignored because an action outside these rows needs no handling.
void FamilyHubScreen::OnAction(const StringToken& action, const KRPropertyMap&) {
    static const StringToken view("viewClicked");
    static const StringToken nursery("nurseryClicked");
    static const StringToken exhibit("exhibitClicked");
    static const StringToken zooMap("zooMapClicked");
    static const StringToken newAnimal("newClicked");
    // New animal has an input of its own: the gallery's 4 leads the editor back to the gallery.
    InputFor(action, {{view, 18}, {nursery, 17}, {exhibit, 16}, {zooMap, 9}, {newAnimal, 21}});
}

// Result 3 returns to the zoo hub through a story; the others hide this hub and activate a sibling
// screen by message.
void FamilyHubScreen::OnResult(int32_t result, int32_t) {
    switch (result) {
    case 3:
        Hide();
        // Only the way back to the zoo hub drops the editor's attachments; the other results leave
        // them in place.
        if (m_services.editor != nullptr) {
            m_services.editor->DropAttachments();
        }
        m_stories.StartStory(StringToken("TransitionToZooHub"));
        break;
    case 5:
        Hide();
        SendPlain(MsgType::ActivateExhibitHubScreen);
        break;
    case 6:
        Hide();
        SendPlain(MsgType::ActivateAnimalGalleryScreen);
        break;
    case 8:
        Hide();
        SendPlain(MsgType::ActivateAnimalEditor);
        break;
    default:
        break;
    }
}
