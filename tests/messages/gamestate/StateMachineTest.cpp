/*
 * Builds state machines from small property descriptions and checks which states are active, what
 * their actions log and which watches they register. The helper functions assemble a tree as text,
 * the fixture's Build reads it into a handle, and CreateInstance starts a run that enters its
 * start states at once. The tests then raise flags, send messages or move the clock, and update
 * the run; even an always-true transition waits for that update. The log, the flags and the
 * instance list belong to the fixture and are shared by the rules and runs made from it, so a test
 * empties the log with Take between steps.
 */
#include "GameStateTestSupport.h"

#include "messages/KRMessageFactory.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/gamestate/StateMachine.h"
#include "messages/rules/MessageRuleKinds.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleKindFactory.h"

#include <gtest/gtest.h>

#include <set>

using namespace gamestate_test;
using namespace rule_test;

namespace {

// These two numbers tie the descriptions to the factories registered in the fixture's constructor:
// a description that carries one of them as its ActionType or ComparisonType reaches the test's
// own class.
constexpr int32_t kLogAction = 200;
constexpr int32_t kFlagComparison = 201;

// True once for each raising of the test's flag of its "Flag" name.
class FlagComparison final : public IComparison {
public:
    FlagComparison(std::set<std::string>* flags, std::string name)
        : m_flags(flags), m_name(std::move(name)) {}
    // Reading the flag also lowers it: erase returns 1 the first time and 0 after that. A flag
    // that no transition asks about stays raised, which is why tests clear the set after an
    // update.
    bool Evaluate() override { return m_flags->erase(m_name) != 0; }

private:
    // Not owned; it points at the fixture's set, which outlives the machines a test builds as
    // locals.
    std::set<std::string>* m_flags;
    std::string m_name;
};

// Appends its "Text" to the log.
class LogAction final : public IAction {
public:
    LogAction(std::vector<std::string>* log, std::string text)
        : m_log(log), m_text(std::move(text)) {}
    void Execute() override { m_log->push_back(m_text); }

private:
    std::vector<std::string>* m_log;
    std::string m_text;
};

// Gives a state one logging action for each of its three moments. For "Idle" the texts are "enter
// Idle", "update Idle" and "exit Idle", so the log shows both the order of calls and the state
// that made them.
std::string Logged(const std::string& id) {
    auto action = [&](const char* name, const char* what) {
        return MapProp(name, Int("ActionType", kLogAction) + Token("Text", std::string(what) + id));
    };
    return action("EnterAction", "enter ") + action("UpdateAction", "update ") +
           action("ExitAction", "exit ");
}

// Writes the body of one state. Empty arguments leave their property out altogether, so a leaf has
// no StartStateID and no StateList rather than empty ones. The order of the transitions matters,
// since the first true one is taken.
std::string State(const std::string& id, const std::string& start,
                  const std::vector<std::string>& subStates,
                  const std::vector<std::string>& transitions) {
    std::string body = Token("StateID", id) + Logged(id);
    if (!start.empty()) {
        body += Token("StartStateID", start);
    }
    if (!subStates.empty()) {
        body += ListProp("StateList", subStates);
    }
    if (!transitions.empty()) {
        body += ListProp("TransitionList", transitions);
    }
    return body;
}

// The condition is the body of one comparison, as made by OnMessage, After, Always or When, and is
// nested whole under "Condition".
std::string Go(const std::string& target, const std::string& condition) {
    return Token("OutStateID", target) + MapProp("Condition", condition);
}
std::string OnMessage(int32_t type) {
    return Int("ComparisonType", 7) + Int("MessageTypeId", type);
}
// The time counts from the entry of the state that owns the transition, so entering that state
// again starts the count afresh.
std::string After(uint32_t ms) {
    return Int("ComparisonType", 8) + Prop("TimeInMs", "UnsignedInt", std::to_string(ms));
}
std::string Always() {
    return Int("ComparisonType", 6);
}
std::string When(const std::string& flag) {
    return Int("ComparisonType", kFlagComparison) + Token("Flag", flag);
}

// The builders keep addresses of the registries, the tracker and the slots, so the members they
// point to are declared before them and destroyed after them. Handles and runs are locals of the
// tests and are gone before any of these members.
class StateMachineTest : public ::testing::Test {
protected:
    StateMachineTest()
        : transitions(&world.comparisons),
          behaviours(&tracker, &world.slots, std::make_unique<StateActionsBuilder>(&world.actions)),
          reader(transitions, behaviours) {
        MessageRuleServices messages{&bus, &KRMessageFactory::Instance()};
        // The builders already hold the registries' addresses at this point, so kinds may still be
        // added here; they have to be in place before Build reads a description that uses them.
        RegisterAllRuleKinds(world.comparisons, world.actions, world.Services(), messages);
        // The factory captures the fixture, and each action it makes gets the address of the
        // shared log. That is how actions from different states end up in one ordered list.
        world.actions.Register(
            kLogAction, MakeKindFactory<IActionFactory>([this](IKRPropertyContainer& d) {
                static const StringToken text("Text");
                return std::unique_ptr<IAction>(new LogAction(
                    &log, rule_description::ReadToken(d, text, StringToken()).CStr()));
            }));
        world.comparisons.Register(
            kFlagComparison, MakeKindFactory<IComparisonFactory>([this](IKRPropertyContainer& d) {
                static const StringToken flag("Flag");
                return std::unique_ptr<IComparison>(new FlagComparison(
                    &flags, rule_description::ReadToken(d, flag, StringToken()).CStr()));
            }));
        // The times in the tests are absolute and count from this start: a state entered now with
        // a 500 ms time-out is still waiting at 1400 and due at 1600.
        world.clock.Set(1000);
    }

