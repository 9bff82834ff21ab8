/*
 * Exercises the behavior runtime on assets built in memory: clip sampling and root motion,
 * skeleton mapping, ragdolls under physics, and graphs that react to events, carry variables, nest
 * and accept extra node classes. A test typically adds objects to an AssetBuilder and reads them
 * by index into runtime objects; clips are bound to the graph's generators by hand before a pose
 * is taken. A frame is an update followed by a generate, with the resulting world transform handed
 * back to the character. ChainRig and RunningGraph hold setups that several tests share.
 */
#include "platform/asset/AssetFile.h"
#include "platform/behavior/anim/Clip.h"
#include "platform/behavior/anim/Ragdoll.h"
#include "platform/behavior/anim/RigData.h"
#include "platform/behavior/anim/SkeletonMapper.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "platform/behavior/graph/Character.h"
#include "platform/physics/World.h"
#include "tests/platform/behavior/BehaviorAssetBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using amv::anim::QsTransform;
using amv::anim::Vec3;
using amv::behavior::BehaviorGraph;
using amv::behavior::Context;
using amv::behavior::Event;
using amv::behavior::GeneratorOutput;
using behavior_test::AssetBuilder;
using behavior_test::Num;
using behavior_test::Objs;
using behavior_test::Txt;

// Reads the clip object at the index into a clip of its own, which the generators can then share.
// It uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one.
std::shared_ptr<amv::anim::Clip> ClipOf(const AssetBuilder& b, uint32_t index) {
    auto clip = std::make_shared<amv::anim::Clip>();
    EXPECT_TRUE(amv::anim::ReadClip(b.file.objects[index], *clip));
    return clip;
}

// A walk of one second that carries the root 2 units along x and bobs bone 1.
uint32_t WalkClip(AssetBuilder& b) {
    // Each key row is a time followed by x, y and z. Bone 0 goes from x 0 to x 2 at a constant
    // height of 1; bone 1 rises from y 0.5 to 0.7 at half time and sinks back, so at 0.25 it
    // stands at 0.6.
    return b.Clip("walk", 1.0f,
                  {{0, {{0, 0, 1, 0}, {1, 2, 1, 0}}},
                   {1, {{0, 0, 0.5f, 0}, {0.5f, 0, 0.7f, 0}, {1, 0, 0.5f, 0}}}},
                  {{0.5f, "SFX_Step"}});
}

} // namespace

// Root travel can be taken from a clip in two ways that must agree: left in the sampled pose, or
// held back there and asked for as RootMotion. The last argument of SampleBones chooses between
// them.
TEST(BehaviorClipTest, SamplesKeysAndHandsOutTheRootsTravel) {
    AssetBuilder b;
    const auto clip = ClipOf(b, WalkClip(b));
    std::vector<QsTransform> locals(2);
    clip->SampleBones(0.25f, locals.data(), locals.size(), false);
    EXPECT_FLOAT_EQ(locals[0].translation.x, 0.5f);
    EXPECT_FLOAT_EQ(locals[1].translation.y, 0.6f);
    // Extracted, the root stays at its start across the plane but keeps its height.
    clip->SampleBones(0.75f, locals.data(), locals.size(), true);
    EXPECT_FLOAT_EQ(locals[0].translation.x, 0.0f);
    EXPECT_FLOAT_EQ(locals[0].translation.y, 1.0f);
    // Half a second at 2 units a second is 1 unit. The last argument is the number of times the
    // clip's end is passed, here none.
    EXPECT_NEAR(clip->RootMotion(0.25f, 0.75f, 0).translation.x, 1.0f, 1e-5f);
    // Round the end of the loop: 0.25 to the end, then a full lap, then to 0.25.
    EXPECT_NEAR(clip->RootMotion(0.75f, 0.25f, 2).translation.x, 3.0f, 1e-5f);
}

TEST(BehaviorClipTest, RefusesClipsThatCannotPlay) {
    // The keys go to bone 0, each row a time and a position. Each case breaks one rule and keeps
    // the others; the zero duration case, for one, has its only key at time 0, so the key itself
    // is not past the end.
    struct Case {
        const char* name;
        float duration;
        std::vector<std::vector<float>> keys;
    };
    const float nan = std::nanf("");
    const Case cases[] = {{"zero duration", 0.0f, {{0, 0, 0, 0}}},
                          {"keys out of order", 1.0f, {{0.5f, 0, 0, 0}, {0.2f, 0, 0, 0}}},
                          {"key past the end", 1.0f, {{1.5f, 0, 0, 0}}},
                          {"not finite", 1.0f, {{0, nan, 0, 0}}}};
    for (const Case& c : cases) {
        AssetBuilder b;
        const uint32_t index = b.Clip("bad", c.duration, {{0, c.keys}});
        amv::anim::Clip clip;
        EXPECT_FALSE(amv::anim::ReadClip(b.file.objects[index], clip)) << c.name;
    }
}

