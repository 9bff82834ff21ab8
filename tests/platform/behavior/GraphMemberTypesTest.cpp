/*
 * Exercises how reflected node members take values from an asset, from bound variables and from
 * cloning, and how the event queue behaves at its edges. ProbeRegistry describes two probe classes
 * to the runtime, and ProbeGraph builds an asset around one MemberProbe and reads it into a live
 * graph. Tests then reach that probe through ProbeOf, so they can compare its C++ fields with what
 * the asset or a variable asked for. Loading refuses a value outside a member's type, while a
 * binding clamps it or leaves the member alone. The queue tests need no asset, except the last,
 * which raises events through a nested graph.
 */
#include "platform/behavior/graph/BehaviorGraph.h"
#include "platform/behavior/graph/Character.h"
#include "tests/platform/behavior/BehaviorAssetBuilder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using amv::behavior::BehaviorGraph;
using amv::behavior::ClassRegistry;
using amv::behavior::Context;
using amv::behavior::Event;
using amv::behavior::EventQueue;
using amv::behavior::GeneratorOutput;
using amv::behavior::MemberInfo;
using behavior_test::AssetBuilder;
using behavior_test::Member;
using behavior_test::Num;
using behavior_test::Objs;
using behavior_test::Txt;

// A modifier with one member of every kind the game's classes use.
class MemberProbe final : public amv::behavior::Modifier {
public:
    // The starting values of the registered fields are repeated as defaults in ProbeRegistry, so a
    // change to one belongs in the other. The widths matter too: the range cases below sit right
    // at the limits of int8_t and int16_t.
    int8_t small = 0;
    int16_t bone = -1;
    uint32_t filter = 3;
    int8_t curve = 0;
    uint16_t flags = 0;
    std::vector<float> weights;
    std::array<float, 4> record{2.0f, 3.0f, 0.0f, 0.0f};
    bool enable = true; // over the base's
    float written = 0.0f;
    // Neither this nor the counter below is registered, so no asset or binding can reach them;
    // tests use the fields directly.
    bool writing = true;
    int32_t modifies = 0;

    // Answering from a field lets one test switch output bindings off and on again between updates
    // of the same graph.
    bool WritesOutputs() const override { return writing; }
    void Modify(Context& context, GeneratorOutput& out) override {
        (void)context;
        (void)out;
        // The count is the evidence that a generator really ran this modifier. The output is left
        // untouched, and so is the written field, which keeps whatever the asset or the test put
        // there.
        ++modifies;
    }
};

// Overrides no behaviour of its base, so a transition holding it still runs on its own duration.
// The one field exists to show that a derived effect's data is loaded and cloned.
class ProbeEffect final : public amv::behavior::TransitionEffect {
public:
    float strength = 0.0f;
};

// A registry of the runtime's classes and the two probes.
std::unique_ptr<ClassRegistry> ProbeRegistry() {
    using namespace amv::behavior;
    auto registry = std::make_unique<ClassRegistry>();
    // Goes before the probes, which name Modifier and TransitionEffect as their bases.
    RegisterRuntimeClasses(*registry);
    std::vector<MemberInfo> members = {
        Int8Member("small", &MemberProbe::small, int8_t{0}),
        Int16Member("bone", &MemberProbe::bone, int16_t{-1}),
        IntegerMember("filter", &MemberProbe::filter, 3u),
        EnumMember(
            "curve", &MemberProbe::curve, int8_t{0}, "Curve",
            {{"SMOOTH", 0}, {"LINEAR", 1}, {"LINEAR_TO_SMOOTH", 2}, {"SMOOTH_TO_LINEAR", 3}}),
        EnumMember("flags", &MemberProbe::flags, uint16_t{0}, "Bits",
                   {{"NONE", 0}, {"ONE", 1}, {"TWO", 2}}, true),
        RealListMember("weights", &MemberProbe::weights),
        Shadowing(BoolMember("enable", &MemberProbe::enable, true)),
        AsOutput(RealMember("written", &MemberProbe::written, 0.0f))};
    // Two names cover a four-float array: record.gain is element 0 and record.limit element 1. The
    // last two elements get a default but no name, so an asset cannot address them.
    AddRecordMembers(members, "record", &MemberProbe::record,
                     std::array<const char*, 2>{"gain", "limit"},
                     std::array<float, 4>{2.0f, 3.0f, 0.0f, 0.0f});
    // EXPECT is used because gtest's ASSERT macros return without a value, which a function
    // returning a pointer cannot do. The list is moved from here, so every member has to be added
    // before this call.
    EXPECT_TRUE(registry->Register(
        "MemberProbe", "Modifier", [] { return std::make_unique<MemberProbe>(); },
        std::move(members)));
    EXPECT_TRUE(registry->Register("ProbeEffect", "TransitionEffect",
                                   [] { return std::make_unique<ProbeEffect>(); },
                                   {RealMember("strength", &ProbeEffect::strength, 0.0f)}));
    return registry;
}

