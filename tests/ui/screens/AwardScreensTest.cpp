#include "ScreenTestSupport.h"

#include "messages/gamestate/TaskGoal.h"
#include "ui/AwardScreenServices.h"
#include "ui/ExhibitScreenServices.h"
#include "ui/ScreenFeed.h"
#include "ui/ScreenProgressServices.h"
#include "ui/ToolWellServices.h"
#include "ui/UIStateMachine.h"
#include "ui/screens/AchievementScreens.h"
#include "ui/screens/ChallengeScreens.h"
#include "ui/screens/KeeperPromotion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>

namespace award_screens_test {

using screen_test::Journal;

// One object plays both the registry and the record store, so tests pass the same instance for
// both services and the ids in the two always agree.
class Challenges final : public IChallengeTaskRegistry, public IChallengeRecords {
public:
    bool FindChallenge(const StringToken& id, ChallengeView& out) const override {
        for (const ChallengeView& c : list) {
            if (c.id == id) {
                out = c;
                return true;
            }
        }
        return false;
    }
    void ListChallenges(const std::vector<StringToken>& tags,
                        std::vector<ChallengeView>& out) const override {
        out.clear();
        // The list is returned whole whatever tags are asked for. A test that cares about
        // filtering must therefore check askedTags, not the number of challenges that come back.
        askedTags = tags;
        out = list;
    }
    // Race alone has a record. Any other id gets a default ChallengeRecordView, which is why the
    // browser test expects 2,40 for Race and 0,0 for Fetch.
    ChallengeRecordView GetRecord(const StringToken& id) override {
        ChallengeRecordView record;
        if (id == StringToken("Race")) {
            record.currentMedal = 2;
            record.highScores = {40, 30, 0, 0, 0};
            record.lastScore = 30;
        }
        return record;
    }
    // The order matters: the browser adds its items in this order, and the promotion test counts
    // an index in it. Race's distinct values 10, 20 and 30 let a test see the order in which they
    // are passed on; the overlay gets 30,20,10 and the detail 10,20,30.
    std::vector<ChallengeView> list{
        {StringToken("Race"), StringToken("CH_RACE"), StringToken("CH_RACE_DESC"), 10, 20, 30},
        {StringToken("Fetch"), StringToken("CH_FETCH"), StringToken("CH_FETCH_DESC"), 1, 2, 3}};
    // Mutable because the const ListChallenges writes it. It holds the tags of the latest call,
    // not a history.
    mutable std::vector<StringToken> askedTags;
};

class Achievement final : public IAchievement {
public:
    Achievement(const char* id, std::set<std::string> categories, int32_t stars, int32_t tokens)
        : m_id(id), m_categories(std::move(categories)), m_stars(stars), m_tokens(tokens) {}
    StringToken GetId() const override { return m_id; }
    void FillAward(AwardRecord& out) const override {
        // The title is derived from the id, so Hearts gives Hearts_TITLE and a pop-up or promotion
        // line shows {id:Hearts_TITLE}. Changing the suffix breaks those expected lines.
        out.titleId = StringToken((std::string(m_id.CStr()) + "_TITLE").c_str());
        out.stars = m_stars;
        out.tokens = m_tokens;
        out.text = KRString("icon");
    }
    // One shared category is enough for a match, and an empty request matches nothing. Zoo in the
    // pop-up tests carries both Global and Fox, so it matches a request for either.
    bool IsInCategory(const std::vector<StringToken>& categories) const override {
        for (const StringToken& c : categories) {
            if (m_categories.count(c.CStr()) != 0) {
                return true;
            }
        }
        return false;
    }
    bool IsCompleted() const override { return completed; }
    // Public so that a test can mark an achievement as done after it has been added to the
    // registry.
    bool completed = false;

private:
    StringToken m_id;
    std::set<std::string> m_categories;
    int32_t m_stars;
    int32_t m_tokens;
};

class Achievements final : public IAchievementRegistry {
public:
    // An unknown id gives null. The pop-up test relies on this with the id Nothing.
    const IAchievement* FindAchievement(const StringToken& id) const override {
        for (const auto& a : all) {
            if (a->GetId() == id) {
                return a.get();
            }
        }
        return nullptr;
    }
    void ListAchievements(std::vector<const IAchievement*>& out) const override {
        out.clear();
        for (const auto& a : all) {
            out.push_back(a.get());
        }
    }
    // Owns the achievements; both lookups hand out raw pointers that stay valid while the entry is
    // here. Growing the vector moves the unique_ptrs but not the objects they own.
    std::vector<std::unique_ptr<Achievement>> all;
};

class Exhibit final : public IExhibitContext {
public:
    Exhibit() {
        // The map already exists here, because its default initializer runs before the constructor
        // body. This value is where the Fox in the browser's tags, the pop-up's category and the
        // exhibit's CategoryTag comes from.
        KRPropertyMap::SetStringToken(*map, StringToken("AnimalFamily"), StringToken("Fox"));
    }
    IKRPropertyContainer* GetExhibitMap() override { return map.Get(); }
    bool IsNursery() override { return false; }
    KRIntrusivePointer<IKRPropertyContainer> RequestExhibitResource(const StringToken&) override {
        return nullptr;
    }
    KRUnicodeString GetDisplayName() override { return KRUnicodeString(); }
    StringToken GetCurrentSettingName() override { return StringToken(); }
    KRIntrusivePointer<KRPropertyMap> map{new KRPropertyMap()};
};

// Hears what the screens send, with the value of an int or bool message.
class Sent final : public KRUListener {
public:
    Sent(KRMessageManager* bus, Journal* journal, std::vector<int32_t> types)
        : KRUListener(bus), m_journal(journal) {
        for (int32_t type : types) {
            bus->Subscribe(type, this);
        }
    }
    // The first matching form decides the text: a bool prints true or false, an int its number, a
    // GUI message the name of its GUI, and a property map the keys looked for below. A message of
    // another form leaves just its type name.
    void OnMessage(KRMessage* message) override {
        std::string line = screen_test::TypeName(message->GetTypeId());
        if (const auto* b = dynamic_cast<BoolMessage*>(message)) {
            line += b->GetValue() ? " true" : " false";
        } else if (const auto* n = dynamic_cast<IntMessage*>(message)) {
            line += " " + std::to_string(n->GetValue());
        } else if (const auto* g = dynamic_cast<KRGUIMessage*>(message)) {
            line += std::string(" ") + g->GetGUIName().CStr();
        } else if (message->IsPropertyMapMessage()) {
            const KRPropertyMap* map = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            // A fixed key order keeps the line stable however the map stores its entries. Keys
            // that are absent or empty are left out, so a start request reads StartChallengeTask
            // StateID=Race. A test that needs another key in its lines must add it here.
            for (const char* key : {"StateID", "TaskID", "CategoryTag", "ToolID"}) {
                // Serves as the fallback for a missing key. The lookup returns a pointer that may
                // point at this object, so it has to live as long as value is used.
                const StringToken none;
                const StringToken* value =
                    map->GetValueOrDefault<StringToken>(StringToken(key), &none);
                if (!value->IsEmpty()) {
                    line += std::string(" ") + key + "=" + value->CStr();
                }
            }
        }
        // The line is written before the hook runs, so messages the hook sends are journalled
        // after the message that caused them.
        m_journal->lines.push_back(line);
        if (onMessage) {
            onMessage(message);
        }
    }
    // Empty unless a test sets it. It lets a test send further messages while a screen is still in
    // the middle of sending this one.
    std::function<void(KRMessage*)> onMessage;

private:
    Journal* m_journal;
};

class AwardScreensTest : public ::testing::Test {
protected:
    // Swapping empties the journal, so each call returns just the lines since the one before. A
    // step that calls this without using the result discards its lines on purpose.
    std::vector<std::string> Take() {
        std::vector<std::string> lines;
        lines.swap(journal.lines);
        return lines;
    }
    // The intrusive pointer holds a reference for the whole send, so the message outlives its
    // handlers when none of them keeps it.
    void Send(int32_t type) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(type));
        bus.Send(message.Get());
    }
    // Without a key the message still is a property map message, but with nothing set by the test.
    // That is how tests exercise a missing key, as opposed to Send, which uses a plain message.
    void SendMap(int32_t type, const char* key = nullptr, const char* value = nullptr) {
        KRIntrusivePointer<KRPropertyMapMessage> message(new KRPropertyMapMessage(type));
        if (key != nullptr) {
            KRPropertyMap::SetStringToken(*message->GetPayload(), StringToken(key),
                                          StringToken(value));
        }
        bus.Send(message.Get());
    }
    void SendFloat(int32_t type, const char* key, float value) {
        KRIntrusivePointer<KRPropertyMapMessage> message(new KRPropertyMapMessage(type));
        KRPropertyMap::SetFloat(*message->GetPayload(), StringToken(key), value);
        bus.Send(message.Get());
    }
    void SendBool(int32_t type, bool value) {
        KRIntrusivePointer<BoolMessage> message(new BoolMessage(type, value));
        bus.Send(message.Get());
    }
    // Declared before the other members, so it is destroyed after them. Screens and listeners that
    // a test creates as locals go earlier still, and never outlive the bus they were given.
    KRMessageManager bus;
    Journal journal;
    // Holds plain pointers to movies by name. The movies belong to the test, which has to enter
    // them before a screen looks for them.
    screen_test::MovieDirectory directory;
    Challenges challenges;
    Achievements achievements;
    Exhibit exhibit;
};

