// The game-task manager: its start-up data, the setting's task groups, the saved section and
// the challenge score messages.
#include "TaskTestSupport.h"

#include "messages/EntityMessages.h"

#include <gtest/gtest.h>

using namespace task_test;

namespace {

// Changes the given map in place and returns the same one, so a call can be nested in a list of
// tasks. The source is the number under which the task's operators are registered while it runs.
KRIntrusivePointer<IKRPropertyContainer>
WithOperators(KRIntrusivePointer<IKRPropertyContainer> task, const char* file, int32_t source) {
    KRUnicodeString name;
    name.AssignNarrow(file);
    KRPropertyMap::SetSharedObject(*task, "TaskGameStateOperators", UnicodeStringToken(name));
    KRPropertyMap::SetInt(*task, "DataSource", source);
    return task;
}

// The files are maps held in memory, and each operator file counts hearts under a key of its own.
// One EarnedHearts message therefore shows, by the counters it raises, which operator sets are
// running at that moment.
class GameTaskManagerTest : public ::testing::Test {
protected:
    GameTaskManagerTest() {
        const int32_t hearts = MsgType::EarnedHearts;
        auto& files = world.files.maps;
        files["GameTasks/Global/GlobalGameStateOperators.xml"] =
            CountingOperators(hearts, "HeartsEarnedCount");
        files["GameTasks/Family/AllFamiliesGameStateOperators.pmp"] =
            CountingOperators(hearts, "FamilyHearts");
        files["SettingOps.xml"] = CountingOperators(hearts, "SettingHearts");
        files["MeadowOps.xml"] = CountingOperators(hearts, "MeadowHearts");
        files["ChallengeOps.xml"] = CountingOperators(hearts, "ChallengeHearts");
        // Race has the Challenge group and its own operators as source 4, so finding that source
        // tells whether the challenge is running.
        KRIntrusivePointer<IKRPropertyContainer> challenge =
            WithOperators(Task("Race", {"Challenge"}), "ChallengeOps.xml", 4);
        KRPropertyMap::SetInt(*challenge, "ChallengeBronzeScore", 10);
        KRPropertyMap::SetInt(*challenge, "ChallengeSilverScore", 20);
        KRPropertyMap::SetInt(*challenge, "ChallengeGoldScore", 30);
        // A definition with its state machine taken out, to be passed over at loading.
        KRIntrusivePointer<IKRPropertyContainer> noMachine = Task("NoMachine", {"Global"});
        noMachine->Remove(StringToken("TaskStateMachine"));
        // Three lists in one file, to check that tasks are gathered across lists. MeadowGoal's
        // group matches the id of the Meadow setting, which is what switches it on.
        files["GameTasks/Global/GlobalTasksData.xml"] = TaskData({
            {Task("Hearts", {"Achievement", "Global"}), Task("Friends", {"Achievement", "Global"})},
            {noMachine, challenge},
            {WithOperators(Task("MeadowGoal", {"Meadow"}), "MeadowOps.xml", 3)},
        });
        KRIntrusivePointer<IKRPropertyContainer> categories = Map();
        KRIntrusivePointer<IKRPropertyContainer> global = Map();
        KRPropertyMap::SetStringTokenValue(*global, "CategoryTag", StringToken("Global"));
        KRIntrusivePointer<IKRPropertyContainer> alpha = Map();
        KRPropertyMap::SetStringTokenValue(*alpha, "CategoryTag", StringToken("Alpha"));
        KRPropertyMap::SetObject(*categories, "CategoryList", MapList({global, alpha}).Get());
        files["Economy/AchievementCategories.xml"] = categories;
    }

    // Make alone loads no data. The files are read by LoadGlobalTaskData, so they must all be in
    // place before this is called.
    std::unique_ptr<GameTaskManager> Started() {
        std::unique_ptr<GameTaskManager> manager = world.Make();
        manager->LoadGlobalTaskData();
        return manager;
    }

    // Reads one counter from the state map of a source. The key has to match the file behind that
    // source, for example "FamilyHearts" for source 1.
    static int32_t Counter(GameTaskManager& manager, int32_t set, const char* key) {
        KRPropertyMapPointer state = manager.GetDataSources().GetStateMap(set);
        return ReadIntOf(state.Get(), key);
    }

