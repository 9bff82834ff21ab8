// The achievement browser's data: categories and their counts, the list filters, and the
// feeds against a movie that writes down its calls.
#include "../../ui/screens/ScreenTestSupport.h"
#include "TaskTestSupport.h"

#include "core/strings/KRUnicodeString.h"
#include "progression/economy/UnlockRegistry.h"
#include "progression/tasks/AchievementBrowserData.h"

#include <gtest/gtest.h>

using namespace task_test;
using screen_test::Journal;
using screen_test::RecordingMovie;

namespace {

// Each 16-bit unit is cut to its low byte, so only plain ASCII text comes through unchanged.
// Copying stops at the first zero unit.
std::string Narrow(const KRUnicodeString& text) {
    std::string out;
    for (const char16_t* c = text.CStr(); *c != 0; ++c) {
        out += static_cast<char>(*c);
    }
    return out;
}

// One TaskWorld supplies the bus and the files, the manager and the unlock registry share that
// bus, and the movie writes its calls to the journal. The tests send completions over the bus, run
// a feed or a filter, and compare the journal or the list with what they expect.
class AchievementBrowserTest : public ::testing::Test {
protected:
    AchievementBrowserTest()
        : manager(world.Make()), unlocks(&world.bus, nullptr), movie("Browser", &journal) {
        KRIntrusivePointer<IKRPropertyContainer> starred = Task("G2", {"Achievement", "Global"});
        KRPropertyMap::SetUnsignedIntValue(*starred, "StarsTotal", 2);
        // Three tasks are achievements of Global. Plain has the Global group without Achievement
        // and A1 is an achievement of Alpha, so neither may turn up in Global's counts or lists.
        manager->AddTaskData(*TaskData(
            {{Task("G1", {"Achievement", "Global"}), starred, Task("G3", {"Achievement", "Global"}),
              Task("Plain", {"Global"}), Task("A1", {"Achievement", "Alpha"})}}));
        KRIntrusivePointer<IKRPropertyContainer> categories = Map();
        KRIntrusivePointer<IKRPropertyContainer> global = Map();
        KRPropertyMap::SetStringTokenValue(*global, "CategoryTag", StringToken("Global"));
        KRPropertyMap::SetStringToken(*global, "TitleLocID", StringToken("AC_ZOO_AWARDS_TITLE"));
        KRPropertyMap::SetString(*global, "IconName", KRString("zoo"));
        // The second entry is an empty map, there to show what the feed does with missing keys.
        KRPropertyMap::SetObject(*categories, "CategoryList", MapList({global, Map()}).Get());
        // The same map goes in twice: under its path for the category feed, which gets the file
        // source, and straight into the manager's categories, because LoadGlobalTaskData is not
        // called here.
        world.files.maps["Economy/AchievementCategories.xml"] = categories;
        manager->GetCategories().LoadCategories(*categories);
        int serial = 0;
        // Prize1 and Prize2 hang on G1 and Prize3 on G3, so the detail page is seen with two
        // unlocks for G1 and with none for A1.
        for (const char* requirement : {"G1", "G1", "G3"}) {
            KRIntrusivePointer<IKRPropertyContainer> entry = Map();
            const std::string id = std::string("Prize") + std::to_string(++serial);
            KRPropertyMap::SetStringToken(*entry, "UnlockableID", StringToken(id.c_str()));
            KRPropertyMap::SetStringToken(*entry, "UnlockRequirement", StringToken(requirement));
            KRPropertyMap::SetStringToken(*entry, "TitleLocID", StringToken((id + "_T").c_str()));
            unlocks.AddEntryFromMap(*entry);
        }
        // The detail feed does not step while its movie is hidden, so the movie has to be visible
        // before the tests begin.
        movie.SetVisible(true);
    }

    // Every pointer is dereferenced, so the list must not hold the null of a failed lookup.
    std::vector<std::string> Ids(const std::vector<TaskGoal*>& tasks) {
        std::vector<std::string> ids;
        for (const TaskGoal* task : tasks) {
            ids.emplace_back(task->GetId().CStr());
        }
        return ids;
    }

