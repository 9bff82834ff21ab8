/*
 * Drives the menu screens without a real GUI by posting messages on a KRMessageManager and
 * checking what comes back out. Each test wires fake services and recording movies into a fixture,
 * builds a screen on them and posts the actions a player's clicks would send. Movie calls and the
 * messages a listener subscribes to go into one shared Journal, so the expected lists check the
 * order between the two kinds as well as their content. Results are read straight after each post,
 * so the tests depend on messages being handled before the send returns. A UIStateMachine, the
 * game's own or a small one built in the test, decides which screen or story a click leads to.
 */
#include "ScreenTestSupport.h"

#include "core/refs/EntityHandle.h"
#include "core/util/IRandomGenerator.h"
#include "messages/IntPairMessage.h"
#include "ui/AnimalScreenServices.h"
#include "ui/AnimalSlotPanel.h"
#include "ui/ChallengeMedalRecord.h"
#include "ui/ExhibitScreenServices.h"
#include "ui/HubScreenServices.h"
#include "ui/ScreenProgressServices.h"
#include "ui/UIStateMachine.h"
#include "ui/screens/ExhibitHubScreens.h"
#include "ui/screens/HubScreens.h"
#include "ui/screens/PhotoBrowserScreen.h"
#include "ui/screens/ScreenMessages.h"
#include "ui/screens/TallyScreen.h"
#include "ui/screens/TutorialScreens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace menu_flow_test {

using screen_test::Journal;
using screen_test::MovieDirectory;
using screen_test::RecordingListener;
using screen_test::RecordingMovie;

// Builds the payload of a GUI click, a property map whose "UIAction" names the action. Callers
// that need more, such as a slot or a family, add keys to the returned map before posting it.
KRIntrusivePointer<KRPropertyMap> Action(const char* action) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*map, StringToken("UIAction"), StringToken(action));
    return map;
}

void Post(KRMessageManager& bus, int32_t type, KRPropertyMap* payload = nullptr) {
    // With a payload the message has to be a KRPropertyMapMessage, as the screens read their keys
    // from it. A bare KRMessage stands for messages that carry nothing.
    KRIntrusivePointer<KRMessage> message(
        payload != nullptr ? new KRPropertyMapMessage(type, payload) : new KRMessage(type));
    bus.Send(message.Get());
}

// Catalog over a plain vector that a test can edit between steps. It keeps no rules of its own, so
// what the hub decides about prices and rewards shows up in the journal or in the recorded
// unlocks.
class FakeFamilies final : public IHubFamilyCatalog {
public:
    int32_t GetFamilyCount() override { return static_cast<int32_t>(families.size()); }
    bool GetFamilyAt(int32_t index, HubFamily& out) override {
        // An index outside 0 to count - 1 returns false and leaves the output as it was.
        if (index < 0 || index >= GetFamilyCount()) {
            return false;
        }
        out = families[index];
        return true;
    }
    bool IsKnownFamily(const StringToken& family) override {
        for (const HubFamily& f : families) {
            if (f.id == family) {
                return true;
            }
        }
        return false;
    }
    StringToken GetCurrentFamily() override { return current; }
    void SetCurrentFamily(const StringToken& family) override { current = family; }
    bool IsFamilyUnlocked(const StringToken& family) override {
        for (const HubFamily& f : families) {
            if (f.id == family) {
                return f.unlocked;
            }
        }
        return false;
    }
    // Records the request with the way of payment but changes neither the family's unlocked flag
    // nor the token balance. Tests therefore check what the hub asked for, not a state that
    // follows from it.
    bool UnlockFamily(const StringToken& family, bool pay) override {
        unlocks.push_back(std::string(family.CStr()) + (pay ? " paid" : " free"));
        return true;
    }
    uint32_t GetTokenBalance() override { return tokens; }
    // The same name for whichever family is asked about, so "Otter" in a family hub's journal
    // comes from here and not from the current family.
    KRUnicodeString GetAdultDisplayName(const StringToken&) override {
        return KRUnicodeString(u"Otter");
    }
    KRUnicodeString GetRewardText(const StringToken&) override {
        return KRUnicodeString(u"reward");
    }
    int32_t GetFreeAnimalPlaces(const StringToken&) override { return freePlaces; }
    int32_t freePlaces = 20;

    std::vector<HubFamily> families;
    std::vector<std::string> unlocks;
    StringToken current;
    // Lies between the fixture's two locked prices, 50 for Otter and 500 for Lion, so one locked
    // family can be afforded and the other cannot.
    uint32_t tokens = 100;
};

class FakeSave final : public IHubSaveData {
public:
    bool SaveNow() override {
        ++saves;
        return true;
    }
    // Stays "Zoo" even after SetZooName, which writes to the name field instead. A test of
    // renaming has to read that field, not this getter.
    KRUnicodeString GetZooName() override { return KRUnicodeString(u"Zoo"); }
    void SetZooName(const KRUnicodeString& value) override { name = value; }
    uint32_t GetCurrentSlot() override { return 2; }
    int32_t saves = 0;
    KRUnicodeString name;
};

// Each text field gets its own fixed word, so a journal line such as "Otter,unlock,true,50" shows
// which of the texts the hub picked for the row.
HubFamily FamilyRow(const char* id, bool unlocked, uint32_t cost) {
    HubFamily family;
    family.id = StringToken(id);
    family.groupText = KRUnicodeString(u"group");
    family.unlockText = KRUnicodeString(u"unlock");
    family.rewardText = KRUnicodeString(u"reward");
    family.icon = KRString("icon");
    family.unlocked = unlocked;
    family.cost = cost;
    return family;
}

// Members are initialized in the order they are declared, and that order matters: the journal
// comes before the movies that take its address, and the bus before the state machine and the
// listener built on it. The services hold pointers to the members, so a fixture must outlive the
// screens made from it and must not be copied.
struct HubFixture {
    HubFixture() : movie("ZooHub", &journal), familyMovie("FamilyHub", &journal) {
        directory.movies["ZooHub"] = &movie;
        directory.movies["FamilyHub"] = &familyMovie;
        // One family for each case the hub tells apart: locked and affordable, already unlocked,
        // and locked beyond the balance of 100.
        families.families = {FamilyRow("Otter", false, 50), FamilyRow("Panda", true, 0),
                             FamilyRow("Lion", false, 500)};
        services.gui = &directory;
        services.families = &families;
        services.save = &save;
        services.states = machine.get();
    }
    KRMessageManager bus;
    Journal journal;
    RecordingMovie movie;
    RecordingMovie familyMovie;
    MovieDirectory directory;
    FakeFamilies families;
    FakeSave save;
    // The initializer runs before the constructor's body, so the body can already hand
    // machine.get() to the services.
    std::unique_ptr<UIStateMachine> machine{BuildUIStateMachine(&bus)};
    HubServices services;
    // Puts just these message types into the journal. A test that cares about another type adds a
    // second listener on the same journal, which keeps one common order.
    RecordingListener listener{&bus,
                               &journal,
                               {MsgType::OpenGUI, MsgType::CloseGUI, MsgType::StartStory,
                                MsgType::ShowZooStats, MsgType::ActivateExhibitHubScreen}};
};

TEST(ZooHub, FirstVisitOffersEveryFamilyFreeAndLeavesWithoutSaving) {
    HubFixture f;
    ZooHubScreen hub(&f.bus, f.services);
    f.machine->Go(2); // the main menu's zoo: "ZooHubFirst"
    Post(f.bus, MsgType::ActivateZooHubScreen);
    // On the first visit the locked flag and the price are held back: Otter, locked at 50 in the
    // catalog, is sent as "false,0" with the group text, just like the unlocked Panda. The 2 after
    // the zoo's name matches the fake save's current slot.
    const std::vector<std::string> shown = {
        "OpenGUI ZooHub",
        "call setContext 0",
        "call addFamilyItem Otter,group,false,0,0,0,icon,group,reward",
        "call addFamilyItem Panda,group,false,0,0,0,icon,group,reward",
        "call addFamilyItem Lion,group,false,0,0,0,icon,group,reward",
        "call setZooData Zoo,2",
        "call updateUI"};
    EXPECT_EQ(f.journal.lines, shown);
    f.journal.lines.clear();
    // Leaving from the first visit's context must not write a save, which the save count of 0
    // checks. The movie is closed before the story starts.
    Post(f.bus, MsgType::ZooHubGUIAction, Action("backClicked").Get());
    EXPECT_EQ(f.save.saves, 0);
    EXPECT_EQ(f.machine->GetCurrentStateId(), ui_state::kMainMenu);
    EXPECT_EQ(f.journal.lines, (std::vector<std::string>{"CloseGUI ZooHub", "StartStory"}));
    // Hidden: actions no longer reach it.
    Post(f.bus, MsgType::ZooHubGUIAction, Action("backClicked").Get());
    // Still the two lines of the first click, so the second one had no effect.
    EXPECT_EQ(f.journal.lines.size(), 2u);
}