    // Gives the ids in the order the category keeps them. A tag without a category gives an empty
    // list, just like a category without completions.
    static std::vector<std::string> Recent(GameTaskManager& manager, const char* tag) {
        std::vector<std::string> ids;
        if (const auto* recent = manager.GetCategories().FindRecent(StringToken(tag))) {
            for (const TaskGoal* task : *recent) {
                ids.emplace_back(task->GetId().CStr());
            }
        }
        return ids;
    }

    // Builds what a loaded setting hands to the manager. A null family leaves the key out, while
    // the setting's own operator file is always named.
    static KRIntrusivePointer<IKRPropertyContainer> Setting(const char* id, const char* family) {
        KRIntrusivePointer<IKRPropertyContainer> setting = Map();
        KRPropertyMap::SetStringTokenValue(*setting, "SettingID", StringToken(id));
        if (family != nullptr) {
            KRPropertyMap::SetStringTokenValue(*setting, "AnimalFamily", StringToken(family));
        }
        KRPropertyMap::SetSharedObject(*setting, "TaskGameStateOperators",
                                       UnicodeStringToken(u"SettingOps.xml"));
        return setting;
    }

    // Managers borrow the bus and the files from here. As a member of the base fixture it outlives
    // the locals of a test and the members of a derived fixture.
    TaskWorld world;
};

TEST_F(GameTaskManagerTest, StartUpMakesTheSetsTasksAndCategoriesOfTheFiles) {
    std::unique_ptr<GameTaskManager> manager = world.Make();
    // A definition without a machine makes no task; the rest keep file order over the lists.
    EXPECT_EQ(manager->LoadGlobalTaskData(), 4u);
    std::vector<std::string> ids;
    for (size_t i = 0; i < manager->GetTaskList().Count(); ++i) {
        ids.emplace_back(manager->GetTaskList().At(i)->GetId().CStr());
    }
    // Five definitions less NoMachine leave four.
    EXPECT_EQ(ids, (std::vector<std::string>{"Hearts", "Friends", "Race", "MeadowGoal"}));
    ASSERT_NE(manager->FindOperatorSet(0), nullptr);
    EXPECT_EQ(manager->GetCategories().Count(), 2u);
    // The file names Global first, so the categories are not kept in file order.
    EXPECT_EQ(manager->GetCategories().TagAt(0), StringToken("Alpha"));

    SendInt(world.bus, MsgType::EarnedHearts, "IntValue", 3);
    SendInt(world.bus, MsgType::EarnedHearts, "IntValue", 4);
    // The operator adds up the values of the messages, 3 + 4, and does not count the messages.
    EXPECT_EQ(Counter(*manager, 0, "HeartsEarnedCount"), 7);

    StringToken title;
    EXPECT_TRUE(manager->FindTaskTitle(StringToken("Race"), title));
    EXPECT_EQ(title, StringToken("Race_T"));
    EXPECT_FALSE(manager->FindTaskTitle(StringToken("Nobody"), title));
    // The high-score table of a task takes its medal scores; an unknown id gets zeros.
    EXPECT_EQ(manager->GetGalleryItems().Find(StringToken("Race")).GetMedalForScore(25), 2);
    // Score 25 above reaches 10 and 20 but not 30, which gives medal 2. With all three limits at
    // zero even a score of 0 reaches each of them, which gives 3.
    EXPECT_EQ(manager->GetGalleryItems().Find(StringToken("Nobody")).GetMedalForScore(0), 3);
}

TEST_F(GameTaskManagerTest, TheSettingSwitchesItsTasksAndTheFamilyStateSurvivesVisits) {
    std::unique_ptr<GameTaskManager> manager = Started();
    DataSourceRegistry& sources = manager->GetDataSources();

    // Loading a setting starts up to three further sources: 1 for the family, 2 for the setting
    // and 3 for the task whose group is the setting's id.
    manager->OnSettingLoaded(*Setting("Meadow", "Lion"));
    EXPECT_EQ(manager->GetSettingTags(), std::vector<StringToken>{StringToken("Meadow")});
    EXPECT_NE(sources.Find(2), nullptr);
    EXPECT_NE(sources.Find(1), nullptr);
    // The meadow's task is on: its own operators run as source 3.
    EXPECT_NE(sources.Find(3), nullptr);
    SendInt(world.bus, MsgType::EarnedHearts, "IntValue", 2);
    EXPECT_EQ(Counter(*manager, 1, "FamilyHearts"), 2);
    EXPECT_EQ(Counter(*manager, 2, "SettingHearts"), 2);

    manager->OnSettingUnloaded();
    EXPECT_TRUE(manager->GetSettingTags().empty());
    // The three sources go with the setting, and set 0 is not among them.
    for (int32_t id : {1, 2, 3}) {
        EXPECT_EQ(sources.Find(id), nullptr) << id;
    }
    // Sent between the visits, when no family set is running, so these 5 hearts must not show up
    // in the family's count.
    SendInt(world.bus, MsgType::EarnedHearts, "IntValue", 5);

    // The second visit goes on from the family's state of the first.
    manager->OnSettingLoaded(*Setting("Meadow", "Lion"));
    SendInt(world.bus, MsgType::EarnedHearts, "IntValue", 1);
    // The 2 of the first visit plus the 1 of this one; a count of 8 would mean that the hearts in
    // between were heard.
    EXPECT_EQ(Counter(*manager, 1, "FamilyHearts"), 3);
    // The setting's own set starts from nothing at every visit, unlike the family's.
    EXPECT_EQ(Counter(*manager, 2, "SettingHearts"), 1);
    manager->OnSettingUnloaded();

    // A setting without a family leaves set 1 out; one of another id leaves the meadow's off.
    manager->OnSettingLoaded(*Setting("Desert", nullptr));
    EXPECT_EQ(sources.Find(1), nullptr);
    EXPECT_EQ(sources.Find(3), nullptr);
    // The one state is Lion's. It is kept while its set is not running, and a setting without a
    // family adds none.
    EXPECT_EQ(manager->GetFamilyStates().Count(), 1u);
}

TEST_F(GameTaskManagerTest, AChallengeTaskRunsFromItsStartToItsEnd) {
    std::unique_ptr<GameTaskManager> manager = Started();
    KRIntrusivePointer<IKRPropertyContainer> start = Map();
    // The start message names its task under "StateID".
    KRPropertyMap::SetStringTokenValue(*start, "StateID", StringToken("Race"));
    SendPropertyMap(world.bus, MsgType::StartChallengeTask, start);
    EXPECT_NE(manager->GetDataSources().Find(4), nullptr);
    KRMessage end(MsgType::EndChallengeTask);
    end.AddRef();
    world.bus.Send(&end);
    // The end message carries no id: it ends the challenge that was started.
    EXPECT_EQ(manager->GetDataSources().Find(4), nullptr);
    // Race stays the current challenge after its end, although its operators are gone.
    ASSERT_NE(manager->GetTaskList().GetCurrentChallenge(), nullptr);
    EXPECT_EQ(manager->GetTaskList().GetCurrentChallenge()->GetId(), StringToken("Race"));
    // An unknown id changes nothing.
    KRPropertyMap::SetStringTokenValue(*start, "StateID", StringToken("Nobody"));
    SendPropertyMap(world.bus, MsgType::StartChallengeTask, start);
    EXPECT_EQ(manager->GetTaskList().GetCurrentChallenge()->GetId(), StringToken("Race"));
}

TEST_F(GameTaskManagerTest, TheSectionLoadsWhatEachFileVersionHolds) {
    // Declared outside the block so that it outlives the first manager, which has to be off the
    // bus before the loop makes new ones.
    KRIntrusivePointer<IKRPropertyContainer> saved = Map();
    {
        std::unique_ptr<GameTaskManager> manager = Started();
        manager->OnSettingLoaded(*Setting("Meadow", "Lion"));
        // With the setting loaded these 5 hearts go into the global set as well as the family's,
        // so the save holds both states.
        SendInt(world.bus, MsgType::EarnedHearts, "IntValue", 5);
        SendTask(world.bus, MsgType::AchievementCompleted, "Hearts");
        // No task has this id. It must not be written as completed, which the count of two ids at
        // the end confirms.
        SendTask(world.bus, MsgType::AchievementCompleted, "Nobody");
        // Find makes the table when it is first asked for, so Race is the only task with a table
        // in the save.
        manager->GetGalleryItems().Find(StringToken("Race")).SubmitScore(25);
        manager->Save(*saved);
    }
    // An id whose task is gone from the data.
    KRIntrusivePointer<KRPropertyVector> completed =
        ReadList(*saved, StringToken("TaskCompletedList"));
    ASSERT_TRUE(completed);
    // The list is the one inside the saved map, not a copy, so the loads below meet the added id.
    AppendListIdentifier(*completed, StringToken("Gone"));

    // What the rows expect: version 0 restores nothing, 2 the completed tasks, 3 and 5 also the
    // global and family counters, and 6 also the recent completions and the score tables. The
    // saved map is the same each time; only the version passed to Load differs.
    const struct {
        int32_t version;
        int32_t hearts;
        bool completed;
        std::vector<std::string> recent;
        size_t tables;
        size_t families;
    } cases[] = {
        {0, 0, false, {}, 0, 0}, {2, 0, true, {}, 0, 0},         {3, 5, true, {}, 0, 1},
        {5, 5, true, {}, 0, 1},  {6, 5, true, {"Hearts"}, 1, 1},
    };
    for (const auto& c : cases) {
        // A fresh manager for each version, so nothing restored by one case can hide a gap in the
        // next.
        std::unique_ptr<GameTaskManager> manager = Started();
        // What a load replaces.
        SendTask(world.bus, MsgType::AchievementCompleted, "Friends");
        // The result is not needed: asking makes a table, and the count after the load shows that
        // it was removed.
        manager->GetGalleryItems().Find(StringToken("Friends"));
        manager->Load(*saved, c.version);
        EXPECT_EQ(Counter(*manager, 0, "HeartsEarnedCount"), c.hearts) << c.version;
        EXPECT_EQ(manager->FindTask(StringToken("Hearts"))->IsCompleted(), c.completed)
            << c.version;
        // Friends was completed before the load and is not in the save. A load clears it for every
        // version, also where no completed list is read.
        EXPECT_FALSE(manager->FindTask(StringToken("Friends"))->IsCompleted()) << c.version;
        EXPECT_EQ(Recent(*manager, "Global"), c.recent) << c.version;
        EXPECT_EQ(manager->GetGalleryItems().Count(), c.tables) << c.version;
        EXPECT_EQ(manager->GetFamilyStates().Count(), c.families) << c.version;
        if (c.version == 6) {
            // A table that was only made anew would not hold the submitted score of 25.
            EXPECT_EQ(manager->GetGalleryItems().Find(StringToken("Race")).GetHighScore(0), 25);
            // The unknown id survives the next save, after the completed tasks.
            KRIntrusivePointer<IKRPropertyContainer> again = Map();
            manager->Save(*again);
            KRIntrusivePointer<KRPropertyVector> ids =
                ReadList(*again, StringToken("TaskCompletedList"));
            ASSERT_TRUE(ids);
            ASSERT_EQ(ids->Count(), 2);
            EXPECT_EQ(ListTokenAt(*ids, 0), StringToken("Hearts"));
            EXPECT_EQ(ListTokenAt(*ids, 1), StringToken("Gone"));
            // Only "Gone" is kept as an unknown id; "Nobody" never got into the save.
            EXPECT_EQ(manager->GetTaskList().GetUnknownIds().size(), 1u);
        }
    }
}

TEST_F(GameTaskManagerTest, ACategoryKeepsItsFiveNewestCompletions) {
    std::unique_ptr<GameTaskManager> manager = Started();
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> tasks;
    for (int i = 1; i <= 7; ++i) {
        tasks.push_back(Task(("T" + std::to_string(i)).c_str(), {"Achievement", "Alpha"}));
    }
    // Tasks can be added after start-up too, and the return value is the number made.
    EXPECT_EQ(manager->AddTaskData(*TaskData({tasks})), 7u);
    for (int i = 1; i <= 7; ++i) {
        SendTask(world.bus, MsgType::AchievementCompleted, ("T" + std::to_string(i)).c_str());
    }
    // Newest first, and the sixth completion pushes out T1 and the seventh T2.
    EXPECT_EQ(Recent(*manager, "Alpha"), (std::vector<std::string>{"T7", "T6", "T5", "T4", "T3"}));
    // A completion goes only to the category of the task's own group.
    EXPECT_TRUE(Recent(*manager, "Global").empty());

    // Restored ids without a task are dropped from the category.
    KRIntrusivePointer<IKRPropertyContainer> saved = Map();
    manager->Save(*saved);
    // T1 to T7 were added by hand and are not in the files, so this manager knows none of the
    // saved ids. Version 6 is used because it is one that restores recent completions.
    std::unique_ptr<GameTaskManager> other = Started();
    other->Load(*saved, 6);
    EXPECT_TRUE(Recent(*other, "Alpha").empty());
}

// The manager as the entities' task service: a scope of its own for every entity that asks.
TEST_F(GameTaskManagerTest, EachEntityGetsAScopeOfItsOwnUntilItIsDeleted) {
    std::unique_ptr<GameTaskManager> manager = Started();
    // The checks go through the interface that entities use; the manager itself is needed only to
    // look at its sources.
    IGameTaskServices& tasks = *manager;
    int32_t scope = -1;
    // GUID 0 stands for no entity and gets no scope.
    EXPECT_FALSE(tasks.ScopeOfEntity(0, scope));

    // Numbered from "Animal01" up, past the source that stands for the current animal; asking
    // again gives the same scope.
    std::vector<int32_t> scopes;
    // Ten GUIDs are enough to run past the reserved number: 101 gets 4, 108 gets 11 and 109 gets
    // 13, so 12 is left out.
    for (uint32_t guid = 101; guid <= 110; ++guid) {
        ASSERT_TRUE(tasks.ScopeOfEntity(guid, scope));
        scopes.push_back(scope);
    }
    EXPECT_EQ(scopes, (std::vector<int32_t>{4, 5, 6, 7, 8, 9, 10, 11, 13, 14}));
    ASSERT_TRUE(tasks.ScopeOfEntity(102, scope));
    EXPECT_EQ(scope, 5);

    // A reset gives the scope an empty set; a second reset drops what the first held.
    EXPECT_EQ(tasks.FindTaskSet(5), nullptr);
    // Handing out a scope does not make a set; the first reset does.
    tasks.ResetScope(5);
    IGameTaskSet* set = tasks.FindTaskSet(5);
    ASSERT_NE(set, nullptr);
    set->SetBoolVariable(StringToken("Seen"), true);
    EXPECT_TRUE(set->GetBoolVariable(StringToken("Seen")));
    // The set is looked up again after this, because the pointer from before may no longer be the
    // scope's set.
    tasks.ResetScope(5);
    EXPECT_FALSE(tasks.FindTaskSet(5)->GetBoolVariable(StringToken("Seen")));

    // The sets made from files are not an entity's to reset.
    SendInt(world.bus, MsgType::EarnedHearts, "IntValue", 3);
    // The global scope and 12 are not handed out to entities. A reset must neither clear the
    // global counter nor make a set for 12.
    for (const int32_t other : {IGameTaskServices::kGlobalScope, 12}) {
        tasks.ResetScope(other);
    }
    EXPECT_EQ(Counter(*manager, 0, "HeartsEarnedCount"), 3);
    EXPECT_EQ(manager->GetDataSources().Find(12), nullptr);

    // Deleting the entity releases its scope and set; the next entity starts afresh there.
    KRMessage stranger(MsgType::EntityDeleting);
    // This message has the type of a deletion but is a plain KRMessage without a handle. The
    // manager has to get past it without reading a handle from it.
    stranger.AddRef();
    world.bus.Send(&stranger);
    EntityHandle gone;
    // The handle carries only the GUID and no entity, so the scope has to be found by number
    // alone.
    gone.Assign(102, nullptr);
    EntityHandleMessage deleting(MsgType::EntityDeleting, gone);
    deleting.AddRef();
    world.bus.Send(&deleting);
    EXPECT_EQ(tasks.FindTaskSet(5), nullptr);
    ASSERT_TRUE(tasks.ScopeOfEntity(111, scope));
    // The freed 5 is used again before a new number such as 15 is taken.
    EXPECT_EQ(scope, 5);
    tasks.ResetScope(5);
    EXPECT_FALSE(tasks.FindTaskSet(5)->GetBoolVariable(StringToken("Seen")));
    // An entity that was not deleted keeps its scope while others come and go.
    ASSERT_TRUE(tasks.ScopeOfEntity(101, scope));
    EXPECT_EQ(scope, 4);
}

TEST_F(GameTaskManagerTest, AnEntityTaskStartsWithItsActionAndStopsWhenItGoes) {
    std::unique_ptr<GameTaskManager> manager = Started();
    IGameTaskServices& tasks = *manager;
    EntityHandle owner;
    // The owner is a GUID without an entity behind it, which is enough to create a task.
    owner.Assign(7, nullptr);
    KRIntrusivePointer<IKRPropertyContainer> noMachine = Task("Idle", {});
    noMachine->Remove(StringToken("TaskStateMachine"));
    // As with the loaded definitions, a task without a state machine is not made, and the caller
    // gets null.
    EXPECT_EQ(tasks.CreateTask(owner, *noMachine), nullptr);

    // The task's operators stand for it running: they take their source while it runs.
    KRIntrusivePointer<IKRPropertyContainer> data =
        WithOperators(Task("Offering", {"Global"}), "ChallengeOps.xml", 3);
    std::unique_ptr<IGameTask> task = tasks.CreateTask(owner, *data);
    ASSERT_NE(task, nullptr);
    task->Initialise();
    EXPECT_EQ(task->GetName(), StringToken("Offering"));
    // Creating and initialising a task does not start it; its source appears only when the start
    // action runs.
    EXPECT_EQ(manager->GetDataSources().Find(3), nullptr);
    ASSERT_NE(task->GetStartAction(), nullptr);
    task->GetStartAction()->Run();
    EXPECT_NE(manager->GetDataSources().Find(3), nullptr);
    // Not one of the task list's: its group and id reach only the list's own tasks.
    EXPECT_EQ(manager->FindTask(StringToken("Offering")), nullptr);
    // The task has the Global group too, yet restarting the global tasks must leave it running.
    manager->RestartGlobalTasks();
    EXPECT_NE(manager->GetDataSources().Find(3), nullptr);
    // Running the start action on a task that already runs must not lose its source.
    task->GetStartAction()->Run();
    EXPECT_NE(manager->GetDataSources().Find(3), nullptr);
    // Destroying the task is what stops it and frees source 3. The manager has to be alive at that
    // point.
    task.reset();
    EXPECT_EQ(manager->GetDataSources().Find(3), nullptr);
}

// Puts known values into the global set, so that elements can refer to them by key, and logs what
// the manager sends in answer to the challenge messages.
class ChallengeScoreTest : public GameTaskManagerTest {
protected:
    ChallengeScoreTest()
        : manager(Started()),
          heard(&world.bus, {MsgType::EntityDirtAmountUpdate, MsgType::AddToChallengeProgress,
                             MsgType::EarnedTokens}) {
        GameStateOperatorSet* global = manager->FindOperatorSet(0);
        // Done is an integer and All a float, so the sums also cover reading both kinds as a
        // number. Done over All is 3 / 12 = 0.25.
        global->SetInt(StringToken("Done"), 3);
        global->SetFloat(StringToken("All"), 12.0f);
        global->SetInt(StringToken("Zero"), 0);
    }