    // Wraps the state body in a single outer element, reads it and attaches the result to the
    // fixture's instance list. The list is set before the handle is returned, so runs created from
    // it are counted and reached by UpdateAll.
    std::unique_ptr<StateMachineHandle> Build(const std::string& rootBody) {
        KRIntrusivePointer<IKRPropertyContainer> root = xml.Load("<m>" + rootBody + "</m>");
        EXPECT_TRUE(root);
        auto handle = std::make_unique<StateMachineHandle>(reader.Build(*root));
        handle->SetInstanceList(&instances);
        return handle;
    }

    void Send(int32_t type) {
        KRPropertyMapMessage message(type);
        // The message lives on the stack, so a reference is taken here and not given back.
        // Balanced references taken while it is being sent then cannot bring its count to zero.
        message.AddRef();
        bus.Send(&message);
    }

    // The log since the last call.
    std::vector<std::string> Take() { return std::exchange(log, {}); }

    // Lists the active states from the root inwards, for example Root, Busy, Work; the last id is
    // the innermost active state.
    static std::vector<std::string> Ids(const StateMachineInstance& instance) {
        std::vector<std::string> ids;
        for (const StateDefinition* state : instance.GetActiveStates()) {
            ids.emplace_back(state->GetId().CStr());
        }
        return ids;
    }