// The mapper reads model space poses on one side and writes local poses on the other, so the test
// converts with ModelFromLocal between the two directions. The animation skeleton has a third
// bone, the tail, with no partner in the ragdoll.
TEST(BehaviorMapperTest, MapsBothWaysAndUnmappedBonesFollowTheirParents) {
    AssetBuilder b;
    b.Skeleton("anim", {{"Root", -1, 0, 0, 0}, {"Spine", 0, 0, 1, 0}, {"Tail", 1, 0, 0, -1}});
    b.Skeleton("rag", {{"Root", -1, 0, 0, 0}, {"Spine", 0, 0, 1, 0}});
    amv::anim::Skeleton anim;
    amv::anim::Skeleton rag;
    ASSERT_TRUE(amv::anim::ReadSkeleton(b.file.objects[0], anim));
    ASSERT_TRUE(amv::anim::ReadSkeleton(b.file.objects[1], rag));
    amv::anim::SkeletonMapper ragToAnim;
    // The mapper keeps plain pointers to both skeletons, so they have to outlive it. "First" is
    // the ragdoll and "second" the animation, and each pair in simple names its bones in that
    // order.
    ragToAnim.first = &rag;
    ragToAnim.second = &anim;
    ragToAnim.simple = {{0, 0, {}}, {1, 1, {}}};

    // The ragdoll's spine lifted by 0.5: the animation's spine follows, its tail moves along.
    std::vector<QsTransform> ragModel(2);
    ragModel[1].translation = {0, 1.5f, 0};
    // The output starts as the reference pose, because the mapper leaves the local transform of an
    // unmapped bone alone: the tail keeps its offset of z -1 from the spine.
    std::vector<QsTransform> animLocal = anim.referencePose;
    ragToAnim.MapFirstToSecond(ragModel.data(), animLocal.data());
    std::vector<QsTransform> animModel(3);
    amv::anim::ModelFromLocal(anim, animLocal.data(), animModel.data());
    EXPECT_FLOAT_EQ(animModel[1].translation.y, 1.5f);
    // The tail's height comes wholly from its parent: the spine at y 1.5 plus a local offset of
    // (0, 0, -1) gives (0, 1.5, -1).
    EXPECT_FLOAT_EQ(animModel[2].translation.y, 1.5f);
    EXPECT_FLOAT_EQ(animModel[2].translation.z, -1.0f);
    EXPECT_FALSE(ragToAnim.IsSecondBoneMapped(2));

    // And back: the same placement comes out on the ragdoll.
    std::vector<QsTransform> ragLocal = rag.referencePose;
    // The ragdoll's root is at the origin, so the spine's local height equals its model height of
    // 1.5.
    ragToAnim.MapSecondToFirst(animModel.data(), ragLocal.data());
    EXPECT_FLOAT_EQ(ragLocal[1].translation.y, 1.5f);
}

namespace {

// A standing chain of three bones, 0.5 apart, as a ragdoll of capsules with hinges.
struct ChainRig {
    AssetBuilder b;
    amv::anim::RigData rig;

    // The limits go to both hinges. With a graph name the file also gets a two state graph, added
    // ahead of the skeleton and the ragdoll.
    explicit ChainRig(float lower = -0.3f, float upper = 0.3f, const char* graph = nullptr) {
        if (graph) {
            b.TwoStateGraph(graph, "idle", "walk");
        }
        const uint32_t skeleton = b.Skeleton(
            "chain", {{"Base", -1, 0, 0, 0}, {"Mid", 0, 0.5f, 0, 0}, {"Tip", 1, 0.5f, 0, 0}});
        amv::asset::Object o = amv::asset::MakeObject(b.registry, amv::asset::kRagdollKind);
        o.payload.Set("name", std::string("chain"));
        o.payload.Set("skeleton", skeleton);
        std::vector<amv::asset::Record> bodies;
        std::vector<amv::asset::Record> joints;
        for (uint32_t i = 0; i < 3; ++i) {
            amv::asset::Record body = b.Row(o, "bodies");
            body.Set("shape", 2u);
            body.Set("size", std::vector<float>{0.05f, 0, 0, 0.45f, 0, 0, 0.05f});
            body.Set("mass", 1.0f);
            bodies.push_back(std::move(body));
            // The first bone has no parent to be joined to, so three bodies get two joints, and
            // joint j belongs to bone j + 1.
            if (i > 0) {
                amv::asset::Record joint = b.Row(o, "joints");
                joint.Set("bone", i);
                joint.Set("kind", 1u);
                joint.Set("axis", std::vector<float>{0, 0, 1});
                joint.Set("lower", lower);
                joint.Set("upper", upper);
                joints.push_back(std::move(joint));
            }
        }
        o.payload.Set("bodies", std::move(bodies));
        o.payload.Set("joints", std::move(joints));
        // The ragdoll is the last object added; the test of broken references finds it by that
        // position.
        b.Add(std::move(o));
        std::string error;
        // EXPECT and not ASSERT, because gtest's fatal assertions cannot be used in a constructor.
        EXPECT_TRUE(amv::anim::ReadRig(b.file, rig, error)) << error;
    }
};

} // namespace