// --- The status overlay and the quit dialog -------------------------------------------------

TEST_F(AwardScreensTest, OverlayShowsTruncatedPointsAndHidesBeforeTheTaskEnds) {
    screen_test::RecordingMovie well("ToolWellPanel", &journal);
    screen_test::RecordingMovie dialog("ChallengeQuitDialog", &journal);
    directory.movies["ToolWellPanel"] = &well;
    directory.movies["ChallengeQuitDialog"] = &dialog;
    Sent sent(&bus, &journal,
              {MsgType::AllowMusicOnNextPause, MsgType::OpenGUI, MsgType::CloseGUI,
               MsgType::EndChallengeTask});
    ChallengeTitleSource title(&bus, &challenges);
    ChallengeStatusOverlay overlay(&bus, &directory, &title, &challenges);
    // Both messages name Race, since the expected lines need its data twice: its three numbers for
    // the overlay and its title CH_RACE for the quit dialog.
    SendMap(MsgType::StartChallengeTask, "StateID", "Race");
    SendMap(MsgType::ShowChallengeDetail, "ExhibitHubButtonID", "Race");
    SendBool(MsgType::ShowChallengeScoreOverlay, true);
    // 12.9 separates truncation from rounding: the movie must get 12, not 13. The third argument
    // is true in the update that comes with showing the overlay and false in the one for a new
    // score.
    SendFloat(MsgType::UpdateChallengeScore, "ChallengePoints", 12.9f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"call loadChallengeStatusOverlay true,30,20,10",
                                                "call updateChallengeStatusOverlay 0,0,true,0",
                                                "call updateChallengeStatusOverlay 12,0,false,0"}));
    // Hiding keeps the points; the score without its key keeps them too.
    SendBool(MsgType::ShowChallengeScoreOverlay, false);
    SendMap(MsgType::UpdateChallengeScore);
    // The overlay keeps the full float; the fraction is dropped just for the movie.
    EXPECT_FLOAT_EQ(overlay.GetPoints(), 12.9f);
    Take();

    // The quit dialog, twice: open with the running challenge's title, then closed.
    Send(MsgType::ToggleQuitChallengeScreen);
    // The second toggle has to find the dialog open to close it, and the OpenGUI message was
    // merely recorded.
    dialog.SetVisible(true);
    Send(MsgType::ToggleQuitChallengeScreen);
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          "AllowMusicOnNextPause", "OpenGUI ChallengeQuitDialog",
                          "call setTitle {id:CH_RACE}", "CloseGUI ChallengeQuitDialog"}));

    // A completed challenge: the overlay goes now, the task ends at the next message step.
    Send(MsgType::ChallengeComplete);
    EXPECT_EQ(Take(), (std::vector<std::string>{"call loadChallengeStatusOverlay false,30,20,10"}));
    // EndChallengeTask is among the subscribed types, so its absence from the lines taken just
    // before shows that it was queued rather than sent at once. This step delivers it.
    bus.Update();
    EXPECT_EQ(Take(), (std::vector<std::string>{"EndChallengeTask"}));
}

