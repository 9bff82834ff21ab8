/*
 * Drives an ExhibitPauseScreen over a message bus and checks, as one ordered list of text lines,
 * what it broadcasts, what it calls on its movie and what it tells its collaborators. The fakes
 * and listeners here all append to a single Journal, so the order between a bus message and a
 * direct call can be compared. The fixture wires them into the screen's services, and each test
 * sends messages and then takes the journal, which empties it for the next step.
 */
#include "ScreenTestSupport.h"

#include "ui/ExhibitScreenServices.h"
#include "ui/ScreenProgressServices.h"
#include "ui/SettingGUISetup.h"
#include "ui/ToolWellServices.h"
#include "ui/UIStateMachine.h"
#include "ui/screens/ExhibitPauseScreen.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace pause_screen_test {

using screen_test::Journal;

class Exhibit final : public IExhibitContext {
public:
    // The pointer is borrowed: this object keeps the reference, so the map lives as long as the
    // Exhibit does.
    IKRPropertyContainer* GetExhibitMap() override { return map.Get(); }
    bool IsNursery() override { return false; }
    KRIntrusivePointer<IKRPropertyContainer> RequestExhibitResource(const StringToken&) override {
        return nullptr;
    }
    KRUnicodeString GetDisplayName() override { return KRUnicodeString(u"Meadow"); }
    StringToken GetCurrentSettingName() override { return setting; }
    KRIntrusivePointer<KRPropertyMap> map{new KRPropertyMap()};
    StringToken setting{"SampleMeadow"};
};

// Locks the ids it holds.
class Unlocks final : public IUnlockState {
public:
    // An id is unlocked unless the set holds it, so a test names only what it wants locked. With
    // "AwardsLock" inserted, count gives 1 and unlocked becomes false.
    UnlockView FindUnlock(const StringToken& id) const override {
        UnlockView view;
        view.unlocked = locked.count(id.CStr()) == 0;
        return view;
    }
    bool IsNew(const StringToken&) const override { return false; }
    std::set<std::string> locked;
};

// One object fills both the editorSession and viewingPen services. The "family" and "pen" prefixes
// tell the two calls apart in the journal.
class Session final : public ICurrentFamilyHolder, public IViewingPenSelector {
public:
    explicit Session(Journal* journal) : m_journal(journal) {}
    void SetCurrentFamily(const StringToken& family) override {
        m_journal->lines.push_back(std::string("family ") + family.CStr());
    }
    void SelectEditorSetting(const StringToken& family) override {
        m_journal->lines.push_back(std::string("pen ") + family.CStr());
    }

private:
    Journal* m_journal;
};

// "ExitingExhibit" belongs to the animals' message module, which this program does not name.
class ExitingListener final : public KRUListener {
public:
    ExitingListener(KRMessageManager* bus, Journal* journal)
        : KRUListener(bus), m_journal(journal) {
        bus->Subscribe(MsgType::ExitingExhibit, this);
    }
    void OnMessage(KRMessage*) override { m_journal->lines.push_back("ExitingExhibit"); }

private:
    Journal* m_journal;
};

class ExhibitPauseScreenTest : public ::testing::Test {
protected:
    ExhibitPauseScreenTest()
        : movie("ExhibitPauseScreen", &journal), session(&journal), canceller(&journal),
          recorder(&bus, &journal,
                   {MsgType::AllowMusicOnNextPause, MsgType::OpenGUI, MsgType::StartStory,
                    MsgType::StopStory, MsgType::UIStateTransition}),
          exiting(&bus, &journal) {
        directory.movies["ExhibitPauseScreen"] = &movie;
        // A single state with no transitions, made current, is all the menu table these tests
        // need.
        machine.AddState(1, 0);
        machine.EndState();
        machine.SetState(1);
        ExhibitPauseScreen::Services services;
        services.gui = &directory;
        services.unlocks = &unlocks;
        services.exhibit = &exhibit;
        services.states = &machine;
        services.editorSession = &session;
        services.viewingPen = &session;
        services.returnSetting = &returnSetting;
        services.magicMoments = &canceller;
        screen = std::make_unique<ExhibitPauseScreen>(&bus, services);
        // These entries are written after the screen is built, so the tests rely on the screen
        // reading the map when a message arrives, not in its constructor.
        KRPropertyMap::SetStringToken(*exhibit.map, StringToken("AnimalFamily"),
                                      StringToken("Sample"));
        KRPropertyMap::SetStringToken(*exhibit.map, StringToken("AchievementsID"),
                                      StringToken("AwardsLock"));
    }
    // The tests read the journal straight after this, so they count on the bus delivering before
    // Send returns.
    void Send(int32_t type) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(type));
        bus.Send(message.Get());
    }
    // True sets the prohibition and false lifts it.
    void Prohibit(bool value) {
        KRIntrusivePointer<BoolMessage> message(new BoolMessage(MsgType::ProhibitPauseMenu));
        message->SetValue(value);
        bus.Send(message.Get());
    }
    // Swapping with an empty vector clears the journal, so each check sees only the lines added
    // since the previous call.
    std::vector<std::string> Take() {
        std::vector<std::string> lines;
        lines.swap(journal.lines);
        return lines;
    }

    // Declaration order matters. The bus and journal come first because later members take their
    // addresses, and the screen comes last so that it is destroyed while everything its services
    // point to still exists.
    KRMessageManager bus;
    Journal journal;
    screen_test::RecordingMovie movie;
    screen_test::MovieDirectory directory;
    UIStateMachine machine{&bus};
    Exhibit exhibit;
    Unlocks unlocks;
    Session session;
    screen_test::RecordingCanceller canceller;
    ReturnSettingHolder returnSetting;
    screen_test::RecordingListener recorder;
    ExitingListener exiting;
    std::unique_ptr<ExhibitPauseScreen> screen;
};

