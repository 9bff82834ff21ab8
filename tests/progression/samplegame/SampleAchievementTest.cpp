// The sample game's achievement: twenty hearts complete it, release its unlock and count on
// the zoo's pages.
#include "SampleGameTest.h"
#include "SampleMouse.h"

#include "messages/KRPropertyMapMessage.h"
#include "progression/economy/ProgressionData.h"
#include "progression/economy/TokenEconomy.h"
#include "progression/economy/UnlockRegistry.h"
#include "progression/stats/StatisticsPages.h"
#include "progression/tasks/AchievementBrowserData.h"
#include "progression/tasks/GameTaskManager.h"
#include "properties/KRPropertyVector.h"
#include "resources/system/ResourceSystem.h"
#include "ui/GuiManager.h"

#include <string>
#include <vector>

namespace {

class SampleAchievement : public SampleGameSuite {};

// The achievements completed and the unlocks released while it lives.
class Completions final : public KRUListener {
public:
    // Subscribing happens on construction, so the object must exist before the messages it should
    // record are sent.
    explicit Completions(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::AchievementCompleted, this);
        manager->Subscribe(MsgType::UnlockEvent, this);
    }
    void OnMessage(KRMessage* message) override {
        const KRPropertyMap* payload =
            message->IsPropertyMapMessage()
                ? static_cast<KRPropertyMapMessage*>(message)->GetPayload()
                : nullptr;
        // Messages without a property map carry no name to record and are ignored.
        if (payload == nullptr) {
            return;
        }
        if (message->GetTypeId() == MsgType::AchievementCompleted) {
            achievements.emplace_back(ReadToken(*payload, StringToken("TaskID")).CStr());
        } else {
            unlocks.emplace_back(ReadToken(*payload, StringToken("UnlockableID")).CStr());
        }
    }
    std::vector<std::string> achievements;
    std::vector<std::string> unlocks;
};