// Scores from a challenge's scripts that no int holds: a NaN and scores past the range show
// bounded points instead of an undefined conversion.
TEST_F(AwardScreensTest, OverlayBoundsScoresNoIntHolds) {
    screen_test::RecordingMovie well("ToolWellPanel", &journal);
    directory.movies["ToolWellPanel"] = &well;
    ChallengeTitleSource title(&bus, &challenges);
    ChallengeStatusOverlay overlay(&bus, &directory, &title, &challenges);
    SendBool(MsgType::ShowChallengeScoreOverlay, true);
    Take();
    // The last case checks the direction of truncation: -7.9 becomes -7, towards zero, where
    // rounding down would give -8. Infinity ends at the same bound as a finite value that is too
    // large.
    const struct {
        float points;
        int32_t shown;
    } cases[] = {{std::numeric_limits<float>::quiet_NaN(), 0},
                 {1e12f, std::numeric_limits<int32_t>::max()},
                 {-1e12f, std::numeric_limits<int32_t>::min()},
                 {std::numeric_limits<float>::infinity(), std::numeric_limits<int32_t>::max()},
                 {-7.9f, -7}};
    for (const auto& c : cases) {
        // Negative results appear wrapped in the journal: -7 is expected as 4294967289 and the
        // lowest int as 2147483648, hence the cast to an unsigned word below.
        SendFloat(MsgType::UpdateChallengeScore, "ChallengePoints", c.points);
        // The journal writes a 32-bit word as unsigned.
        EXPECT_EQ(Take(), (std::vector<std::string>{"call updateChallengeStatusOverlay " +
                                                    std::to_string(static_cast<uint32_t>(c.shown)) +
                                                    ",0,false,0"}))
            << c.points;
    }
}

