#include "GameStateTestSupport.h"
#include "PropertyMapFiles.h"

#include "core/strings/KRUnicodeString.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "messages/gamestate/StateMachine.h"
#include "messages/gamestate/TaskGoal.h"
#include "properties/IResourceRequester.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/IAction.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleKindFactory.h"

#include <gtest/gtest.h>

#include <functional>

using namespace gamestate_test;

namespace {

constexpr int32_t kGoalSource = 3;
// The operator description and Score must use the same number, or the scores would never reach the
// data source.
constexpr int32_t kScoreMessage = 9100;

std::string Narrow(const KRUnicodeString& text) {
    KRString narrow;
    narrow.AssignWide(text.CStr());
    return narrow.CStr();
}

// Collects the text and dialog type of each pop-up in two lists that grow together, so equal
// indexes belong to the same message.
class PopUps final : public KRUListener {
public:
    explicit PopUps(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::ShowTextPopUp, this);
    }
    void OnMessage(KRMessage* message) override {
        // The cast relies on the subscription above: this listener hears one message type, and
        // that type carries a property map.
        auto* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        static const StringToken text("UnicodeStringValue");
        static const StringToken dialog("DialogType");
        const KRUnicodeString* value = payload->GetValueOrDefault<KRUnicodeString>(text, nullptr);
        // A pop-up without a text is recorded as an empty string, so it still counts and would
        // make a comparison with the expected list fail.
        texts.push_back(value != nullptr ? Narrow(*value) : "");
        dialogs.emplace_back(rule_description::ReadToken(*payload, dialog, StringToken()).CStr());
    }
    std::vector<std::string> texts;
    std::vector<std::string> dialogs;
};

using Files = PropertyMapFiles;

class Tokens final : public ITokenConstants {
public:
    // An unknown name returns false and leaves the output untouched, so the caller has to look at
    // the result before using the value.
    bool Get(const StringToken& name, int32_t& out) const override {
        auto found = values.find(name.CStr());
        if (found == values.end()) {
            return false;
        }
        out = found->second;
        return true;
    }
    std::map<std::string, int32_t> values;
};

// Puts the id itself into the text, so a test can tell which title was looked up: FeedTenTitle
// becomes "{id:FeedTenTitle}".
class BracedTexts final : public ILocIdTextFormatter {
public:
    void FormatLocIdText(const StringToken& id, KRUnicodeString& out) override {
        out.AssignNarrow((std::string("{id:") + id.CStr() + "}").c_str());
    }
};

// The game-task manager's side, as it will wire the goal records.
class Manager final : public IStateMachineFactory,
                      public IGameStateOperatorSystem,
                      public IProgressAnnouncerFactory {
public:
    explicit Manager(OperatorWorld& world)
        : m_world(world), m_transitions(&m_conditions),
          m_behaviours(&world.tracker, nullptr, std::make_unique<StateActionsBuilder>(&m_actions)),
          m_reader(m_transitions, m_behaviours) {}

    // Attaches the instance list before handing the handle out, which lets the tests count the
    // goal's running machines.
    std::unique_ptr<StateMachineHandle> Create(IKRPropertyContainer& definition) override {
        auto handle = std::make_unique<StateMachineHandle>(m_reader.Build(definition));
        handle->SetInstanceList(&instances);
        return handle;
    }
    // The id is given both to the new operator set and to the registry, so the set is found under
    // the same number it knows itself by.
    void Set(int32_t id, IKRPropertyContainer& definition) override {
        m_world.sources.Set(id, m_world.setFactory.CreateEmpty(id, definition));
    }
    void Remove(int32_t id) override { m_world.sources.Remove(id); }
    // The announcer receives pointers to the bus, the sources and this manager's texts, and a
    // reference to the goal, so all four have to outlive it.
    std::unique_ptr<ProgressAnnouncer> Create(TaskGoal& goal, int32_t threshold,
                                              int32_t step) override {
        return std::make_unique<ProgressAnnouncer>(&m_world.bus, &m_world.sources, goal, threshold,
                                                   step, &texts);
    }

    StateMachineInstanceList instances;
    BracedTexts texts;
    ActionFactoryRegistry& Actions() { return m_actions; }

private:
    // The world is held by reference, and the registries below come before the builders that take
    // their addresses. Members are built in this order and destroyed in reverse, so changing it
    // would leave a builder with a registry that does not exist yet.
    OperatorWorld& m_world;
    ComparisonFactoryRegistry m_conditions;
    ActionFactoryRegistry m_actions;
    TransitionBuilder m_transitions;
    StateBehaviourBuilder m_behaviours;
    StateListReader m_reader;
};