TEST(ZooHub, LaterVisitShowsPricesAndSavesOnLeaving) {
    HubFixture f;
    // The zoo hub come back to, from a family or from play.
    f.machine->SetState(ui_state::kZooHub);
    // The state is set before the hub is shown because the hub takes its context from it: 1 here,
    // where the first visit gave 0.
    ZooHubScreen hub(&f.bus, f.services);
    hub.Show();
    EXPECT_EQ(f.journal.lines[1], "call setContext 1");
    // Locked and affordable: the unlock text; locked beyond the balance: the group text.
    EXPECT_EQ(f.journal.lines[2], "call addFamilyItem Otter,unlock,true,50,0,0,icon,group,reward");
    // Panda is already unlocked, so it shows no price and the plain group text even on a later
    // visit.
    EXPECT_EQ(f.journal.lines[3], "call addFamilyItem Panda,group,false,0,0,0,icon,group,reward");
    EXPECT_EQ(f.journal.lines[4], "call addFamilyItem Lion,group,true,500,0,0,icon,group,reward");
    // Its statistics, and back.
    f.journal.lines.clear();
    // Opening the statistics hides the hub as well, which is why it is shown again below before
    // the next click.
    Post(f.bus, MsgType::ZooHubGUIAction, Action("statsClicked").Get());
    EXPECT_EQ(f.journal.lines, (std::vector<std::string>{"CloseGUI ZooHub", "ShowZooStats"}));
    EXPECT_EQ(f.machine->Go(0), 3);
    hub.Show();
    Post(f.bus, MsgType::ZooHubGUIAction, Action("backClicked").Get());
    // A total of one save over both ways out: going back to the main menu adds one, and the trip
    // to the statistics adds none.
    EXPECT_EQ(f.save.saves, 1);
    EXPECT_EQ(f.machine->GetCurrentStateId(), ui_state::kMainMenu);
}

// The story each of the returning hub's other places starts, as its payload names it.
class StoryRequests final : public KRUListener {
public:
    explicit StoryRequests(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::StartStory, this);
    }
    // Adds three entries for each StartStory, in the order of the keys below, so the expected
    // lists compare by position. A message without a payload still adds three empty strings and
    // keeps the positions in step.
    void OnMessage(KRMessage* message) override {
        const KRPropertyMap* payload = screen_messages::PayloadOf(message);
        // Fallback for a key the payload lacks. The text is copied into a std::string at once, so
        // nothing in the list points back into the message after it is gone.
        const StringToken none;
        for (const char* key : {"StoryID", "InstanceName", "NextStoryID"}) {
            lines.emplace_back(
                payload != nullptr
                    ? payload->GetValueOrDefault<StringToken>(StringToken(key), &none)->CStr()
                    : "");
        }
    }
    std::vector<std::string> lines;
};

TEST(ZooHub, AwardsPhotosAndTutorialLeaveThroughTheirPlacesAndComeBack) {
    // One row for each place: the click, the instance and next story its StartStory must name, and
    // the state the machine must end in.
    const struct {
        const char* action;
        const char* instance;
        const char* story;
        int32_t state;
    } rows[] = {
        {"awardsClicked", "UI_Achievement_Browser", "ViewAchievements", ui_state::kAwardsZoo},
        {"photosClicked", "UI_Photo_Gallery", "UIPhotoGallery", ui_state::kPhotos},
        {"tutorialClicked", "UI_Tutorial_Hub", "UITutorialHub", ui_state::kTutorialHubZoo},
    };
    // A fresh fixture for each row keeps one row's state and journal from affecting the next.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.action);
        HubFixture f;
        StoryRequests stories(&f.bus);
        f.machine->SetState(ui_state::kZooHub);
        ZooHubScreen hub(&f.bus, f.services);
        hub.Show();
        f.journal.lines.clear();
        Post(f.bus, MsgType::ZooHubGUIAction, Action(row.action).Get());
        EXPECT_EQ(f.journal.lines, (std::vector<std::string>{"CloseGUI ZooHub", "StartStory"}));
        // The story itself is the same for all three places. The instance and the next story are
        // what tell them apart.
        EXPECT_EQ(stories.lines, (std::vector<std::string>{"TransitionToEnclosureExhibitView",
                                                           row.instance, row.story}));
        EXPECT_EQ(f.machine->GetCurrentStateId(), row.state);
        // Each place's way back gives the zoo hub's return.
        EXPECT_EQ(f.machine->Go(0), 3);
        EXPECT_EQ(f.machine->GetCurrentStateId(), ui_state::kZooHub);
    }
}

TEST(ZooHub, ChoosingAFamilyShowsTheRewardThenEntersForFree) {
    HubFixture f;
    ZooHubScreen hub(&f.bus, f.services);
    // Takes the first-visit transition, so the family chosen below is entered free although its
    // row in the catalog has a price.
    f.machine->Go(2);
    hub.Show();
    f.journal.lines.clear();
    // A family the catalog lacks, and a missing key, leave the hub as it is.
    auto unknown = Action("AnimalFamilySelected");
    KRPropertyMap::SetStringToken(*unknown, StringToken("AnimalFamily"), StringToken("Yeti"));
    Post(f.bus, MsgType::ZooHubGUIAction, unknown.Get());
    // Here the "AnimalFamily" key is absent altogether. Like the unknown family before it, this
    // must not show a reward or close the hub.
    Post(f.bus, MsgType::ZooHubGUIAction, Action("AnimalFamilySelected").Get());
    // Inputs without a transition here change nothing.
    for (const char* action :
         {"awardsClicked", "photosClicked", "statsClicked", "tutorialClicked", "noSuchAction"}) {
        Post(f.bus, MsgType::ZooHubGUIAction, Action(action).Get());
    }
    EXPECT_TRUE(f.journal.lines.empty());
    auto otter = Action("AnimalFamilySelected");
    KRPropertyMap::SetStringToken(*otter, StringToken("AnimalFamily"), StringToken("Otter"));
    // Choosing is only the first of two steps. The reward text is the single call, with no
    // CloseGUI and no StartStory, so the hub stays open until the reward is dismissed.
    Post(f.bus, MsgType::ZooHubGUIAction, otter.Get());
    EXPECT_EQ(f.journal.lines, (std::vector<std::string>{"call setRewardData reward"}));
    f.journal.lines.clear();
    // Dismissing the reward completes the choice: it unlocks the family remembered from the
    // selection, closes the hub and starts the story.
    Post(f.bus, MsgType::ZooHubGUIAction, Action("RewardDismissed").Get());
    EXPECT_EQ(f.families.unlocks, (std::vector<std::string>{"Otter free"}));
    EXPECT_EQ(f.journal.lines, (std::vector<std::string>{"CloseGUI ZooHub", "StartStory"}));
    EXPECT_EQ(f.machine->GetCurrentStateId(), ui_state::kGalleryBrowse);
}