// --- The challenge browser ------------------------------------------------------------------

TEST_F(AwardScreensTest, BrowserListsDetailsStartsAndCloses) {
    screen_test::RecordingMovie movie("ChallengeBrowser", &journal);
    directory.movies["ChallengeBrowser"] = &movie;
    screen_test::RecordingCanceller canceller(&journal);
    Sent sent(&bus, &journal,
              {MsgType::OpenGUI, MsgType::ShowChallengeScoreOverlay, MsgType::StartChallengeTask,
               MsgType::ToolWellForceItemPress, MsgType::ExhibitPlayReset});
    ChallengeBrowser::Services services;
    services.gui = &directory;
    services.challenges = &challenges;
    services.records = &challenges;
    services.exhibit = &exhibit;
    services.magicMoments = &canceller;
    ChallengeBrowser browser(&bus, services);

    Send(MsgType::ShowChallengeGallery);
    EXPECT_EQ(Take(),
              (std::vector<std::string>{
                  "OpenGUI ChallengeBrowser",
                  "call addChallengeItem {id:CH_RACE},,false,2,40,,Race,false",
                  "call addChallengeItem {id:CH_FETCH},,false,0,0,,Fetch,false", "call updateUI"}));
    // The tags asked for are a fixed Challenge plus the animal family from the exhibit's map, in
    // that order.
    EXPECT_EQ(challenges.askedTags,
              (std::vector<StringToken>{StringToken("Challenge"), StringToken("Fox")}));
    // Open now: a refresh does not open it again.
    movie.SetVisible(true);
    SendMap(MsgType::ShowChallengeDetail, "ExhibitHubButtonID", "Race");
    // The rules message names no challenge, so the browser repeats the detail of Race. The two
    // calls differ in the next-to-last argument alone, which goes from 0 to 1.
    Send(MsgType::ShowChallengeRules);
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          "call loadChallengeGalleryDetail ,{id:CH_RACE},{id:CH_RACE_DESC},,2,40,"
                          "30,0,0,0,10,20,30,0,30",
                          "call updateUI",
                          "call loadChallengeGalleryDetail ,{id:CH_RACE},{id:CH_RACE_DESC},,2,40,"
                          "30,0,0,0,10,20,30,1,30",
                          "call updateUI"}));

    // The request carries no id either; the challenge started is the one whose detail was shown
    // last. Magic moments are cancelled and the overlay is switched on before the task starts, and
    // the expected order holds that fixed.
    SendMap(MsgType::ExhibitHubStartChallengeRequest);
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"cancel magic moments", "ShowChallengeScoreOverlay true",
                                        "StartChallengeTask StateID=Race"}));
    Send(MsgType::ChallengeGalleryClosed);
    EXPECT_EQ(Take(), (std::vector<std::string>{"ToolWellForceItemPress ToolID=Hand"}));
    // The reset is remembered until the gallery closes and is used up by that close. The first of
    // the two closes below sends ExhibitPlayReset, the second just returns to the Hand tool, as
    // the close before this request did.
    Send(MsgType::ResetExhibitPlayAfterChallenge);
    Send(MsgType::ChallengeGalleryClosed);
    Send(MsgType::ChallengeGalleryClosed);
    EXPECT_EQ(Take(), (std::vector<std::string>{"ToolWellForceItemPress ToolID=Hand",
                                                "ExhibitPlayReset false",
                                                "ToolWellForceItemPress ToolID=Hand"}));
    // A challenge the registry does not hold still opens its detail, empty.
    SendMap(MsgType::ShowChallengeDetail, "ExhibitHubButtonID", "Gone");
    EXPECT_EQ(Take().front(), "call loadChallengeGalleryDetail ,,,,0,0,0,0,0,0,0,0,0,0,0");
}

// --- The achievement pop-ups ----------------------------------------------------------------