TEST_F(SampleAchievement, TwentyHeartsCompleteTheParksAchievement) {
    GameTaskManager* tasks = Game()->GetGameTaskManager();
    ASSERT_NE(tasks, nullptr);
    EXPECT_TRUE(
        Logged("create 102 StartupDataLoaders TokenConstants; GameTaskDataLoaders 2 tasks"));
    // Each of these log lines would mean that a placeholder was started in place of the real part,
    // and the hearts below could then pass through something other than the game's own task code.
    for (const char* standIn :
         {"create 76 GameTaskManager (stand-in)", "create 85 AttachmentReleaseListener (stand-in)",
          "create 102 StartupDataLoaders TokenConstants; GameTaskDataLoaders (stand-in)",
          "input: FlightInputReader (stand-in)", "ui: PlayerGuiInput (stand-in)",
          "controllers: game tasks and transient-entity actions (stand-in)",
          "ui: GameTaskTitles (stand-in)"}) {
        EXPECT_FALSE(Logged(standIn)) << standIn;
    }
    TaskGoal* achievement = tasks->FindTask(StringToken("SampleTwentyHearts"));
    ASSERT_NE(achievement, nullptr);
    // The test needs an achievement still open; one completed earlier would send no new completion
    // for the listener to hear.
    ASSERT_FALSE(achievement->IsCompleted());

    Completions heard(Game()->GetMessageManager());
    KRMessageManager* bus = Game()->GetMessageManager();
    // 10 + 9 = 19 stays one short, and the last single heart makes 20. This pins the threshold
    // exactly, where one message of 20 would not.
    for (int hearts : {10, 9, 1}) {
        KRPropertyMapPointer payload(new KRPropertyMap());
        KRPropertyMap::SetInt(*payload, "IntValue", hearts);
        KRPropertyMapMessage earned(MsgType::EarnedHearts, payload.Get());
        // The message lives on the stack, so this extra reference keeps a matching AddRef and
        // Release during delivery from bringing the count to zero and deleting it.
        earned.AddRef();
        bus->Send(&earned);
        // Completion is awaited over game time rather than expected inside Send. The first two
        // rounds must pass without one.
        RunGameSeconds(0.3f, [&] { return !heard.achievements.empty(); });
        if (hearts != 1) {
            EXPECT_TRUE(heard.achievements.empty()) << "after " << hearts;
        }
    }
    // Comparing whole lists also catches a completion or unlock announced twice.
    EXPECT_EQ(heard.achievements, std::vector<std::string>{"SampleTwentyHearts"});
    EXPECT_EQ(heard.unlocks, std::vector<std::string>{"SampleGoldenBall"});
    EXPECT_TRUE(achievement->IsCompleted());
    EXPECT_TRUE(
        Game()->GetTokenEconomy()->GetUnlockRegistry().IsUnlocked(StringToken("SampleGoldenBall")));

    // The browser counts it and the zoo's statistics page shows the hearts.
    EXPECT_EQ(CountAchievements(*tasks, StringToken("Global")), std::make_pair(1, 1));
    StatTextFactory texts(nullptr, &tasks->GetDataSources(), tasks,
                          &Game()->GetTokenEconomy()->GetUnlockRegistry());
    ZooStatPage zoo(texts, Game()->GetResourceSystem());
    // Turns rows into text to compare: a fixed row becomes its slot, a space and its value, such
    // as "1 20", while a listed row keeps just its label.
    class Rows final : public IStatRowVisitor {
    public:
        void VisitListedRow(const IStatRow& row) override {
            listed.emplace_back(row.GetLabel().CStr());
        }
        void VisitFixedRow(int32_t slot, const IStatRow& row) override {
            KRString value;
            row.WriteValue(value);
            fixed.emplace_back(std::to_string(slot) + " " + value.CStr());
        }
        std::vector<std::string> fixed;
        std::vector<std::string> listed;
    } rows;
    zoo.ForEachFixedRow(rows);
    zoo.ForEachListedRow(rows);
    // The count is asserted first because the checks below index up to 4.
    ASSERT_EQ(rows.fixed.size(), 5u);
    EXPECT_EQ(rows.fixed[1], "1 20");
    // The ball the award released is counted among the unlocks.
    EXPECT_EQ(rows.fixed[2].rfind("2 1/", 0), 0u) << rows.fixed[2];
    EXPECT_EQ(rows.fixed[4], "4 1/1");
    EXPECT_EQ(rows.listed, std::vector<std::string>{"TO_FAMILY_HEARTS"});
    // The park's own page counts it for the family whose park it was earned in.
    ExhibitStatPage exhibit(texts, nullptr);
    // The collector is reused, so the zoo's rows are cleared before the second page adds its own.
    rows.fixed.clear();
    exhibit.ForEachFixedRow(rows);
    ASSERT_EQ(rows.fixed.size(), 5u);
    EXPECT_EQ(rows.fixed[1], "1 20");
    EXPECT_EQ(rows.fixed[4], "4 1");

    // The next save lists it.
    KRPropertyMapPointer section(new KRPropertyMap());
    tasks->Save(*section);
    KRIntrusivePointer<KRPropertyVector> completed =
        ReadList(*section, StringToken("TaskCompletedList"));
    // These assertions stop the test before a missing or empty list is read.
    ASSERT_TRUE(completed);
    ASSERT_EQ(completed->Count(), 1);
    EXPECT_EQ(ListTokenAt(*completed, 0), StringToken("SampleTwentyHearts"));
}

TEST_F(SampleAchievement, AClickWithinOneFrameReachesTheGuiRecord) {
    InputConfiguration* input = Game()->GetInputConfiguration();
    GuiManager* gui = Game()->GetGuiManager();
    ASSERT_NE(input, nullptr);
    ASSERT_NE(gui, nullptr);
    ASSERT_NE(gui->GetInputs(), nullptr);
    SampleMouse mouse(*input);
    mouse.Refocus();
    mouse.MoveTo(80.0f, 60.0f);
    Game()->RunOneFrame();
    // The record is held by reference, so each check below sees what the latest frame left in it.
    const GuiInputRecord& record = gui->GetInputs()->at(0);
    EXPECT_FALSE(record.current[0]);
    // Both events arrive before the next frame, when the button is already up again. The press
    // must still show for that one frame, or quick clicks would be lost.
    mouse.Press();
    mouse.Release();
    Game()->RunOneFrame();
    EXPECT_TRUE(record.current[0]);
    EXPECT_EQ(record.mouseButtons & 1u, 1u);
    // With no new input, the following frame must clear both the flag and the lowest button bit,
    // so one click is not seen as a held button.
    Game()->RunOneFrame();
    EXPECT_FALSE(record.current[0]);
    EXPECT_EQ(record.mouseButtons & 1u, 0u);
}

} // namespace