// Come back to, the hub rewards a family once: one the zoo has joined is entered at once, one
// it has not shows its reward and is paid for.
TEST(ZooHub, LaterVisitRewardsOnlyAFamilyNotYetJoined) {
    // Panda is unlocked, so the click alone closes the hub and nothing is unlocked again. Otter is
    // locked, so the click only shows the reward and the paid unlock follows once that is
    // dismissed.
    const struct {
        const char* family;
        std::vector<std::string> lines;
        std::vector<std::string> unlocks;
    } cases[] = {{"Panda", {"CloseGUI ZooHub", "StartStory"}, {}},
                 {"Otter", {"call setRewardData reward"}, {"Otter paid"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        HubFixture f;
        f.machine->SetState(ui_state::kZooHub);
        ZooHubScreen hub(&f.bus, f.services);
        hub.Show();
        f.journal.lines.clear();
        auto chosen = Action("AnimalFamilySelected");
        KRPropertyMap::SetStringToken(*chosen, StringToken("AnimalFamily"), StringToken(c.family));
        Post(f.bus, MsgType::ZooHubGUIAction, chosen.Get());
        EXPECT_EQ(f.journal.lines, c.lines);
        // Tells the two cases apart at run time. Panda has already left the hub by now, while
        // Otter's hub still waits for the reward to be dismissed.
        if (hub.IsShown()) {
            Post(f.bus, MsgType::ZooHubGUIAction, Action("RewardDismissed").Get());
        }
        EXPECT_FALSE(hub.IsShown());
        EXPECT_EQ(f.families.unlocks, c.unlocks);
        // Both paths must leave the chosen family as the current one.
        EXPECT_EQ(f.families.GetCurrentFamily(), StringToken(c.family));
        EXPECT_EQ(f.machine->GetCurrentStateId(), ui_state::kGalleryBrowse);
    }
}

TEST(ZooHub, ZooNameChangeIsKeptAndMissingNameReadsEmpty) {
    HubFixture f;
    ZooHubScreen hub(&f.bus, f.services);
    hub.Show();
    auto named = Action("ZooNameChanged");
    KRPropertyMap::SetUnicodeString(*named, StringToken("ZooName"), KRUnicodeString(u"Ambers"));
    Post(f.bus, MsgType::ZooHubGUIAction, named.Get());
    // Reads the field the setter wrote, since the fake's GetZooName keeps its fixed answer.
    EXPECT_EQ(std::u16string(f.save.name.CStr()), u"Ambers");
    // The same action without "ZooName" is not ignored: it stores an empty name over "Ambers".
    Post(f.bus, MsgType::ZooHubGUIAction, Action("ZooNameChanged").Get());
    EXPECT_EQ(std::u16string(f.save.name.CStr()), u"");
}

TEST(FamilyHub, ShowsTheFamilyAndMapsItsButtons) {
    HubFixture f;
    FamilyHubScreen hub(&f.bus, f.services);
    Post(f.bus, MsgType::ActivateFamilyHubScreen);
    EXPECT_EQ(f.journal.lines,
              (std::vector<std::string>{"OpenGUI FamilyHub", "call setExhibitName Otter",
                                        "call updateUI"}));
    // A full animal store: no new animal.
    f.journal.lines.clear();
    // The catalog is asked again on each show, so the change takes effect with the next Show and
    // needs no new screen.
    f.families.freePlaces = 0;
    // The button call comes third, after OpenGUI and setExhibitName, hence index 2 below.
    hub.Show();
    EXPECT_EQ(f.journal.lines[2], "call disableNewButton");
    // Without a current state none of its inputs leads anywhere.
    f.machine->SetState(99);
    f.journal.lines.clear();
    for (const char* action :
         {"viewClicked", "nurseryClicked", "exhibitClicked", "zooMapClicked", "newClicked"}) {
        Post(f.bus, MsgType::FamilyHubGUIAction, Action(action).Get());
    }
    EXPECT_TRUE(f.journal.lines.empty());
    // In the gallery's state "newClicked" leads to the editor, in the state whose way back is
    // the hub's.
    f.machine->SetState(ui_state::kGalleryBrowse);
    // The fixture's listener does not subscribe to the editor's message. This one writes to the
    // same journal, so the order of closing the hub and opening the editor can be checked.
    RecordingListener editor(&f.bus, &f.journal, {MsgType::ActivateAnimalEditor});
    Post(f.bus, MsgType::FamilyHubGUIAction, Action("newClicked").Get());
    EXPECT_EQ(f.journal.lines,
              (std::vector<std::string>{"CloseGUI FamilyHub", "ActivateAnimalEditor"}));
    EXPECT_EQ(f.machine->GetCurrentStateId(), ui_state::kEditorFamilyHub);
}

// The save data's developer-mode flag.
class SavedDeveloperMode final : public IDeveloperModeFlag {
public:
    bool IsDeveloperMode() const override { return on; }
    void SetDeveloperMode(bool value) override { on = value; }
    bool on = false;
};

// Like the hub fixture, but with the saved developer-mode flag in the services. The tutorial hub
// both reads that flag and sets it, so tests check it from either side.
struct TutorialFixture {
    TutorialFixture() : movie("TutorialHub", &journal) {
        directory.movies["TutorialHub"] = &movie;
        services.gui = &directory;
        services.states = machine.get();
        services.developerMode = &saved;
    }
    SavedDeveloperMode saved;
    KRMessageManager bus;
    Journal journal;
    RecordingMovie movie;
    MovieDirectory directory;
    std::unique_ptr<UIStateMachine> machine{BuildUIStateMachine(&bus)};
    TutorialHubScreen::Services services;
    RecordingListener listener{
        &bus, &journal, {MsgType::OpenGUI, MsgType::CloseGUI, MsgType::DeactivateMusicPackage}};
};

TEST(TutorialHub, PlaysTheMovieOnceAndSilencesItsMusicOnLeaving) {
    TutorialFixture f;
    TutorialHubScreen hub(&f.bus, f.services);
    Post(f.bus, MsgType::ActivateTutorialHubScreen);
    // The second activation must add OpenGUI alone. The first one played the movie and set the
    // saved flag, and that flag now skips setTutorialMode and playTutorialMovie.
    Post(f.bus, MsgType::ActivateTutorialHubScreen);
    EXPECT_EQ(f.journal.lines,
              (std::vector<std::string>{"OpenGUI TutorialHub", "call setTutorialMode true",
                                        "call playTutorialMovie 0", "OpenGUI TutorialHub"}));
    // The movie seen is the save data's: a later run skips it too.
    EXPECT_TRUE(f.saved.on);
    // Only the last line is compared, as the point is that the music is the final thing silenced
    // when the hub goes away.
    hub.Hide();
    EXPECT_EQ(f.journal.lines.back(), "DeactivateMusicPackage");
}

TEST(TutorialHub, LeavingTowardsTheZooHubSilencesTheMusicAndStartsItsStory) {
    TutorialFixture f;
    // The fixture's listener leaves StartStory out, so it is added here. Without it the last of
    // the three expected lines would be absent.
    RecordingListener stories(&f.bus, &f.journal, {MsgType::StartStory});
    TutorialHubScreen hub(&f.bus, f.services);
    f.machine->SetState(ui_state::kZooStats); // where input 0 gives 3
    hub.Show();
    f.movie.SetVisible(true); // as the GUI system shows it
    f.journal.lines.clear();
    // The exit takes input 0 from the statistics' state. The expected order is music first, then
    // the movie, then the story.
    Post(f.bus, MsgType::TutorialHubExited);
    // Its movie closes with it: no way on closes it otherwise.
    EXPECT_EQ(f.journal.lines, (std::vector<std::string>{"DeactivateMusicPackage",
                                                         "CloseGUI TutorialHub", "StartStory"}));
    // Hidden: a second exit reaches nobody.
    Post(f.bus, MsgType::TutorialHubExited);
    EXPECT_EQ(f.journal.lines.size(), 3u);
}

TEST(TutorialHub, DeveloperModeSkipsTheMovie) {
    TutorialFixture f;
    TutorialHubScreen hub(&f.bus, f.services);
    // Sent while the hub is not shown, so the hub has to be listening from its construction on. It
    // stores the mode in the save data, which the next line checks.
    Post(f.bus, MsgType::InitializeDeveloperMode);
    EXPECT_TRUE(f.saved.on);
    hub.Show();
    EXPECT_EQ(f.journal.lines, (std::vector<std::string>{"OpenGUI TutorialHub"}));
    // A saved flag skips it in a hub that never heard the message.
    TutorialFixture next;
    // Set directly in the save data with no message sent, as a later run of the game would find
    // it. A separate fixture makes sure nothing is carried over from the first hub.
    next.saved.on = true;
    TutorialHubScreen later(&next.bus, next.services);
    later.Show();
    EXPECT_EQ(next.journal.lines, (std::vector<std::string>{"OpenGUI TutorialHub"}));
}

// The overlay handles the same message in two ways: when its movie is hidden it opens it and names
// the animal, and when the movie is visible it only names the new animal.
TEST(MagicMoments, ActivatingWhileShownOnlyChangesTheAnimal) {
    KRMessageManager bus;
    Journal journal;
    RecordingMovie movie("MagicMoments", &journal);
    MovieDirectory directory;
    directory.movies["MagicMoments"] = &movie;
    RecordingListener listener(&bus, &journal, {MsgType::OpenGUI, MsgType::CloseGUI});
    MagicMomentOverlay overlay(&bus, &directory);
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    EntityHandle animal;
    // The handle carries a bare id with no entity behind it, which is enough here because the
    // movie is told just the number.
    animal.Assign(42, nullptr);
    KRPropertyMap::SetEntityHandle(*payload, StringToken("SecondEntity"), animal);
    Post(bus, MsgType::ActivateMagicMomentScreen, payload.Get());
    // No GUI system answers OpenGUI in this test, so the movie's visibility is set by hand.
    // Otherwise the second activation would find it hidden and open it again.
    movie.SetVisible(true);
    animal.Assign(43, nullptr);
    // Overwrites the key in the map that was already posted. The first message has been handled by
    // then, so its 42 is in the journal before the map changes to 43.
    KRPropertyMap::SetEntityHandle(*payload, StringToken("SecondEntity"), animal);
    Post(bus, MsgType::ActivateMagicMomentScreen, payload.Get());
    Post(bus, MsgType::CloseMagicMomentScreen);
    EXPECT_EQ(journal.lines,
              (std::vector<std::string>{"OpenGUI MagicMoments", "call setCurrentAnimalGuid 42",
                                        "call setCurrentAnimalGuid 43", "CloseGUI MagicMoments"}));
}

// A photo with fixed values. In the addPhoto lines the id appears in both image addresses and
// again after the name, and the favourite flag comes last.
class AlbumPhoto final : public IBrowserPhoto {
public:
    AlbumPhoto(int32_t id, const char16_t* name, uint32_t value, bool favourite)
        : m_id(id), m_name(name), m_value(value), m_favourite(favourite) {}
    const KRUnicodeString& GetDisplayName() const override { return m_name; }
    uint32_t GetValue() const override { return m_value; }
    bool IsFlagged() const override { return m_favourite; }
    int32_t GetPhotoId() const override { return m_id; }

private:
    int32_t m_id;
    KRUnicodeString m_name;
    uint32_t m_value;
    bool m_favourite;
};

class FakeAlbum final : public IPhotoBrowserAlbum {
public:
    int32_t Count() const override { return static_cast<int32_t>(photos.size()); }
    // Points into the vector, so the result holds only until the photos change. The index is not
    // checked and must lie within 0 to Count() - 1.
    const IPhotoListItem* At(int32_t index) const override { return &photos[index]; }
    int32_t GetExhibitPhotoLimit() override { return 4; }
    int32_t GetGalleryPhotoMax() override { return 30; }
    bool IsExportAvailable() override { return true; }
    // Records each id asked for and succeeds for photo 7 alone, so one fake gives both the
    // successful and the failed export.
    bool Export(int32_t id) override {
        exported.push_back(id);
        return id == 7;
    }
    // Writes the folder in either case and returns true only when no unshown folder is set. A test
    // switches to the failing desktop by filling that field.
    bool OpenExportFolder(std::string& folder) override {
        ++folders;
        folder = unshownFolder;
        return unshownFolder.empty();
    }
    std::vector<AlbumPhoto> photos;
    std::string unshownFolder; // set: the desktop cannot show this folder
    std::vector<int32_t> exported;
    int32_t folders = 0;
};

struct PhotoFixture {
    PhotoFixture() : movie("PhotoBrowser", &journal) {
        directory.movies["PhotoBrowser"] = &movie;
        // The photos are stored as b, a, c with ids 7, 3, 5. Sorted by name the ids run 3, 7, 5,
        // which differs both from the stored order and from the order by id, 3, 5, 7.
        album.photos = {AlbumPhoto(7, u"b", 5, true), AlbumPhoto(3, u"a", 9, false),
                        AlbumPhoto(5, u"c", 1, true)};
        services.gui = &directory;
        services.album = &album;
        services.states = machine.get();
    }
    KRMessageManager bus;
    Journal journal;
    RecordingMovie movie;
    MovieDirectory directory;
    FakeAlbum album;
    std::unique_ptr<UIStateMachine> machine{BuildUIStateMachine(&bus)};
    PhotoBrowserScreen::Services services;
    // CloseGUI is left out, so an exit shows up in these journals as StartStory alone.
    RecordingListener listener{&bus, &journal, {MsgType::OpenGUI, MsgType::StartStory}};
};

TEST(PhotoBrowser, ExhibitBrowserListsPhotosByNameWithTheirUrls) {
    PhotoFixture f;
    PhotoBrowserScreen screen(&f.bus, f.services);
    Post(f.bus, MsgType::ActivatePhotoBrowser);
    // The exhibit browser sends context 1, sets exhibit mode and takes the total of 4 from the
    // album's exhibit limit. The gallery test below expects 0, no exhibit mode and 30 instead.
    const std::vector<std::string> expected = {
        "OpenGUI PhotoBrowser",
        "call setContext 1",
        "call setExhibitMode true",
        "call addPhoto img://photo/3/0,img://photo/3/1,a,3,false,false",
        "call addPhoto img://photo/7/0,img://photo/7/1,b,7,false,true",
        "call addPhoto img://photo/5/0,img://photo/5/1,c,5,false,true",
        "call setTotalPhotoSlots 4",
        "call updateUI"};
    EXPECT_EQ(f.journal.lines, expected);
}

TEST(PhotoBrowser, GalleryNeverSetsExhibitModeAndFiltersOnlyRefresh) {
    PhotoFixture f;
    PhotoBrowserScreen screen(&f.bus, f.services);
    // Made visible before the activation so that no OpenGUI comes first. This makes
    // showExportButton the front line and fixes the indexes used below.
    f.movie.SetVisible(true);
    Post(f.bus, MsgType::ActivatePhotoGallery);
    EXPECT_EQ(f.journal.lines.front(), "call showExportButton");
    EXPECT_EQ(f.journal.lines[1], "call setContext 0");
    // Index 5 follows the export button, the context and the three photos.
    EXPECT_EQ(f.journal.lines[5], "call setTotalPhotoSlots 30");
    for (const std::string& line : f.journal.lines) {
        EXPECT_EQ(line.find("setExhibitMode"), std::string::npos);
    }
    struct Case {
        uint32_t filter;
        std::vector<std::string> calls;
    };
    // Filter 1 lists all three photos, filter 2 only the two favourites and filter 3 none. Each
    // ends in updateUI, and neither the context nor the slot total is sent again.
    const Case cases[] = {
        {1,
         {"call addPhoto img://photo/3/0,img://photo/3/1,a,3,false,false",
          "call addPhoto img://photo/7/0,img://photo/7/1,b,7,false,true",
          "call addPhoto img://photo/5/0,img://photo/5/1,c,5,false,true", "call updateUI"}},
        {2,
         {"call addPhoto img://photo/7/0,img://photo/7/1,b,7,false,true",
          "call addPhoto img://photo/5/0,img://photo/5/1,c,5,false,true", "call updateUI"}},
        {3, {"call updateUI"}},
    };
    for (const Case& c : cases) {
        f.journal.lines.clear();
        // The filter wins over an export in the same payload.
        auto action = Action("Export");
        KRPropertyMap::SetUnsignedIntValue(*action, StringToken("GUIListboxContentFilterID"),
                                           c.filter);
        Post(f.bus, MsgType::PhotoAction, action.Get());
        EXPECT_EQ(f.journal.lines, c.calls) << c.filter;
    }
    // Each payload above also asked for "Export", so an empty list shows that the filter kept the
    // album from being asked.
    EXPECT_TRUE(f.album.exported.empty());
}

TEST(PhotoBrowser, ExportAnswersTheResultAndExitLeadsToTheZooHub) {
    PhotoFixture f;
    PhotoBrowserScreen screen(&f.bus, f.services);
    // The fake album exports 7 and refuses 99, which gives one true and one false answer. The
    // screen was never shown, so it handles photo actions without being open.
    for (int32_t id : {7, 99}) {
        auto action = Action("Export");
        KRPropertyMap::SetInt(*action, StringToken("PhotoID"), id);
        Post(f.bus, MsgType::PhotoAction, action.Get());
    }
    // Created after the exports, so it holds only the texts that come from the folder requests.
    screen_test::ErrorTextRecorder told(&f.bus);
    Post(f.bus, MsgType::PhotoAction, Action("ShowExportFolder").Get());
    EXPECT_EQ(f.journal.lines, (std::vector<std::string>{"call showExportResult true",
                                                         "call showExportResult false"}));
    EXPECT_EQ(f.album.folders, 1);
    EXPECT_TRUE(told.texts.empty()); // shown: nothing to tell
    // A desktop that cannot show the folder: the player is told where it is.
    f.album.unshownFolder = "/home/p/My Amv Animals/Photos/";
    Post(f.bus, MsgType::PhotoAction, Action("ShowExportFolder").Get());
    // The text is a string id directly followed by the folder's path, joined without a separator.
    EXPECT_EQ(told.texts, (std::vector<std::string>{"{id:UI_FOLDER_NOT_SHOWN}"
                                                    "/home/p/My Amv Animals/Photos/"}));
    // From the main menu input 0 has no transition; from the gallery it leads home.
    f.journal.lines.clear();
    // The machine is still in its starting state, where the exit has nowhere to lead and must send
    // no story.
    Post(f.bus, MsgType::PhotoGalleryExited);
    EXPECT_TRUE(f.journal.lines.empty());
    f.machine->SetState(ui_state::kPhotos);
    Post(f.bus, MsgType::PhotoGalleryExited);
    EXPECT_EQ(f.journal.lines, (std::vector<std::string>{"StartStory"}));
}

// Hands out one and the same record for whatever id is asked and notes the ids. A best score set
// by one run is therefore still there for the next run in the same fixture.
class FakeRecords final : public IChallengeMedalRecords {
public:
    ChallengeMedalRecord& FindRecord(const StringToken& id) override {
        ids.push_back(id.CStr());
        return record;
    }
    // The three scores a medal needs, in rising order. In the tests below 105 plays the bronze
    // sound and 150 the gold one.
    ChallengeMedalRecord record{100, 120, 140};
    std::vector<std::string> ids;
};

// Registers two movies on one journal: the tally's own and the tool well that is told when a
// challenge completes. Journal lines name the call but not the movie it was made on.
struct TallyFixture {
    TallyFixture() : movie("TallyScreen", &journal), toolWell("ToolWellPanel", &journal) {
        directory.movies["TallyScreen"] = &movie;
        directory.movies["ToolWellPanel"] = &toolWell;
        services.gui = &directory;
        services.records = &records;
    }
    // Runs one challenge from start to results, through the same messages a real one would send:
    // the start with its id, the points as a float, the seconds as an int, then the end of the
    // transition, which brings up the tally.
    void Play(float points, int32_t seconds) {
        KRIntrusivePointer<KRPropertyMap> start(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*start, StringToken("StateID"), StringToken("Race"));
        Post(bus, MsgType::StartChallengeTask, start.Get());
        KRIntrusivePointer<KRPropertyMap> score(new KRPropertyMap());
        KRPropertyMap::SetFloat(*score, StringToken("ChallengePoints"), points);
        Post(bus, MsgType::UpdateChallengeScore, score.Get());
        KRIntrusivePointer<KRPropertyMap> time(new KRPropertyMap());
        KRPropertyMap::SetInt(*time, StringToken("ChallengeSeconds"), seconds);
        Post(bus, MsgType::UpdateChallengeTime, time.Get());
        // Drops what the start, score and time messages may have caused, so the journal holds only
        // the results.
        journal.lines.clear();
        Post(bus, MsgType::ChallengeResultsTransitionFinished);
    }
    KRMessageManager bus;
    Journal journal;
    RecordingMovie movie;
    RecordingMovie toolWell;
    MovieDirectory directory;
    FakeRecords records;
    TallyScreen::Services services;
    RecordingListener listener{&bus,
                               &journal,
                               {MsgType::OpenGUI, MsgType::EarnedGoldMedal,
                                MsgType::TotalMedalsEarned, MsgType::CurrentMedalEarned,
                                MsgType::PlayUISound}};
};

TEST(Tally, AddsPointsAndTimeAndAnnouncesAGoldFromNothing) {
    TallyFixture f;
    TallyScreen tally(&f.bus, f.services);
    // The points lose their fraction, 120.75 to 120, and the 30 seconds are added for a total of
    // 150. That is above 140, so a player with no medal yet gains all three at once, hence three
    // CurrentMedalEarned lines and medal 3.
    f.Play(120.75f, 30);
    const std::vector<std::string> expected = {"OpenGUI TallyScreen",
                                               "call addStat {id:CH_POINTS},120",
                                               "call addStat {id:CH_TIME_BONUS},30",
                                               "call addStat {id:CH_TOTAL_POINTS},150",
                                               "EarnedGoldMedal",
                                               "TotalMedalsEarned",
                                               "CurrentMedalEarned",
                                               "CurrentMedalEarned",
                                               "CurrentMedalEarned",
                                               "call setMedalEarned 3",
                                               "PlayUISound Play_UI_Challenge_Medal_Gold",
                                               "call updateUI {id:CH_TOTAL_POINTS},150"};
    EXPECT_EQ(f.journal.lines, expected);
    // The new best is stored as the top score of the record, and the last id looked up is the
    // "StateID" the start message carried.
    EXPECT_EQ(f.records.record.GetHighScore(0), 150);
    EXPECT_EQ(f.records.ids.back(), "Race");
}

TEST(Tally, NoNewBestOnlyPlaysTheSound) {
    TallyFixture f;
    TallyScreen tally(&f.bus, f.services);
    f.Play(110.0f, 0);
    // Set between the two runs, so the second one finds the tally open and its journal begins with
    // addStat instead of OpenGUI.
    f.movie.SetVisible(true);
    // The first run left a best of 110 with bronze. A total of 105 does not beat it, so no medal
    // message and no setMedalEarned follow, but it still reaches 100 and plays the bronze sound.
    f.Play(105.0f, 0);
    EXPECT_EQ(f.journal.lines,
              (std::vector<std::string>{"call addStat {id:CH_POINTS},105",
                                        "call addStat {id:CH_TIME_BONUS},0",
                                        "call addStat {id:CH_TOTAL_POINTS},105",
                                        "PlayUISound Play_UI_Challenge_Medal_Bronze",
                                        "call updateUI {id:CH_TOTAL_POINTS},105"}));
}

TEST(Tally, PointsOutsideTheIntegersAreHeldWithinThem) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // Converting a float that does not fit into an int32_t is undefined in C++, so the value has
    // to be limited before the cast. Not-a-number gives 0, values too large or too small give the
    // nearest limit, and -3.9 becomes -3 because the fraction is cut off toward zero.
    const struct {
        float points;
        int32_t whole;
    } cases[] = {{std::nanf(""), 0},
                 {1e12f, kMax},
                 {-1e12f, kMin},
                 {std::numeric_limits<float>::infinity(), kMax},
                 {-3.9f, -3}};
    for (const auto& c : cases) {
        EXPECT_EQ(TallyScreen::WholePoints(c.points), c.whole) << c.points;
    }
    // The sum needs the same care, as signed overflow is undefined too: adding 30 to the maximum
    // stays at the maximum, and adding -1 to the minimum stays at the minimum.
    EXPECT_EQ(TallyScreen::SaturatingAdd(kMax, 30), kMax);
    EXPECT_EQ(TallyScreen::SaturatingAdd(kMin, -1), kMin);
    TallyFixture f;
    TallyScreen tally(&f.bus, f.services);
    // Takes both limits through the screen itself. The points are held at the maximum, and the 30
    // seconds on top must not wrap the total round to a negative number.
    f.Play(1e12f, 30);
    EXPECT_EQ(f.journal.lines[3], "call addStat {id:CH_TOTAL_POINTS}," + std::to_string(kMax));
}

TEST(Tally, ChallengeCompleteTellsTheToolWellWhetherTimeWasLeft) {
    TallyFixture f;
    TallyScreen tally(&f.bus, f.services);
    // No time has been reported yet, which counts as none left and gives false. After the 12
    // seconds below the same message gives true.
    Post(f.bus, MsgType::ChallengeComplete);
    KRIntrusivePointer<KRPropertyMap> time(new KRPropertyMap());
    KRPropertyMap::SetInt(*time, StringToken("ChallengeSeconds"), 12);
    Post(f.bus, MsgType::UpdateChallengeTime, time.Get());
    Post(f.bus, MsgType::ChallengeComplete);
    EXPECT_EQ(f.journal.lines, (std::vector<std::string>{"call showChallengeComplete false",
                                                         "call showChallengeComplete true"}));
}

} // namespace menu_flow_test

