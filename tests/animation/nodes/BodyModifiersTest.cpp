/*
 * Runs three animation modifiers on a small test character and checks the root transform they lead
 * to and the values they publish in their own fields. Where motion matters, a frame builds an
 * output from the character, lets the node modify it and puts the resulting root back on the
 * character, so the next frame starts from what the last one produced. The alignment tests need
 * only that modify step after activation. The jump tests read values worked out at activation or
 * on an event, and the coasting tests also call Update first, because speed is distance over the
 * time it reports.
 */
#include "animation/nodes/KRAlignSurfaceModifier.h"
#include "animation/nodes/KRJumpModifier.h"
#include "animation/nodes/KRSpeedMatchingModifier.h"
#include "animation/nodes/NodeSupport.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"
#include "tests/animation/nodes/NodeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using amv::physics::Body;
using amv::physics::PhysRef;

constexpr float kPi = 3.14159265f;

// A four-legged body: the root and four feet, the rear ones 0.4 apart.
void GiveFeet(SkeletonCharacter& character) {
    // The feet are direct children of the root, so the translations set below are already
    // model-space positions and no chain of bones has to be added up.
    character.skeleton.bones = {
        {"Root", -1}, {"FrontLeft", 0}, {"FrontRight", 0}, {"RearLeft", 0}, {"RearRight", 0}};
    // One transform for each bone; the writes to entries 1 to 4 below rely on this size.
    character.skeleton.referencePose.assign(5, AnimXf{});
    character.skeleton.referencePose[1].translation = {0.2f, 0.0f, 0.5f};
    character.skeleton.referencePose[2].translation = {-0.2f, 0.0f, 0.5f};
    character.skeleton.referencePose[3].translation = {0.2f, 0.0f, -0.5f};
    character.skeleton.referencePose[4].translation = {-0.2f, 0.0f, -0.5f};
    character.pose = character.skeleton.referencePose;
}

// These numbers follow the bone order in GiveFeet, where 0 is the root. Reordering the bones there
// means changing them here.
void SetFeet(KRAlignSurfaceModifier& node) {
    node.leftFrontFootIndex = 1;
    node.rightFrontFootIndex = 2;
    node.leftRearFootIndex = 3;
    node.rightRearFootIndex = 4;
}

// A wide slab whose top face passes through the origin, tilted by `degrees` about x.
PhysRef<Body> Slope(amv::physics::World& world, float degrees) {
    const AnimQuat tilt = QuatAxisAngle({1.0f, 0.0f, 0.0f}, degrees * kPi / 180.0f);
    // The box is 1 thick on either side of its centre, so the centre goes one unit against the
    // tilted up direction to bring the top face through the origin. At 20 degrees that is about
    // (0, -0.94, -0.34). A positive angle leans the face's normal toward +z, so the ground falls
    // away in the direction an unturned character faces.
    const AnimVec3 centre = amv::anim::Rotate(tilt, {0.0f, -1.0f, 0.0f});
    amv::physics::BodyDesc desc;
    desc.shape = amv::physics::Shape::MakeBox({20.0f, 1.0f, 20.0f});
    desc.motion = amv::physics::MotionType::Fixed;
    desc.transform.rotation = {tilt.x, tilt.y, tilt.z, tilt.w};
    desc.transform.position = {centre.x, centre.y, centre.z};
    PhysRef<Body> body = Body::Create(desc);
    world.AddBody(*body);
    // The caller keeps this reference so that it can later name the same body to RemoveBody.
    return body;
}

// A four-legged animal standing `height` above a slope through the origin, its feet's rays
// reaching `reach` down.
struct OnSlope {
    // Members are initialised in this order, and the order matters: the ground's initialiser adds
    // a body to the world, and the context is made from the character. The context also ends up
    // holding the address of this world, so a copied OnSlope would still point at the world of the
    // one it was copied from.
    amv::physics::World world;
    PhysRef<Body> ground;
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    KRAlignSurfaceModifier node;

    OnSlope(float degrees, float height, float reach) : ground(Slope(world, degrees)) {
        GiveFeet(character);
        character.worldFromModel.translation = {0.0f, height, 0.0f};
        context.world = &world;
        SetFeet(node);
        node.raycastDistanceDown = reach;
    }
};