// A graph "G" whose root wraps a probe "probe" holding the given members.
struct ProbeGraph {
    // Holds the file that Read passes to the reader. The two numbers below are what the builder
    // returned for the probe and the graph; the latter indexes the file's object list.
    AssetBuilder b;
    uint32_t probe = 0;
    uint32_t graph = 0;

    // Nodes are built from the inside out, because a parent refers to its children by the index
    // the builder returned for them: probe, then root, then graph.
    explicit ProbeGraph(const std::vector<Member>& members,
                        const std::vector<AssetBuilder::VariableSpec>& variables = {},
                        const std::vector<AssetBuilder::BindingSpec>& bindings = {}) {
        probe = b.Node("MemberProbe", "probe", members);
        const uint32_t root = b.Node("ModifierGenerator", "root", {Objs("modifier", {probe})});
        std::vector<AssetBuilder::BindingSpec> bound = bindings;
        // Callers cannot know the probe's index before it is built, so they write 0 in their
        // bindings and the real index is put in here, on a copy since the argument is const.
        for (auto& binding : bound) {
            binding.node = probe;
        }
        graph = b.Graph("G", root, {}, variables, bound);
    }

    amv::physics::PhysRef<BehaviorGraph> Read(const ClassRegistry& registry, std::string& error) {
        return amv::behavior::ReadGraph(b.file, b.file.objects[graph], error, registry);
    }
};

// Both casts are unchecked, so this holds just for graphs shaped like ProbeGraph's, with a
// ModifierGenerator at the root and a MemberProbe as its modifier. A clone keeps that shape.
MemberProbe& ProbeOf(const BehaviorGraph& graph) {
    return static_cast<MemberProbe&>(
        *static_cast<amv::behavior::ModifierGenerator*>(graph.GetRoot())->modifier);
}

// Builds a member holding a whole list of numbers, an empty one included, where the other two
// kinds of content stay empty.
Member Nums(std::string name, std::vector<float> values) {
    return {std::move(name), std::move(values), {}, {}};
}

} // namespace

