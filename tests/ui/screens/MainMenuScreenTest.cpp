/*
 * Drives the main menu through the message bus, as its movie and the rest of the game would, and
 * compares what it did with one shared journal. The fake slots, the movies and the bus listeners
 * all write to that journal, so a test can check the order across them, such as a load before the
 * menu closes. A test sets up the services, calls Make(), posts ActivateMainMenu, empties the
 * journal with Take() and then sends actions. The delete tests add the real error dialog, whose
 * answer travels back to the menu over the same bus.
 */
#include "ScreenTestSupport.h"

#include "ui/ISaveSlots.h"
#include "ui/UIStateMachine.h"
#include "ui/screens/ErrorMessageDialog.h"
#include "ui/screens/MainMenuScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using screen_test::Journal;

// Slots of the test's: slot 1 holds a zoo, the rest are empty.
class Slots final : public ISaveSlotService, public IZooSlotSelection {
public:
    explicit Slots(Journal* journal, int32_t count = 2) : m_journal(journal), count(count) {}
    void Refresh() override { m_journal->lines.push_back("slots refresh"); }
    int32_t GetLastUsedSlot() const override { return lastUsed; }
    KRUnicodeString GetSlotDisplayName(int32_t index) const override {
        return KRUnicodeString(index == 1 ? u"Savanna" : u"Empty");
    }
    bool SlotHasData(int32_t index) const override { return index == 1; }
    int32_t GetSlotCount() const override { return count; }
    int32_t GetCurrentSlot() const override { return current; }
    void SelectSlot(int32_t index) override {
        current = index;
        m_journal->lines.push_back("select " + std::to_string(index));
    }
    // Goes by the current slot, so the answer changes with SelectSlot().
    bool IsCurrentSlotEmpty() const override { return current != 1; }
    // Fails for any slot but 1, which is how an empty slot looks to the menu; the starting
    // instances are then expected to be loaded instead.
    bool LoadCurrentSlot() override {
        m_journal->lines.push_back("load " + std::to_string(current));
        return current == 1;
    }
    // Notes the call and erases nothing: slot 1 still reads as "Savanna" with data after a delete,
    // and the expected lines below rely on that.
    void DeleteCurrentSlot() override {
        m_journal->lines.push_back("delete " + std::to_string(current));
    }
    bool CurrentZooHasFamily() const override { return hasFamily; }

private:
    Journal* m_journal;

public:
    int32_t count;
    int32_t current = 0;
    // Differs from the initial current slot, so a "select 1" on the first activation can be told
    // from keeping slot 0.
    int32_t lastUsed = 1;
    bool hasFamily = false;
};

class Starting final : public IStartingInstanceLoader {
public:
    explicit Starting(Journal* journal) : m_journal(journal) {}
    bool LoadStartingInstances() override {
        m_journal->lines.push_back("starting instances");
        return true;
    }

private:
    Journal* m_journal;
};

class Web final : public IWebPageOpener {
public:
    void OpenWebPage(const char* address) override { opened.push_back(address); }
    std::vector<std::string> opened;
};

// Owns the menu and what it talks to. The journal and the bus are declared first because the
// members after them take their addresses, and the menu is declared last so that it is destroyed
// before the services it points to.
class MainMenuTest : public ::testing::Test {
protected:
    MainMenuTest() {
        directory.movies["MainMenu"] = &movie;
        services.gui = &directory;
        services.selection = &slots;
        services.slots = &slots;
        services.startingInstances = &starting;
        services.states = machine.get();
        services.web = &web;
    }
    // Changes to services have to come before this call to count for the new menu. When a menu is
    // already there, the new one is built first and the old one destroyed after it, so for a
    // moment both exist on the bus.
    void Make() { menu = std::make_unique<MainMenuScreen>(&bus, services); }
    void Post(int32_t type) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(type));
        bus.Send(message.Get());
    }
    // A null action or slot leaves its key out of the payload altogether, which lets a test send a
    // message with a missing field instead of a zero one.
    void Action(const char* action, const int32_t* slot) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        if (action != nullptr) {
            KRPropertyMap::SetStringToken(*payload, StringToken("UIAction"), StringToken(action));
        }
        if (slot != nullptr) {
            KRPropertyMap::SetInt(*payload, StringToken("IntValue"), *slot);
        }
        KRIntrusivePointer<KRPropertyMapMessage> message(
            new KRPropertyMapMessage(MsgType::MainMenuGUIAction, payload.Get()));
        bus.Send(message.Get());
    }
    // A literal 0 picks this overload, since it is an exact match for int32_t, and so sends slot
    // 0. Passing nullptr picks the pointer overload and sends no slot.
    void Action(const char* action, int32_t slot) { Action(action, &slot); }
    // Empties the journal as it reads it, so each call returns just the lines since the last one.
    std::vector<std::string> Take() {
        std::vector<std::string> lines;
        lines.swap(journal.lines);
        return lines;
    }

    Journal journal;
    KRMessageManager bus;
    // Of the messages on the bus, the types listed here reach the journal; an expected list says
    // nothing about others.
    screen_test::RecordingListener listener{
        &bus,
        &journal,
        {MsgType::OpenGUI, MsgType::CloseGUI, MsgType::StopStory, MsgType::ActivateZooHubScreen}};
    screen_test::RecordingMovie movie{"MainMenu", &journal};
    screen_test::MovieDirectory directory;
    Slots slots{&journal};
    Starting starting{&journal};
    Web web;
    std::unique_ptr<UIStateMachine> machine{BuildUIStateMachine(&bus)};
    MainMenuScreen::Services services;
    std::unique_ptr<MainMenuScreen> menu;
};