// The angle between the model's up and the world's, in degrees.
float TiltDegrees(const AnimQuat& rotation) {
    // The y of the turned up axis is the cosine of the tilt, so heading has no effect. The result
    // carries no sign: leaning forward and leaning back by 20 degrees both give 20.
    return SafeAcos(amv::anim::Rotate(rotation, {0.0f, 1.0f, 0.0f}).y) * 180.0f / kPi;
}

// One modify; the character then stands where the output put it.
AnimXf Frame(amv::behavior::Modifier& node, SkeletonCharacter& character,
             amv::behavior::Context& context, float step = 0.0f) {
    amv::behavior::GeneratorOutput out = character.Output(step);
    node.Modify(context, out);
    // Storing the root is what makes repeated calls build on each other. Without it each call
    // would start from the same pose and a gradual turn would never get past its first step.
    character.worldFromModel = RootAfter(character, out);
    return character.worldFromModel;
}

bool Finite(const AnimXf& x) {
    return std::isfinite(x.translation.x) && std::isfinite(x.translation.y) &&
           std::isfinite(x.translation.z) && std::isfinite(x.rotation.x) &&
           std::isfinite(x.rotation.y) && std::isfinite(x.rotation.z) &&
           std::isfinite(x.rotation.w);
}

} // namespace

// Starts pitched by 40 degrees and expects three quarters of the tilt to remain after each modify:
// 30, 22.5, 16.9, then 12.7 degrees. No time step is passed in, so the rate is per call and not
// per second.
TEST(AlignSurfaceModifierTest, OverrideTurnsBackToLevelAQuarterAFrame) {
    SkeletonCharacter character;
    GiveFeet(character);
    character.worldFromModel.rotation = QuatAxisAngle({1.0f, 0.0f, 0.0f}, 40.0f * kPi / 180.0f);
    amv::behavior::Context context = ContextFor(character);
    KRAlignSurfaceModifier node;
    SetFeet(node);
    node.override_ = true;
    node.Activate(context);
    float expected = 40.0f;
    for (int frame = 0; frame < 4; ++frame) {
        const AnimXf root = Frame(node, character, context);
        expected *= 0.75f;
        EXPECT_NEAR(TiltDegrees(root.rotation), expected, 0.05f) << frame;
        // Levelling may only turn the body; its height has to stay where it was.
        EXPECT_NEAR(root.translation.y, 0.0f, 1e-5f);
    }
    // An ASSERT, because the loop below indexes four entries and must not run on a shorter array.
    ASSERT_EQ(node.surfaceNormalsWS.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(node.surfaceNormalsWS[i].y, 1.0f);
        EXPECT_EQ(node.surfacePositionsWS[i].y, 0.0f); // the root's own place
    }
    EXPECT_FALSE(node.inContact); // kept as it was
}

// At 75 degrees the surface lies about 3.87 below the front feet and 0.13 below the rear ones, so
// a reach of 5 gets to it under all four. The hits are too steep to align to: each foot records a
// level normal and its own height of 2 instead of the slope's, and the body stays upright, yet the
// node still reports contact.
TEST(AlignSurfaceModifierTest, SteepGroundCountsAsFailedButRecordsItsFeet) {
    OnSlope run(75.0f, 2.0f, 5.0f);
    amv::physics::World& world = run.world;
    SkeletonCharacter& character = run.character;
    amv::behavior::Context& context = run.context;
    KRAlignSurfaceModifier& node = run.node;
    node.Activate(context);
    const AnimXf root = Frame(node, character, context);
    EXPECT_TRUE(node.inContact);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(node.surfaceNormalsWS[i].y, 1.0f) << i;
        EXPECT_NEAR(node.surfacePositionsWS[i].y, 2.0f, 1e-5f) << i;
    }
    EXPECT_NEAR(node.meanSurfaceNormalWS.y, 1.0f, 1e-6f);
    EXPECT_NEAR(TiltDegrees(root.rotation), 0.0f, 1e-3f);

    // With the slab gone, feet that have not moved do not look again.
    world.RemoveBody(*run.ground);
    // Taken by value before the next frame, so the comparison is with the old position even if the
    // node writes to its array.
    const AnimVec3 recorded = node.surfacePositionsWS[0];
    Frame(node, character, context);
    EXPECT_EQ(node.surfacePositionsWS[0].z, recorded.z);
    // The recorded positions survive a frame without new rays, but the contact flag does not: it
    // is expected to drop at once.
    EXPECT_FALSE(node.inContact);
    // Moved more than the rear feet's spread, they do, and find nothing.
    Frame(node, character, context, 0.5f);
    EXPECT_EQ(node.surfacePositionsWS[0].x, KRAlignSurfaceModifier::NoSurface().x);
}

