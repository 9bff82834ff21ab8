// The statistics pages: the fixed rows of the zoo and the exhibit, and the rows of their files.
#include "TaskTestSupport.h"

#include "app/services/PlayTime.h"
#include "app/services/SettingServices.h"
#include "core/strings/KRString.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "progression/economy/UnlockRegistry.h"
#include "progression/stats/StatisticsPages.h"

#include <gtest/gtest.h>

using namespace task_test;

namespace {

// Writes "<slot> <label> <value>" for a fixed row and "<label> <value>" for a listed one.
class RowLog final : public IStatRowVisitor {
public:
    void VisitListedRow(const IStatRow& row) override { lines.push_back(Line(row)); }
    void VisitFixedRow(int32_t slot, const IStatRow& row) override {
        lines.push_back(std::to_string(slot) + " " + Line(row));
    }
    static std::string Line(const IStatRow& row) {
        // A row that writes no value leaves this "-" standing, which tells "nothing to show" from
        // a real 0.
        KRString value("-");
        row.WriteValue(value);
        return std::string(row.GetLabel().CStr()) + " " + value.CStr();
    }
    std::vector<std::string> lines;
};

class SettingFile final : public ICurrentSettingResource {
public:
    // Hands out the same file for any token; a null file plays the part of a setting without one.
    KRIntrusivePointer<IKRPropertyContainer> RequestSettingResource(const StringToken&) override {
        return file;
    }
    KRIntrusivePointer<IKRPropertyContainer> file;
};

class StatisticsPagesTest : public ::testing::Test {
protected:
    // The factory takes pointers to the manager and the unlocks, so the members must stay declared
    // in the order world, manager, unlocks, factory. Its first argument, the play-time tracker, is
    // null here, which is why the play-time row of these pages shows "-".
    StatisticsPagesTest()
        : manager(world.Make()), unlocks(&world.bus, nullptr),
          factory(nullptr, &manager->GetDataSources(), manager.get(), &unlocks) {
        DataSourceRegistry& sources = manager->GetDataSources();
        // Source 0 holds the totals the zoo page shows and source 1 those the exhibit page shows.
        // Hearts are 20 in one and 4 in the other, so a page that reads the wrong source is
        // caught.
        sources.Set(0, std::make_unique<GameStateOperatorSet>(nullptr, nullptr, 0));
        sources.Set(1, std::make_unique<GameStateOperatorSet>(nullptr, nullptr, 1));
        GameStateOperatorSet& global = *sources.Find(0);
        global.SetInt(StringToken("HeartsEarnedCount"), 20);
        global.SetInt(StringToken("EarnedGoldMedalCount"), 7);
        global.SetInt(StringToken("UnlockCount"), 1);
        global.SetInt(StringToken("AchievementsEarnedCount"), 1);
        sources.Find(1)->SetInt(StringToken("HeartsEarnedCount"), 4);
        std::vector<KRIntrusivePointer<IKRPropertyContainer>> tasks;
        // Twelve challenges give the medal row its total, 7/12, and the single achievement below
        // gives 1/1.
        for (int i = 0; i < 12; ++i) {
            tasks.push_back(Task(("C" + std::to_string(i)).c_str(), {"Challenge"}));
        }
        tasks.push_back(Task("Ach", {"Achievement"}));
        manager->AddTaskData(*TaskData({tasks}));
        // Two entries make the total of the unlock row, 1/2.
        for (const char* id : {"PrizeA", "PrizeB"}) {
            KRIntrusivePointer<IKRPropertyContainer> entry = Map();
            KRPropertyMap::SetStringToken(*entry, "UnlockableID", StringToken(id));
            KRPropertyMap::SetStringToken(*entry, "UnlockRequirement", StringToken("Ach"));
            unlocks.AddEntryFromMap(*entry);
        }
    }