// The first activation selects the last used slot, 1, and calls setFirstTime; a later one does
// neither.
TEST_F(MainMenuTest, ActivationFillsTheMovieAndOnlyTheFirstSetsTheLastSlot) {
    Make();
    EXPECT_TRUE(Take().empty()); // built hidden, its movie untouched
    Action("ZooSelected", 0);    // hidden: actions are not heard
    EXPECT_TRUE(Take().empty());
    Post(MsgType::ActivateMainMenu);
    EXPECT_EQ(Take(), (std::vector<std::string>{"OpenGUI MainMenu", "call resetZooData",
                                                "slots refresh", "select 1", "call setFirstTime",
                                                "call setWebAvailable false", "call showPCButtons",
                                                "call showSlotContent 0,Empty,0,false",
                                                "call showSlotContent 1,Savanna,0,true",
                                                "call setInitialZoo 1", "call updateUI"}));
    EXPECT_TRUE(menu->IsSubscribed());
    // Moved away from the last used slot on purpose: "setInitialZoo 0" in the second list then
    // shows that the current slot was kept, where a repeated selection would give 1.
    slots.current = 0;
    Post(MsgType::ActivateMainMenu);
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"OpenGUI MainMenu", "call resetZooData", "slots refresh",
                                        "call setWebAvailable false", "call showPCButtons",
                                        "call showSlotContent 0,Empty,0,false",
                                        "call showSlotContent 1,Savanna,0,true",
                                        "call setInitialZoo 0", "call updateUI"}));
}