class PopupsTest : public AwardScreensTest {
protected:
    PopupsTest()
        : movie("AchievementPopups", &journal),
          sent(&bus, &journal,
               {MsgType::EarnedStars, MsgType::EarnedTokens, MsgType::ProhibitPauseMenu,
                MsgType::ActivateKeeperPromotionDialog, MsgType::ActivateAchievementBrowserScreen,
                MsgType::StartStory}) {
        directory.movies["AchievementPopups"] = &movie;
        // The three cover the different outcomes: Hearts pays stars and tokens and belongs to the
        // family, Zoo pays nothing and is in both Global and the family, and Rank2 is an exhibit
        // rank, which leads to the promotion dialog instead of a pop-up.
        achievements.all.push_back(std::make_unique<Achievement>(
            "Hearts", std::set<std::string>{"Achievement", "Fox"}, 2, 5));
        achievements.all.push_back(std::make_unique<Achievement>(
            "Zoo", std::set<std::string>{"Achievement", "Global", "Fox"}, 0, 0));
        achievements.all.push_back(
            std::make_unique<Achievement>("Rank2", std::set<std::string>{"ExhibitRank"}, 0, 10));
        // A table with a single state is enough for most of these tests. State 1 is what the
        // exhibit's browser must leave untouched on exit.
        machine.AddState(1, 0);
        machine.AddTransition(0, 3, 2);
        machine.EndState();
        machine.SetState(1);
        AchievementPopups::Services services;
        services.gui = &directory;
        services.exhibit = &exhibit;
        services.achievements = &achievements;
        services.states = &machine;
        popups = std::make_unique<AchievementPopups>(&bus, services);
    }
    void Complete(const char* id) { SendMap(MsgType::AchievementCompleted, "TaskID", id); }
    screen_test::RecordingMovie movie;
    UIStateMachine machine{&bus};
    Sent sent;
    // Declared last, so it is destroyed first, while the movie and state machine it points to
    // still exist. It is built in the constructor body because its services have to be filled in
    // before.
    std::unique_ptr<AchievementPopups> popups;
};

TEST_F(PopupsTest, AwardsPayThenShowOrPromote) {
    Complete("Hearts");
    Complete("Zoo");
    Complete("Rank2");
    // No achievement has this id, and the list below expects no line for it: no payment, no pop-up
    // and no promotion.
    Complete("Nothing");
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          "EarnedStars 2", "EarnedTokens 5",
                          "call showAchievementPopup {id:Hearts_TITLE},icon,Hearts,Fox",
                          // Global wins over the family; no stars, no tokens, still a pop-up.
                          "call showAchievementPopup {id:Zoo_TITLE},icon,Zoo,Global",
                          "EarnedTokens 10", "ActivateKeeperPromotionDialog TaskID=Rank2"}));
}

// During a moment each completion just prohibits the pause menu, once per completion, and payment
// waits too: no EarnedStars or EarnedTokens line appears until the moment ends.
TEST_F(PopupsTest, AMagicMomentHoldsThemBack) {
    Send(MsgType::MagicMomentStarted);
    Complete("Hearts");
    Complete("Zoo");
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"ProhibitPauseMenu true", "ProhibitPauseMenu true"}));
    Send(MsgType::MagicMomentFinished);
    const std::vector<std::string> lines = Take();
    // Hearts' two payments, two pop-ups in order of completion, and one release of the pause menu
    // make five lines, although the menu was prohibited twice. The assertion ends the test before
    // a shorter list is indexed.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "call showAchievementPopup {id:Hearts_TITLE},icon,Hearts,Fox");
    EXPECT_EQ(lines[3], "call showAchievementPopup {id:Zoo_TITLE},icon,Zoo,Global");
    EXPECT_EQ(lines[4], "ProhibitPauseMenu false");
    // An end with nothing held still lets the pause menu back.
    Send(MsgType::MagicMomentFinished);
    EXPECT_EQ(Take(), (std::vector<std::string>{"ProhibitPauseMenu false"}));
}

// The inventory hides the overlay while it is open and shows it again when it closes; a closed
// overlay is neither hidden nor shown.
TEST_F(PopupsTest, TheInventoryHidesAnOpenOverlayUntilItCloses) {
    // Both passes use the same pop-ups object, so the second also shows that the first left
    // nothing behind that would make a closed overlay appear.
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open);
        // The game's overlay is shown and active from its layout on.
        movie.SetActive(open);
        movie.SetVisible(open);
        Send(MsgType::InventoryScreenActivated);
        EXPECT_FALSE(movie.IsVisible());
        // Hiding changes the visibility and not whether the overlay counts as open, so closing the
        // inventory can tell which case it has.
        EXPECT_EQ(movie.IsOpen(), open);
        Send(MsgType::InventoryScreenDeactivated);
        EXPECT_EQ(movie.IsVisible(), open);
        EXPECT_EQ(movie.IsOpen(), open);
    }
}