class TaskGoalTest : public ::testing::Test {
protected:
    TaskGoalTest() : manager(world), popUps(&world.bus) {
        // Definitions name their thresholds and steps, and these entries give the names their
        // numbers. A name missing here, such as "Unknown", makes the lookup fail.
        tokens.values = {{"Threshold25", 25}, {"Step25", 25}, {"Step0", 0}, {"Award", 3}};
        services.resources = &files;
        services.machines = &manager;
        services.operators = &manager;
        services.announcers = &manager;
        services.tokens = &tokens;
        services.tracker = &world.tracker;
        // The goal's operators set "Score" from each score message.
        files.maps["Ops.xml"] = xml.Load(
            "<m>" +
            ListProp("GameStateOperators",
                     {Int("GameStateOperatorType", 4) + Int("MessageTypeId", kScoreMessage) +
                      MapProp("OperatorComponent", Int("OperatorComponentType", 13) +
                                                       Token("SourceKey", "IntValue") +
                                                       Token("KeyToSet", "Score"))}) +
            "</m>");
        // The smallest machine with a sub-state: no actions and no transitions, so it runs without
        // any rule kind being registered in the manager.
        files.maps["Machine.xml"] =
            xml.Load("<m>" + Token("StateID", "Root") + Token("StartStateID", "Only") +
                     ListProp("StateList", {Token("StateID", "Only")}) + "</m>");
    }

    // Describes a goal that is whole when Score reaches 10, so one point is 10%. A null step
    // leaves IncrementKey out, and without operators the goal does not install a data source of
    // its own.
    KRPropertyMapPointer Definition(const char* step, bool withOperators = true) {
        KRPropertyMapPointer d(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*d, "TaskID", "FeedTen");
        KRPropertyMap::SetStringToken(*d, "TitleLocID", "FeedTenTitle");
        KRPropertyMap::SetStringToken(*d, "TokenAwardKey", "Award");
        KRPropertyMap::SetSharedObject(*d, "TaskStateMachine", UnicodeStringToken(u"Machine.xml"));
        if (withOperators) {
            KRPropertyMap::SetSharedObject(*d, "TaskGameStateOperators",
                                           UnicodeStringToken(u"Ops.xml"));
        }
        KRPropertyMap::SetInt(*d, "DataSource", kGoalSource);
        KRPropertyMap::SetStringTokenValue(*d, "TaskVariableKey", "Score");
        KRPropertyMap::SetInt(*d, "TaskVariableValue", 10);
        KRPropertyMap::SetStringTokenValue(*d, "ProgressThresholdKey", "Threshold25");
        if (step != nullptr) {
            KRPropertyMap::SetStringTokenValue(*d, "IncrementKey", step);
        }
        return d;
    }

    // Sends the score as a message instead of writing the variable, so the path through the
    // operator set is tested too. The stack message keeps the reference taken here while it is
    // sent.
    void Score(int32_t value) {
        IntMessage message(kScoreMessage, value);
        message.AddRef();
        world.bus.Send(&message);
    }

    OperatorWorld world;
    GameXmlWorld xml;
    Files files;
    Tokens tokens;
    Manager manager;
    PopUps popUps;
    TaskGoalServices services;
};