// Three contracts of a ragdoll in one go: a pose set under a placement comes back unchanged under
// the same placement, a clone has its own bodies but the same shape objects, and scaling a clone
// leaves the source alone although they shared shapes.
TEST(BehaviorRagdollTest, PosesRoundTripClonesShareShapesAndScalingGrowsThem) {
    ChainRig chain;
    ASSERT_EQ(chain.rig.ragdolls.size(), 1u);
    amv::anim::Ragdoll& ragdoll = *chain.rig.ragdolls[0];
    EXPECT_EQ(ragdoll.BodyCount(), 3u);
    EXPECT_EQ(ragdoll.JointCount(), 2u);

    QsTransform place;
    place.translation = {10, 0, 0};
    place.scale = {2, 2, 2};
    std::vector<QsTransform> model(3);
    model[1].translation = {0.5f, 0.2f, 0};
    model[2].translation = {1.0f, 0.4f, 0};
    ragdoll.SetPoseModel(model.data(), place);
    // The placement scales before it moves: the tip's model x of 1.0 becomes 10 + 2 * 1.0 = 12.
    EXPECT_NEAR(ragdoll.GetBody(2)->GetPosition().x, 12.0f, 1e-5f);
    std::vector<QsTransform> back;
    ragdoll.GetPoseModel(place, back);
    // Reading back must undo the scale too: the tip's 0.4 stands at 0.8 in the world and is halved
    // again.
    EXPECT_NEAR(back[2].translation.y, 0.4f, 1e-5f);

    auto clone = ragdoll.Clone();
    ASSERT_TRUE(clone);
    EXPECT_NE(clone->GetBody(0), ragdoll.GetBody(0));
    EXPECT_EQ(&clone->GetBody(0)->GetShape(), &ragdoll.GetBody(0)->GetShape());
    // Lengths grow by the factor and mass by its cube: the radius goes from 0.05 to 0.075, the
    // pivot from 0.5 to 0.75 and the mass from 1 to 1.5^3 = 3.375. The original still showing 0.05
    // means the clone got new shapes instead of changing the shared ones.
    ASSERT_TRUE(clone->Scale(1.5f));
    EXPECT_NEAR(clone->GetBody(1)->GetShape().GetRadius(), 0.075f, 1e-6f);
    EXPECT_NEAR(ragdoll.GetBody(1)->GetShape().GetRadius(), 0.05f, 1e-6f);
    EXPECT_NEAR(clone->GetJoint(0)->GetDesc().pivotSecond.x, 0.75f, 1e-6f);
    EXPECT_NEAR(clone->GetBody(1)->GetMass(), 3.375f, 1e-4f);
}

// The simulation runs on a clone with its base held fixed, so the other two bodies can only hang
// from it. Ninety steps of 1/30 second give the chain three seconds to reach its limits.
TEST(BehaviorRagdollTest, JointsHoldTheirLimitsUnderLoad) {
    ChainRig chain;
    const auto copy = chain.rig.ragdolls[0]->Clone();
    amv::anim::Ragdoll& ragdoll = *copy;
    ragdoll.GetBody(0)->SetMotionType(amv::physics::MotionType::Fixed);
    amv::physics::WorldDesc desc;
    desc.solverIterations = 20;
    amv::physics::World world(desc);
    ASSERT_TRUE(ragdoll.AddToWorld(world));
    // Gravity pulls the horizontal chain down until both hinges reach their limits.
    for (int i = 0; i < 90; ++i) {
        ASSERT_TRUE(world.Step(1.0f / 30.0f));
    }
    for (size_t j = 0; j < ragdoll.JointCount(); ++j) {
        // A hinge may overshoot its limit of 0.3 by 0.1, since the solver approaches the limit by
        // iteration. The lower bound of 0.25 further down keeps the test from passing on a chain
        // that did not move.
        EXPECT_GE(ragdoll.GetJoint(j)->GetHingeAngle(), -0.3f - 0.1f) << j;
        EXPECT_LE(ragdoll.GetJoint(j)->GetHingeAngle(), 0.3f + 0.1f) << j;
        EXPECT_GT(std::fabs(ragdoll.GetJoint(j)->GetHingeAngle()), 0.25f) << j; // it did sag
    }
    // Disabled, the joint leaves the world and the tip falls free.
    ragdoll.SetJointEnabled(1, false);
    EXPECT_EQ(world.GetConstraintCount(), 1);
    ragdoll.SetJointEnabled(1, true);
    EXPECT_EQ(world.GetConstraintCount(), 2);
    // Taken out while both the world and the ragdoll are still alive; the count that follows shows
    // that no body stays behind.
    ragdoll.RemoveFromWorld();
    EXPECT_EQ(world.GetBodyCount(), 0);
}