TEST(GraphMemberTypesTest, FileValuesOutsideAMembersTypeAreRefusedNamingWhereTheyStand) {
    const auto registry = ProbeRegistry();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Rows that must not load leave the last two columns blank, as there is no graph to read from.
    // The numeric rows come in pairs around a limit, such as 127 and 128 for int8_t. For flags, 3
    // is ONE and TWO together, while 4 is a bit no item declares. Enum text has to match an item's
    // case, so "Linear" fails.
    const struct {
        Member member;
        bool loads;
        const char* read; // the member whose value is then checked
        float expected;
    } cases[] = {
        {Num("small", 127), true, "small", 127},
        {Num("small", -128), true, "small", -128},
        {Num("small", 128), false, "", 0},
        {Num("small", -129), false, "", 0},
        {Num("small", 1.5f), false, "", 0},
        {Num("small", nan), false, "", 0},
        {Num("bone", 32767), true, "bone", 32767},
        {Num("bone", 40000), false, "", 0}, // once wrapped to -25536
        {Num("filter", 0), true, "filter", 0},
        {Num("filter", -1), false, "", 0},
        {Num("curve", 3), true, "curve", 3},
        {Num("curve", 7), false, "", 0},
        {Num("curve", -1), false, "", 0},
        {Txt("curve", "LINEAR_TO_SMOOTH"), true, "curve", 2},
        {Txt("curve", "Linear"), false, "", 0},
        {Num("flags", 3), true, "flags", 3},
        {Num("flags", 4), false, "", 0},
        {Txt("flags", "ONE"), false, "", 0}, // flags are numbers
        {Num("record.gain", 0.5f), true, "record.gain", 0.5f},
        {Num("record.limit", inf), false, "", 0},
        {Num("record.spare", 1), false, "", 0},
        {Num("enable", 0), true, "enable", 0},
        {Num("written", 4), true, "written", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member.name + " " + c.member.text +
                     (c.member.numbers.empty() ? "" : std::to_string(c.member.numbers[0])));
        // A fresh graph and error string for each row keep one refusal's message from satisfying
        // the next row's search.
        ProbeGraph g({c.member});
        std::string error;
        auto graph = g.Read(*registry, error);
        // Has to stop the test on a mismatch, since the code below dereferences the graph.
        ASSERT_EQ(static_cast<bool>(graph), c.loads) << error;
        if (!c.loads) {
            // The message must lead an author to the spot: the graph, the class, the node's quoted
            // name and the quoted member.
            for (const std::string& part :
                 {std::string("graph G"), std::string("MemberProbe"), std::string("\"probe\""),
                  "\"" + c.member.name + "\""}) {
                EXPECT_NE(error.find(part), std::string::npos) << error;
            }
            continue;
        }
        // Reads back through the registered description instead of the C++ field, which checks the
        // getter too and lets one comparison serve integers, enums, bools and record elements.
        const MemberInfo* member = ProbeOf(*graph).GetClass().FindMember(c.read);
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->getNumber(ProbeOf(*graph)), c.expected);
    }
}

TEST(GraphMemberTypesTest, RealListsTakeAnyLengthOfFiniteNumbersAndCopyWithTheGraph) {
    const auto registry = ProbeRegistry();
    // Covers no elements, one, and forty, so neither an empty list nor a long one is a special
    // case.
    for (const std::vector<float>& weights :
         {std::vector<float>{}, std::vector<float>{0.5f}, std::vector<float>(40, 0.25f)}) {
        ProbeGraph g({Nums("weights", weights)});
        std::string error;
        auto graph = g.Read(*registry, error);
        ASSERT_TRUE(graph) << error;
        EXPECT_EQ(ProbeOf(*graph).weights, weights);
        auto twin = graph->Clone(*registry);
        ASSERT_TRUE(twin);
        EXPECT_EQ(ProbeOf(*twin).weights, weights);
    }
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
        // The bad number stands in the middle, so checking just the first or last element would
        // not catch it.
        ProbeGraph g({Nums("weights", {1.0f, bad, 0.5f})});
        std::string error;
        EXPECT_FALSE(g.Read(*registry, error));
        EXPECT_NE(error.find("\"weights\""), std::string::npos) << error;
    }
    // A list is no number: it neither binds nor takes an object.
    ProbeGraph bound({}, {{"W", 2, 1.0f}}, {{0, "weights", "W", false}});
    std::string error;
    EXPECT_FALSE(bound.Read(*registry, error));
}