// With a threshold and step of 25 the marks are 25, 50 and 75%. A score of 6 passes two marks but
// shows one pop-up with the real 60%, 7 passes none, and 8 passes the third and shows 80%. A score
// of 10 is 100% and shows nothing more.
TEST_F(TaskGoalTest, ProgressIsAnnouncedOncePerStepPassed) {
    const struct {
        const char* name;
        const char* step;
        int32_t startScore; // before activation; -1 for none
        std::vector<int32_t> scores;
        std::vector<std::string> popUps;
    } cases[] = {
        {"a jump over several steps shows one",
         "Step25",
         -1,
         {1, 6, 7, 8, 9, 10},
         {"{id:FeedTenTitle}\n60%", "{id:FeedTenTitle}\n80%"}},
        {"steps reached before activation pass silently",
         "Step25",
         5,
         {5, 6, 7, 8},
         {"{id:FeedTenTitle}\n80%"}},
        {"no increment key: the threshold is the step",
         nullptr,
         -1,
         {3, 5},
         {"{id:FeedTenTitle}\n30%", "{id:FeedTenTitle}\n50%"}},
        {"a step of 0 shows the first threshold only",
         "Step0",
         -1,
         {3, 9},
         {"{id:FeedTenTitle}\n30%"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        popUps.texts.clear();
        // A goal whose source is kept by someone else may already have progress.
        const bool preset = c.startScore >= 0;
        // A preset goal is made without operators, since otherwise activation would install a data
        // source of its own.
        std::unique_ptr<TaskGoal> goal = CreateTaskGoal(*Definition(c.step, !preset), services);
        // The operator file adds one activation record: runner, operators and watch make three,
        // and without it there are two.
        ASSERT_EQ(goal->GetActivationRecordCount(), preset ? 2u : 3u);
        if (preset) {
            // The operator set must be in place before the score is sent, as it is what hears the
            // message. With a start score of 5 the goal begins at 50%, so the marks at 25 and 50
            // are already behind it and 8 is the first to announce.
            manager.Set(kGoalSource, *files.maps["Ops.xml"]);
            Score(c.startScore);
        }
        goal->Activate();
        for (int32_t score : c.scores) {
            Score(score);
        }
        EXPECT_EQ(popUps.texts, c.popUps);
        goal->Deactivate();
        // A goal removes only the data source it installed, so a preset one survives its
        // deactivation. The next line then removes it, so that no score carries over into the next
        // case.
        EXPECT_EQ(world.sources.Find(kGoalSource) != nullptr, preset);
        world.sources.Remove(kGoalSource);
    }
    // The dialogs are not cleared between cases, so the front entry belongs to the first pop-up of
    // the first case. It carries the name given as the token award key.
    EXPECT_EQ(popUps.dialogs.front(), "Award");
}

TEST_F(TaskGoalTest, ActivationStartsAndStopsTheRecords) {
    std::unique_ptr<TaskGoal> goal = CreateTaskGoal(*Definition("Step25"), services);
    TaskDisplayInfo info;
    goal->GetDisplayInfo(info);
    EXPECT_EQ(info.titleLocId, StringToken("FeedTenTitle"));
    EXPECT_EQ(info.tokenAward, 3);

    goal->Activate();
    // The list holds just these two names although the goal was created earlier: files are
    // requested on activation, the machine before the operators.
    EXPECT_EQ(files.requests, std::vector<std::string>({"Machine.xml", "Ops.xml"}));
    EXPECT_EQ(manager.instances.Count(), 1u);
    ASSERT_NE(world.sources.Find(kGoalSource), nullptr);
    // Index 2 is the watch only because this definition has an operator file; the cast depends on
    // that order of records.
    const auto* watch = static_cast<TaskProgressWatch*>(goal->GetActivationRecord(2));
    ASSERT_NE(watch->GetAnnouncer(), nullptr);
    EXPECT_EQ(watch->GetWatch().GetSourceId(), kGoalSource);

    goal->Deactivate();
    EXPECT_EQ(manager.instances.Count(), 0u);
    EXPECT_EQ(world.sources.Find(kGoalSource), nullptr);
    EXPECT_EQ(watch->GetAnnouncer(), nullptr);
    // Whatever the machine, the operators and the watch registered with the tracker has been
    // unregistered again.
    EXPECT_TRUE(world.tracker.live.empty());

    // A completed goal neither activates nor announces; its progress is whole.
    files.requests.clear();
    goal->SetCompleted();
    goal->Activate();
    EXPECT_TRUE(files.requests.empty());
    // The data source is already gone, so the full progress comes from the completed mark and not
    // from the score. Once the mark is cleared, the missing source gives 0.
    EXPECT_EQ(goal->GetProgress(world.sources), 1.0f);
    goal->ClearCompleted();
    EXPECT_EQ(goal->GetProgress(world.sources), 0.0f);

    // Without the operator file's keys or a known threshold, only the runner is made.
    KRPropertyMapPointer bare(new KRPropertyMap());
    KRPropertyMap::SetStringTokenValue(*bare, "ProgressThresholdKey", "Unknown");
    EXPECT_EQ(CreateTaskGoal(*bare, services)->GetActivationRecordCount(), 1u);
}

TEST_F(TaskGoalTest, ProgressReadsTheVariableByItsType) {
    // Installs a source by hand and writes its state map directly, so this test needs neither
    // messages nor an active goal.
    world.sources.Set(kGoalSource,
                      std::make_unique<GameStateOperatorSet>(nullptr, &world.tracker, kGoalSource));
    KRPropertyMap::SetUnsignedIntValue(*world.sources.GetStateMap(kGoalSource), "Score",
                                       0xFFFFFFFFu);
    // The stored value has all 32 bits set. Read as type 1 it is far above the target and is
    // capped at 1; types 0 and 5 give 0 for the same value. The last case has a target of 0 and
    // yields 0 instead of a division.
    const struct {
        int32_t propertyType;
        int32_t target;
        float progress;
    } cases[] = {{1, 10, 1.0f}, {0, 10, 0.0f}, {5, 10, 0.0f}, {1, 0, 0.0f}};
    for (const auto& c : cases) {
        TaskGoalFields fields;
        fields.variableKey = StringToken("Score");
        fields.propertyType = c.propertyType;
        fields.targetValue = c.target;
        fields.dataSourceId = kGoalSource;
        EXPECT_EQ(TaskGoal(fields).GetProgress(world.sources), c.progress) << c.propertyType;
    }
    KRPropertyMap::SetInt(*world.sources.GetStateMap(kGoalSource), "Score", 4);
    TaskGoalFields fields;
    fields.variableKey = StringToken("Score");
    fields.targetValue = 10;
    fields.dataSourceId = kGoalSource;
    // The property type is left at its default here, which reads the signed value: 4 of 10 is 0.4.
    EXPECT_FLOAT_EQ(TaskGoal(fields).GetProgress(world.sources), 0.4f);
    // No source is registered under 9, and a missing source counts as no progress.
    fields.dataSourceId = 9;
    EXPECT_EQ(TaskGoal(fields).GetProgress(world.sources), 0.0f);
}

TEST_F(TaskGoalTest, TagsMatchAndMergeWithoutRepeats) {
    TaskGoalFields fields;
    fields.searchTags = {StringToken("Cats"), StringToken("Easy")};
    TaskGoal goal(fields);
    std::vector<TaskGoal*> found;
    // An empty list of tags asks for nothing and so matches. Each match appends the goal to the
    // results without a check for repeats, which is why two matches of the same goal give a size
    // of 2 below.
    EXPECT_TRUE(goal.MatchesAllTags({}, found));
    EXPECT_TRUE(goal.MatchesAllTags({StringToken("Easy")}, found));
    EXPECT_FALSE(goal.MatchesAllTags({StringToken("Easy"), StringToken("Dogs")}, found));
    EXPECT_EQ(found.size(), 2u);

    std::vector<StringToken> merged = {StringToken("Cats")};
    // Dogs is added once although it appears twice, because each tag is compared with what the
    // list holds by then. Existing entries keep their place.
    AppendUnique(merged, {StringToken("Dogs"), StringToken("Cats"), StringToken("Dogs")});
    EXPECT_EQ(merged, std::vector<StringToken>({StringToken("Cats"), StringToken("Dogs")}));
    EXPECT_FALSE(PushBackUnique(merged, StringToken("Cats")));

    // Tags read from a definition: a list of tokens.
    KRPropertyMapPointer d(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyVector> tags(new KRPropertyVector());
    tags->AppendValue(KRPropertyType::StringToken, MakeStringTokenValue(StringToken("Cats")));
    KRPropertyMap::SetObject(*d, "TaskSearchTags", tags.Get());
    EXPECT_TRUE(CreateTaskGoal(*d, services)->MatchesAllTags({StringToken("Cats")}, found));
}

// Runs what the test gives it.
class CallAction final : public IAction {
public:
    explicit CallAction(std::function<void()> call) : m_call(std::move(call)) {}
    void Execute() override { m_call(); }

private:
    std::function<void()> m_call;
};

// The machine's first state may end the goal, or start it again, as the goal starts (its enter
// action sends the message that switches it): the goal ends as that later switch left it.
TEST_F(TaskGoalTest, AGoalSwitchedByItsOwnMachineAsItStartsEndsAsTheLastSwitchLeftIt) {
    std::function<void()> onEnter;
    // The action looks up onEnter when it runs, not when it is made, so the test can change what
    // the machine does between activations. The captured local is declared before the goal and
    // therefore outlives it.
    manager.Actions().Register(300,
                               MakeKindFactory<IActionFactory>([&onEnter](IKRPropertyContainer&) {
                                   return std::unique_ptr<IAction>(new CallAction([&onEnter] {
                                       if (onEnter) {
                                           onEnter();
                                       }
                                   }));
                               }));
    // Replaces the fixture's machine before the goal is activated. The root has no sub-states, so
    // its enter action is the one thing that happens when the run is created.
    files.maps["Machine.xml"] = xml.Load("<m>" + Token("StateID", "Root") +
                                         MapProp("EnterAction", Int("ActionType", 300)) + "</m>");
    std::unique_ptr<TaskGoal> goal = CreateTaskGoal(*Definition("Step25"), services);
    const auto* runner = static_cast<TaskStateMachineRunner*>(goal->GetActivationRecord(0));
    const auto* watch = static_cast<TaskProgressWatch*>(goal->GetActivationRecord(2));

    // The nested Deactivate runs while the outer Activate is still starting the first record. The
    // outer call must then not go on to start the operators and the watch, or the goal would be
    // left half running.
    onEnter = [&goal] { goal->Deactivate(); };
    goal->Activate();
    EXPECT_EQ(runner->GetInstance(), nullptr);
    EXPECT_EQ(manager.instances.Count(), 0u);
    EXPECT_EQ(world.sources.Find(kGoalSource), nullptr);
    EXPECT_EQ(watch->GetAnnouncer(), nullptr);

    int starts = 0;
    onEnter = [&goal, &starts] {
        // The counter limits the nesting to one level: the first entry activates the goal again,
        // and the second entry does nothing.
        if (++starts == 1) {
            goal->Activate();
        }
    };
    goal->Activate();
    EXPECT_EQ(starts, 2);
    EXPECT_NE(runner->GetInstance(), nullptr);
    // Two runs were started but one remains, so the run of the interrupted activation was not left
    // behind in the list.
    EXPECT_EQ(manager.instances.Count(), 1u);
    EXPECT_NE(world.sources.Find(kGoalSource), nullptr);
    EXPECT_NE(watch->GetAnnouncer(), nullptr);
    onEnter = nullptr;
    goal->Deactivate();
    EXPECT_EQ(manager.instances.Count(), 0u);
}

} // namespace