// The skeleton has two bones, so a rig that fits has two bodies, a joint on bone 1 and a single
// size for a sphere. Each case departs from that in one point: one body for two bones, a joint on
// bone 0, which has no parent, a joint on bone 5, or three sizes.
TEST(BehaviorRagdollTest, RefusesRigsThatDoNotFitTheirSkeleton) {
    struct Case {
        const char* name;
        size_t bodies;
        uint32_t jointBone;
        std::vector<float> size;
    };
    const Case cases[] = {{"a body short", 1, 1, {0.1f}},
                          {"a joint on the root", 2, 0, {0.1f}},
                          {"a joint past the bones", 2, 5, {0.1f}},
                          {"a sphere with three sizes", 2, 1, {0.1f, 0.1f, 0.1f}}};
    for (const Case& c : cases) {
        AssetBuilder b;
        const uint32_t skeleton = b.Skeleton("s", {{"A", -1, 0, 0, 0}, {"B", 0, 1, 0, 0}});
        amv::asset::Object o = amv::asset::MakeObject(b.registry, amv::asset::kRagdollKind);
        o.payload.Set("skeleton", skeleton);
        std::vector<amv::asset::Record> bodies;
        for (size_t i = 0; i < c.bodies; ++i) {
            amv::asset::Record body = b.Row(o, "bodies");
            body.Set("size", c.size);
            body.Set("mass", 1.0f);
            bodies.push_back(std::move(body));
        }
        amv::asset::Record joint = b.Row(o, "joints");
        joint.Set("bone", c.jointBone);
        o.payload.Set("bodies", std::move(bodies));
        o.payload.Set("joints", std::vector<amv::asset::Record>{joint});
        b.Add(std::move(o));
        amv::anim::RigData rig;
        std::string error;
        EXPECT_FALSE(amv::anim::ReadRig(b.file, rig, error)) << c.name;
    }
}

namespace {

// A two state graph with its clips bound and a character attached, ready to be run frame by frame.
// The context points at the character inside the same object, so a copy would still refer to the
// first one's character.
struct RunningGraph {
    AssetBuilder b;
    amv::physics::PhysRef<BehaviorGraph> graph;
    amv::behavior::PlainCharacter character;
    Context context;
    GeneratorOutput out;

    RunningGraph() {
        const uint32_t walk = WalkClip(b);
        const uint32_t idle = b.Clip("idle", 2.0f, {{1, {{0, 0, 0.4f, 0}}}});
        // The last argument is the length of the transition in seconds, which is why a frame of
        // 0.25 brings it to one half.
        const uint32_t index = b.TwoStateGraph("Animal", "idle", "walk", 0.5f);
        std::string error;
        graph = amv::behavior::ReadGraph(b.file, b.file.objects[index], error);
        EXPECT_TRUE(graph) << error;
        // Both states are bound up front, the one not yet playing as well, so that a transition
        // finds its clip as soon as it starts.
        Bind("IdleClip", ClipOf(b, idle));
        Bind("WalkClip", ClipOf(b, walk));
        context.character = &character;
        out.Size(2, 0, 0, 0);
    }

    void Bind(const std::string& name, std::shared_ptr<amv::anim::Clip> clip) {
        // Searches all objects of the graph and not just the active state's, and matches on the
        // generator's node name, not on the name of the animation.
        for (const auto& object : graph->GetObjects()) {
            if (auto* generator = dynamic_cast<amv::behavior::ClipGenerator*>(object.get());
                generator && generator->name == name) {
                generator->Bind(clip);
            }
        }
    }

    // The cast is unchecked, so it relies on the root being a state machine, as it is in the graph
    // built above.
    const amv::behavior::StateMachine& Machine() const {
        return static_cast<const amv::behavior::StateMachine&>(*graph->GetRoot());
    }

    // Update moves time and transitions on, then Generate writes the pose for the new time. The
    // output is invalidated in between so that nothing of the last frame passes for a result of
    // this one.
    void Frame(float dt) {
        graph->Update(context, dt);
        out.Invalidate();
        graph->Generate(context, out);
        // Handing the transform back makes it the start of the next frame, so that root motion
        // adds up from frame to frame.
        character.worldFromModel = out.WorldFromModel();
    }
};

} // namespace

// The transition lasts 0.5 seconds, so two frames of 0.25 show it at its middle and at its end.
// The idle pose is a single key at y 0.4, which makes any change in height the walk's doing.
TEST(BehaviorGraphTest, EventsMoveBetweenStatesThroughATransitionInProgress) {
    RunningGraph g;
    g.Frame(0.1f);
    ASSERT_STREQ(g.Machine().GetCurrentState()->name.c_str(), "Idle");
    EXPECT_FLOAT_EQ(g.out.Pose()[1].translation.y, 0.4f);

    g.graph->HandleEvent(g.context, {g.graph->FindEvent("ToWalk"), nullptr});
    // The transition begins while the event is handled, before any further frame.
    EXPECT_TRUE(g.Machine().IsInTransition());
    g.Frame(0.25f); // halfway: walk at 0.25 (y 0.6) blended evenly with idle (0.4)
    EXPECT_NEAR(g.Machine().GetTransitionProgress(), 0.5f, 1e-5f);
    EXPECT_NEAR(g.out.Pose()[1].translation.y, 0.5f, 1e-5f);
    g.Frame(0.25f);
    EXPECT_FALSE(g.Machine().IsInTransition());
    EXPECT_STREQ(g.Machine().GetCurrentState()->name.c_str(), "Walk");
    // An event the state has no transition for changes nothing.
    g.graph->HandleEvent(g.context, {g.graph->FindEvent("ToWalk"), nullptr});
    EXPECT_FALSE(g.Machine().IsInTransition());
}