// The exhibit's AchievementsID names "AwardsLock", so locking that id turns the third argument of
// the achievements button to false while the other five stay true. Comparing the whole list also
// fixes the order: music and OpenGUI first, updateUI last.
TEST_F(ExhibitPauseScreenTest, OpensOnceWithSixButtonsAndALockedAward) {
    unlocks.locked.insert("AwardsLock");
    Send(MsgType::ActivateExhibitPauseScreen);
    EXPECT_EQ(Take(),
              (std::vector<std::string>{
                  "AllowMusicOnNextPause", "OpenGUI ExhibitPauseScreen",
                  "call addMenuButton {id:TO_CHALLENGES},ShowChallengeGallery,true,ChallengeIcon,"
                  "false",
                  "call addMenuButton {id:TO_ACHIEVEMENTS},ShowExhibitAchievements,false,"
                  "AwardsIcon,false",
                  "call addMenuButton {id:TO_PHOTO_BROWSE},ActivatePhotoBrowser,true,CameraIcon,"
                  "false",
                  "call addMenuButton {id:TO_ZOO_STATS},ShowExhibitStats,true,StatsIcon,false",
                  "call addMenuButton {id:UI_HELP},ShowHintScreen,true,ControlsIcon,false",
                  "call addMenuButton {id:TO_MAN_ANIMALS},ExitToZooHub,true,ZooHubIcon,false",
                  "call updateUI"}));
    // While the movie shows, a second press adds nothing to it.
    movie.SetVisible(true);
    Send(MsgType::ActivateExhibitPauseScreen);
    EXPECT_TRUE(Take().empty());
}

// The two holds are independent. The first activation meets the prohibition; the second comes
// after it is lifted but still meets the completed challenge, which ends only with
// ChallengeResultsTransitionFinished.
TEST_F(ExhibitPauseScreenTest, ProhibitionsAndRestrictedAdultsGateTheMenu) {
    Prohibit(true);
    Send(MsgType::ActivateExhibitPauseScreen);
    Send(MsgType::ChallengeComplete);
    Prohibit(false);
    Send(MsgType::ActivateExhibitPauseScreen);
    EXPECT_TRUE(Take().empty()) << "a completed challenge still holds the menu back";
    Send(MsgType::ChallengeResultsTransitionFinished);
    KRPropertyMap::SetBool(*exhibit.map, StringToken("AdultsProhibitedFromExhibit"), true);
    Send(MsgType::ActivateExhibitPauseScreen);
    std::vector<std::string> restricted;
    for (const std::string& line : Take()) {
        // Only the last argument counts. An unlocked button also has "true" in the middle of its
        // line, so a search of the whole line would match too much. The size test comes first
        // because size() - 5 is unsigned and would wrap on a shorter line.
        if (line.rfind("call addMenuButton", 0) == 0 && line.size() > 5 &&
            line.compare(line.size() - 5, 5, ",true") == 0) {
            restricted.push_back(line);
        }
    }
    // This has to be an ASSERT, since the next line reads restricted[0].
    ASSERT_EQ(restricted.size(), 1u);
    EXPECT_NE(restricted[0].find("ShowChallengeGallery"), std::string::npos);
}

// Leaving by ExitFromExhibit names the family to the session and the pen before the story starts,
// and stops no story. The two hub exits skip the family and stop the "Exhibit" story instead. All
// three cancel the magic moments last.
TEST_F(ExhibitPauseScreenTest, EachExitLeavesInItsOrder) {
    Send(MsgType::ExitFromExhibit);
    EXPECT_EQ(Take(), (std::vector<std::string>{"family Sample", "pen Sample", "StartStory",
                                                "ExitingExhibit", "cancel magic moments"}));
    Send(MsgType::ExitToZooHub);
    EXPECT_EQ(Take(), (std::vector<std::string>{"StartStory", "StopStory Exhibit", "ExitingExhibit",
                                                "cancel magic moments"}));
    Send(MsgType::ExitToTutorialHub);
    EXPECT_EQ(Take(), (std::vector<std::string>{"StartStory", "StopStory Exhibit", "ExitingExhibit",
                                                "cancel magic moments"}));
    // Read after all three exits, the holder must contain the name the Exhibit fake reports as its
    // current setting.
    EXPECT_EQ(std::string(returnSetting.Get().CStr()), "SampleMeadow");
}

} // namespace pause_screen_test