// Traced: ending the first moment pays Hearts' 5 tokens, the hook starts a second moment and
// completes Zoo inside that payment, and control then returns to the announcements of the first.
// Zoo must still be pending at that point, and the pause menu must stay prohibited until the
// second moment ends.
TEST_F(PopupsTest, AMomentStartedByAnAnnouncementKeepsItsOwnHoldings) {
    // The tokens an award pays start another magic moment, in which the next completion comes.
    bool once = true;
    sent.onMessage = [&](KRMessage* message) {
        if (message->GetTypeId() == MsgType::EarnedTokens && once) {
            // Cleared before the nested messages go out, so that a later token payment cannot
            // start yet another moment.
            once = false;
            Send(MsgType::MagicMomentStarted);
            Complete("Zoo");
        }
    };
    Send(MsgType::MagicMomentStarted);
    Complete("Hearts");
    Send(MsgType::MagicMomentFinished);
    EXPECT_EQ(popups->GetPending(), std::vector<StringToken>{StringToken("Zoo")});
    for (const std::string& line : Take()) {
        EXPECT_NE(line, "ProhibitPauseMenu false") << "an announcement still waits";
    }
    Send(MsgType::MagicMomentFinished);
    const std::vector<std::string> lines = Take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ProhibitPauseMenu false");
    EXPECT_TRUE(popups->GetPending().empty());
}

TEST_F(PopupsTest, TheExhibitsBrowserClosesBackIntoTheExhibit) {
    // Without a payload of its own the request gets a fresh map with the family.
    Send(MsgType::ShowExhibitAchievements);
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"ActivateAchievementBrowserScreen CategoryTag=Fox"}));
    // The browser was opened from inside the exhibit, so leaving it sends no StartStory and the
    // state stays 1. The same exit message does send it further down, after the category screen
    // has been opened.
    Send(MsgType::ExitAchievementBrowserScreen);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(machine.GetCurrentStateId(), 1);
    // Opened from the menus, leaving asks the menu table.
    Send(MsgType::ActivateAchievementCategoryScreen);
    Send(MsgType::ExitAchievementBrowserScreen);
    EXPECT_EQ(Take(), (std::vector<std::string>{"StartStory"}));
}

// The browser's Back posted twice in one frame: the awards leave for the zoo hub once, and the
// second exit does not take the menu table on from the zoo hub to the main menu.
TEST_F(AwardScreensTest, TheAwardsLeaveOnceForAnExitPostedTwice) {
    Sent sent(&bus, &journal, {MsgType::StartStory});
    // Uses the full menu table rather than a one-state table, because the test needs a zoo hub
    // that a second exit could leave by mistake.
    std::unique_ptr<UIStateMachine> machine(BuildUIStateMachine(&bus));
    machine->SetState(ui_state::kAwardsZoo);
    AchievementPopups::Services services;
    services.exhibit = &exhibit;
    services.achievements = &achievements;
    services.states = machine.get();
    AchievementPopups popups(&bus, services);
    // An exit with no browser shown leaves nothing.
    Send(MsgType::ExitAchievementBrowserScreen);
    EXPECT_EQ(machine->GetCurrentStateId(), ui_state::kAwardsZoo);
    Send(MsgType::ActivateAchievementCategoryScreen);
    Send(MsgType::ActivateAchievementBrowserScreen);
    Send(MsgType::ExitAchievementBrowserScreen);
    Send(MsgType::ExitAchievementBrowserScreen);
    EXPECT_EQ(Take(), (std::vector<std::string>{"StartStory"}));
    EXPECT_EQ(machine->GetCurrentStateId(), ui_state::kZooHub);
}

// --- The achievement browser ----------------------------------------------------------------

class Feed final : public ScreenFeed {
public:
    Feed(const char* name, Journal* journal) : m_name(name), m_journal(journal) {}
    void Select(const IKRPropertyContainer&) override { Say("take"); }
    void Refresh() override { Say("refresh"); }
    void ClearNewMark() override { Say("reset"); }
    void ShowPrevious() override { Say("previous"); }
    void ShowNext() override { Say("next"); }

private:
    // The words in the journal are not the method names: Select is written as take and
    // ClearNewMark as reset. The feed's name comes first, as in detail next, so a line shows which
    // view was paged.
    void Say(const char* what) { m_journal->lines.push_back(m_name + " " + what); }
    std::string m_name;
    Journal* m_journal;
};