namespace menu_flow_test {

// The exhibit's slots as plain animal ids, where 0 marks an empty slot. It does not check indexes,
// so the chooser and the hub must refuse a bad slot before they reach it.
class FakeSlots final : public IExhibitSlotStore {
public:
    int32_t GetSlotCount() override { return static_cast<int32_t>(slots.size()); }
    uint32_t GetSlotAnimal(int32_t slot) override { return slots[slot]; }
    void SetSlotAnimal(int32_t slot, uint32_t animal) override { slots[slot] = animal; }
    // Gives back the list as the test set it, including animals that already sit in a slot.
    // Sorting out which are free is left to the chooser.
    void LoadCandidates(const StringToken&, std::vector<uint32_t>& out) override {
        out = candidates;
    }
    void RefreshPreview() override { ++previews; }
    // Keeps each animal previewed in order, with 0 standing for an empty slot, so a test can
    // compare the latest one with the selected slot.
    void PreviewAnimal(uint32_t animal) override { previewed.push_back(animal); }
    StringToken GetExhibitInstance() override { return exhibit; }
    std::vector<uint32_t> slots;
    StringToken exhibit;
    std::vector<uint32_t> candidates;
    int32_t previews = 0;
    std::vector<uint32_t> previewed;
};

// The same slots as the slot cards read them: animal n is named "A<n>".
class CardSlots final : public IExhibitSlotList {
public:
    // Keeps a pointer to the hub's own slots and reads them on each call, so the cards follow a
    // change without a copy to bring up to date.
    explicit CardSlots(FakeSlots* slots) : m_slots(slots) {}
    // Notes only which exhibit was asked for. The slots themselves need no rebuilding here.
    void Rebuild(const StringToken& setting) override { rebuilt.emplace_back(setting.CStr()); }
    int32_t GetSlotCount() const override { return static_cast<int32_t>(m_slots->slots.size()); }
    bool GetSlot(int32_t index, ExhibitSlotView& out) const override {
        if (index < 0 || index >= GetSlotCount()) {
            return false;
        }
        // Clears what the caller passed in, so an empty slot leaves no animal in the view even
        // when the same object is reused for several slots. The call still returns true, because
        // an empty slot exists.
        out = ExhibitSlotView();
        const uint32_t guid = m_slots->slots[static_cast<size_t>(index)];
        if (guid != 0) {
            KRIntrusivePointer<KRPropertyMap> animal(new KRPropertyMap());
            KRPropertyMap::SetUnsignedIntValue(*animal, StringToken("GUID"), guid);
            const std::string text = "A" + std::to_string(guid);
            // Widens character by character, which is enough because the text holds only an "A"
            // and digits.
            const std::u16string name(text.begin(), text.end());
            KRPropertyMap::SetUnicodeString(*animal, StringToken("AnimalDisplayName"),
                                            KRUnicodeString(name.c_str()));
            // The view takes its own reference to the property map, so the map outlives the local
            // pointer that built it.
            out.animal = KRIntrusivePointer<IKRPropertyContainer>(animal.Get());
        }
        return true;
    }
    std::vector<std::string> rebuilt;

private:
    FakeSlots* m_slots;
};

// Makes random choices predictable: it returns the lower bound, which leads to the first free
// animal, and notes the upper bound so a test can see how many animals the choice was made from.
class FixedRandom final : public IRandomGenerator {
public:
    int32_t RandomInt(int32_t a, int32_t b) override {
        ranges.push_back(b);
        return a;
    }
    int32_t Rand() override { return 0; }
    float RandomFloat(float a, float) override { return a; }
    float RandomUnit() override { return 0.0f; }
    int32_t RandomIndex(int32_t) override { return 0; }
    std::vector<int32_t> ranges;
};

TEST(ExhibitSlotChooser, StepsThroughTheFreeAnimalsAndWraps) {
    FakeSlots slots;
    slots.slots = {0, 7, 0};
    // Animal 7 is listed first on purpose. It sits in slot 1, so for slot 0 the chooser has to
    // move it behind the free ones, turning 7, 5, 6 into 5, 6, 7.
    slots.candidates = {7, 5, 6};
    FixedRandom random;
    ExhibitSlotChooser chooser(&slots, &random);
    chooser.Reseed(StringToken("Family"));
    // Slot 0: animal 7 sits in slot 1, so 5 and 6 are free and come first.
    ASSERT_TRUE(chooser.SelectSlot(0));
    EXPECT_EQ(chooser.GetCandidates(), (std::vector<uint32_t>{5, 6, 7}));
    EXPECT_EQ(chooser.GetFreeCount(), 2);
    chooser.Previous(); // from 0 to the last free one
    EXPECT_EQ(slots.slots[0], 6u);
    chooser.Next(); // from the last free one back to the first
    EXPECT_EQ(slots.slots[0], 5u);
    chooser.Random();
    // The upper bound is the number of free animals, 2, and not the length of the list, 3. Animal
    // 7 can thus not be drawn while it is in another slot.
    EXPECT_EQ(random.ranges, std::vector<int32_t>{2});
    // A filled slot starts at its own animal; slots the exhibit lacks select nothing.
    ASSERT_TRUE(chooser.SelectSlot(1));
    EXPECT_EQ(chooser.GetCandidates()[chooser.GetCandidateIndex()], 7u);
    for (int32_t slot : {-1, 3, 99}) {
        EXPECT_FALSE(chooser.SelectSlot(slot)) << slot;
    }
    // The refused selections left slot 1 selected. Among them 3 is the slot count, the first index
    // past the end.
    EXPECT_EQ(chooser.GetCurrentSlot(), 1);
    // Nothing free: no step changes the slot.
    slots.slots = {5, 6, 7};
    ASSERT_TRUE(chooser.SelectSlot(0));
    // The selected slot's own animal counts as free for that slot, so 5 is the one free animal
    // while 6 and 7 sit in the others.
    EXPECT_EQ(chooser.GetFreeCount(), 1);
    slots.candidates = {6, 7};
    chooser.Reseed(StringToken("Family"));
    // Animal 5 is no longer among the candidates, and 6 and 7 are in other slots, so nothing is
    // left to step to.
    EXPECT_EQ(chooser.GetFreeCount(), 0);
    random.ranges.clear();
    chooser.Random();
    chooser.Next();
    chooser.Previous();
    // With nothing free the random source is not even asked, so no draw is made from an empty
    // range.
    EXPECT_TRUE(random.ranges.empty());
    EXPECT_EQ(slots.slots[0], 5u);
}

// An animal taken out of its slot is a free candidate at once, though the candidates were
// read before it left (it was not one then: the exhibit's own animals need not be).
TEST(ExhibitSlotChooser, AnAnimalRemovedCanBeSteppedBackAtOnce) {
    FakeSlots slots;
    slots.slots = {9, 0};
    slots.candidates = {};
    FixedRandom random;
    ExhibitSlotChooser chooser(&slots, &random);
    chooser.Reseed(StringToken("Family"));
    ASSERT_TRUE(chooser.SelectSlot(0));
    // Animal 9 sits in the slot but is not among the candidates, so there is nothing to step to
    // until it is taken out.
    EXPECT_EQ(chooser.GetFreeCount(), 0);
    chooser.ClearCurrent();
    EXPECT_EQ(slots.slots[0], 0u);
    EXPECT_EQ(chooser.GetFreeCount(), 1);
    chooser.Next();
    EXPECT_EQ(slots.slots[0], 9u);
    // Taken out again and stepped back from the other slot: it is not listed twice.
    chooser.ClearCurrent();
    ASSERT_TRUE(chooser.SelectSlot(1));
    // Slot 0 has been emptied again, so 9 is free for slot 1 as well, and it must end up there
    // without a second entry in the list.
    chooser.Previous();
    EXPECT_EQ(slots.slots, (std::vector<uint32_t>{0, 9}));
    EXPECT_EQ(chooser.GetCandidates(), std::vector<uint32_t>{9});
}

// An animal an arrow swaps out is a free candidate at once: the other arrow brings it back,
// and an empty slot's arrows start from the first and the last candidate.
TEST(ExhibitSlotChooser, AnAnimalSwappedOutByAnArrowCanBeSteppedBackAtOnce) {
    FakeSlots slots;
    slots.slots = {9, 0};
    slots.candidates = {5, 6};
    FixedRandom random;
    ExhibitSlotChooser chooser(&slots, &random);
    chooser.Reseed(StringToken("Family"));
    ASSERT_TRUE(chooser.SelectSlot(0));
    std::vector<uint32_t> shown;
    // Slot 0 starts with 9, which is not a candidate. The first step brings 5 and puts 9 in the
    // list, giving 9, 5, 6. Going back returns to 9, three steps forward give 5, 6 and then 9
    // again past the end, and the last step back wraps to 6.
    for (const bool next : {true, false, true, true, true, false}) {
        if (next) {
            chooser.Next();
        } else {
            chooser.Previous();
        }
        shown.push_back(slots.slots[0]);
    }
    EXPECT_EQ(shown, (std::vector<uint32_t>{5, 9, 5, 6, 9, 6}));
    EXPECT_EQ(chooser.GetCandidates(), (std::vector<uint32_t>{9, 5, 6}));
    // The other slot, empty: ">" brings the first free one, "<" the last.
    ASSERT_TRUE(chooser.SelectSlot(1));
    chooser.Next();
    EXPECT_EQ(slots.slots[1], 9u);
    // Slot 0 still holds 6, so only 9 and 5 are free for slot 1. Once it is empty again, stepping
    // back takes the last of these, 5.
    chooser.ClearCurrent();
    chooser.Previous();
    EXPECT_EQ(slots.slots[1], 5u);
    EXPECT_EQ(chooser.GetCandidates().size(), 3u);
}

TEST(ExhibitHub, SlotSelectionGivesItsInputOnlyForAnEmptySlotThatExists) {
    HubFixture f;
    FakeSlots slots;
    slots.slots = {3, 0};
    slots.candidates = {3, 4};
    FixedRandom random;
    // A state where the gallery input (14) leads on, as a later table may have it.
    UIStateMachine machine(&f.bus);
    // Transitions belong to the state opened by the last AddState, and EndState closes it. This
    // table has the one move from state 16 on input 14.
    machine.AddState(16, 0);
    machine.AddTransition(14, 6, 15);
    machine.EndState();
    machine.SetState(16);
    // Replaces the game's table, and has to come before the hub is built from these services.
    f.services.states = &machine;
    RecordingListener gallery(&f.bus, &f.journal, {MsgType::ActivateAnimalGalleryScreen});
    ExhibitHubScreen hub(&f.bus, f.services, &slots, &random);
    hub.Show();
    f.journal.lines.clear();
    // Posts the same message as a click on a slot card, with the slot's number under "GUISlotID".
    auto select = [&f](int32_t slot) {
        auto action = Action("SlotSelected");
        KRPropertyMap::SetInt(*action, StringToken("GUISlotID"), slot);
        Post(f.bus, MsgType::ExhibitHubGUIAction, action.Get());
    };
    select(0); // the slot already selected
    select(-1);
    select(99);
    Post(f.bus, MsgType::ExhibitHubGUIAction, Action("SlotSelected").Get()); // no "GUISlotID"
    EXPECT_TRUE(f.journal.lines.empty());
    EXPECT_EQ(machine.GetCurrentStateId(), 16);
    // Slot 1 exists and is empty, so this is the one selection that leads on: the hub closes first
    // and then the gallery is activated.
    select(1);
    EXPECT_EQ(f.journal.lines,
              (std::vector<std::string>{"CloseGUI ExhibitHub", "ActivateAnimalGalleryScreen"}));
    // The transition points to state 15, which this table does not define, so the test claims only
    // that state 16 was left.
    EXPECT_NE(machine.GetCurrentStateId(), 16);
}

// What the exhibit hub shows of its slots, after each of the player's steps: every slot's
// card (an animal or an empty place) and the selected slot's animal, which the viewing pen
// previews.
TEST(ExhibitHub, ShowsEachSlotsAnimalAndTheSelectedOneAfterEveryStep) {
    HubFixture f;
    RecordingMovie hubMovie("ExhibitHub", &f.journal);
    f.directory.movies["ExhibitHub"] = &hubMovie;
    FakeSlots slots;
    slots.slots = {5, 0, 7};
    slots.candidates = {5, 6, 7, 8};
    slots.exhibit = StringToken("Meadow_Exhibit");
    CardSlots cards(&slots);
    AnimalSlotPanel::Services panelServices;
    panelServices.slots = &cards;
    AnimalSlotPanel panel(panelServices);
    FixedRandom random;
    f.machine->SetState(ui_state::kExhibitHubAdult);
    ExhibitHubScreen hub(&f.bus, f.services, &slots, &random, &panel);
    // Reduces the journal to the slot cards and the selected animal. Each result keeps the call's
    // name and the first three characters of its arguments, so "call addExhibitAnimal ,A5" becomes
    // "addExhibitAnimal ,A5" and an empty place shows the start of its text id, "{id".
    auto cardsShown = [&f]() {
        std::vector<std::string> shown;
        for (const std::string& line : f.journal.lines) {
            if (line.rfind("call add", 0) == 0 || line.rfind("call updateCurrent", 0) == 0) {
                shown.push_back(line.substr(5, line.find(' ', 5) - 5) + " " +
                                line.substr(line.find(' ', 5) + 1, 3));
            }
        }
        // Emptying the journal here makes each call report only what happened since the one
        // before.
        f.journal.lines.clear();
        return shown;
    };
    hub.Show();
    EXPECT_EQ(cards.rebuilt, std::vector<std::string>{"Meadow_Exhibit"});
    EXPECT_EQ(cardsShown(),
              (std::vector<std::string>{"addExhibitAnimal ,A5", "addEmptySlot {id",
                                        "addExhibitAnimal ,A7", "updateCurrentAnimalData ,A5"}));
    EXPECT_EQ(slots.previewed, std::vector<uint32_t>{5});
    // Each step shows the slots again: the next free animal, the slot emptied, a random one.
    const struct {
        const char* action;
        std::vector<std::string> shown;
        uint32_t previewed;
    } steps[] = {
        {"rightClicked",
         {"addExhibitAnimal ,A6", "addEmptySlot {id", "addExhibitAnimal ,A7",
          "updateCurrentAnimalData ,A6"},
         6},
        {"removeClicked",
         {"addEmptySlot {id", "addEmptySlot {id", "addExhibitAnimal ,A7",
          "updateCurrentAnimalData ,,0"},
         0},
        {"randomClicked",
         {"addExhibitAnimal ,A5", "addExhibitAnimal ,A6", "addExhibitAnimal ,A7",
          "updateCurrentAnimalData ,A5"},
         5},
    };
    // The steps build on each other. Animal 7 is in slot 2, so stepping right from 5 gives 6, and
    // removing that leaves slot 0 empty. Random then also fills slot 1: the fixed source takes the
    // first free animal, 5 for slot 0 and, with 5 taken, 6 for slot 1.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.action);
        Post(f.bus, MsgType::ExhibitHubGUIAction, Action(step.action).Get());
        EXPECT_EQ(cardsShown(), step.shown);
        EXPECT_EQ(slots.previewed.back(), step.previewed);
        // None of these clicks may leave the hub, not even the one that empties the selected slot.
        EXPECT_TRUE(hub.IsShown());
    }
    // Selecting a filled slot shows its animal.
    auto select = Action("SlotSelected");
    KRPropertyMap::SetInt(*select, StringToken("GUISlotID"), 2);
    Post(f.bus, MsgType::ExhibitHubGUIAction, select.Get());
    EXPECT_EQ(cardsShown().back(), "updateCurrentAnimalData ,A7");
}