TEST(GraphMemberTypesTest, AShadowingMemberIsDeclaredAsOneAndLeavesTheBaseMemberAlone) {
    using namespace amv::behavior;
    ClassRegistry registry;
    RegisterRuntimeClasses(registry);
    // Declared again by accident: refused, as before.
    EXPECT_FALSE(registry.Register("Plain", "Modifier", nullptr,
                                   {BoolMember("enable", &MemberProbe::enable, true)}));
    // Said to shadow a member no base has: refused too.
    EXPECT_FALSE(registry.Register("Odd", "Node", nullptr,
                                   {Shadowing(BoolMember("enable", &MemberProbe::enable, true))}));

    // A separate registry from the one above, whose two registrations were meant to fail.
    const auto probes = ProbeRegistry();
    ProbeGraph g({Num("enable", 0)});
    std::string error;
    auto graph = g.Read(*probes, error);
    ASSERT_TRUE(graph) << error;
    MemberProbe& probe = ProbeOf(*graph);
    // The object holds two bools called enable. Through MemberProbe the name means the derived
    // one, which the asset set to 0; the cast to Modifier reaches the hidden base one, still true.
    EXPECT_FALSE(probe.enable);
    EXPECT_TRUE(static_cast<Modifier&>(probe).enable);
    // So the modifier generator still runs it.
    PlainCharacter character;
    Context context;
    context.character = &character;
    GeneratorOutput out;
    out.Size(1, 0, 0, 0);
    graph->Update(context, 0.1f);
    graph->Generate(context, out);
    // One Generate gives one Modify. Had the asset's 0 landed in the base's enable, the generator
    // would have skipped the modifier and the count would be 0.
    EXPECT_EQ(probe.modifies, 1);
    auto twin = graph->Clone(*probes);
    ASSERT_TRUE(twin);
    EXPECT_FALSE(ProbeOf(*twin).enable);
    EXPECT_TRUE(static_cast<Modifier&>(ProbeOf(*twin)).enable);
}

TEST(GraphMemberTypesTest, WrittenMembersBindAsOutputsWhileTheirObjectWritesThem) {
    const auto registry = ProbeRegistry();
    // The file asks for an input binding; the member is the node's to write.
    ProbeGraph g({Num("written", 0.75f)}, {{"Out", 2, 9.0f}, {"Gain", 2, 4.0f}},
                 {{0, "written", "Out", false}, {0, "record.gain", "Gain", false}});
    std::string error;
    auto graph = g.Read(*registry, error);
    ASSERT_TRUE(graph) << error;
    // Both bindings were requested as inputs, yet the one on "written" must come back as an output
    // because of AsOutput, while record.gain stays an input.
    for (const auto& binding : graph->GetBindings()) {
        EXPECT_EQ(binding.output, binding.member->name == "written") << binding.member->name;
    }
    amv::behavior::PlainCharacter character;
    Context context;
    context.character = &character;
    MemberProbe& probe = ProbeOf(*graph);
    probe.writing = false;
    // Update alone moves values both ways; no Generate is needed. With writing off, Out keeps its
    // initial 9 although the member holds 0.75, and Gain's 4 replaces the record's default 2.
    graph->Update(context, 0.1f);
    EXPECT_EQ(graph->GetNumber(graph->FindVariable("Out")), 9.0f); // kept while not writing
    EXPECT_EQ(probe.record[0], 4.0f);                              // inputs come in regardless
    probe.writing = true;
    graph->Update(context, 0.1f);
    EXPECT_EQ(graph->GetNumber(graph->FindVariable("Out")), 0.75f);
}