    KRMessageManager bus;
    RuleWorld world;
    RecordingTracker tracker;
    GameXmlWorld xml;
    ReportLog reports;
    TransitionBuilder transitions;
    StateBehaviourBuilder behaviours;
    StateListReader reader;
    StateMachineInstanceList instances;
    std::vector<std::string> log;
    std::set<std::string> flags;
};

using Log = std::vector<std::string>;

TEST_F(StateMachineTest, RunsOnMessagesAndTimeWithEnterUpdateExitInOrder) {
    const int32_t hearts = MsgType::EarnedHearts;
    const int32_t popUp = MsgType::ShowTextPopUp;
    // Two levels are needed here: Busy carries the time-out while its sub-states Work and Rest
    // change on a message, so outer and inner transitions can compete.
    auto handle = Build(State(
        "Root", "Idle",
        {State("Idle", "", {}, {Go("Busy", OnMessage(hearts))}),
         State("Busy", "Work",
               {State("Work", "", {}, {Go("Rest", OnMessage(popUp))}), State("Rest", "", {}, {})},
               {Go("Idle", After(500))})},
        {}));
    EXPECT_TRUE(reports.texts.empty());

    std::unique_ptr<StateMachineInstance> run = handle->CreateInstance();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(instances.Count(), 1u);
    EXPECT_EQ(Take(), Log({"enter Root", "enter Idle"}));
    instances.UpdateAll();
    // Root is active too but logs no update: with a sub-state active, the update action runs for
    // the innermost state alone.
    EXPECT_EQ(Take(), Log({"update Idle"}));

    // A state entered by a transition is updated in the pass that entered it and once more.
    Send(hearts);
    instances.UpdateAll();
    EXPECT_EQ(Take(), Log({"exit Idle", "enter Busy", "enter Work", "update Work", "update Work"}));
    EXPECT_EQ(Ids(*run), Log({"Root", "Busy", "Work"}));

    // Both the outer time-out and the inner message are true: the outer state's wins.
    world.clock.Set(1600);
    // Busy was entered at 1000, so 600 ms have passed against its 500. The message would move Work
    // to Rest, and the log without "enter Rest" shows that this did not happen first.
    Send(popUp);
    instances.UpdateAll();
    EXPECT_EQ(Take(), Log({"exit Work", "exit Busy", "enter Idle", "update Idle", "update Idle"}));

    // Entering Busy again restarts its time-out, and the message heard before is forgotten.
    Send(hearts);
    instances.UpdateAll();
    EXPECT_EQ(Take(), Log({"exit Idle", "enter Busy", "enter Work", "update Work", "update Work"}));
    // Busy was entered again at 1600, so 400 ms have passed and its time-out is not yet due. Work
    // also stays, although the same message was sent during its earlier stay.
    world.clock.Set(2000);
    instances.UpdateAll();
    EXPECT_EQ(Take(), Log({"update Work"}));
    Send(popUp);
    instances.UpdateAll();
    EXPECT_EQ(Take(), Log({"exit Work", "enter Rest", "update Rest", "update Rest"}));
    // This is 501 ms after Busy was entered at 1600. The change from Work to Rest in between did
    // not restart the outer time-out.
    world.clock.Set(2101);
    instances.UpdateAll();
    EXPECT_EQ(Take(), Log({"exit Rest", "exit Busy", "enter Idle", "update Idle", "update Idle"}));

    // The watches follow the active states; tearing the run down exits from the root in.
    tracker.log.clear();
    // The run leaves the list while its pointer is still valid and is destroyed afterwards.
    instances.Remove(run.get());
    run.reset();
    EXPECT_EQ(Take(), Log({"exit Root", "exit Idle"}));
    // The tracker's log was cleared just before, so these are the watches still held at the end.
    // The pop-up message is absent because Work's watch went when Work was left.
    EXPECT_EQ(tracker.log, Log({"unregister M " + std::to_string(hearts), "unregister T"}));
}

TEST_F(StateMachineTest, StartStatesFirstTrueTransitionsAndReferences) {
    auto handle = Build(
        State("Root", "B",
              {State("A", "", {}, {}), State("B", "", {}, {Go("C", Always()), Go("A", Always())}),
               State("C", "", {}, {})},
              {}));
    auto run = handle->CreateInstance();
    EXPECT_EQ(Ids(*run), Log({"Root", "B"}));
    // Both of B's transitions are true at once; the run goes to C, the target listed first. C has
    // no transitions, so it ends there.
    run->Update();
    EXPECT_EQ(Ids(*run), Log({"Root", "C"}));

    // With "ExtraData" the reference beats the inline condition; without, the inline one holds.
    const std::string choice =
        State("Root", "From",
              {State("From", "", {},
                     {Token("OutStateID", "To") + MapProp("Condition", OnMessage(77)) +
                      Token("ConditionReference", "Now")}),
               Token("ActiveStateReference", "Target")},
              {});
    const std::string extra =
        MapProp("ExtraData", MapProp("Now", Always()) + MapProp("Target", State("To", "", {}, {})));
    for (bool withExtra : {true, false}) {
        // Without ExtraData there is no "To" state for the reference to find, and message 77 is
        // not sent, so the run remains in "From".
        auto machine = Build(choice + (withExtra ? extra : ""));
        auto instance = machine->CreateInstance();
        ASSERT_NE(instance, nullptr);
        instance->Update();
        EXPECT_EQ(Ids(*instance).back(), withExtra ? "To" : "From");
    }
}

TEST_F(StateMachineTest, WatchesListPropertiesThenMessagesThenTime) {
    const std::string group =
        Int("ComparisonType", 9) +
        ListProp("ComparisonList",
                 {Int("ComparisonType", 1) + Token("PropertyKey", "Hearts") + Int("DataSource", 12),
                  After(100)});
    world.slots.current = 6;
    auto handle = Build(State(
        "Root", "S",
        {State("S", "", {}, {Go("T", group), Go("T", OnMessage(42))}), State("T", "", {}, {})},
        {}));
    // The slot changes between Build and the creation of the run, yet the property watch below
    // names 6. The slot is therefore fixed when the tree is built, not when a run starts.
    world.slots.current = 7;
    auto run = handle->CreateInstance();
    EXPECT_EQ(tracker.log, Log({"register P 6 Hearts", "register T", "register T", "register T",
                                "register M 42", "register T"}));
    // Watch sets register with no target of their own.
    for (IWatchTarget* target : tracker.targets) {
        EXPECT_EQ(target, nullptr);
    }
}

TEST_F(StateMachineTest, TargetsAreChildrenFirstThenSiblings) {
    // P's transition names its own child, P2's its sibling, P1's its parent's sibling (refused),
    // and the root's its child. "Twin" is both a child and a sibling of S: the child is taken.
    auto handle =
        Build(State("Root", "P",
                    {State("P", "P1",
                           {State("P1", "", {}, {Go("Q", When("p1"))}),
                            State("P2", "", {}, {Go("P1", When("p2"))})},
                           {Go("P2", When("p"))}),
                     State("Q", "", {}, {}), State("Twin", "", {}, {}),
                     State("S", "Leaf", {State("Leaf", "", {}, {}), State("Twin", "", {}, {})},
                           {Go("Twin", When("s"))})},
                    {Go("Q", When("root")), Go("S", When("toS"))}));
    // The refused transition is reported while building and then dropped; the other targets in the
    // tree resolve without a report.
    ASSERT_EQ(reports.texts.size(), 1u);
    EXPECT_NE(reports.texts[0].find("\"Q\""), std::string::npos);

    auto run = handle->CreateInstance();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(Take(), Log({"enter Root", "enter P", "enter P1"}));

    // A child target keeps its owner; the child entered is updated twice.
    flags = {"p", "p1"};
    // P's transition is asked before P1's and leads to P's own child P2, so P itself is neither
    // left nor entered again. The clear that follows removes "p1", which no surviving transition
    // reads.
    run->Update();
    flags.clear();
    EXPECT_EQ(Take(), Log({"exit P1", "enter P2", "update P2", "update P2"}));
    EXPECT_EQ(Ids(*run), Log({"Root", "P", "P2"}));

    // A sibling target replaces its owner.
    flags = {"p2"};
    run->Update();
    flags.clear();
    EXPECT_EQ(Take(), Log({"exit P2", "enter P1", "update P1", "update P1"}));

    // The root's own transition wins over its inner states' and exits them deepest first.
    flags = {"root", "p"};
    run->Update();
    flags.clear();
    EXPECT_EQ(Take(), Log({"exit P1", "exit P", "enter Q", "update Q", "update Q"}));

    flags = {"toS"};
    // Moves from Q to S, whose start state is Leaf. That step is only preparation, so its log is
    // thrown away before the update under test.
    run->Update();
    flags = {"s"};
    Take();
    run->Update();
    flags.clear();
    EXPECT_EQ(Take(), Log({"exit Leaf", "enter Twin", "update Twin", "update Twin"}));
    EXPECT_EQ(Ids(*run), Log({"Root", "S", "Twin"}));

    // Destruction exits the root before its descendants.
    run.reset();
    EXPECT_EQ(Take(), Log({"exit Root", "exit S", "exit Twin"}));

    // A root without children is entered alone and updated once per update.
    auto single = Build(State("Alone", "", {}, {}));
    auto alone = single->CreateInstance();
    alone->Update();
    EXPECT_EQ(Take(), Log({"enter Alone", "update Alone"}));
}

TEST_F(StateMachineTest, FaultsInTheTreeAreReportedOnceWhenBuilt) {
    // Targets that are neither a child nor a sibling are never taken.
    auto strays = Build(State("Root", "A",
                              {State("A", "", {}, {Go("Nowhere", Always()), Go("B", Always())}),
                               State("B", "", {},
                                     {Go("A", Int("ComparisonType", 999)),
                                      Token("OutStateID", "A") + Token("ConditionReference", "X")}),
                               State("C", "", {}, {Token("OutStateID", "A")})},
                              {Go("Elsewhere", Always())}) +
                        MapProp("ExtraData", MapProp("Other", Always())));
    // The root's "Elsewhere", "Nowhere", the unknown kind, the reference to nothing and the
    // transition without a condition.
    EXPECT_EQ(reports.texts.size(), 5u);

    auto run = strays->CreateInstance();
    ASSERT_NE(run, nullptr);
    run->Update();
    run->Update();
    // A skips "Nowhere" and goes on to B by its second transition. Two updates show that B then
    // stays: its transitions to A have an unknown kind and an unresolved reference, and neither
    // counts as true.
    EXPECT_EQ(Ids(*run), Log({"Root", "B"}));

    // A composite state whose start id names none of its sub-states: the machine cannot run.
    reports.texts.clear();
    auto headless = Build(State("Root", "Missing", {State("A", "", {}, {})}, {}));
    EXPECT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(headless->CreateInstance(), nullptr);
    // The one instance is the run from the first half, still alive here; the failed creation added
    // nothing to the list.
    EXPECT_EQ(instances.Count(), 1u);
    EXPECT_TRUE(log.empty() || log.front() == "enter Root");
}

TEST_F(StateMachineTest, SubStatesThatReferToThemselvesAreLeftOutOnce) {
    // "Loop" holds itself; "Ping" holds "Pong", which holds "Ping" again; "Leaf" is shared by
    // two states, which is no ring.
    const std::string extra = MapProp(
        "ExtraData",
        MapProp("Loop", State("Loop", "Leaf",
                              {Token("ActiveStateReference", "Loop"),
                               Token("ActiveStateReference", "Leaf")},
                              {})) +
            MapProp("Ping", State("Ping", "Pong", {Token("ActiveStateReference", "Pong")}, {})) +
            MapProp("Pong", State("Pong", "", {Token("ActiveStateReference", "Ping")}, {})) +
            MapProp("Leaf", State("Leaf", "", {}, {})));
    auto machine =
        Build(State("Root", "Ping",
                    {Token("ActiveStateReference", "Loop"), Token("ActiveStateReference", "Ping"),
                     State("Other", "Leaf", {Token("ActiveStateReference", "Leaf")}, {})},
                    {}) +
              extra);
    ASSERT_NE(machine, nullptr);
    // One report is for Loop inside itself and one for Ping inside Pong. Using Leaf under both
    // Loop and Other adds none, because a state counts as a ring only when it is met again below
    // itself.
    EXPECT_EQ(reports.texts.size(), 2u);
    auto run = machine->CreateInstance();
    ASSERT_NE(run, nullptr);
    // Pong's single sub-state was the one left out, so Pong behaves as a leaf and the active chain
    // ends with it.
    EXPECT_EQ(Ids(*run), Log({"Root", "Ping", "Pong"}));
}

} // namespace