    static KRIntrusivePointer<IKRPropertyContainer> Row(const char* label, const char* key,
                                                        int32_t source) {
        KRIntrusivePointer<IKRPropertyContainer> row = Map();
        KRPropertyMap::SetStringToken(*row, "TitleLocID", StringToken(label));
        // A null key leaves "PropertyKey" out of the row altogether, which is not the same as an
        // empty key.
        if (key != nullptr) {
            KRPropertyMap::SetStringTokenValue(*row, "PropertyKey", StringToken(key));
        }
        KRPropertyMap::SetInt(*row, "DataSource", source);
        return row;
    }

    TaskWorld world;
    std::unique_ptr<GameTaskManager> manager;
    UnlockRegistry unlocks;
    StatTextFactory factory;
};

TEST_F(StatisticsPagesTest, TheZooPageShowsTheGamesTotals) {
    // Has to be built before the unlock below, since the case is about what the page keeps from
    // that moment.
    ZooStatPage page(factory, &world.files);
    // Counted as the page is built, and kept.
    unlocks.Unlock(StringToken("PrizeA"));
    RowLog log;
    page.ForEachFixedRow(log);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"0 TO_TOTAL_PLAYTIME -", "1 TO_TOTAL_HEARTS 20",
                                        "2 TO_TOTAL_UNLOCKS 1/2", "3 TO_TOTAL_MEDALS 7/12",
                                        "4 TO_TOTAL_ACHIEVE 1/1"}));

    // The task counts are taken at the first write.
    manager->AddTaskData(*TaskData({{Task("Later", {"Achievement"})}}));
    log.lines.clear();
    page.ForEachFixedRow(log);
    // With "Later" there are now two achievement tasks; a fresh count would give 1/2, so 1/1 shows
    // that the first count was kept.
    EXPECT_EQ(log.lines[4], "4 TO_TOTAL_ACHIEVE 1/1");
    // Without its file the page has only its fixed rows.
    log.lines.clear();
    page.ForEachListedRow(log);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(StatisticsPagesTest, ListedRowsReadTheirDataSource) {
    SettingFile setting;
    setting.file = Map();
    // Four ways a listed row can read: source 1 has 4 hearts; a row without a key shows 0; source
    // 3 was never set and 13 is no valid source, so both write nothing and stay at "-".
    KRPropertyMap::SetObject(
        *setting.file, "StatList",
        MapList({Row("FAMILY", "HeartsEarnedCount", 1), Row("NO_KEY", nullptr, 0),
                 Row("NO_SOURCE", "X", 3), Row("OUT_OF_RANGE", "X", 13)})
            .Get());
    ExhibitStatPage page(factory, &setting);
    RowLog log;
    page.ForEachListedRow(log);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"FAMILY 4", "NO_KEY 0", "NO_SOURCE -", "OUT_OF_RANGE -"}));
    log.lines.clear();
    page.ForEachFixedRow(log);
    // The exhibit page reads source 1, so it shows 4 hearts and not the game's 20.
    EXPECT_EQ(log.lines[1], "1 TO_TOTAL_HEARTS 4");
    // Source 1 has no medal counter, which reads as 0, and this page shows no total after it.
    EXPECT_EQ(log.lines[3], "3 TO_TOTAL_MEDALS 0");
    // The page was built while the file was there, so the empty result below shows that it asks
    // for the file again at each visit.
    setting.file = nullptr;
    log.lines.clear();
    page.ForEachListedRow(log);
    EXPECT_TRUE(log.lines.empty());
}

class WrappingClock final : public IFrameTimeSource {
public:
    uint32_t GetMilliseconds() override { return now; }
    uint32_t now = 0;
};

class FamilySetting final : public IActiveSettingData {
public:
    StringToken GetAnimalFamily() override { return family; }
    KRIntrusivePointer<KRURefCounted> GetLocalizedTextResource() override { return nullptr; }
    StringToken family;
};