// Acts as its own filter, so the category the screen sets can be read straight from the gallery.
// The same three feeds are returned whatever layout or goals are passed in.
class Gallery final : public IAchievementGallery, public IAchievementFilterSet {
public:
    explicit Gallery(Journal* journal)
        : list("list", journal), detail("detail", journal), category("category", journal) {
        for (const char* id : {"Zoo", "Fox1"}) {
            TaskGoalFields fields;
            fields.taskId = StringToken(id);
            goals.push_back(std::make_unique<TaskGoal>(fields));
        }
    }
    ScreenFeed* GetListFeed(GUILayout*, const std::vector<TaskGoal*>*) override { return &list; }
    ScreenFeed* GetDetailFeed(GUILayout*, const std::vector<TaskGoal*>*) override {
        return &detail;
    }
    ScreenFeed* GetCategoryFeed(GUILayout*) override { return &category; }
    IAchievementFilterSet* GetFilter() override { return this; }
    void SetCategory(const StringToken& c) override { categoryTag = c; }
    // Ignores the filter number and the category and appends both goals without clearing the
    // vector. The pointers it adds stay owned by this object.
    void Fill(uint32_t, std::vector<TaskGoal*>& out) override {
        for (const auto& goal : goals) {
            out.push_back(goal.get());
        }
    }
    Feed list;
    Feed detail;
    Feed category;
    StringToken categoryTag;
    std::vector<std::unique_ptr<TaskGoal>> goals;
};

TEST_F(AwardScreensTest, AchievementBrowserSwitchesViewsAndPagesTheirFeeds) {
    achievements.all.push_back(
        std::make_unique<Achievement>("Zoo", std::set<std::string>{"Achievement", "Global"}, 0, 0));
    achievements.all.push_back(
        std::make_unique<Achievement>("Fox1", std::set<std::string>{"Achievement", "Fox"}, 0, 0));
    // Marks Fox1, the entry just added. It lies outside Global, the category opened below, so the
    // one achievement in that category is not completed.
    achievements.all.back()->completed = true;
    screen_test::RecordingMovie movie("AchievementBrowserScreen", &journal);
    directory.movies["AchievementBrowserScreen"] = &movie;
    Gallery gallery(&journal);
    Sent sent(&bus, &journal, {MsgType::OpenGUI, MsgType::CloseGUI});
    AchievementBrowserScreen::Services services;
    services.gui = &directory;
    services.achievements = &achievements;
    services.gallery = &gallery;
    AchievementBrowserScreen screen(&bus, services);
    // Not shown yet: the arrows are not heard.
    Send(MsgType::GUINextPageArrow);
    EXPECT_TRUE(Take().empty());

    SendMap(MsgType::ActivateAchievementBrowserScreen, "CategoryTag", "Global");
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          "OpenGUI AchievementBrowserScreen", "call showBackground true",
                          "call setZooIndex 0", "call setAchievementBrowserData 0,1", "list take",
                          "list refresh", "call setContext 1,0", "call updateUI"}));
    EXPECT_EQ(std::string(gallery.categoryTag.CStr()), "Global");
    // Two goals even though Global has one achievement, because the gallery's Fill does not
    // filter. This checks that the screen takes over what the gallery gives it.
    EXPECT_EQ(screen.GetListSize(), 2u);
    // The detail while the list shows: no second opening, and the arrows page the detail.
    movie.SetVisible(true);
    // The first setContext argument tells the views apart: 1 for the list, 2 for the detail. The
    // arrow that follows must reach the detail feed and no longer the list.
    SendMap(MsgType::ActivateAchievementDetailScreen);
    Send(MsgType::GUINextPageArrow);
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"call showBackground true", "call setZooIndex 0",
                                        "detail take", "detail refresh", "call setContext 2,0",
                                        "call updateUI", "detail next"}));
    // A filter outside 0 to 4 empties the list.
    KRIntrusivePointer<KRPropertyMapMessage> filtered(
        new KRPropertyMapMessage(MsgType::ActivateAchievementBrowserScreen));
    KRPropertyMap::SetInt(*filtered->GetPayload(), StringToken("GUIListboxContentFilterID"), 9);
    bus.Send(filtered.Get());
    // Fill would add both goals for 9 as well, so the empty list comes from the screen's own range
    // check.
    EXPECT_EQ(screen.GetListSize(), 0u);
    // Each view tells the movie the filter the list shows, for its tab's mark.
    const std::vector<std::string> shown = Take();
    // The number is passed on as it came, 9, and not replaced by a valid filter.
    EXPECT_NE(std::find(shown.begin(), shown.end(), "call setContext 1,9"), shown.end());
    Send(MsgType::ExitAchievementBrowserScreen);
    // After the exit the arrow must go unheard, so the lines below hold the close and the reset
    // but no previous.
    Send(MsgType::GUIPrevPageArrow);
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"CloseGUI AchievementBrowserScreen", "detail reset"}));
}