// A trigger must fire in the frame whose time span covers it and not earlier, and the character
// must travel exactly as far as the clip's root does in that span.
TEST(BehaviorGraphTest, TheRootFollowsTheRootMotionAndTriggersFireOnTime) {
    RunningGraph g;
    g.Frame(0.01f);
    g.graph->HandleEvent(g.context, {g.graph->FindEvent("ToWalk"), nullptr});
    g.Frame(0.5f); // transition done; the walk clip is at 0.5
    auto* walk =
        static_cast<amv::behavior::ClipGenerator*>(g.Machine().GetCurrentState()->generator);
    // Created through the graph, which keeps the object; the clip generator's list holds a plain
    // pointer to it.
    auto* trigger = static_cast<amv::behavior::ClipTrigger*>(g.graph->CreateObject("ClipTrigger"));
    trigger->localTime = 0.75f;
    trigger->event = 7;
    walk->triggers.push_back(trigger);
    // Clears whatever the earlier frames raised, so the checks below see new events only.
    g.character.TakeEvents();
    const float x0 = g.character.worldFromModel.translation.x;
    g.Frame(0.2f); // 0.5 -> 0.7: no trigger yet, 0.4 units of travel
    EXPECT_TRUE(g.character.TakeEvents().empty());
    EXPECT_NEAR(g.character.worldFromModel.translation.x - x0, 0.4f, 1e-4f);
    // This frame runs from 0.7 to 0.8 and so passes the trigger at 0.75.
    g.Frame(0.1f);
    EXPECT_EQ(g.character.TakeEvents(), std::vector<int32_t>{7});
}

// One frame of a second at 1e30 asks for far more laps than could be taken off one at a time:
// subtracting 2 from 1e30 leaves a float unchanged. The local time must still end within the two
// second clip, backwards as well as forwards.
TEST(BehaviorGraphTest, AClipPlayedBeyondAnySpeedStaysWithinItself) {
    for (const float speed : {1e30f, -1e30f, 3.5f}) {
        RunningGraph g;
        auto* idle = static_cast<amv::behavior::ClipGenerator*>(g.Machine().states[0]->generator);
        idle->playbackSpeed = speed;
        g.Frame(1.0f);
        EXPECT_GE(idle->GetLocalTime(), 0.0f) << speed;
        EXPECT_LE(idle->GetLocalTime(), 2.0f) << speed;
        EXPECT_TRUE(std::isfinite(g.character.worldFromModel.translation.x)) << speed;
    }
}

// The flag at the end of a binding gives its direction: false copies the variable into the member,
// true the member into the variable. Update does the copying, so no clip has to be bound and no
// pose generated.
TEST(BehaviorGraphTest, BindingsCarryValuesBothWaysAndClonesHaveTheirOwnNodes) {
    AssetBuilder b;
    const uint32_t clip = b.Node("ClipGenerator", "Clip", {Txt("animationName", "a")});
    const uint32_t index =
        b.Graph("G", clip, {}, {{"Speed", 2, 2.5f}, {"Mode", 1, 0}},
                {{clip, "playbackSpeed", "Speed", false}, {clip, "mode", "Mode", true}});
    std::string error;
    auto graph = amv::behavior::ReadGraph(b.file, b.file.objects[index], error);
    ASSERT_TRUE(graph) << error;
    amv::behavior::PlainCharacter character;
    Context context;
    context.character = &character;
    graph->Update(context, 0.1f);
    auto* node = static_cast<amv::behavior::ClipGenerator*>(graph->GetRoot());
    EXPECT_FLOAT_EQ(node->playbackSpeed, 2.5f);
    // The variable was declared with 0, so a value of 1 can only have come from the node.
    EXPECT_EQ(graph->GetNumber(graph->FindVariable("Mode")), 1.0f); // the member's default

    auto clone = graph->Clone();
    ASSERT_TRUE(clone);
    auto* twin = static_cast<amv::behavior::ClipGenerator*>(clone->GetRoot());
    EXPECT_NE(twin, node);
    EXPECT_EQ(twin->animationName, "a");
    // The clone's variable and its node are changed separately, one for each direction, and the
    // next update must carry both over without touching the source graph.
    clone->SetReal(clone->FindVariable("Speed"), 4.0f);
    twin->mode = 0;
    clone->Update(context, 0.1f);
    EXPECT_FLOAT_EQ(twin->playbackSpeed, 4.0f);
    EXPECT_EQ(clone->GetNumber(clone->FindVariable("Mode")), 0.0f);
    EXPECT_FLOAT_EQ(node->playbackSpeed, 2.5f); // the original keeps its own
}

