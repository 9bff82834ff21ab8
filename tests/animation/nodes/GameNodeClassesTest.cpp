/*
 * Checks the game's node classes from three sides: what the registry declares, what the loader
 * accepts and what a clone keeps. Two included row lists say which members each class must declare
 * and which run-time fields it must hide. The tests look these up in one shared registry, then
 * build small graphs in memory with AssetBuilder and pass them to ReadGraph, expecting either a
 * graph or an error naming the culprit. The registry is built on first use and kept for the whole
 * run, so whatever one test registers is seen by the next.
 */
#include "animation/nodes/GameNodeClasses.h"
#include "animation/nodes/KRBlendingTransitionEffect.h"
#include "animation/nodes/KREnergyModifier.h"
#include "animation/nodes/KRRagdollNodes.h"
#include "animation/nodes/KRScaleModifier.h"
#include "platform/behavior/anim/Clip.h"
#include "platform/behavior/anim/RigidBodyDrive.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "platform/behavior/graph/Character.h"
#include "tests/platform/behavior/BehaviorAssetBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using amv::behavior::ClassRegistry;
using amv::behavior::GraphObject;
using amv::behavior::MemberInfo;
using amv::behavior::MemberType;
using behavior_test::AssetBuilder;
using behavior_test::Member;
using behavior_test::Num;
using behavior_test::Objs;
using behavior_test::Txt;

// One expected member. The sign of bits carries signedness: 8 means a range of -128 to 127, -16
// means 0 to 65535, and 0 skips the range check. defaultValue is compared only for members that
// count as numbers.
struct MemberRow {
    const char* cls;
    const char* member;
    MemberType type;
    float defaultValue;
    bool output;
    int bits; // integer width; negative: unsigned; 0: none
};

// Rows of one class must stand together and the first row is checked by name, so additions have to
// keep the grouping and the order. The exact row count is asserted too and must be raised with
// each new row.
const MemberRow kMemberRows[] = {
#include "tests/animation/nodes/GameNodeMembers.inc"
};

struct RunTimeRow {
    const char* cls;
    const char* member;
};

// Fields that exist in the classes at run time but must not be found by name. Nothing else would
// notice a row lost from this list, which is why its length is asserted as well.
const RunTimeRow kRunTimeRows[] = {
#include "tests/animation/nodes/GameNodeRunTimeMembers.inc"
};

// The lambda runs once, on the first call. The runtime's own classes go in before the game's, and
// callers get a const reference because the instance is shared between tests.
const ClassRegistry& GameRegistry() {
    static const std::unique_ptr<ClassRegistry> registry = [] {
        auto made = std::make_unique<ClassRegistry>();
        amv::behavior::RegisterRuntimeClasses(*made);
        RegisterGameNodeClasses(*made);
        return made;
    }();
    return *registry;
}

// The classes the rows name, in their order.
std::vector<std::string> RowClasses() {
    std::vector<std::string> classes;
    for (const MemberRow& row : kMemberRows) {
        // Compares with the last class only, so a class whose rows were split into two runs would
        // be listed twice and upset the expected count of classes.
        if (classes.empty() || classes.back() != row.cls) {
            classes.push_back(row.cls);
        }
    }
    return classes;
}

// A value each member can hold that is not its default.
Member OtherValue(const MemberInfo& member) {
    const std::string& name = member.name;
    switch (member.type) {
    case MemberType::Bool:
        // Flips the default, so a switch that is on by default is written as off.
        return Num(name, member.defaultNumber != 0.0f ? 0.0f : 1.0f);
    case MemberType::Int: {
        // Bone chains run from a start bone before their end bone.
        const bool start =
            name.find("start") != std::string::npos || name.find("Start") != std::string::npos;
        const bool end =
            name.find("end") != std::string::npos || name.find("End") != std::string::npos;
        // A start bone gets 2 and an end bone 9, which keeps the chain in order; other integers
        // get 5. The start test comes first, so a name holding both words gets 2. The values are
        // small enough for 8-bit members.
        return Num(name, start ? 2.0f : (end ? 9.0f : 5.0f));
    }
    case MemberType::Real:
        // A quarter is exact in binary, so a default of 200 becomes exactly 200.25 and survives
        // the trip through the file without rounding.
        return Num(name, member.defaultNumber + 0.25f);
    case MemberType::Event:
        // The graph that uses these values must declare an event of this name.
        return Txt(name, "Cue");
    case MemberType::Enum:
        // Takes the last declared item, so the value is one the enum lists. For the blend curve
        // that is the fourth item, which the loading test looks for by name.
        return Num(name, static_cast<float>(member.items.back().value));
    case MemberType::Flags: {
        // Joins the declared bits and no others, since an undeclared bit is refused on loading.
        // The blending effect's items give 3.
        int32_t all = 0;
        for (const auto& item : member.items) {
            all |= item.value;
        }
        return Num(name, static_cast<float>(all));
    }
    case MemberType::RealList:
        // Three numbers, the last of them zero, so a list that loses its tail or its length shows
        // up in the comparison after cloning.
        return {name, {0.5f, 1.5f, 0.0f}, {}, {}};
    default:
        // Callers fill object lists themselves, because only they know which nodes to point at.
        // What is left gets an entry without a value.
        return {name, {}, {}, {}};
    }
}

} // namespace