// --- The keeper promotion -------------------------------------------------------------------

class NewUnlocks final : public IUnlockState {
public:
    UnlockView FindUnlock(const StringToken&) const override { return UnlockView(); }
    bool IsNew(const StringToken&) const override { return false; }
    void FindNew(const StringToken& requirement, std::vector<StringToken>& out) const override {
        out.clear();
        if (requirement == StringToken("Rank2")) {
            // Fetch stands before Race here, the reverse of the registry's order, so the test can
            // tell which of the two orders picks the challenge. Hat is neither a challenge nor an
            // animal slot and leaves no line of its own.
            out = {StringToken("Hat"), StringToken("Fetch"), StringToken("Race"),
                   StringToken("Slot3")};
        }
    }
};

class Slots final : public IAnimalSlotList, public IAnimalPartUnlockSource {
public:
    void GetSlotUnlockIds(std::vector<StringToken>& out) const override {
        // Slot3 is listed twice, yet the promotion may announce a new animal just once.
        out = {StringToken("Slot2"), StringToken("Slot3"), StringToken("Slot3")};
    }
    // No locked part is left, and with that the promotion test expects animalPartsUnlocked.
    int32_t GetLockedPartCount() const override { return 0; }
};

TEST_F(AwardScreensTest, PromotionShowsTheRanksFirstChallengeAndNewAnimal) {
    achievements.all.push_back(
        std::make_unique<Achievement>("Rank2", std::set<std::string>{"ExhibitRank"}, 0, 10));
    // Swim goes to the front and is not among the new unlocks, which moves Race to index 1 and
    // Fetch to 2. The 1 in the expected line therefore shows an index in the whole list, not among
    // the unlocked ones.
    challenges.list.insert(challenges.list.begin(),
                           ChallengeView{StringToken("Swim"), StringToken("CH_SWIM"),
                                         StringToken("CH_SWIM_DESC"), 1, 2, 3});
    screen_test::RecordingMovie movie("KeeperPromotion", &journal);
    directory.movies["KeeperPromotion"] = &movie;
    NewUnlocks unlocks;
    Slots slots;
    Sent sent(&bus, &journal,
              {MsgType::AllowMusicOnNextPause, MsgType::OpenGUI, MsgType::CloseGUI});
    KeeperPromotion::Services services;
    services.gui = &directory;
    services.achievements = &achievements;
    services.challenges = &challenges;
    services.exhibit = &exhibit;
    services.unlocks = &unlocks;
    services.animalSlots = &slots;
    services.animalParts = &slots;
    KeeperPromotion promotion(&bus, services, true);

    KRIntrusivePointer<BoolMessage> off(new BoolMessage(MsgType::AllowMessageBox, false));
    bus.Send(off.Get());
    SendMap(MsgType::ActivateKeeperPromotionDialog, "TaskID", "Rank2");
    // The request made while message boxes are off is dropped, not kept: after they are allowed
    // again, the next request gives a single opening.
    EXPECT_TRUE(Take().empty());
    KRIntrusivePointer<BoolMessage> on(new BoolMessage(MsgType::AllowMessageBox, true));
    bus.Send(on.Get());

    SendMap(MsgType::ActivateKeeperPromotionDialog, "TaskID", "Rank2");
    // Both challenges were unlocked: the first in the list's order, with its index there.
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          "AllowMusicOnNextPause", "OpenGUI KeeperPromotion",
                          "call setKeeperRank {id:Rank2_TITLE}",
                          "call addChallengeItem 1,{id:CH_RACE},{id:CH_RACE_DESC}",
                          "call addNewAnimal", "call animalPartsUnlocked", "call updateUI"}));
    movie.SetVisible(true);
    // An action other than OKPressed leaves the dialog alone, and the second OKPressed sends
    // nothing more, so the three messages together give one CloseGUI.
    SendMap(MsgType::KeeperPromotionGUIAction, "UIAction", "Later");
    SendMap(MsgType::KeeperPromotionGUIAction, "UIAction", "OKPressed");
    SendMap(MsgType::KeeperPromotionGUIAction, "UIAction", "OKPressed");
    EXPECT_EQ(Take(), (std::vector<std::string>{"CloseGUI KeeperPromotion"}));
}

} // namespace award_screens_test