// An animal brought back to the hub ("SetAnimalInSlot") goes into the selected slot when it is
// empty, else into the first empty one, which the hub then selects; with none empty, only an
// animal picked for the selected slot takes its place, and a new one from the editor waits in
// the gallery. One already in the exhibit stays where it is, selected.
TEST(ExhibitHub, AnAnimalBroughtBackTakesAnEmptySlotAndOnlyAPickTakesAnAnimalsPlace) {
    const int32_t pick = screen_messages::kSlotSelected;
    const int32_t made = screen_messages::kSlotFreeOnly;
    // Each row gives the slots and selection before, the animal with its slot value, and what must
    // result. In the second row slot 2 is selected and holds 7, yet the picked 9 goes to the empty
    // slot 1. The last row shows that a value other than the two named ones acts like a pick: 9
    // replaces 6.
    const struct {
        const char* name;
        std::vector<uint32_t> before;
        int32_t selected;
        uint32_t animal;
        int32_t slotValue;
        std::vector<uint32_t> after;
        int32_t selectedAfter;
    } cases[] = {
        {"new, another slot empty", {5, 0, 7}, 0, 9, made, {5, 9, 7}, 1},
        {"picked, another slot empty", {5, 0, 7}, 2, 9, pick, {5, 9, 7}, 1},
        {"new, the selected slot empty", {5, 0, 0}, 2, 9, made, {5, 0, 9}, 2},
        {"new, none empty", {5, 6, 7}, 1, 9, made, {5, 6, 7}, 1},
        {"picked, none empty", {5, 6, 7}, 1, 9, pick, {5, 9, 7}, 1},
        {"already in another slot", {5, 6, 7}, 0, 7, pick, {5, 6, 7}, 2},
        {"re-edited in its slot", {5, 6, 0}, 1, 6, made, {5, 6, 0}, 1},
        {"no animal", {5, 0, 7}, 0, 0, pick, {5, 0, 7}, 0},
        {"another slot value", {5, 6, 7}, 1, 9, 3, {5, 9, 7}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HubFixture f;
        FakeSlots slots;
        slots.slots = c.before;
        slots.candidates = {5, 6, 7, 9};
        FixedRandom random;
        f.machine->SetState(ui_state::kExhibitHubAdult);
        ExhibitHubScreen hub(&f.bus, f.services, &slots, &random);
        hub.Show();
        ASSERT_TRUE(hub.GetChooser().SelectSlot(c.selected));
        // The hub is hidden when the message arrives, as it would be while the gallery or the
        // editor is open.
        hub.Hide();
        KRIntrusivePointer<IntPairMessage> slot(new IntPairMessage(
            MsgType::SetAnimalInSlot, static_cast<int32_t>(c.animal), c.slotValue));
        f.bus.Send(slot.Get());
        // The message alone changes nothing. The hub keeps the animal until it is shown, and only
        // then looks at which slots are empty.
        EXPECT_EQ(slots.slots, c.before);
        hub.Show();
        EXPECT_EQ(slots.slots, c.after);
        EXPECT_EQ(hub.GetChooser().GetCurrentSlot(), c.selectedAfter);
        // Remembered for one show only.
        slots.slots = c.before;
        // The slots have been put back to their first content, so an animal still remembered would
        // be placed again by this second show.
        hub.Hide();
        hub.Show();
        EXPECT_EQ(slots.slots, c.before);
    }
    // An exhibit without slots takes nothing.
    HubFixture f;
    FakeSlots none;
    f.machine->SetState(ui_state::kExhibitHubAdult);
    ExhibitHubScreen hub(&f.bus, f.services, &none, nullptr);
    KRIntrusivePointer<IntPairMessage> slot(new IntPairMessage(MsgType::SetAnimalInSlot, 9, made));
    f.bus.Send(slot.Get());
    hub.Show();
    EXPECT_TRUE(none.slots.empty());
    // With no slot to select, the selection stays at 0, which is then not a valid index into the
    // slots.
    EXPECT_EQ(hub.GetChooser().GetCurrentSlot(), 0);
}

// Edit and info name the selected slot's animal; an empty slot has none to name, so neither
// leaves the hub.
TEST(ExhibitHub, EditAndInfoLeadOnOnlyFromAFilledSlot) {
    HubFixture f;
    FakeSlots slots;
    // The empty slot comes first because a new hub starts with slot 0 selected, so each round
    // begins with nothing to name.
    slots.slots = {0, 7};
    slots.candidates = {7};
    RecordingListener next(&f.bus, &f.journal,
                           {MsgType::ActivateAnimalInfoScreen, MsgType::ActivateAnimalEditor,
                            MsgType::SetAnimalReEditID});
    // The order of the messages is part of the check: the editor is told which animal to re-edit
    // before it is activated, and the hub's movie closes last.
    const struct {
        const char* action;
        std::vector<std::string> sent;
        int32_t state;
    } cases[] = {
        {"infoClicked",
         {"ActivateAnimalInfoScreen", "CloseGUI ExhibitHub"},
         ui_state::kInfoHubAdult},
        {"editClicked",
         {"SetAnimalReEditID", "ActivateAnimalEditor", "CloseGUI ExhibitHub"},
         ui_state::kEditorHubAdult},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // The fixture is shared by both rounds and the first one ends in another state, so the
        // state is set again for each.
        f.machine->SetState(ui_state::kExhibitHubAdult);
        ExhibitHubScreen hub(&f.bus, f.services, &slots, nullptr);
        hub.Show();
        f.journal.lines.clear();
        // Slot 0 is empty, so the click must send nothing and keep the state. The same click is
        // posted again below, once slot 1 with animal 7 is selected.
        Post(f.bus, MsgType::ExhibitHubGUIAction, Action(c.action).Get());
        EXPECT_TRUE(f.journal.lines.empty());
        EXPECT_EQ(f.machine->GetCurrentStateId(), ui_state::kExhibitHubAdult);
        auto select = Action("SlotSelected");
        KRPropertyMap::SetInt(*select, StringToken("GUISlotID"), 1);
        Post(f.bus, MsgType::ExhibitHubGUIAction, select.Get());
        f.journal.lines.clear();
        Post(f.bus, MsgType::ExhibitHubGUIAction, Action(c.action).Get());
        EXPECT_EQ(f.journal.lines, c.sent);
        EXPECT_EQ(f.machine->GetCurrentStateId(), c.state);
        EXPECT_FALSE(hub.IsShown());
    }
}

// The stories started, with the next story each names.
class StoryStarts final : public KRUListener {
public:
    explicit StoryStarts(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::StartStory, this);
    }
    void OnMessage(KRMessage* message) override {
        // The cast requires a StartStory sent as a KRPropertyMapMessage with a payload. Unlike
        // StoryRequests above, this listener has no branch for a bare message.
        const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        const StringToken none;
        // Joins the two ids with a space, so one comparison covers both which story starts and
        // where it goes next.
        started.push_back(
            std::string(
                payload->GetValueOrDefault<StringToken>(StringToken("StoryID"), &none)->CStr()) +
            " " +
            payload->GetValueOrDefault<StringToken>(StringToken("NextStoryID"), &none)->CStr());
        instances.emplace_back(
            payload->GetValueOrDefault<StringToken>(StringToken("InstanceName"), &none)->CStr());
    }
    std::vector<std::string> started;
    std::vector<std::string> instances;
};