// The zoo page counts the whole game, the exhibit page the loaded setting's family, both from
// a tracker that has a saved past and a clock that wraps round while the setting runs.
TEST_F(StatisticsPagesTest, PlayTimeRowsReadTheLiveTrackerTotalAgainstTheCurrentSetting) {
    KRMessageManager bus;
    WrappingClock clock;
    clock.now = 4294967295u - 999u; // a second before the 32-bit clock wraps
    FamilySetting setting;
    // Built after the clock is set, because the time before the wrap is the point from which the
    // first stretch is measured.
    PlayTimeTracker tracker(&bus, &clock, &setting);
    KRIntrusivePointer<IKRPropertyContainer> save = Map();
    // The saved past is one hour for the whole game and, below, 60 s for the family "Meadow".
    KRPropertyMap::SetUnsignedIntValue(*save, StringToken("TimeInMs"), 3600000u);
    KRIntrusivePointer<IKRPropertyContainer> meadow = Map();
    KRPropertyMap::SetStringToken(*meadow, "AnimalFamily", StringToken("Meadow"));
    KRPropertyMap::SetUnsignedIntValue(*meadow, StringToken("TimeInMs"), 60000u);
    KRPropertyMap::SetObject(*save, "FamilyPlayTimes", MapList({meadow}).Get());
    tracker.LoadFrom(*save, 8);

    StatTextFactory live(&tracker, &manager->GetDataSources(), manager.get(), &unlocks);
    ZooStatPage zoo(live, &world.files);
    SettingFile file;
    ExhibitStatPage exhibit(live, &file);
    // Visits the page anew on each call, so the row is worked out from the clock as it stands
    // then. The play time is the first fixed row.
    auto playTime = [](IStatPage& page) {
        RowLog log;
        page.ForEachFixedRow(log);
        return log.lines.at(0);
    };

    clock.now += 5000; // wrapped: 4000
    // The family is in place before the message that starts the setting. The 5 s already passed
    // count for the game but not for the family, since no setting was running. They also cross the
    // wrap: 4000 minus 4294966296 is 5000 in unsigned 32-bit arithmetic.
    setting.family = StringToken("Meadow");
    KRMessage activated(MsgType::SettingActivated);
    bus.Send(&activated);
    clock.now += 125000;
    EXPECT_EQ(playTime(zoo), "0 TO_TOTAL_PLAYTIME 1:02:10");     // 1 h + 5 s + 125 s
    EXPECT_EQ(playTime(exhibit), "0 TO_TOTAL_PLAYTIME 0:03:05"); // 60 s + 125 s

    // Another family's setting starts from that family's own time.
    KRMessage deactivated(MsgType::SettingDeactivated);
    bus.Send(&deactivated);
    setting.family = StringToken("Shore");
    bus.Send(&activated);
    clock.now += 9000;
    // 3730 s and 9 s more make 3739 s, which is 1:02:19.
    EXPECT_EQ(playTime(zoo), "0 TO_TOTAL_PLAYTIME 1:02:19");
    // "Shore" has no saved time, and the 185 s of "Meadow" do not carry over to it.
    EXPECT_EQ(playTime(exhibit), "0 TO_TOTAL_PLAYTIME 0:00:09");
}

TEST(PlayTimeText, FormatsHoursMinutesAndSeconds) {
    // Part seconds are dropped, not rounded: 59999 ms stays at 59 s. 3725000 ms is 3600 + 120 + 5
    // s, which also shows minutes and seconds padded to two digits while the hours are not.
    const struct {
        uint32_t ms;
        const char* text;
    } cases[] = {{59999, "0:00:59"}, {3600000, "1:00:00"}, {3725000, "1:02:05"}};
    for (const auto& c : cases) {
        KRString text;
        PlayTimeFormat().Format(c.ms, text);
        EXPECT_STREQ(text.CStr(), c.text) << c.ms;
    }
}

} // namespace