TEST(BehaviorGraphTest, RefusesGraphsThatDoNotHoldTogether) {
    // The lambdas capture nothing, so they convert to plain function pointers. Each one builds a
    // graph with one thing wrong and stores its index through the reference.
    struct Case {
        const char* name;
        void (*build)(AssetBuilder&, uint32_t& graph);
    };
    const Case cases[] = {
        {"unknown class",
         [](AssetBuilder& b, uint32_t& g) { g = b.Graph("G", b.Node("Nonesuch", "x"), {}); }},
        {"abstract class",
         [](AssetBuilder& b, uint32_t& g) { g = b.Graph("G", b.Node("Generator", "x"), {}); }},
        {"unknown member",
         [](AssetBuilder& b, uint32_t& g) {
             // The member is called "playbackSpeed"; a name the class does not have is an error
             // and not ignored.
             g = b.Graph("G", b.Node("ClipGenerator", "x", {Num("speed", 1)}), {});
         }},
        {"a bool that is 2",
         [](AssetBuilder& b, uint32_t& g) {
             g = b.Graph("G", b.Node("ClipGenerator", "x", {Num("extractMotion", 2)}), {});
         }},
        {"an event the graph does not list",
         [](AssetBuilder& b, uint32_t& g) {
             // The transition waits for "Jump" while the graph lists only "Run", so the name
             // cannot be turned into an event id.
             const uint32_t t = b.Node("Transition", "", {Txt("event", "Jump")});
             const uint32_t s = b.Node("State", "S", {Objs("transitions", {t})});
             g = b.Graph("G", b.Node("StateMachine", "M", {Objs("states", {s})}), {"Run"});
         }},
        {"a child of the wrong class",
         [](AssetBuilder& b, uint32_t& g) {
             // The index is valid and the class is known, but a clip generator is not a state.
             const uint32_t clip = b.Node("ClipGenerator", "c");
             g = b.Graph("G", b.Node("StateMachine", "M", {Objs("states", {clip})}), {});
         }},
        {"a transition to no state",
         [](AssetBuilder& b, uint32_t& g) {
             const uint32_t t = b.Node("Transition", "", {Num("toStateId", 9)});
             const uint32_t s = b.Node("State", "S", {Objs("transitions", {t})});
             g = b.Graph("G", b.Node("StateMachine", "M", {Objs("states", {s})}), {});
         }},
        {"a node that reaches itself",
         [](AssetBuilder& b, uint32_t& g) {
             // The child has to exist before the blender can name it, so it is first made without
             // a generator. Its members are then replaced by one row that points back at the
             // blender, which closes the loop.
             const uint32_t child = b.Node("BlenderChild", "");
             const uint32_t blender = b.Node("Blender", "B", {Objs("children", {child})});
             b.file.objects[child].payload.Set("members", std::vector<amv::asset::Record>{});
             amv::asset::Record r = b.Row(b.file.objects[child], "members");
             r.Set("name", std::string("generator"));
             r.Set("objects", std::vector<uint32_t>{blender});
             b.file.objects[child].payload.Set("members", std::vector<amv::asset::Record>{r});
             g = b.Graph("G", blender, {});
         }},
        {"a binding to no variable",
         [](AssetBuilder& b, uint32_t& g) {
             const uint32_t clip = b.Node("ClipGenerator", "c");
             g = b.Graph("G", clip, {}, {}, {{clip, "playbackSpeed", "Speed", false}});
         }},
        {"a binding to a text member",
         [](AssetBuilder& b, uint32_t& g) {
             const uint32_t clip = b.Node("ClipGenerator", "c");
             // The variable has the same type as "Speed" in the test of bindings, so the text
             // member is what makes this binding fail.
             g = b.Graph("G", clip, {}, {{"Name", 2, 0}}, {{clip, "animationName", "Name", false}});
         }},
    };
    for (const Case& c : cases) {
        AssetBuilder b;
        uint32_t index = 0;
        c.build(b, index);
        std::string error;
        EXPECT_FALSE(amv::behavior::ReadGraph(b.file, b.file.objects[index], error)) << c.name;
        // A refusal without a reason would leave the caller nothing to report, so the text must be
        // filled too.
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

// Graph, skeleton and ragdoll objects go through the writer and the reader, and a second write
// must give the same bytes. A reference whose index exists but leads to an object of the wrong
// kind must stop the write.
TEST(BehaviorKindsTest, NewKindsRoundTripAndRefuseBrokenReferences) {
    ChainRig chain(-0.3f, 0.3f, "Animal");
    AssetBuilder& b = chain.b;
    std::string error;
    const std::vector<uint8_t> bytes = amv::asset::WriteAsset(b.registry, b.file, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    amv::asset::AssetFile back;
    ASSERT_TRUE(amv::asset::ReadAsset(b.registry, bytes.data(), bytes.size(), back).ok);
    EXPECT_EQ(amv::asset::WriteAsset(b.registry, back), bytes);

    // A state whose generator names the ragdoll object: refused by the reader as by the writer.
    amv::asset::AssetFile broken = back;
    for (amv::asset::Object& o : broken.objects) {
        if (o.KindName() == amv::asset::kGraphKind) {
            // The last object is the ragdoll that ChainRig added, so the index is in range and
            // just the kind is wrong.
            o.payload.Set("root", static_cast<uint32_t>(broken.objects.size() - 1));
        }
    }
    EXPECT_TRUE(amv::asset::WriteAsset(b.registry, broken, &error).empty());
    EXPECT_NE(error.find("another kind"), std::string::npos) << error;
}

// The ninth push finds all eight places taken and doubles the queue to sixteen; the events must
// still come out in the order they went in, and an empty queue answers false.
TEST(BehaviorEventsTest, QueueDoublesFromEightAndIdMapsTranslateBothWays) {
    amv::behavior::EventQueue queue;
    for (int32_t i = 0; i < 9; ++i) {
        queue.Push({i, nullptr});
        if (i == 0) {
            EXPECT_EQ(queue.Capacity(), 8u);
        }
    }
    EXPECT_EQ(queue.Capacity(), 16u);
    Event e;
    for (int32_t i = 0; i < 9; ++i) {
        ASSERT_TRUE(queue.Pop(e));
        EXPECT_EQ(e.id, i);
    }
    EXPECT_FALSE(queue.Pop(e));

    amv::behavior::EventIdMap hashed(false);
    hashed.Map(0, hashed.Append(42)); // key 0 is stored under 1
    EXPECT_EQ(hashed.Translate(0), 42);
    // Key 1 was not mapped, and the place where key 0 is stored must not show through as a match.
    EXPECT_EQ(hashed.Translate(1), -1);
    amv::behavior::EventIdMap indexed(true);
    indexed.Append(5);
    indexed.Append(6);
    // In an indexed map the position of an entry is its key, so 5 answers to 0 and 6 to 1.
    // Anything outside that range, negative ids included, gives -1.
    EXPECT_EQ(indexed.Translate(1), 6);
    EXPECT_EQ(indexed.Translate(2), -1);
    EXPECT_EQ(indexed.Translate(-1), -1);
}

// The scratch belongs to the thread and may already be in use, so the test compares against the
// amount at the start and not against zero.
TEST(BehaviorScratchTest, GivesBackInReverseAndFallsBackToTheHeap) {
    amv::behavior::FrameScratch& scratch = amv::behavior::FrameScratch::ForThread();
    const size_t before = scratch.Used();
    void* a = scratch.Take(100);
    // With the first block out, a request for kBytes does not fit any more and is served from the
    // heap.
    void* big = scratch.Take(amv::behavior::FrameScratch::kBytes);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(scratch.HeapBlocks(), 1u);
    // Blocks are given back last taken first, and one from the heap keeps its place in that order.
    scratch.Give(big);
    scratch.Give(a);
    EXPECT_EQ(scratch.Used(), before);
    EXPECT_EQ(scratch.HeapBlocks(), 0u);
}

// Two graphs number the same events differently, so ids have to be translated on the way in and on
// the way out. In the nested graph "Stop", "Hop" and "Go" are 0, 1 and 2; in the outer graph "Go"
// is 0 and the others are added behind it.
TEST(BehaviorGraphTest, NestedGraphsTakeAndRaiseEventsByName) {
    AssetBuilder b;
    // The nested graph knows "Stop", "Hop" and "Go" in its own order.
    const uint32_t hop = b.Node("ClipGenerator", "hop", {Txt("animationName", "hop")});
    const uint32_t trigger =
        b.Node("ClipTrigger", "", {Num("localTime", 0.1f), Txt("event", "Hop")});
    const uint32_t clip = b.Node("ClipGenerator", "wait",
                                 {Txt("animationName", "wait"), Objs("triggers", {trigger})});
    // A duration of 0 makes the switch complete at once, so the test can look at the state right
    // after the event. The target is given by its stateId and not by object index, so it need not
    // exist yet.
    const uint32_t go =
        b.Node("Transition", "", {Txt("event", "Go"), Num("toStateId", 1), Num("duration", 0)});
    const uint32_t waiting =
        b.Node("State", "Waiting",
               {Num("stateId", 0), Objs("generator", {clip}), Objs("transitions", {go})});
    const uint32_t hopping =
        b.Node("State", "Hopping", {Num("stateId", 1), Objs("generator", {hop})});
    const uint32_t machine = b.Node("StateMachine", "M", {Objs("states", {waiting, hopping})});
    const uint32_t inner = b.Graph("Inner", machine, {"Stop", "Hop", "Go"});
    const uint32_t reference = b.Node("ReferenceGenerator", "ref", {Txt("behaviorName", "Inner")});
    const uint32_t outer = b.Graph("Outer", reference, {"Go"});
    const uint32_t waitClip = b.Clip("wait", 1.0f, {{0, {{0, 0, 0, 0}}}});
    std::string error;
    auto nested = amv::behavior::ReadGraph(b.file, b.file.objects[inner], error);
    auto graph = amv::behavior::ReadGraph(b.file, b.file.objects[outer], error);
    ASSERT_TRUE(nested && graph) << error;
    // Only the waiting state gets a clip, because its time must advance to reach the trigger. The
    // hopping state is entered but not posed.
    static_cast<amv::behavior::ClipGenerator*>(
        static_cast<amv::behavior::StateMachine*>(nested->GetRoot())->states[0]->generator)
        ->Bind(ClipOf(b, waitClip));
    static_cast<amv::behavior::ReferenceGenerator*>(graph->GetRoot())->SetBehavior(nested.Get());
    // The nested graph must be set by now, as its event names are what is being linked. Names the
    // outer graph already has keep their id, and the missing ones follow in the nested order:
    // "Stop" becomes 1 and "Hop" 2.
    graph->LinkNestedEvents();
    EXPECT_EQ(graph->GetEventNames(), (std::vector<std::string>{"Go", "Stop", "Hop"}));

    amv::behavior::PlainCharacter character;
    Context context;
    context.character = &character;
    // The update runs from 0 to 0.2 and passes the trigger at 0.1. Passed on untranslated, its id
    // 1 would mean "Stop" in the outer graph.
    graph->Update(context, 0.2f);
    // The trigger's "Hop" (1 in the nested graph) leaves in the outer graph's id.
    EXPECT_EQ(character.TakeEvents(), std::vector<int32_t>{graph->FindEvent("Hop")});
    // The outer graph's "Go" (0) is the nested graph's 2.
    graph->HandleEvent(context, {graph->FindEvent("Go"), nullptr});
    const auto& machineNode = static_cast<const amv::behavior::StateMachine&>(*nested->GetRoot());
    // Had the outer id 0 gone in untranslated, the nested machine would have taken it for "Stop"
    // and stayed where it was.
    EXPECT_EQ(machineNode.GetCurrentState()->name, "Hopping");
}

namespace {

// A modifier of the game's kind, plugged in through the registry: it lifts the root bone.
class LiftModifier final : public amv::behavior::Modifier {
public:
    // This 0 differs from the default of 0.5 given at registration, so the tests can tell which of
    // the two a loaded node ends up with.
    float height = 0.0f;
    void Modify(Context& context, GeneratorOutput& out) override {
        (void)context;
        // Adds to the pose in place, so the generator below must have written it first.
        out.Pose()[0].translation.y += height;
    }
};

} // namespace

// A class outside the runtime is added to a registry of the test's own, then read, run and cloned
// through it. The runtime classes are registered first, since "Modifier" has to be known as a
// base.
TEST(BehaviorGraphTest, TheGamesNodeClassesPlugInWithTheirMembers) {
    amv::behavior::ClassRegistry registry;
    amv::behavior::RegisterRuntimeClasses(registry);
    ASSERT_TRUE(registry.Register(
        "LiftModifier", "Modifier", [] { return std::make_unique<LiftModifier>(); },
        {amv::behavior::RealMember("height", &LiftModifier::height, 0.5f)}));
    // Refused for the name alone, whatever else is passed, and likewise below for the unknown
    // base.
    EXPECT_FALSE(registry.Register("LiftModifier", "Modifier", nullptr, {})); // taken
    EXPECT_FALSE(registry.Register("Other", "NoSuchBase", nullptr, {}));

    AssetBuilder b;
    const uint32_t walk = WalkClip(b);
    const uint32_t clip = b.Node("ClipGenerator", "c", {Txt("animationName", "walk")});
    const uint32_t lift = b.Node("LiftModifier", "lift", {Num("enable", 1)}); // height by default
    const uint32_t root =
        b.Node("ModifierGenerator", "m", {Objs("modifier", {lift}), Objs("generator", {clip})});
    const uint32_t index = b.Graph("G", root, {});
    std::string error;
    // Without the registry argument the reader does not know "LiftModifier": registering it
    // locally has no effect on other callers.
    EXPECT_FALSE(amv::behavior::ReadGraph(b.file, b.file.objects[index], error)); // not shared
    auto graph = amv::behavior::ReadGraph(b.file, b.file.objects[index], error, registry);
    ASSERT_TRUE(graph) << error;
    static_cast<amv::behavior::ClipGenerator*>(
        static_cast<amv::behavior::ModifierGenerator*>(graph->GetRoot())->generator)
        ->Bind(ClipOf(b, walk));
    amv::behavior::PlainCharacter character;
    Context context;
    context.character = &character;
    GeneratorOutput out;
    out.Size(2, 0, 0, 0);
    graph->Update(context, 0.1f);
    graph->Generate(context, out);
    // The walk holds the root at a height of 1 and the modifier adds its default of 0.5.
    EXPECT_FLOAT_EQ(out.Pose()[0].translation.y, 1.5f);
    // A clone is made through the same registry, members and all.
    auto twin = graph->Clone(registry);
    ASSERT_TRUE(twin);
    // The class itself starts at 0, so 0.5 shows that the clone's node was given its member value
    // and not merely constructed.
    EXPECT_FLOAT_EQ(static_cast<LiftModifier*>(
                        static_cast<amv::behavior::ModifierGenerator*>(twin->GetRoot())->modifier)
                        ->height,
                    0.5f);
}