// What a node writes reaches an integer variable within the integer's range, whatever it is.
TEST(GraphMemberTypesTest, WrittenValuesReachIntegerVariablesWithinTheirRange) {
    const auto registry = ProbeRegistry();
    ProbeGraph g({}, {{"Count", 1, 0.0f}}, {{0, "written", "Count", true}});
    std::string error;
    auto graph = g.Read(*registry, error);
    ASSERT_TRUE(graph) << error;
    amv::behavior::PlainCharacter character;
    Context context;
    context.character = &character;
    MemberProbe& probe = ProbeOf(*graph);
    // Values past either end stop at the nearest int32 limit, NaN becomes 0, and fractions are cut
    // toward zero, so -7.9 gives -7 and not -8. A float cannot hold 2147483647 exactly; the
    // literal rounds to 2147483648, and the comparison is made at that precision.
    const struct {
        float written;
        float count;
    } cases[] = {{1e10f, 2147483647.0f},
                 {-1e10f, -2147483648.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                 {-7.9f, -7.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // Set directly on the live probe, since a file could not supply the NaN: loading refuses
        // it. The next Update carries the value to Count.
        probe.written = c.written;
        graph->Update(context, 0.1f);
        EXPECT_EQ(graph->GetNumber(graph->FindVariable("Count")), c.count);
    }
}

TEST(GraphMemberTypesTest, BoundValuesReachIntegerAndEnumMembersOnlyWithinTheirType) {
    const auto registry = ProbeRegistry();
    // Bits holds 6, which is the declared TWO plus an undeclared 4. The whole value is turned
    // down, not masked to 2, so flags stays 0.
    ProbeGraph g({}, {{"Big", 2, 1e9f}, {"Curve", 2, 7.0f}, {"Bits", 1, 6.0f}, {"Odd", 2, 0.0f}},
                 {{0, "small", "Big", false},
                  {0, "curve", "Curve", false},
                  {0, "flags", "Bits", false},
                  {0, "bone", "Odd", false}});
    std::string error;
    auto graph = g.Read(*registry, error);
    ASSERT_TRUE(graph) << error;
    // Put in at run time, after loading, so that the binding and not the reader has to deal with
    // it.
    graph->SetReal(graph->FindVariable("Odd"), std::numeric_limits<float>::quiet_NaN());
    amv::behavior::PlainCharacter character;
    Context context;
    context.character = &character;
    graph->Update(context, 0.1f);
    const MemberProbe& probe = ProbeOf(*graph);
    // Unlike a file value of 128, which is refused, a bound one is clamped, so a variable that
    // strays at run time does not stop the graph.
    EXPECT_EQ(probe.small, 127); // the nearest the type holds
    EXPECT_EQ(probe.curve, 0);   // no item: left as it was
    EXPECT_EQ(probe.flags, 0);   // an undeclared bit: left as it was
    // The member starts at -1, so 0 shows that the NaN was converted and stored, not skipped as
    // the enum values were.
    EXPECT_EQ(probe.bone, 0);    // no number at all
}

TEST(GraphMemberTypesTest, TransitionsCarryAnOptionalEffectOfTheEffectClass) {
    const auto registry = ProbeRegistry();
    // Builds a machine whose state A goes to B on "Go" over 0.5 seconds. The effect is given by
    // index, and UINT32_MAX leaves the member out of the transition.
    auto machineWith = [](AssetBuilder& b, uint32_t effect) {
        const uint32_t idle = b.Node("ClipGenerator", "idle");
        const uint32_t walk = b.Node("ClipGenerator", "walk");
        std::vector<Member> transition = {Txt("event", "Go"), Num("toStateId", 1),
                                          Num("duration", 0.5f)};
        if (effect != UINT32_MAX) {
            transition.push_back(Objs("effect", {effect}));
        }
        const uint32_t go = b.Node("Transition", "go", transition);
        const uint32_t a =
            b.Node("State", "A",
                   {Num("stateId", 0), Objs("generator", {idle}), Objs("transitions", {go})});
        const uint32_t s = b.Node("State", "B", {Num("stateId", 1), Objs("generator", {walk})});
        return b.Graph("G", b.Node("StateMachine", "M", {Objs("states", {a, s})}), {"Go"});
    };
    {
        AssetBuilder b;
        const uint32_t effect =
            b.Node("ProbeEffect", "fx",
                   {Num("strength", 2), Num("selfTransitionMode", 3), Num("eventMode", 1)});
        const uint32_t index = machineWith(b, effect);
        std::string error;
        auto graph = amv::behavior::ReadGraph(b.file, b.file.objects[index], error, *registry);
        ASSERT_TRUE(graph) << error;
        // It blends over the transition's duration, as one without an effect.
        amv::behavior::PlainCharacter character;
        Context context;
        context.character = &character;
        // Gets the machine running in its first state before the event arrives. This 0.1 does not
        // count toward the blend: progress is 0.25 after the event over a duration of 0.5, hence
        // 0.5.
        graph->Update(context, 0.1f);
        graph->HandleEvent(context, {graph->FindEvent("Go"), nullptr});
        graph->Update(context, 0.25f);
        const auto& machine = static_cast<const amv::behavior::StateMachine&>(*graph->GetRoot());
        EXPECT_TRUE(machine.IsInTransition());
        EXPECT_FLOAT_EQ(machine.GetTransitionProgress(), 0.5f);
        const auto* effect0 = machine.states[0]->transitions[0]->effect;
        ASSERT_NE(effect0, nullptr);
        EXPECT_EQ(effect0->selfTransitionMode, 3);
        EXPECT_EQ(effect0->eventMode, 1);
        auto twin = graph->Clone(*registry);
        ASSERT_TRUE(twin);
        const auto& copy = static_cast<const amv::behavior::StateMachine&>(*twin->GetRoot());
        ASSERT_NE(copy.states[0]->transitions[0]->effect, nullptr);
        // The pointers must differ, or the two graphs would share one effect object and its state.
        // The strength check that follows shows the copy carries the derived class's data as well.
        EXPECT_NE(copy.states[0]->transitions[0]->effect, effect0);
        EXPECT_FLOAT_EQ(
            static_cast<const ProbeEffect*>(copy.states[0]->transitions[0]->effect)->strength, 2);
    }
    // The base cannot be made; a mode beyond 8 bits and an effect of another class are refused.
    const std::vector<std::pair<const char*, std::vector<Member>>> refused = {
        {"TransitionEffect", {}},
        {"ProbeEffect", {Num("selfTransitionMode", 200)}},
        {"ClipTrigger", {}},
    };
    for (const auto& [cls, members] : refused) {
        AssetBuilder b;
        const uint32_t index = machineWith(b, b.Node(cls, "fx", members));
        std::string error;
        EXPECT_FALSE(amv::behavior::ReadGraph(b.file, b.file.objects[index], error, *registry))
            << cls;
    }
}

TEST(BehaviorEventQueueTest, ASearchLeavesTheQueueAsItWasEvenRoundTheRing) {
    EventQueue queue;
    // A queue that was never pushed to has no storage, so a search must cope with a capacity of 0
    // and must not allocate any.
    EXPECT_FALSE(queue.HasPendingEvent(0));
    EXPECT_FALSE(queue.HasPendingEvent(-1));
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_EQ(queue.Capacity(), 0u);
    // Wrapped: the front entry sits past the ring's middle and the back one before it.
    for (int32_t id = 0; id < 8; ++id) {
        queue.Push({id, nullptr});
    }
    Event e;
    // Drops ids 0 to 5 and leaves 6 and 7 at the end of a full ring of eight. The four pushes that
    // follow then go round to the start, six entries in all.
    for (int32_t i = 0; i < 6; ++i) {
        queue.Pop(e);
    }
    for (int32_t id = 8; id < 12; ++id) {
        queue.Push({id, nullptr});
    }
    // Guards the setup: had the ring grown, the entries might no longer wrap and the searches
    // below would test less than they claim.
    ASSERT_EQ(queue.Capacity(), 8u);
    EXPECT_TRUE(queue.HasPendingEvent(6));
    EXPECT_TRUE(queue.HasPendingEvent(11));
    // Id 5 was popped, so a value left behind in its old slot must not count as pending.
    EXPECT_FALSE(queue.HasPendingEvent(5));
    std::vector<int32_t> order;
    // Draining shows that the searches neither removed nor reordered anything.
    while (queue.Pop(e)) {
        order.push_back(e.id);
    }
    EXPECT_EQ(order, (std::vector<int32_t>{6, 7, 8, 9, 10, 11}));
}

TEST(BehaviorEventQueueTest, CopiesFollowTheDestinationsOwnAndTheSourceKeepsItsEvents) {
    EventQueue source;
    EventQueue destination;
    destination.CopyPendingEvents(source);
    EXPECT_EQ(destination.Size(), 0u);
    int payload = 0;
    // A payload on id 4 alone lets the drained lists show that pointers travel with their events
    // and stay with the right one.
    for (int32_t id : {3, 4, 5}) {
        source.Push({id, id == 4 ? &payload : nullptr});
    }
    destination.Push({1, nullptr});
    destination.Push({2, nullptr});
    destination.CopyPendingEvents(source);
    // The number to copy has to be settled before appending; a loop that ran until the source's
    // end would chase the events it was adding. Three events become six.
    source.CopyPendingEvents(source); // onto itself: its events once more
    // Negates the id of an event with a payload, so one integer list shows both order and payload.
    // It also empties the queue, which the size check further down relies on.
    auto drain = [](EventQueue& queue) {
        std::vector<int32_t> ids;
        Event e;
        while (queue.Pop(e)) {
            ids.push_back(e.payload ? -e.id : e.id);
        }
        return ids;
    };
    EXPECT_EQ(drain(destination), (std::vector<int32_t>{1, 2, 3, -4, 5}));
    EXPECT_EQ(drain(source), (std::vector<int32_t>{3, -4, 5, 3, -4, 5}));
    // Copies grow the ring by doubling, as pushes do.
    for (int32_t id = 0; id < 9; ++id) {
        source.Push({id, nullptr});
    }
    // Twice nine events make 18, one doubling beyond 16, hence a capacity of 32. The second copy
    // works because the first left the source's events in place.
    destination.CopyPendingEvents(source);
    destination.CopyPendingEvents(source);
    EXPECT_EQ(destination.Size(), 18u);
    EXPECT_EQ(destination.Capacity(), 32u);
}

TEST(BehaviorEventQueueTest, RaisingNoEventAddsNothingWithOrWithoutAnIdMap) {
    AssetBuilder b;
    const uint32_t index = b.Graph("G", b.Node("ClipGenerator", "c"), {"Hop"});
    std::string error;
    auto graph = amv::behavior::ReadGraph(b.file, b.file.objects[index], error);
    ASSERT_TRUE(graph) << error;
    amv::behavior::PlainCharacter character;
    Context context;
    context.character = &character;
    // Raise goes through the context's graph to find an id map, so this stays on the inner graph
    // even after it is nested below.
    context.graph = graph.Get();
    context.Raise({-1, nullptr}); // once queued as -1
    context.Raise({0, nullptr});
    // Taking the events also clears them, which is why the second check further down sees just
    // what was raised after this one.
    EXPECT_EQ(character.TakeEvents(), std::vector<int32_t>{0});

    // Nested: ids leave in the linking graph's, "no event" still adds nothing.
    const uint32_t outerIndex =
        b.Graph("Outer", b.Node("ReferenceGenerator", "r", {Txt("behaviorName", "G")}), {"Jump"});
    auto outer = amv::behavior::ReadGraph(b.file, b.file.objects[outerIndex], error);
    ASSERT_TRUE(outer) << error;
    // The nested graph has to be in place before linking, since linking is what builds its map
    // from inner ids to outer ones.
    static_cast<amv::behavior::ReferenceGenerator*>(outer->GetRoot())->SetBehavior(graph.Get());
    outer->LinkNestedEvents();
    ASSERT_NE(graph->GetEventIdMap(), nullptr);
    context.Raise({-1, nullptr});
    context.Raise({0, nullptr});
    // Hop is id 0 inside G, but Outer declares Jump for itself, so an untranslated 0 would arrive
    // as the wrong event. The expected id is therefore looked up by name in the outer graph.
    EXPECT_EQ(character.TakeEvents(), std::vector<int32_t>{outer->FindEvent("Hop")});
}