// Works in both directions: each row must be found in the registry with the same type, default and
// range, and then each registered member must be covered by a row, by the base or by the drive
// record. A member added to a class without a row therefore fails here.
TEST(GameNodeClassesTest, EveryClassCarriesItsMembersWithTheirDefaults) {
    const ClassRegistry& registry = GameRegistry();
    const std::vector<std::string> classes = RowClasses();
    ASSERT_EQ(classes.size(), 21u);
    EXPECT_EQ(std::size(kMemberRows), 339u);
    EXPECT_EQ(std::size(kRunTimeRows), 156u);
    EXPECT_STREQ(kMemberRows[0].cls, "KRHeadlookModifierTwo");
    EXPECT_STREQ(kMemberRows[0].member, "targetPointWS.x");
    // Registering again adds nothing.
    const size_t count = registry.Count();
    // The cast is legal because the registry was created as a non-const object and only the
    // reference handed out is const. A second registration must leave the count alone, as the
    // other tests go on using this instance.
    RegisterGameNodeClasses(const_cast<ClassRegistry&>(registry));
    EXPECT_EQ(registry.Count(), count);

    std::map<std::string, std::unique_ptr<GraphObject>> made;
    for (const MemberRow& row : kMemberRows) {
        SCOPED_TRACE(std::string(row.cls) + "." + row.member);
        const amv::behavior::ClassInfo* info = registry.Find(row.cls);
        ASSERT_NE(info, nullptr);
        // One object per class, created at its first row and reused for the rest. It is never
        // written to, so its values are those it was constructed with.
        auto& object = made[row.cls];
        if (!object) {
            object = registry.Create(row.cls);
            ASSERT_NE(object, nullptr);
        }
        const MemberInfo* member = info->FindMember(row.member);
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->type, row.type);
        EXPECT_EQ(member->output, row.output);
        if (member->IsNumber()) {
            // The default is stated twice, in the member table and by the constructed object, and
            // the two must agree; otherwise a member left out of a file would load with a value
            // the table does not report.
            EXPECT_EQ(member->defaultNumber, row.defaultValue);
            EXPECT_EQ(member->getNumber(*object), row.defaultValue);
        }
        if (row.bits != 0) {
            const int bits = row.bits < 0 ? -row.bits : row.bits;
            // For 8 bits span is 128, giving -128 to 127; for -16 it is 32768, giving 0 to 65535.
            // The shift is done in 64 bits because 1 << 31 would not fit a signed 32-bit int.
            const double span = static_cast<double>(1ull << (bits - 1));
            const double high = row.bits < 0 ? 2.0 * span - 1.0 : span - 1.0;
            const double low = row.bits < 0 ? 0.0 : -span;
            // Limits are stored as floats, which hold whole numbers exactly only up to 2^24. A
            // 32-bit member is therefore capped at 16777215 either way instead of at its true
            // limits, which would round.
            EXPECT_EQ(member->maxNumber, static_cast<float>(std::min(high, 16777215.0)));
            EXPECT_EQ(member->minNumber, static_cast<float>(std::max(low, -16777215.0)));
        }
    }
    // Nothing beyond the rows: the base's members, and the rigid-body record's fields, which are
    // the ragdoll drive's own.
    std::set<std::string> rows;
    for (const MemberRow& row : kMemberRows) {
        rows.insert(std::string(row.cls) + "." + row.member);
    }
    const amv::anim::DriveControl drive = amv::anim::DefaultDriveControl();
    for (const std::string& cls : classes) {
        std::vector<const MemberInfo*> members;
        registry.Find(cls)->AllMembers(members);
        size_t driveField = 0;
        for (const MemberInfo* member : members) {
            const bool base = member->name == "enable" || member->name == "selfTransitionMode" ||
                              member->name == "eventMode";
            // A match at position 0 means the name starts with this prefix. These fields are
            // compared with the default drive in the order they are registered, so the
            // registration order must follow the order of DriveControl.
            if (member->name.rfind("rigidBodyControlData.", 0) == 0) {
                EXPECT_EQ(member->defaultNumber, drive[driveField++]) << member->name;
                continue;
            }
            EXPECT_TRUE(base || rows.count(cls + "." + member->name)) << cls << "." << member->name;
        }
        // Catches missing drive fields, which the loop alone would pass over in silence, and drive
        // fields turning up on another class.
        EXPECT_EQ(driveField, cls == "KRRagdollModifier" ? 12u : 0u);
    }
    // The own switch of these three shadows the base's, which stays on.
    for (const char* cls : {"KRScaleModifier", "KREnergyModifier", "KRRagdollSpeedTrigger"}) {
        auto object = registry.Create(cls);
        EXPECT_TRUE(registry.Find(cls)->FindMember("enable")->shadowsBase) << cls;
        // Fields are not virtual, so the cast to Modifier reads the base's own switch even though
        // the derived class has one of the same name.
        EXPECT_TRUE(static_cast<amv::behavior::Modifier&>(*object).enable) << cls;
    }
    // The enums carry their items.
    const MemberInfo* curve = registry.Find("KRBlendingTransitionEffect")->FindMember("blendCurve");
    // Stops the test here if the list is shorter, since the fourth item is indexed below.
    ASSERT_EQ(curve->items.size(), 4u);
    EXPECT_EQ(curve->enumName, "BlendCurve");
    EXPECT_EQ(curve->items[3].name, "BLEND_CURVE_SMOOTH_TO_LINEAR");
    EXPECT_EQ(registry.Find("KRExtractRagdollPoseModifier")
                  ->FindMember("computeWorldFromModelMode")
                  ->enumName,
              "ComputeRagdollWorldFromModelMode");
}