// Slot 0 fails to load and so gets the starting instances before the menu closes; slot 1 loads and
// goes straight on. In both cases the close and the story stop come before the zoo hub is
// activated.
TEST_F(MainMenuTest, ChoosingAZooStartsItAndLeavesForTheZooHub) {
    const struct {
        int32_t slot;
        std::vector<std::string> expected;
    } cases[] = {
        {0,
         {"select 0", "load 0", "starting instances", "CloseGUI MainMenu", "StopStory MainMenu",
          "ActivateZooHubScreen"}},
        {1,
         {"select 1", "load 1", "CloseGUI MainMenu", "StopStory MainMenu", "ActivateZooHubScreen"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        // The case before has left the machine in kZooHubFirst, so it is put back before the next
        // menu is made.
        machine->SetState(ui_state::kMainMenu);
        Make();
        Post(MsgType::ActivateMainMenu);
        Take();
        Action("ZooSelected", c.slot);
        EXPECT_EQ(Take(), c.expected);
        EXPECT_EQ(machine->GetCurrentStateId(), ui_state::kZooHubFirst);
        // Still subscribed: the menu hears its actions until it is shown again.
        EXPECT_TRUE(menu->IsSubscribed());
    }
}

// A zoo that has joined a family comes back to the zoo hub's later visits, not to the first
// one's; an empty slot is a new zoo whatever the family states left from another say.
TEST_F(MainMenuTest, AZooWithAFamilyOfItsOwnLeadsToItsWholeHub) {
    const struct {
        int32_t slot;
        bool hasFamily;
        int32_t state;
    } cases[] = {{1, true, ui_state::kZooHub},
                 {1, false, ui_state::kZooHubFirst},
                 {0, true, ui_state::kZooHubFirst}};
    for (const auto& c : cases) {
        // Gives each case its own number in a failure message: 11, 10 and 1.
        SCOPED_TRACE(c.slot * 10 + (c.hasFamily ? 1 : 0));
        machine->SetState(ui_state::kMainMenu);
        slots.hasFamily = c.hasFamily;
        Make();
        Post(MsgType::ActivateMainMenu);
        Take();
        Action("ZooSelected", c.slot);
        EXPECT_EQ(Take().back(), "ActivateZooHubScreen");
        EXPECT_EQ(machine->GetCurrentStateId(), c.state);
    }
}

// Two clicks of one frame: the first starts its zoo and hands over; the second, another slot
// or a delete, reaches a menu that is closed and must not load or ask anything under that zoo.
TEST_F(MainMenuTest, ClicksAfterTheHandOverDoNothingUntilShownAgain) {
    machine->SetState(ui_state::kMainMenu);
    Make();
    Post(MsgType::ActivateMainMenu);
    Take();
    Action("ZooSelected", 1);
    Take();
    Action("ZooSelected", 0);
    Action("ZooSelected", 1);
    Action("ZooDeleted", 1);
    EXPECT_TRUE(Take().empty());
    // -1 stands for no question asked; 0 would be a real slot.
    EXPECT_EQ(menu->GetPendingDelete(), -1);
    // Shows that the click on slot 0 was dropped before it could select anything, as the zoo
    // running now is that of slot 1.
    EXPECT_EQ(slots.current, 1);
    EXPECT_EQ(machine->GetCurrentStateId(), ui_state::kZooHubFirst);
    // Shown again, it hears its clicks.
    Post(MsgType::ActivateMainMenu);
    Take();
    // Slot 0 holds no data, yet the menu asks about it all the same.
    Action("ZooDeleted", 0);
    EXPECT_EQ(menu->GetPendingDelete(), 0);
}

TEST_F(MainMenuTest, NoTransitionLeavesTheMenuOpen) {
    Make();
    Post(MsgType::ActivateMainMenu);
    Take();
    // ZooSelected leads nowhere from this state. The slot is still selected and loaded, since that
    // comes before the transition, but no close or story stop follows.
    machine->SetState(ui_state::kGalleryBrowse);
    Action("ZooSelected", 1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"select 1", "load 1"}));
}

TEST_F(MainMenuTest, SlotsOutsideTheMenuAndUnknownActionsDoNothing) {
    Make();
    Post(MsgType::ActivateMainMenu);
    Take();
    // With two slots, 2 is the first index past the end, 5 lies well beyond it and -1 before the
    // start.
    for (int32_t outside : {5, 2, -1}) {
        Action("ZooDeleted", outside);
        Action("ZooSelected", outside);
    }
    // Slot 0 is valid in these three, so it is the missing, unknown or empty action that stops
    // them.
    Action(nullptr, 0);
    Action("Dance", 0);
    Action("", 0);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(menu->GetPendingDelete(), -1);
    EXPECT_EQ(machine->GetCurrentStateId(), ui_state::kMainMenu);
}