// Over the game's own table, from the state a family is entered in: the family hub's exhibit
// opens the exhibit hub, whose play goes by the tutorial hub's check into the exhibit; the
// tutorial's movie is not opened on the way.
TEST(ExhibitHub, TheFamilysExhibitLeadsToTheExhibitHubWhosePlayEntersTheExhibit) {
    HubFixture f;
    f.machine->SetState(ui_state::kGalleryBrowse);
    FakeSlots slots;
    slots.slots = {0};
    slots.exhibit = StringToken("Meadow_Exhibit");
    FixedRandom random;
    // One holder shared by two screens: the exhibit hub gets it as its return setting and the
    // tutorial hub as its exhibit. It carries the exhibit's name from the one to the other, and so
    // into the story that starts.
    ReturnSettingHolder returnSetting;
    f.services.returnSetting = &returnSetting;
    RecordingMovie exhibitMovie("ExhibitHub", &f.journal);
    RecordingMovie tutorialMovie("TutorialHub", &f.journal);
    f.directory.movies["ExhibitHub"] = &exhibitMovie;
    f.directory.movies["TutorialHub"] = &tutorialMovie;
    FamilyHubScreen family(&f.bus, f.services);
    ExhibitHubScreen exhibit(&f.bus, f.services, &slots, &random);
    TutorialHubScreen::Services tutorialServices;
    tutorialServices.gui = &f.directory;
    tutorialServices.states = f.machine.get();
    tutorialServices.exhibit = &returnSetting;
    // Only has to exist and listen. It is never shown by the test, but the play click goes through
    // its check on the way into the exhibit.
    TutorialHubScreen tutorial(&f.bus, tutorialServices);
    StoryStarts stories(&f.bus);
    family.Show();
    Post(f.bus, MsgType::FamilyHubGUIAction, Action("exhibitClicked").Get());
    EXPECT_FALSE(family.IsShown());
    EXPECT_TRUE(exhibit.IsShown());
    EXPECT_EQ(f.machine->GetCurrentStateId(), ui_state::kExhibitHubAdult);
    f.journal.lines.clear();
    // The only slot is empty, so playing does not need an animal in the exhibit.
    Post(f.bus, MsgType::ExhibitHubGUIAction, Action("playClicked").Get());
    EXPECT_FALSE(exhibit.IsShown());
    // The tutorial hub must not be left listening after it has passed the player on, or its exit
    // could be answered from within the exhibit.
    EXPECT_FALSE(tutorial.IsSubscribed());
    EXPECT_EQ(f.machine->GetCurrentStateId(), ui_state::kExhibitPlayAdult);
    // The tutorial's movie is registered on this journal's directory, so opening it would appear
    // here as a third line.
    EXPECT_EQ(f.journal.lines, (std::vector<std::string>{"CloseGUI ExhibitHub", "StartStory"}));
    EXPECT_EQ(stories.started,
              std::vector<std::string>{"TransitionToEnclosureExhibitView Exhibit"});
    // The exhibit entered is the one whose slots the hub showed.
    EXPECT_EQ(stories.instances, std::vector<std::string>{"Meadow_Exhibit"});
}