    // Describes one value by its key and its source. A multiplier of 1 is left out of the map, so
    // these cases also test the default.
    static KRIntrusivePointer<IKRPropertyContainer> Element(const char* key, int32_t source,
                                                            float multiplier = 1.0f) {
        KRIntrusivePointer<IKRPropertyContainer> element = Map();
        KRPropertyMap::SetStringTokenValue(*element, "PropertyKey", StringToken(key));
        KRPropertyMap::SetInt(*element, "DataSource", source);
        if (multiplier != 1.0f) {
            KRPropertyMap::SetFloat(*element, "ChallengeMultiplier", multiplier);
        }
        return element;
    }

    // Reads from the last message logged. The log must not be empty, so callers check the count
    // first; a result of -1 means that the key was missing.
    float LastFloat(const char* key) const {
        float value = -1.0f;
        KRPropertyMap::GetFloat(*heard.entries.back().payload, StringToken(key), value);
        return value;
    }

    // Made by Started from the files that the base fixture's constructor has already set up.
    std::unique_ptr<GameTaskManager> manager;
    MessageLog heard;
};

TEST_F(ChallengeScoreTest, DirtOfOneFrameGoesOutOnceWithTheSums) {
    // The second message adds to the first: 0.25 + 0.5 = 0.75 dirty, and 0.5 + 1.0 = 1.5 removed.
    for (float pct : {0.25f, 0.5f}) {
        KRIntrusivePointer<IKRPropertyContainer> dirt = Map();
        KRPropertyMap::SetFloat(*dirt, "PctDirty", pct);
        KRPropertyMap::SetFloat(*dirt, "PercentDirtRemoved", pct * 2.0f);
        SendPropertyMap(world.bus, MsgType::DirtRemovedFromAnimal, dirt);
    }
    // Dirt is only gathered when its message arrives; Update sends it.
    EXPECT_TRUE(heard.entries.empty());
    manager->Update();
    ASSERT_EQ(heard.Count(MsgType::EntityDirtAmountUpdate), 1u);
    EXPECT_FLOAT_EQ(LastFloat("PctDirty"), 0.75f);
    EXPECT_FLOAT_EQ(LastFloat("PercentDirtRemoved"), 1.5f);
    // The sums were used up by the first update, so one without new dirt sends nothing.
    manager->Update();
    EXPECT_EQ(heard.Count(MsgType::EntityDirtAmountUpdate), 1u);
}

TEST_F(ChallengeScoreTest, ProgressNeedsBothElementsAndATotalOfSomething) {
    // The expected value is element times multiplier over total: 3 / 12 = 0.25, and 3 * 2 / 12 =
    // 0.5. A missing side, a total of zero or a source with no set, here 5 and 13, sends nothing
    // at all, not a progress of zero.
    const struct {
        const char* name;
        KRIntrusivePointer<IKRPropertyContainer> element;
        KRIntrusivePointer<IKRPropertyContainer> total;
        float expected; // < 0: nothing is sent
    } cases[] = {
        {"share", Element("Done", 0), Element("All", 0), 0.25f},
        {"multiplied", Element("Done", 0, 2.0f), Element("All", 0), 0.5f},
        {"element only", Element("Done", 0), nullptr, -1.0f},
        {"total only", nullptr, Element("All", 0), -1.0f},
        {"zero total", Element("Done", 0), Element("Zero", 0), -1.0f},
        {"source without a set", Element("Done", 5), Element("All", 0), -1.0f},
        {"source out of range", Element("Done", 13), Element("All", 0), -1.0f},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the count of one below belongs to this message alone.
        heard.entries.clear();
        KRIntrusivePointer<IKRPropertyContainer> payload = Map();
        // A null element leaves its key out of the payload, which is how the one-sided cases are
        // made.
        if (c.element) {
            KRPropertyMap::SetMapValue(*payload, "ChallengeProgressElement", c.element.Get());
        }
        if (c.total) {
            KRPropertyMap::SetMapValue(*payload, "ChallengeProgressTotal", c.total.Get());
        }
        SendPropertyMap(world.bus, MsgType::UpdateChallengeProgress, payload);
        if (c.expected < 0.0f) {
            // Checks the whole log, so neither progress nor the other two message types may have
            // been sent.
            EXPECT_TRUE(heard.entries.empty()) << c.name;
        } else {
            ASSERT_EQ(heard.Count(MsgType::AddToChallengeProgress), 1u) << c.name;
            EXPECT_FLOAT_EQ(LastFloat("FloatValue"), c.expected) << c.name;
        }
    }
}

TEST_F(ChallengeScoreTest, AScoreIsTheSumOfItsElementsSentAsTheNamedMessage) {
    MessageLog points(&world.bus, {MsgType::EarnedTokens});
    // The payload names the type of the message to send. Besides a real type the loop tries 0 and
    // 99999, for which no EarnedTokens message may go out in its place.
    for (int32_t type : {MsgType::EarnedTokens, 0, 99999}) {
        points.entries.clear();
        KRIntrusivePointer<IKRPropertyContainer> payload = Map();
        KRPropertyMap::SetObject(
            *payload, "ChallengeScoreElements",
            MapList({Element("Done", 0, 10.0f), Element("All", 0), Element("Done", 7)}).Get());
        KRPropertyMap::SetInt(*payload, "MessageTypeId", type);
        SendPropertyMap(world.bus, MsgType::UpdateSpecialChallengeScore, payload);
        if (type != MsgType::EarnedTokens) {
            EXPECT_TRUE(points.entries.empty()) << type;
            continue;
        }
        ASSERT_EQ(points.entries.size(), 1u);
        float value = 0.0f;
        // The score travels under "ChallengePoints" as a float, although it is sent as an
        // EarnedTokens message.
        KRPropertyMap::GetFloat(*points.entries[0].payload, StringToken("ChallengePoints"), value);
        EXPECT_FLOAT_EQ(value, 42.0f);
    }
}

} // namespace