// Delete goes through the real error dialog: the menu asks, and only the dialog's delete button
// (the second) erases the slot the player asked about, after which the menu shows it again.
class MainMenuDeleteTest : public MainMenuTest {
protected:
    MainMenuDeleteTest() {
        directory.movies["ErrorMessage"] = &dialogMovie;
        dialog = std::make_unique<ErrorMessageDialog>(&bus, &directory);
    }
    // Plays the part of the dialog's movie: button 0 keeps the zoo and button 1 deletes it. The
    // message goes to the dialog, which then sends the menu its response.
    void Press(int32_t button) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*payload, StringToken("UIAction"),
                                      StringToken("ButtonSelected"));
        KRPropertyMap::SetInt(*payload, StringToken("IntValue"), button);
        KRIntrusivePointer<KRPropertyMapMessage> message(
            new KRPropertyMapMessage(MsgType::ErrorMessageGUIAction, payload.Get()));
        bus.Send(message.Get());
    }
    // The lines of the slots and of the menu's movie, without the dialog's own.
    std::vector<std::string> TakeMenu() {
        std::vector<std::string> lines;
        for (const std::string& line : Take()) {
            bool dialogs = false;
            // Journal lines of a movie call do not name the movie, so the menu's own "call
            // updateUI" is dropped here too. "ErrorMessageResponse" matches none of the prefixes
            // and stays in.
            for (const char* prefix : {"OpenGUI ErrorMessage", "CloseGUI ErrorMessage",
                                       "ErrorMessageActivate", "call setMessageText",
                                       "call setButton", "call showSavingIcon", "call updateUI"}) {
                // Finding the prefix at position 0 makes this a test of how the line starts, not
                // of whether the text occurs in it.
                dialogs = dialogs || line.rfind(prefix, 0) == 0;
            }
            if (!dialogs) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    screen_test::RecordingMovie dialogMovie{"ErrorMessage", &journal};
    // Writes to the same journal as the fixture's listener, so the question and the answer appear
    // in order among the slot and movie lines.
    screen_test::RecordingListener dialogWatch{
        &bus, &journal, {MsgType::ErrorMessageActivate, MsgType::ErrorMessageResponse}};
    std::unique_ptr<ErrorMessageDialog> dialog;
};

TEST_F(MainMenuDeleteTest, KeepLeavesTheZooAndDeleteErasesTheSlotAskedAbout) {
    Make();
    Post(MsgType::ActivateMainMenu);
    Take();
    Action("ZooDeleted", 1);
    const std::vector<std::string> asked = Take();
    EXPECT_EQ(asked.front(), "ErrorMessageActivate");
    EXPECT_NE(std::find(asked.begin(), asked.end(), "OpenGUI ErrorMessage"), asked.end());
    EXPECT_NE(
        std::find(asked.begin(), asked.end(), "call setButton 0,{id:UI_MENU_KEEP},YesIcon.gfx"),
        asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(),
                        "call setButton 1,{id:UI_MENU_DELETE_YES},YesIcon.gfx"),
              asked.end());
    EXPECT_EQ(menu->GetPendingDelete(), 1);
    // A second press while the question stands asks nothing more.
    Action("ZooDeleted", 0);
    EXPECT_TRUE(Take().empty());

    // Keeping sends a response and closes the dialog, clears the pending slot and touches no slot.
    Press(0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"ErrorMessageResponse", "CloseGUI ErrorMessage"}));
    EXPECT_EQ(menu->GetPendingDelete(), -1);
    EXPECT_TRUE(dialog->GetQueue().empty());

    // Another slot than the current one, then yes: that slot is erased and shown again.
    slots.current = 0;
    Action("ZooDeleted", 1);
    Take();
    Press(1);
    // The slot service deletes whatever slot is current, so "select 1" has to come before "delete
    // 1"; with slot 0 still current the wrong zoo would go. Afterwards the slots are read and
    // shown again.
    EXPECT_EQ(TakeMenu(), (std::vector<std::string>{
                              "ErrorMessageResponse", "select 1", "delete 1", "call resetZooData",
                              "slots refresh", "call showSlotContent 0,Empty,0,false",
                              "call showSlotContent 1,Savanna,0,true", "call setInitialZoo 1"}));
    // Without "IntValue" the question concerns slot 0.
    Action("ZooDeleted", nullptr);
    Take();
    Press(1);
    const std::vector<std::string> erased = TakeMenu();
    EXPECT_EQ(std::vector<std::string>(erased.begin(), erased.begin() + 3),
              (std::vector<std::string>{"ErrorMessageResponse", "select 0", "delete 0"}));
    EXPECT_EQ(machine->GetCurrentStateId(), ui_state::kMainMenu);
}

// Delete, then a zoo, in one frame: the zoo waits for the question, whose Delete then erases the
// slot asked about with the menu still shown, and no other slot is current under a started zoo.
TEST_F(MainMenuDeleteTest, AZooChosenWhileTheQuestionStandsIsNotStarted) {
    machine->SetState(ui_state::kMainMenu);
    Make();
    Post(MsgType::ActivateMainMenu);
    Take();
    // Question and selection name different slots, so a zoo started too early would show up as
    // "load 1", and a delete of the wrong slot as "delete 1".
    Action("ZooDeleted", 0);
    Action("ZooSelected", 1);
    const std::vector<std::string> asked = TakeMenu();
    EXPECT_EQ(std::find(asked.begin(), asked.end(), "load 1"), asked.end());
    EXPECT_EQ(machine->GetCurrentStateId(), ui_state::kMainMenu);
    Press(1);
    const std::vector<std::string> erased = TakeMenu();
    EXPECT_EQ(std::vector<std::string>(erased.begin(), erased.begin() + 3),
              (std::vector<std::string>{"ErrorMessageResponse", "select 0", "delete 0"}));
    // Answered, the menu starts a zoo again.
    Action("ZooSelected", 1);
    EXPECT_EQ(TakeMenu().back(), "ActivateZooHubScreen");
    EXPECT_EQ(slots.current, 1);
}