TEST(GameNodeClassesTest, RunTimeStateIsNoMemberAFileCanName) {
    const ClassRegistry& registry = GameRegistry();
    for (const RunTimeRow& row : kRunTimeRows) {
        const amv::behavior::ClassInfo* info = registry.Find(row.cls);
        ASSERT_NE(info, nullptr) << row.cls;
        EXPECT_EQ(info->FindMember(row.member), nullptr) << row.cls << "." << row.member;
        // Vectors are registered one component at a time, as in targetPointWS.x, so a vector would
        // slip past the plain name. Asking for its x component covers that.
        EXPECT_EQ(info->FindMember(std::string(row.member) + ".x"), nullptr) << row.member;
    }
    AssetBuilder b;
    // Goes through the loader as well: a file that sets such a field must be refused, not have the
    // value dropped quietly, and the error must quote the field's name.
    const uint32_t index =
        b.Graph("G", b.Node("KRAlignGenerator", "turn", {Num("elapsedTime", 1.0f)}), {});
    std::string error;
    EXPECT_FALSE(amv::behavior::ReadGraph(b.file, b.file.objects[index], error, registry));
    EXPECT_NE(error.find("\"elapsedTime\""), std::string::npos) << error;
}

// Puts the listed classes into one graph with values away from their defaults, loads it, clones it
// and compares the two object by object. Defaults would prove little, because a member that was
// never read or copied would still look right.
TEST(GameNodeClassesTest, AGraphNamingEveryMemberOfEveryClassLoadsAndClonesEqual) {
    const ClassRegistry& registry = GameRegistry();
    AssetBuilder b;
    const uint32_t clip = b.Node("ClipGenerator", "clip", {Txt("animationName", "walk")});
    // The steering generators take a synchronised parametric blend of clips.
    const uint32_t blend =
        b.Node("Blender", "blend",
               {Num("flags", 3),
                Objs("children", {b.Node("BlenderChild", "only", {Objs("generator", {clip})})})});
    const std::set<std::string> blendTakers = {"KRAlignGenerator", "KRSampleGenerator",
                                               "KRSampleGenerator2", "KRSamplePositionGenerator"};
    std::vector<uint32_t> states;
    std::vector<uint32_t> effects;
    uint32_t threshold = 0;
    // Creates one node per class and sorts it by where it can hang in the graph. KREnergyModifier
    // has to wait, because its list must point at the KRThreshold node made during this loop.
    for (const std::string& cls : RowClasses()) {
        if (cls == "KREnergyModifier") {
            continue; // after its threshold
        }
        std::vector<const MemberInfo*> members;
        registry.Find(cls)->AllMembers(members);
        std::vector<Member> values;
        for (const MemberInfo* member : members) {
            // AllMembers returns a shadowed base member alongside the class's own, while
            // FindMember gives the own one. Comparing the pointers keeps the name from being
            // written twice into the node.
            if (member != registry.Find(cls)->FindMember(member->name)) {
                continue; // shadowed: a file names the class's own
            }
            if (member->type == MemberType::ObjectList) {
                // The reach node has an out-of-range event, so a second child to play then.
                values.push_back(Objs(member->name, blendTakers.count(cls) == 0
                                                        ? std::vector<uint32_t>{clip}
                                                    : cls == "KRSamplePositionGenerator"
                                                        ? std::vector<uint32_t>{blend, clip}
                                                        : std::vector<uint32_t>{blend}));
            } else {
                values.push_back(OtherValue(*member));
            }
        }
        const uint32_t node = b.Node(cls, "my" + cls, values);
        // Thresholds and transition effects cannot be played by a state, so they are set aside for
        // the energy modifier and for the transition.
        if (cls == "KRThreshold") {
            threshold = node;
        } else if (cls == "KRBlendingTransitionEffect") {
            effects.push_back(node);
        } else {
            states.push_back(node);
        }
    }
    {
        std::vector<const MemberInfo*> members;
        registry.Find("KREnergyModifier")->AllMembers(members);
        std::vector<Member> values;
        for (const MemberInfo* member : members) {
            if (member != registry.Find("KREnergyModifier")->FindMember(member->name)) {
                continue;
            }
            values.push_back(member->type == MemberType::ObjectList
                                 ? Objs(member->name, {threshold})
                                 : OtherValue(*member));
        }
        states.push_back(b.Node("KREnergyModifier", "myKREnergyModifier", values));
    }
    // Each node in a state of its own, modifiers wrapped round the clip; the effect on a
    // transition.
    std::vector<uint32_t> stateNodes;
    for (size_t i = 0; i < states.size(); ++i) {
        const std::string& cls = b.file.objects[states[i]].payload.String("class");
        uint32_t generator = states[i];
        // A state plays a generator, so a modifier is put inside a ModifierGenerator with the clip
        // as its input. Other nodes are used directly.
        if (registry.Find(cls)->IsA("Modifier")) {
            generator = b.Node("ModifierGenerator", "wrap" + cls,
                               {Objs("modifier", {states[i]}), Objs("generator", {clip})});
        }
        std::vector<Member> members = {Num("stateId", static_cast<float>(i)),
                                       Objs("generator", {generator})};
        // One transition is enough to bring the effect into the graph. It leads from the first
        // state to the one with id 1.
        if (i == 0) {
            members.push_back(Objs("transitions", {b.Node("Transition", "go",
                                                          {Txt("event", "Cue"), Num("toStateId", 1),
                                                           Objs("effect", effects)})}));
        }
        stateNodes.push_back(b.Node("State", "state" + std::to_string(i), members));
    }
    const uint32_t index =
        b.Graph("Everything", b.Node("StateMachine", "M", {Objs("states", stateNodes)}), {"Cue"});
    std::string error;
    auto graph = amv::behavior::ReadGraph(b.file, b.file.objects[index], error, registry);
    ASSERT_TRUE(graph) << error;
    auto twin = graph->Clone(registry);
    ASSERT_TRUE(twin);
    const auto& objects = graph->GetObjects();
    // Objects are paired by index from here on, so a difference in count has to end the test.
    ASSERT_EQ(objects.size(), twin->GetObjects().size());
    // Maps an original and its clone to the same index. Two references then match if their targets
    // have equal positions, although the pointers themselves must differ.
    std::map<const GraphObject*, size_t> position;
    for (size_t i = 0; i < objects.size(); ++i) {
        position[objects[i].get()] = i;
        position[twin->GetObjects()[i].get()] = i;
    }
    size_t checked = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        const GraphObject& original = *objects[i];
        const GraphObject& copy = *twin->GetObjects()[i];
        // Compares addresses: both graphs must use the same class entry of the registry, not
        // merely classes with equal names.
        ASSERT_EQ(&original.GetClass(), &copy.GetClass());
        EXPECT_EQ(original.name, copy.name);
        std::vector<const MemberInfo*> members;
        original.GetClass().AllMembers(members);
        for (const MemberInfo* member : members) {
            SCOPED_TRACE(original.name + "." + member->name);
            if (member->name == "validPlan") {
                // A climb's plan is its waypoints, which a copy starts without.
                EXPECT_EQ(member->getNumber(copy), 0.0f);
            } else if (member->IsNumber()) {
                EXPECT_EQ(member->getNumber(original), member->getNumber(copy));
                ++checked;
            } else if (member->type == MemberType::RealList) {
                EXPECT_EQ(member->getNumbers(copy), (std::vector<float>{0.5f, 1.5f, 0.0f}));
            } else if (member->type != MemberType::Text) {
                const auto from = member->getObjects(original);
                const auto to = member->getObjects(copy);
                ASSERT_EQ(from.size(), to.size());
                for (size_t k = 0; k < from.size(); ++k) {
                    // A pointer equal to the original's would mean the clone still reaches into
                    // the graph it was made from.
                    EXPECT_NE(from[k], to[k]);
                    EXPECT_EQ(position[from[k]], position[to[k]]);
                }
            }
        }
    }
    // Shows that the comparison really ran. Inherited members are counted too, so the total must
    // be higher than the number of rows.
    EXPECT_GT(checked, std::size(kMemberRows));
    // The file's values arrived: one of each kind.
    for (const auto& object : graph->GetObjects()) {
        if (auto* effect = dynamic_cast<KRBlendingTransitionEffect*>(object.get())) {
            EXPECT_EQ(effect->blendCurve, KRBlendingTransitionEffect::BLEND_CURVE_SMOOTH_TO_LINEAR);
            EXPECT_EQ(effect->flags, 3);
            EXPECT_EQ(effect->selfTransitionMode, 5);
        }
        if (auto* ragdoll = dynamic_cast<KRRagdollModifier*>(object.get())) {
            EXPECT_FLOAT_EQ(ragdoll->poweredControlData[0], 200.25f);
            EXPECT_EQ(ragdoll->rigidBodyBoneWeights.size(), 3u);
        }
        if (auto* scale = dynamic_cast<KRScaleModifier*>(object.get())) {
            EXPECT_EQ(scale->headBoneStartIndex, 2);
            EXPECT_FALSE(scale->enable);
        }
    }
}