// A gallery with one animal: place 2 holds 42, which is a star animal, and the other places give
// 0. Unlocking and importing are refused, so those paths stay out of these tests.
class FakeGallery final : public IGalleryAnimals {
public:
    StringToken GetAdultInstance(const StringToken&) override { return StringToken("Adult"); }
    StringToken GetBabyInstance(const StringToken&) override { return StringToken("Baby"); }
    KRUnicodeString GetBannerText(const StringToken&, bool) override {
        return KRUnicodeString(u"banner");
    }
    KRUnicodeString GetNewAnimalText(const StringToken&) override {
        return KRUnicodeString(u"new");
    }
    // Notes only whether the list was limited to star animals, which is what differs between the
    // gallery's contexts.
    void FillList(GUILayout*, const StringToken&, bool starOnly, uint32_t) override {
        fills.push_back(starOnly);
    }
    uint32_t GetAnimalAt(int32_t place) override { return place == 2 ? 42u : 0u; }
    bool IsStarAnimal(uint32_t animal) override { return animal == 42; }
    StringToken GetUnlockableAt(int32_t) override { return StringToken(); }
    bool TryUnlock(const StringToken&) override { return false; }
    bool IsImportAvailable() override { return false; }
    std::vector<bool> fills;
};

// The family hub's and the exhibit hub's "View the animals" open the family's gallery, whose
// back leads to the hub it was opened from.
TEST(FamilyHub, ViewingTheAnimalsOpensTheGalleryWhoseBackReturnsThere) {
    for (const bool fromExhibit : {false, true}) {
        SCOPED_TRACE(fromExhibit);
        HubFixture f;
        f.machine->SetState(ui_state::kGalleryBrowse);
        FakeSlots slots;
        FixedRandom random;
        RecordingMovie exhibitMovie("ExhibitHub", &f.journal);
        f.directory.movies["ExhibitHub"] = &exhibitMovie;
        FamilyHubScreen family(&f.bus, f.services);
        ExhibitHubScreen exhibit(&f.bus, f.services, &slots, &random);
        // A counter is enough here, because what matters is that the gallery is activated once and
        // not where that falls in the journal.
        class GalleryCalls final : public KRUListener {
        public:
            explicit GalleryCalls(KRMessageManager* bus) : KRUListener(bus) {
                bus->Subscribe(MsgType::ActivateAnimalGalleryScreen, this);
            }
            void OnMessage(KRMessage*) override { ++count; }
            int count = 0;
        } gallery(&f.bus);
        family.Show();
        if (fromExhibit) {
            Post(f.bus, MsgType::FamilyHubGUIAction, Action("exhibitClicked").Get());
            ASSERT_TRUE(exhibit.IsShown());
            Post(f.bus, MsgType::ExhibitHubGUIAction, Action("galleryClicked").Get());
            EXPECT_FALSE(exhibit.IsShown());
        } else {
            Post(f.bus, MsgType::FamilyHubGUIAction, Action("viewClicked").Get());
            EXPECT_FALSE(family.IsShown());
        }
        EXPECT_EQ(gallery.count, 1);
        // The family hub opens the gallery without leaving the browse state, while the exhibit hub
        // moves to the adult gallery's state. The way back differs because the state does.
        EXPECT_EQ(f.machine->GetCurrentStateId(),
                  fromExhibit ? ui_state::kGalleryAdult : ui_state::kGalleryBrowse);
        FakeGallery animals;
        AnimalGalleryScreen screen(&f.bus, f.services, &animals);
        RecordingListener stories(&f.bus, &f.journal, {MsgType::StartStory});
        // The gallery is built only after its activation message has gone out, so it has to be
        // shown by hand.
        screen.Show();
        Post(f.bus, MsgType::AnimalGalleryGUIAction, Action("backClicked").Get());
        EXPECT_FALSE(screen.IsShown());
        // Exactly one of the two hubs may come back, the one the gallery was opened from.
        EXPECT_EQ(exhibit.IsShown(), fromExhibit);
        EXPECT_EQ(family.IsShown(), !fromExhibit);
        // Not the zoo hub's story.
        EXPECT_EQ(std::count(f.journal.lines.begin(), f.journal.lines.end(), "StartStory"), 0);
    }
}