// Two foreign answers reach the bus while the question about slot 1 is pending: one from a file
// error shown over it, one posted directly. Neither may delete the slot or settle the question.
TEST_F(MainMenuDeleteTest, AnotherRequestsAnswerNeverDeletes) {
    Make();
    Post(MsgType::ActivateMainMenu);
    Action("ZooDeleted", 1);
    // A file error comes up over the question (the newest shows first) and is answered with
    // its only button, which is the dialog's first, as the keep button is.
    KRIntrusivePointer<KRPropertyMap> error(new KRPropertyMap());
    KRPropertyMap::SetInt(*error, StringToken("IntValue"), 1);
    KRPropertyMap::SetInt(*error, StringToken("SlotIndex"), 1);
    KRPropertyMap::SetBool(*error, StringToken("BoolValue"), true);
    KRIntrusivePointer<KRPropertyMapMessage> raise(
        new KRPropertyMapMessage(MsgType::ErrorMessageActivate, error.Get()));
    bus.Send(raise.Get());
    Take();
    // This answers the file error on top. If the menu took it for its own keep button, the pending
    // slot would be cleared and the check for 1 below would fail.
    Press(0);
    // A button 1 of another request naming the same slot is no answer to the question either.
    KRIntrusivePointer<KRPropertyMap> stray(new KRPropertyMap());
    // Button 1 and slot 1 are what a real yes to this question would name, so a menu that went by
    // these two values alone would delete here.
    KRPropertyMap::SetInt(*stray, StringToken("IntValue"), 1);
    KRPropertyMap::SetInt(*stray, StringToken("SlotIndex"), 1);
    KRIntrusivePointer<KRPropertyMapMessage> answer(
        new KRPropertyMapMessage(MsgType::ErrorMessageResponse, stray.Get()));
    bus.Send(answer.Get());
    std::vector<std::string> lines = Take();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "delete 1"), lines.end());
    EXPECT_EQ(menu->GetPendingDelete(), 1);
    // The question is shown again and still decides.
    Press(1);
    lines = Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "delete 1"), lines.end());
    EXPECT_TRUE(dialog->GetQueue().empty());
}

// The web button is offered only with a page it can open.
TEST_F(MainMenuTest, OnlyAnHttpsPageOpens) {
    // Reads the lines since the last Take() and demands exactly one verdict: no call at all, or
    // both kinds, fails the check as well.
    const auto offered = [&] {
        const std::vector<std::string> lines = Take();
        const bool yes = std::count(lines.begin(), lines.end(), "call setWebAvailable true") == 1;
        const bool no = std::count(lines.begin(), lines.end(), "call setWebAvailable false") == 1;
        EXPECT_NE(yes, no);
        return yes;
    };
    for (const char* address : {"", "https://", "http://example.org", "file:///etc/passwd", "-x"}) {
        services.webAddress = address;
        Make();
        Post(MsgType::ActivateMainMenu);
        EXPECT_FALSE(offered()) << address;
        // Sent although the button was not offered: the click itself must open nothing either.
        Action("WebClicked", 0);
    }
    EXPECT_TRUE(web.opened.empty());
    services.webAddress = "https://example.org/zoo";
    // The page is a good one now, so the missing opener is the sole reason left for not offering
    // the button.
    services.web = nullptr;
    Make();
    Post(MsgType::ActivateMainMenu);
    EXPECT_FALSE(offered()) << "nothing to open it with";
    services.web = &web;
    Make();
    Post(MsgType::ActivateMainMenu);
    EXPECT_TRUE(offered());
    Action("WebClicked", 0);
    EXPECT_EQ(web.opened, std::vector<std::string>{"https://example.org/zoo"});
}

// Showing the menu still sends OpenGUI, as that needs just the bus. Choosing a zoo without slots
// then does nothing: no close follows and no starting instances are loaded.
TEST_F(MainMenuTest, WorksWithoutMovieOrSlots) {
    services.gui = nullptr;
    services.selection = nullptr;
    services.slots = nullptr;
    Make();
    Post(MsgType::ActivateMainMenu);
    Action("ZooSelected", 0);
    EXPECT_EQ(Take(), std::vector<std::string>{"OpenGUI MainMenu"});
}

} // namespace

namespace {

// Closing sends its two messages even if the menu was not shown before, but must not leave it
// listening; the delete action after it goes unheard.
TEST_F(MainMenuTest, ClosingANeverShownMenuSubscribesNothing) {
    Make();
    menu->Deactivate();
    EXPECT_EQ(Take(), (std::vector<std::string>{"CloseGUI MainMenu", "StopStory MainMenu"}));
    EXPECT_FALSE(menu->IsSubscribed());
    Action("ZooDeleted", 1);
    EXPECT_TRUE(Take().empty());
}

} // namespace