// Each case has one bad value: out of range for its width or sign, absent from its enum or flags,
// not finite, or set on a name the class lacks. 40000 is past the 32767 of a signed 16-bit index,
// and 4 lies outside the flag bits that make up 3.
TEST(GameNodeClassesTest, ValuesBeyondAMembersTypeOrItemsAreRefused) {
    const ClassRegistry& registry = GameRegistry();
    const struct {
        const char* what;
        const char* cls;
        Member member;
        const char* names; // the member the text names
    } cases[] = {
        {"a bone index beyond 16 bits", "KRScaleModifier", Num("headBoneStartIndex", 40000),
         "headBoneStartIndex"},
        {"a blend curve no item has", "KRBlendingTransitionEffect", Num("blendCurve", 7),
         "blendCurve"},
        {"an undeclared flag bit", "KRBlendingTransitionEffect", Num("flags", 4), "flags"},
        {"an 8-bit index beyond 127", "KRPickBestGenerator", Num("currentGeneratorIndex", 200),
         "currentGeneratorIndex"},
        {"a negative filter", "KRAlignSurfaceModifier", Num("collisionFilterInfo", -3),
         "collisionFilterInfo"},
        {"a mode beyond its enum", "KRExtractRagdollPoseModifier",
         Num("computeWorldFromModelMode", 3), "computeWorldFromModelMode"},
        {"a weight that is no number",
         "KRRagdollModifier",
         {"poweredBoneWeights", {1.0f, std::numeric_limits<float>::quiet_NaN()}, {}, {}},
         "poweredBoneWeights"},
        {"a record field that is no number", "KRRagdollModifier",
         Num("poweredControlData.tau", std::numeric_limits<float>::infinity()),
         "poweredControlData.tau"},
        {"an unknown member", "KRJumpModifier", Num("jumpHeight", 1), "jumpHeight"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AssetBuilder b;
        const uint32_t node = b.Node(c.cls, "node", {c.member});
        // The node is tied to the graph by a variable bound to its enable member, not by the root.
        // The same layout thus serves modifiers, generators and effects alike.
        const uint32_t index = b.Graph("G", b.Node("ModifierGenerator", "root"), {}, {{"V", 2, 0}},
                                       {{node, "enable", "V", false}});
        std::string error;
        EXPECT_FALSE(amv::behavior::ReadGraph(b.file, b.file.objects[index], error, registry));
        // The message must lead an author to the spot, so it has to name the graph, the class, the
        // node and the member.
        for (const std::string& part :
             {std::string("graph G"), std::string(c.cls), std::string("\"node\""),
              "\"" + std::string(c.names) + "\""}) {
            EXPECT_NE(error.find(part), std::string::npos) << error;
        }
    }
    // A threshold list holds thresholds only.
    AssetBuilder b;
    const uint32_t clip = b.Node("ClipGenerator", "clip");
    // The reference itself resolves, but to a clip. The error has to name the list and the node
    // that owns it.
    const uint32_t energy = b.Node("KREnergyModifier", "energy", {Objs("thresholds", {clip})});
    const uint32_t index =
        b.Graph("G", b.Node("ModifierGenerator", "root", {Objs("modifier", {energy})}), {});
    std::string error;
    EXPECT_FALSE(amv::behavior::ReadGraph(b.file, b.file.objects[index], error, registry));
    EXPECT_NE(error.find("\"thresholds\""), std::string::npos) << error;
    EXPECT_NE(error.find("KREnergyModifier \"energy\""), std::string::npos) << error;
}

// Runs a jump modifier with default settings over a playing clip and expects both the pose and the
// clip's clock to come through unchanged.
TEST(GameNodeClassesTest, AJumpLeavesThePoseItModifiesAsItWas) {
    const ClassRegistry& registry = GameRegistry();
    AssetBuilder b;
    // Both keys give bone 1 a height of 0.5, so the expected pose does not depend on the time
    // sampled.
    const uint32_t walk = b.Clip("walk", 1.0f, {{1, {{0, 0, 0.5f, 0}, {1, 0, 0.5f, 0}}}});
    const uint32_t first = b.Node("ClipGenerator", "first", {Txt("animationName", "walk")});
    const uint32_t jump = b.Node("KRJumpModifier", "jump");
    const uint32_t root =
        b.Node("ModifierGenerator", "root", {Objs("modifier", {jump}), Objs("generator", {first})});
    const uint32_t index = b.Graph("G", root, {});
    std::string error;
    auto graph = amv::behavior::ReadGraph(b.file, b.file.objects[index], error, registry);
    ASSERT_TRUE(graph) << error;
    auto clip = std::make_shared<amv::anim::Clip>();
    ASSERT_TRUE(amv::anim::ReadClip(b.file.objects[walk], *clip));
    amv::behavior::ClipGenerator* played = nullptr;
    // Loading creates the generator without its animation data, so the clip is bound by hand
    // before the first update.
    for (const auto& object : graph->GetObjects()) {
        if (auto* generator = dynamic_cast<amv::behavior::ClipGenerator*>(object.get())) {
            generator->Bind(clip);
            played = generator->name == "first" ? generator : played;
        }
    }
    std::vector<amv::behavior::Node*> nodes;
    graph->CollectNodes(nodes);
    EXPECT_EQ(nodes.size(), 3u);
    amv::behavior::PlainCharacter character;
    amv::behavior::Context context;
    context.character = &character;
    amv::behavior::GeneratorOutput out;
    // Two bones are needed because the clip moves bone 1. Update has to come before Generate, as
    // it advances the time that is then sampled.
    out.Size(2, 0, 0, 0);
    graph->Update(context, 0.25f);
    graph->Generate(context, out);
    EXPECT_FLOAT_EQ(out.Pose()[1].translation.y, 0.5f);
    ASSERT_NE(played, nullptr);
    // One step of 0.25 must move the clip by exactly that much, so the modifier neither holds back
    // its child nor updates it twice.
    EXPECT_FLOAT_EQ(played->GetLocalTime(), 0.25f);
}