// Four different ways of finding no ground have to end in the same state: no contact, a mean
// normal pointing up, and the no-surface height of -1000 recorded for the feet.
TEST(AlignSurfaceModifierTest, NothingBelowLeavesTheBodyUprightAndFinite) {
    const struct {
        const char* what;
        bool world;
        bool setUp;
        // The skeleton has five bones, so 40 is past its end and must be rejected before it is
        // used as an index.
        int16_t foot;
    } cases[] = {
        {"an empty world", true, true, 1},
        {"no world", false, true, 1},
        {"a character without set-up", true, false, 1},
        {"feet outside the skeleton", true, true, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        amv::physics::World world;
        SkeletonCharacter character;
        GiveFeet(character);
        if (!c.setUp) {
            // The bones stay filled in; only the link from the set-up to the skeleton is cut. This
            // is done before Activate, so the node meets the gap from its first call.
            character.setup->animationSkeleton = nullptr;
        }
        character.worldFromModel.rotation = QuatAxisAngle({0.0f, 0.0f, 1.0f}, 0.3f);
        amv::behavior::Context context = ContextFor(character);
        context.world = c.world ? &world : nullptr;
        KRAlignSurfaceModifier node;
        // All four feet share one index, so in the cases with a valid bone they coincide and the
        // distances between them are zero. A division by such a length would show up in the finite
        // check below.
        node.leftFrontFootIndex = node.rightFrontFootIndex = c.foot;
        node.leftRearFootIndex = node.rightRearFootIndex = c.foot;
        node.Activate(context);
        AnimXf root;
        // The roll starts at 0.3 radians, about 17.2 degrees. Losing a quarter a frame brings that
        // under half a degree after 13 frames, so 30 are plenty.
        for (int frame = 0; frame < 30; ++frame) {
            root = Frame(node, character, context);
            ASSERT_TRUE(Finite(root));
        }
        EXPECT_FALSE(node.inContact);
        EXPECT_NEAR(node.meanSurfaceNormalWS.y, 1.0f, 1e-6f);
        EXPECT_EQ(node.surfacePositionsWS[3].y, -1000.0f);
        // The roll drains away toward upright.
        EXPECT_LT(TiltDegrees(root.rotation), 0.5f);
    }
}

// Three quite different filter values, among them 0 and all bits set, must give the same result on
// a 20 degree slope. The feet start between about 0.12 and 0.48 above the surface, within the
// reach of 1.
TEST(AlignSurfaceModifierTest, SettlesOntoAHillsideWhateverTheFilterInfoSays) {
    for (const uint32_t filter : {3u, 0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(filter);
        OnSlope run(20.0f, 0.3f, 1.0f);
        KRAlignSurfaceModifier& node = run.node;
        node.collisionFilterInfo = filter;
        node.Activate(run.context);
        AnimXf root;
        for (int frame = 0; frame < 10; ++frame) {
            root = Frame(node, run.character, run.context);
        }
        for (size_t i = 0; i < 4; ++i) {
            // The slope's normal is (0, cos 20, sin 20), about (0, 0.94, 0.34), so its z tells a
            // real hit from the level normal, whose z is 0.
            EXPECT_NEAR(node.surfaceNormalsWS[i].z, std::sin(20.0f * kPi / 180.0f), 1e-4f);
        }
        // Nose down the hill, within a few degrees of its slope.
        const AnimVec3 forward = amv::anim::Rotate(root.rotation, {0.0f, 0.0f, 1.0f});
        // TiltDegrees cannot tell nose down from nose up, so the sign of the forward axis is
        // checked separately.
        EXPECT_LT(forward.y, 0.0f);
        // The 4 degrees of tolerance leave room for a damped turn that ten frames have not quite
        // finished.
        EXPECT_NEAR(TiltDegrees(root.rotation), 20.0f, 4.0f);
    }
}

namespace {

struct JumpRun {
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    KRJumpModifier node;

    // A quarter turn about y carries the model's +z to world +x. That differs from both the
    // world's z axis and the unturned facing, so a test can tell when the facing was used.
    JumpRun() {
        // Facing +x.
        character.worldFromModel.rotation = QuatAxisAngle({0.0f, 1.0f, 0.0f}, kPi / 2.0f);
    }
};

} // namespace

// The expected blend is the size of the height difference, divided by the animal's size, placed
// between the two limits and held to 0..1. A target 1 below an animal of size 2 gives 1 / 2 = 0.5.
// With equal limits that range is empty, and the blend has to be 0 and not the result of a
// division by zero.
TEST(JumpModifierTest, HeightAndDirectionFromTheTarget) {
    const struct {
        const char* what;
        NodeVec4 target;
        float size;
        float minHeight, maxHeight;
        float blend;
        // The horizontal direction to the target at unit length: (3, 4) has length 5 and gives
        // (0.6, 0.8). In the first case the horizontal offset is only about 0.02 long, too short
        // to give a direction, so the facing, +x, stands in for it.
        float dirX, dirZ;
    } cases[] = {
        {"straight above: the facing", {0.01f, 0.5f, 0.02f, 0}, 1.0f, 0.0f, 1.0f, 0.5f, 1, 0},
        {"above the highest", {0.0f, 3.0f, 2.0f, 0}, 1.0f, 0.0f, 1.0f, 1.0f, 0, 1},
        {"below the lowest", {3.0f, 0.1f, 4.0f, 0}, 1.0f, 0.5f, 1.0f, 0.0f, 0.6f, 0.8f},
        {"in the animal's size", {-2.0f, -1.0f, 0.0f, 0}, 2.0f, 0.0f, 1.0f, 0.5f, -1, 0},
        {"a size of 0 counts as 1", {0.0f, 0.25f, 1.0f, 0}, 0.0f, 0.0f, 1.0f, 0.25f, 0, 1},
        {"equal limits", {0.0f, 0.25f, 1.0f, 0}, 1.0f, 0.5f, 0.5f, 0.0f, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JumpRun run;
        // The root bone's scale is where the node finds the animal's size, so it has to be set
        // before Activate, which works the jump out.
        run.character.pose[0].scale = {c.size, c.size, c.size};
        run.node.jumpTargetWS = c.target;
        run.node.minJumpHeight = c.minHeight;
        run.node.maxJumpHeight = c.maxHeight;
        run.node.Activate(run.context);
        EXPECT_NEAR(run.node.jumpBlendValue, c.blend, 1e-5f);
        // The target's x and z are passed on unscaled and unnormalised, hence the exact
        // comparison; only the direction below has unit length.
        EXPECT_EQ(run.node.jumpBlendTransitionX, c.target.x);
        EXPECT_EQ(run.node.jumpBlendTransitionZ, c.target.z);
        EXPECT_NEAR(run.node.jumpBlendTransitionDirX, c.dirX, 1e-5f);
        EXPECT_NEAR(run.node.jumpBlendTransitionDirZ, c.dirZ, 1e-5f);
    }
}

// The landing direction (3, 0, 4) is written back at unit length and also replaces the direction
// to the target, which would have been (0.71, 0.71) here.
TEST(JumpModifierTest, LandingDirectionStaysNormalised) {
    JumpRun run;
    run.node.useLandingDirection = true;
    run.node.directionAfterLandingWS = {3.0f, 0.0f, 4.0f, 0.0f};
    run.node.jumpTargetWS = {5.0f, 0.0f, 5.0f, 0.0f};
    run.node.Activate(run.context);
    EXPECT_FLOAT_EQ(run.node.directionAfterLandingWS.x, 0.6f);
    EXPECT_FLOAT_EQ(run.node.directionAfterLandingWS.z, 0.8f);
    EXPECT_FLOAT_EQ(run.node.jumpBlendTransitionDirX, 0.6f);
    EXPECT_FLOAT_EQ(run.node.jumpBlendTransitionDirZ, 0.8f);
}

TEST(JumpModifierTest, OnlyItsResetEventWorksTheJumpOutAgain) {
    JumpRun run;
    run.node.resetJumpParametersEvent = 4;
    run.node.jumpTargetWS = {1.0f, 0.0f, 0.0f, 0.0f};
    run.node.Activate(run.context);
    run.node.jumpTargetWS = {2.0f, 1.0f, 0.0f, 0.0f};
    // The target and the blend are both changed after activation, so the checks below show that
    // neither a new target nor a foreign write takes effect by itself.
    run.node.jumpBlendValue = 0.7f; // a variable's write-back; every update restores the cache
    for (const int32_t id : {3, -1}) {
        run.node.HandleEvent(run.context, {id, nullptr});
        run.node.Update(run.context, 0.1f);
        EXPECT_EQ(run.node.jumpBlendTransitionX, 1.0f) << id;
        EXPECT_EQ(run.node.jumpBlendValue, 0.0f) << id;
    }
    run.node.HandleEvent(run.context, {4, nullptr});
    run.node.Update(run.context, 0.1f);
    EXPECT_EQ(run.node.jumpBlendTransitionX, 2.0f);
    // The new target is 1 high, which gives the full blend; neither the cached 0 nor the 0.7
    // written from outside is left.
    EXPECT_EQ(run.node.jumpBlendValue, 1.0f);

    // Without a reset event, an event of id -1 resets nothing either.
    JumpRun none;
    none.node.Activate(none.context);
    none.node.jumpTargetWS = {2.0f, 1.0f, 0.0f, 0.0f};
    none.node.HandleEvent(none.context, {-1, nullptr});
    none.node.Update(none.context, 0.1f);
    // Still the value from activation with the default target; a reset would have made it 2.
    EXPECT_EQ(none.node.jumpBlendTransitionX, 0.0f);
}

namespace {

// Ids for the three events of the speed matching node. They differ from one another and from -1,
// which stands for an event that is not set.
constexpr int32_t kPlay = 1;
constexpr int32_t kMatch = 2;
constexpr int32_t kSlow = 3;

struct Coast {
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    KRSpeedMatchingModifier node;

    // The node starts out matching after this, so a test has to send kPlay before it coasts.
    Coast() {
        node.startPlayingEventId = kPlay;
        node.startMatchingEventId = kMatch;
        node.belowThresholdEventId = kSlow;
        node.Activate(context);
    }

    // One frame: update, then modify an output moved `step` along the model's z by its clip.
    AnimXf Frame(float dt, float step = 0.0f, float drop = 0.0f) {
        node.Update(context, dt);
        amv::behavior::GeneratorOutput out = character.Output(step);
        node.Modify(context, out);
        character.worldFromModel = RootAfter(character, out);
        // The drop comes after the modify, so the node sees the change in height only on the
        // following frame. A test needs two dropped frames to observe one height difference.
        character.worldFromModel.translation.y -= drop;
        return character.worldFromModel;
    }
};

} // namespace

TEST(SpeedMatchingModifierTest, MatchingMeasuresAndPassesThrough) {
    Coast coast;
    // Facing +x separates model space from world space: the speed has to appear in the model's z
    // even though the character moves along the world's x.
    coast.character.worldFromModel.rotation = QuatAxisAngle({0.0f, 1.0f, 0.0f}, kPi / 2.0f);
    coast.node.Update(coast.context, 0.1f);
    amv::behavior::GeneratorOutput out = coast.character.Output(0.12f);
    coast.node.Modify(coast.context, out);
    EXPECT_EQ(out.RootMotion().translation.z, 0.12f);
    // While matching, the node only measures. The clip's root motion of 0.12 is left in the output
    // and no world transform is written over it.
    EXPECT_FALSE(out.IsValid(amv::behavior::Track::WorldFromModel));
    // 0.12 units in 0.1 seconds is 1.2 a second.
    EXPECT_NEAR(coast.node.offsetPerSecondMS.z, 1.2f, 1e-5f);
    EXPECT_NEAR(coast.node.offsetPerSecondMS.x, 0.0f, 1e-5f);
    // A modify with no time since the last keeps the speed.
    coast.node.Modify(coast.context, out);
    EXPECT_NEAR(coast.node.offsetPerSecondMS.z, 1.2f, 1e-5f);
    // An activation starts matching again.
    coast.node.HandleEvent(coast.context, {kPlay, nullptr});
    coast.node.Activate(coast.context);
    EXPECT_EQ(coast.node.mode, KRSpeedMatchingModifier::MODE_MATCH);
}

TEST(SpeedMatchingModifierTest, LevelGroundSlowsToAStopAndNeverBack) {
    Coast coast;
    coast.Frame(0.1f, 0.2f); // 2 a second
    coast.node.HandleEvent(coast.context, {kPlay, nullptr});
    float last = coast.node.offsetPerSecondMS.z;
    float z = coast.character.worldFromModel.translation.z;
    for (int frame = 0; frame < 40; ++frame) {
        // The clip adds no motion here, so the whole step comes from the node. It must equal the
        // speed after this frame's slowing times 0.1, not the speed before it.
        const AnimXf root = coast.Frame(0.1f);
        const float speed = coast.node.offsetPerSecondMS.z;
        EXPECT_LE(speed, last);
        EXPECT_GE(speed, 0.0f);
        EXPECT_GE(root.translation.z, z); // forward only
        EXPECT_NEAR(root.translation.z - z, speed * 0.1f, 1e-5f);
        z = root.translation.z;
        last = speed;
    }
    EXPECT_LT(last, 0.25f);
    // Drag strong enough to overshoot stops the animal where it is.
    coast.node.dragGain = 100.0f;
    const AnimXf stopped = coast.Frame(0.1f);
    // Exactly zero: a slowdown larger than the remaining speed is cut off there and must not turn
    // into backward motion.
    EXPECT_EQ(coast.node.offsetPerSecondMS.z, 0.0f);
    EXPECT_EQ(stopped.translation.z, z);
}

// The first dropped frame still sees level ground and supplies the starting speed; the second sees
// the drop. A fall of 0.05 adds 0.98 to the squared speed and a rise of 0.02 takes 0.39 away,
// which a speed of nearly 1 can give up without stopping. The expected value has no drag term.
TEST(SpeedMatchingModifierTest, DownhillGrowsUphillShrinks) {
    for (const float drop : {0.05f, -0.02f}) {
        SCOPED_TRACE(drop);
        Coast coast;
        coast.Frame(0.1f, 0.1f);
        coast.node.HandleEvent(coast.context, {kPlay, nullptr});
        coast.Frame(0.1f, 0.0f, drop);
        const float before = coast.node.offsetPerSecondMS.z;
        coast.Frame(0.1f, 0.0f, drop);
        const float after = coast.node.offsetPerSecondMS.z;
        // v^2 changes by twice gravity times the drop.
        EXPECT_NEAR(after * after, before * before + 19.6f * drop, 1e-3f);
    }
}

TEST(SpeedMatchingModifierTest, BelowThresholdSaysSoOncePerCoast) {
    Coast coast;
    coast.node.dragGain = 2.0f;
    coast.Frame(0.1f, 0.1f);
    coast.node.HandleEvent(coast.context, {kPlay, nullptr});
    std::vector<int32_t> raised;
    for (int frame = 0; frame < 60; ++frame) {
        coast.Frame(0.1f);
        for (int32_t id : coast.character.TakeEvents()) {
            raised.push_back(id);
        }
    }
    // Exactly one event over 60 frames, although the speed stays under the threshold for many of
    // them.
    EXPECT_EQ(raised, std::vector<int32_t>{kSlow});
    // A new play event allows the announcement again. The speed is already low, so the very next
    // frame raises it.
    coast.node.HandleEvent(coast.context, {kPlay, nullptr});
    coast.Frame(0.1f);
    EXPECT_EQ(coast.character.TakeEvents(), std::vector<int32_t>{kSlow});

    Coast silent;
    silent.node.belowThresholdEventId = -1;
    silent.node.HandleEvent(silent.context, {kPlay, nullptr});
    for (int frame = 0; frame < 5; ++frame) {
        silent.Frame(0.1f);
    }
    EXPECT_TRUE(silent.character.TakeEvents().empty());
    // The flag records that an event went out, not that the speed fell below the threshold, so
    // with no id to raise it stays false.
    EXPECT_FALSE(silent.node.eventSent);
    // The matching event goes back to measuring.
    silent.node.HandleEvent(silent.context, {kMatch, nullptr});
    EXPECT_EQ(silent.node.mode, KRSpeedMatchingModifier::MODE_MATCH);
}