    // Hands over the lines and leaves the journal empty, so each check sees only the calls made
    // since the one before.
    std::vector<std::string> Take() { return std::exchange(journal.lines, {}); }

    // The order of these members counts: the manager and the registry are built from world, and
    // the movie from the journal, so both sources come first and are destroyed last.
    TaskWorld world;
    std::unique_ptr<GameTaskManager> manager;
    UnlockRegistry unlocks;
    Journal journal;
    RecordingMovie movie;
};

using Lines = std::vector<std::string>;

TEST_F(AchievementBrowserTest, CategoriesCountTheirAchievementsAndHaveTheirTitles) {
    SendTask(world.bus, MsgType::AchievementCompleted, "G3");
    // The pair is completed and total: G3 is done, and G1, G2 and G3 make up the three.
    EXPECT_EQ(CountAchievements(*manager, StringToken("Global")), std::make_pair(1, 3));
    EXPECT_EQ(CountAchievements(*manager, StringToken("Nobody")), std::make_pair(0, 0));

    AchievementCategoryFeed feed(&movie, &world.files, *manager, nullptr);
    feed.Refresh();
    // An entry without keys shows its defaults and counts nothing.
    EXPECT_EQ(Take(), (Lines{"call addCategoryItem {id:AC_ZOO_AWARDS_TITLE},zoo,Global,1,3,false",
                             "call addCategoryItem ,,,0,0,false"}));

    KRUnicodeString title;
    GetAchievementCategoryTitle(nullptr, StringToken("Global"), title);
    EXPECT_EQ(Narrow(title), "{id:AC_ZOO_AWARDS_TITLE}");
    // The title still holds the text of the call before, so an unknown tag has to empty it and not
    // just leave it as it was.
    GetAchievementCategoryTitle(nullptr, StringToken("Unknown"), title);
    EXPECT_EQ(Narrow(title), "");

    // Without the categories file only the families would show.
    world.files.maps.clear();
    AchievementCategoryFeed empty(&movie, &world.files, *manager, nullptr);
    // The manager's own categories are still loaded, yet no row appears: the rows come from the
    // file.
    empty.Refresh();
    EXPECT_TRUE(Take().empty());
}

TEST_F(AchievementBrowserTest, EachFilterFillsTheListOfTheCurrentCategory) {
    AchievementFilterSet filters(*manager, &manager->GetCategories(), &unlocks);
    filters.SetCategory(StringToken("Global"));
    SendTask(world.bus, MsgType::AchievementCompleted, "G1");
    SendTask(world.bus, MsgType::AchievementCompleted, "G3");
    // G1 was completed before G3, so filter 1 gives the newest first, while filter 0 keeps the
    // order of the data. Filter 2 gives the one task not completed. "Left" marks the filters that
    // do not touch the list.
    const struct {
        uint32_t index;
        Lines ids;
    } cases[] = {
        {0, {"G1", "G2", "G3"}}, {1, {"G3", "G1"}},       {2, {"G2"}},
        {3, {"Left"}},           {4, {"G2", "G3", "G1"}}, {5, {"Left"}},
    };
    // The second manager owns a task the first one does not have. Put into each list beforehand,
    // it shows whether Fill replaced the content or left it alone. The lists hold bare pointers,
    // so this manager must outlive the loop.
    std::unique_ptr<GameTaskManager> other = world.Make();
    other->AddTaskData(*TaskData({{Task("Left", {})}}));
    for (const auto& c : cases) {
        std::vector<TaskGoal*> list{other->FindTask(StringToken("Left"))};
        filters.Fill(c.index, list);
        EXPECT_EQ(Ids(list), c.ids) << c.index;
    }
    // The sources read the category when they run.
    filters.SetCategory(StringToken("Alpha"));
    std::vector<TaskGoal*> list;
    filters.Fill(0, list);
    EXPECT_EQ(Ids(list), Lines{"A1"});
}

TEST_F(AchievementBrowserTest, TheListFeedShowsEveryTaskOfTheList) {
    SendTask(world.bus, MsgType::AchievementCompleted, "G1");
    std::vector<TaskGoal*> list{manager->FindTask(StringToken("G1")),
                                manager->FindTask(StringToken("G2"))};
    AchievementListFeed feed(&movie, list, &manager->GetDataSources());
    feed.Refresh();
    // The rows follow the order of the list. Only G1 was completed, hence its true and 1 against
    // the false and 0 of G2.
    EXPECT_EQ(Take(), (Lines{"call addAchievementItem {id:G1_T},,G1,true,1,0",
                             "call addAchievementItem {id:G2_T},,G2,false,0,0"}));
}

TEST_F(AchievementBrowserTest, TheDetailPageStepsRoundTheListWithTheUnlocksOfEachTask) {
    std::vector<TaskGoal*> list;
    for (const char* id : {"G1", "G2", "G3", "Plain", "A1"}) {
        list.push_back(manager->FindTask(StringToken(id)));
    }
    AchievementDetailFeed feed(&movie, &unlocks, list, &manager->GetDataSources());
    KRIntrusivePointer<IKRPropertyContainer> item = Map();
    KRPropertyMap::SetStringTokenValue(*item, "TaskID", StringToken("G1"));
    KRPropertyMap::SetBool(*item, "IsNew", true);
    feed.Select(*item);
    EXPECT_EQ(feed.GetShownIndex(), 0u);
    feed.Refresh();
    // The flush comes first, then the unlocks that require G1, then the page itself. Prize3
    // requires G3 and stays out. The 1,5 near the end is the shown index plus one and the length
    // of the list.
    EXPECT_EQ(Take(),
              (Lines{"call flushUnlockData", "call addUnlockData ,Prize1_T",
                     "call addUnlockData ,Prize2_T",
                     "call loadAchievementGalleryDetail ,{id:G1_T},,,0,false,true,0,1,5,false"}));

    // Back from the first is the last; on from the last is the first.
    feed.ShowPrevious();
    // Index 0 steps back to 5 - 1 = 4.
    EXPECT_EQ(feed.GetShownIndex(), 4u);
    // The step alone sends the page, without a Refresh. Nothing requires A1, so no unlock lines
    // follow the flush, and the new mark given with G1 does not carry over to it.
    EXPECT_EQ(Take(),
              (Lines{"call flushUnlockData",
                     "call loadAchievementGalleryDetail ,{id:A1_T},,,0,false,false,0,5,5,false"}));
    feed.ShowNext();
    EXPECT_EQ(feed.GetShownIndex(), 0u);
    feed.ClearNewMark();
    // Drops the lines of the step, so that the last line checked below comes from Refresh.
    Take();
    feed.Refresh();
    EXPECT_EQ(Take().back(),
              "call loadAchievementGalleryDetail ,{id:G1_T},,,0,false,false,0,1,5,false");

    // An id the list does not hold shows the first; a closed movie steps nowhere.
    KRPropertyMap::SetStringTokenValue(*item, "TaskID", StringToken("Nobody"));
    // Moves the index off 0 first; otherwise the fall back to the first task could not be told
    // from no change.
    feed.ShowNext();
    feed.Select(*item);
    EXPECT_EQ(feed.GetShownIndex(), 0u);
    movie.SetVisible(false);
    feed.ShowNext();
    EXPECT_EQ(feed.GetShownIndex(), 0u);
}

TEST_F(AchievementBrowserTest, SteppingAnEmptyListLeavesTheIndexAlone) {
    std::vector<TaskGoal*> list;
    // With no tasks there is no length to wrap round and no task to show, so neither the steps nor
    // Refresh may send anything, not even the flush. The data sources are null here as well.
    AchievementDetailFeed feed(&movie, &unlocks, list, nullptr);
    feed.ShowPrevious();
    feed.ShowNext();
    feed.Refresh();
    EXPECT_EQ(feed.GetShownIndex(), 0u);
    EXPECT_TRUE(Take().empty());
}

} // namespace