TEST(AnimalGallery, AStarAnimalInTheBrowseContextOpensItsInfoAndStaysSelected) {
    HubFixture f;
    f.machine->SetState(ui_state::kGalleryBrowse);
    FakeGallery animals;
    RecordingMovie movie("AnimalGallery", &f.journal);
    f.directory.movies["AnimalGallery"] = &movie;
    // SetInputMode is recorded as well, because the gallery has to send it before anything else
    // when it opens.
    RecordingListener info(&f.bus, &f.journal,
                           {MsgType::ActivateAnimalInfoScreen, MsgType::SetInputMode});
    AnimalGalleryScreen gallery(&f.bus, f.services, &animals);
    Post(f.bus, MsgType::ActivateAnimalGalleryScreen);
    EXPECT_EQ(f.journal.lines.front(), "SetInputMode");
    // Context 6 lists every animal, star or not.
    EXPECT_EQ(animals.fills, std::vector<bool>{false});
    f.journal.lines.clear();
    auto action = Action("GallerySlotSelected");
    KRPropertyMap::SetInt(*action, StringToken("GUISlotID"), 2);
    // Place 2 holds the star animal 42, so the click leads to its info screen and does not just
    // mark the slot.
    Post(f.bus, MsgType::AnimalGalleryGUIAction, action.Get());
    EXPECT_EQ(f.machine->GetCurrentStateId(), ui_state::kInfoBrowse);
    EXPECT_EQ(f.journal.lines,
              (std::vector<std::string>{"CloseGUI AnimalGallery", "ActivateAnimalInfoScreen"}));
    // The gallery keeps its selection after it has closed, as the animal's id written out in
    // decimal.
    EXPECT_STREQ(gallery.GetCurrentAnimal().CStr(), "42");
}

// Choosing an animal for the exhibit hands it to the exhibit hub, which places it into the slot
// it has selected when it shows.
TEST(AnimalGallery, AnAnimalChosenForTheExhibitGoesIntoTheHubsSlot) {
    HubFixture f;
    UIStateMachine machine(&f.bus);
    // A table of two states, in which input 2 leads from 20 to 21. State 21 needs no way out, as
    // the test ends once the exhibit hub is shown.
    machine.AddState(20, 0);
    machine.AddTransition(2, 5, 21);
    machine.EndState();
    machine.AddState(21, 0);
    machine.EndState();
    machine.SetState(20);
    f.services.states = &machine;
    FakeGallery animals;
    FakeSlots slots;
    // Two empty slots, so the result shows which one was used. The candidate list stays empty, so
    // placing an animal handed over does not depend on it being a candidate.
    slots.slots = {0, 0};
    FixedRandom random;
    AnimalGalleryScreen gallery(&f.bus, f.services, &animals);
    ExhibitHubScreen exhibit(&f.bus, f.services, &slots, &random);
    gallery.Show();
    auto action = Action("GallerySlotSelected");
    KRPropertyMap::SetInt(*action, StringToken("GUISlotID"), 2);
    Post(f.bus, MsgType::AnimalGalleryGUIAction, action.Get());
    EXPECT_FALSE(gallery.IsShown());
    EXPECT_TRUE(exhibit.IsShown());
    // Animal 42 went into slot 0, the one selected from the start, and the other slot stayed
    // empty.
    EXPECT_EQ(slots.slots, (std::vector<uint32_t>{42, 0}));
}

} // namespace menu_flow_test
