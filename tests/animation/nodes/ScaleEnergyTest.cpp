/*
 * Tests a modifier that scales a skeleton or parts of it, and one that picks a gait and clip
 * speeds from an energy value. The scale tests compare a pose before and after Modify, factor by
 * factor, then again inside a graph and once composed into model space. The energy tests build
 * thresholds in code, hand them to a node through EnergyRig and play timed updates, reading the
 * events from the character's queue. State carries over from one update to the next there, so the
 * steps of a case depend on their order. Both parts also check which faults Validate names.
 */
#include "animation/nodes/GameNodeClasses.h"
#include "animation/nodes/KREnergyModifier.h"
#include "animation/nodes/KRScaleModifier.h"
#include "platform/behavior/anim/Clip.h"
#include "platform/behavior/anim/Pose.h"
#include "platform/behavior/anim/Skeleton.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "platform/behavior/graph/Character.h"
#include "tests/platform/behavior/BehaviorAssetBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using amv::anim::QsTransform;
using amv::behavior::Context;
using amv::behavior::GeneratorOutput;

// Six bones, each with its own translation and scale, so that every factor shows.
GeneratorOutput SixBonePose() {
    GeneratorOutput out;
    out.Size(6, 0, 0, 0);
    for (size_t i = 0; i < 6; ++i) {
        // Starts at 1 so that no bone has a zero translation, which would hide a wrong factor.
        // Bone 2, for example, gets f = 3, the translation (0.3, -0.6, 0.9) and the scale (1.3, 1,
        // 1.5).
        const auto f = static_cast<float>(i + 1);
        out.Pose()[i].translation = {0.1f * f, -0.2f * f, 0.3f * f};
        out.Pose()[i].scale = {1.0f + 0.1f * f, 1.0f, 0.5f * f};
        out.Pose()[i].rotation = {0.0f, 0.6f, 0.0f, 0.8f};
    }
    out.WorldFromModel().translation = {4.0f, 5.0f, 6.0f};
    // Not 1, so that a node which wrongly touched the character's own transform would show up in
    // the comparison.
    out.WorldFromModel().scale = {1.5f, 1.5f, 1.5f};
    return out;
}

void ExpectScaledBy(const amv::anim::Vec3& was, const amv::anim::Vec3& now, float factor) {
    EXPECT_FLOAT_EQ(now.x, was.x * factor);
    EXPECT_FLOAT_EQ(now.y, was.y * factor);
    EXPECT_FLOAT_EQ(now.z, was.z * factor);
}

// A run of bones with its end included. The start bone takes the factor in its scale, the bones
// after it up to the end take it in their translation. A start of 0 or less switches the region
// off.
struct Region {
    int16_t start;
    int16_t end;
};

} // namespace

TEST(ScaleModifierTest, RegionsGrowInPlaceAndMoveTheirBonesOut) {
    const Region off{-1, -1};
    const struct {
        const char* what;
        float scale, headScale, earScale;
        Region head, leftEar, rightEar;
        // Factors multiply where regions overlap. For the ear inside the head, bones 2 to 4 move
        // out by 2 and bones 4 and 5 by 0.5, so bone 4 ends at 1 and bone 5 at 0.5. The scales
        // change only on the start bones 1 and 3. The overall scale goes to bone 0's scale and to
        // all six translations, which makes 2 * 1.5 = 3 for head bones on a larger animal.
        float translation[6]; // factor of each bone's translation
        float boneScale[6];   // factor of each bone's scale
    } cases[] = {
        {"the whole animal",
         2.0f,
         1.5f,
         0.5f,
         off,
         off,
         off,
         {2, 2, 2, 2, 2, 2},
         {2, 1, 1, 1, 1, 1}},
        {"a head from bone 2 to 4",
         1.0f,
         1.5f,
         1.0f,
         {2, 4},
         off,
         off,
         {1, 1, 1, 1.5f, 1.5f, 1},
         {1, 1, 1.5f, 1, 1, 1}},
        {"a head on a larger animal",
         2.0f,
         1.5f,
         1.0f,
         {2, 4},
         off,
         off,
         {2, 2, 2, 3, 3, 2},
         {2, 1, 1.5f, 1, 1, 1}},
        {"a start at bone 0 is off",
         1.0f,
         1.5f,
         1.0f,
         {0, 4},
         off,
         off,
         {1, 1, 1, 1, 1, 1},
         {1, 1, 1, 1, 1, 1}},
        {"a start of -1 is off",
         1.0f,
         1.5f,
         1.0f,
         {-1, 4},
         off,
         off,
         {1, 1, 1, 1, 1, 1},
         {1, 1, 1, 1, 1, 1}},
        {"a start at the bone count is off",
         1.0f,
         1.5f,
         1.0f,
         {6, 9},
         off,
         off,
         {1, 1, 1, 1, 1, 1},
         {1, 1, 1, 1, 1, 1}},
        {"a start on the last bone grows it alone",
         1.0f,
         1.5f,
         1.0f,
         {5, 9},
         off,
         off,
         {1, 1, 1, 1, 1, 1},
         {1, 1, 1, 1, 1, 1.5f}},
        {"an ear inside the head takes both factors",
         1.0f,
         2.0f,
         0.5f,
         {1, 4},
         {3, 5},
         off,
         {1, 1, 2, 2, 1, 0.5f},
         {1, 2, 1, 0.5f, 1, 1}},
        {"both ears on one run multiply",
         1.0f,
         1.0f,
         0.5f,
         off,
         {3, 5},
         {3, 5},
         {1, 1, 1, 1, 0.25f, 0.25f},
         {1, 1, 1, 0.25f, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KRScaleModifier node;
        node.scale = c.scale;
        node.headScale = c.headScale;
        node.earScale = c.earScale;
        node.headBoneStartIndex = c.head.start;
        node.headBoneEndIndex = c.head.end;
        node.leftEarBoneStartIndex = c.leftEar.start;
        node.leftEarBoneEndIndex = c.leftEar.end;
        node.rightEarBoneStartIndex = c.rightEar.start;
        node.rightEarBoneEndIndex = c.rightEar.end;
        const GeneratorOutput before = SixBonePose();
        GeneratorOutput out = before;
        Context context;
        node.Modify(context, out);
        for (size_t i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            ExpectScaledBy(before.Pose()[i].translation, out.Pose()[i].translation,
                           c.translation[i]);
            ExpectScaledBy(before.Pose()[i].scale, out.Pose()[i].scale, c.boneScale[i]);
            // Rotations are compared byte by byte, since scaling has no reason to change even
            // their last bit.
            EXPECT_EQ(std::memcmp(&before.Pose()[i].rotation, &out.Pose()[i].rotation,
                                  sizeof(amv::anim::Quat)),
                      0);
        }
        EXPECT_EQ(std::memcmp(&before.WorldFromModel(), &out.WorldFromModel(), sizeof(QsTransform)),
                  0);
    }
    // With every default the pose comes out bit for bit as it went in.
    KRScaleModifier defaults;
    const GeneratorOutput before = SixBonePose();
    GeneratorOutput out = before;
    Context context;
    defaults.Modify(context, out);
    EXPECT_EQ(std::memcmp(before.Pose().data(), out.Pose().data(), 6 * sizeof(QsTransform)), 0);
    // An empty pose is left alone.
    GeneratorOutput empty;
    // The overall scale goes to bone 0, so a pose without bones must be caught before that bone is
    // touched.
    defaults.Modify(context, empty);
    EXPECT_TRUE(empty.Pose().empty());
}

TEST(ScaleModifierTest, TheValidityCheckNamesTheFirstFaultInItsOrder) {
    const struct {
        const char* what;
        float scale;
        // The order of checks is scale, left ear, right ear, head, and only the first fault is
        // reported. An end equal to its start counts as a fault, as {2, 2} shows, while a region
        // that is off may hold any end.
        Region head, leftEar, rightEar;
        const char* text; // empty: valid
    } cases[] = {
        {"defaults", 1.0f, {-1, -1}, {-1, -1}, {-1, -1}, ""},
        {"no scale",
         0.0f,
         {-1, -1},
         {-1, -1},
         {-1, -1},
         "You need to set a positive, non-zero scalse"},
        {"a negative scale before a bad ear",
         -1.0f,
         {-1, -1},
         {4, 2},
         {-1, -1},
         "You need to set a positive, non-zero scalse"},
        {"a scale that is no number",
         std::numeric_limits<float>::quiet_NaN(),
         {-1, -1},
         {-1, -1},
         {-1, -1},
         "You need to set a positive, non-zero scalse"},
        {"the left ear before the right and the head",
         1.0f,
         {5, 1},
         {4, 2},
         {4, 2},
         "end of left ear needs to be greater than start of left ear"},
        {"the right ear before the head",
         1.0f,
         {5, 1},
         {-1, -1},
         {4, 2},
         "end of right ear needs to be greater than start of right ear"},
        {"the head",
         1.0f,
         {5, 1},
         {2, 2},
         {-1, -1},
         "end of head needs to be greater than start of head"},
        {"a region switched off is not checked", 1.0f, {0, -7}, {-1, -9}, {0, 0}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KRScaleModifier node;
        node.scale = c.scale;
        node.headBoneStartIndex = c.head.start;
        node.headBoneEndIndex = c.head.end;
        node.leftEarBoneStartIndex = c.leftEar.start;
        node.leftEarBoneEndIndex = c.leftEar.end;
        node.rightEarBoneStartIndex = c.rightEar.start;
        node.rightEarBoneEndIndex = c.rightEar.end;
        std::string error;
        // The row with a quiet NaN needs a test that asks whether the scale is above 0. Asking
        // whether it is 0 or less would let it through, because comparisons with NaN are false.
        EXPECT_EQ(node.Validate(error), c.text[0] == '\0');
        EXPECT_EQ(error, c.text);
    }
}

TEST(ScaleModifierTest, ItScalesInAGraphWhateverItsOwnSwitchSays) {
    amv::behavior::ClassRegistry registry;
    amv::behavior::RegisterRuntimeClasses(registry);
    RegisterGameNodeClasses(registry);
    behavior_test::AssetBuilder b;
    // The clip moves bone 1 only, to (0, 1, 0), so its height of 1.5 after the node comes from the
    // scale alone.
    const uint32_t clip = b.Clip("stand", 1.0f, {{1, {{0, 0, 1, 0}}}});
    const uint32_t scale =
        b.Node("KRScaleModifier", "scale",
               {behavior_test::Num("scale", 1.5f), behavior_test::Num("enable", 0)});
    const uint32_t stand =
        b.Node("ClipGenerator", "stand", {behavior_test::Txt("animationName", "stand")});
    const uint32_t root = b.Node(
        "ModifierGenerator", "root",
        {behavior_test::Objs("modifier", {scale}), behavior_test::Objs("generator", {stand})});
    const uint32_t index = b.Graph("G", root, {});
    std::string error;
    auto graph = amv::behavior::ReadGraph(b.file, b.file.objects[index], error, registry);
    ASSERT_TRUE(graph) << error;
    auto played = std::make_shared<amv::anim::Clip>();
    ASSERT_TRUE(amv::anim::ReadClip(b.file.objects[clip], *played));
    // The casts are unchecked and hold only because the root was built above as a modifier
    // generator over a clip generator. The clip has to be bound before the first update.
    static_cast<amv::behavior::ClipGenerator*>(
        static_cast<amv::behavior::ModifierGenerator*>(graph->GetRoot())->generator)
        ->Bind(played);
    amv::behavior::PlainCharacter character;
    Context context;
    context.character = &character;
    GeneratorOutput out;
    out.Size(2, 0, 0, 0);
    for (int frame = 0; frame < 3; ++frame) {
        // Put back to identity each frame, so that bone 0 starts from a scale of 1; carrying the
        // last result over could give 1.5 * 1.5 = 2.25.
        out.Pose().assign(2, QsTransform{});
        graph->Update(context, 0.1f);
        graph->Generate(context, out);
        EXPECT_FLOAT_EQ(out.Pose()[0].scale.x, 1.5f);
        EXPECT_FLOAT_EQ(out.Pose()[1].translation.y, 1.5f);
    }
}

// The node sizes the skeleton once: its pose, composed into model space, puts every bone at
// the scale times where it was and skins every bone by the scale (a point 1 unit from a bone
// lies the scale from it), however deep the chain.
TEST(ScaleModifierTest, AScaledSkeletonSpreadsItsBonesAndSkinByTheScaleOnce) {
    const QsTransform up{{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};
    const QsTransform turned{
        {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)}, {1.0f, 1.0f, 1.0f}};
    auto skeleton = std::make_shared<amv::anim::Skeleton>();
    skeleton->bones = {{"root", -1}, {"spine", 0}, {"neck", 1}, {"head", 2}};
    // The spine turns 90 degrees about z, so the bones beyond it go sideways: the model places are
    // (0, 1), (0, 2), (-1, 2) and (-2, 2). A straight chain would not show whether offsets are
    // scaled along the right axes.
    skeleton->referencePose = {up, turned, up, up};
    amv::anim::Pose plain(skeleton);

    for (const float s : {1.5f, 0.5f}) {
        SCOPED_TRACE(s);
        KRScaleModifier node;
        node.scale = s;
        GeneratorOutput out;
        out.Size(4, 0, 0, 0);
        out.Pose() = skeleton->referencePose;
        Context context;
        node.Modify(context, out);
        amv::anim::Pose scaled(skeleton);
        for (size_t bone = 0; bone < 4; ++bone) {
            // The whole local pose is set before any model transform is read, since a bone's model
            // transform depends on its parents.
            scaled.SetLocal(bone, out.Pose()[bone]);
        }
        for (size_t bone = 0; bone < 4; ++bone) {
            // The node lengthens each local translation by s, and the model places also grow by
            // just s. So composing must not stretch a child's offset by its parent's scale, or the
            // growth would compound. At 1.5 the head lands at (-3, 3).
            ExpectScaledBy(plain.Model(bone).translation, scaled.Model(bone).translation, s);
            EXPECT_FLOAT_EQ(scaled.Model(bone).scale.y, s) << "skin of bone " << bone;
        }
        // The head's skin: its matrix stretches a unit by the scale, no more.
        float m[16];
        ASSERT_TRUE(scaled.ModelMatrix(3, m));
        // These three elements are the image of a unit step along y. Rotation does not change its
        // length, so what is left is the scale.
        EXPECT_NEAR(std::hypot(m[4], m[5], m[6]), s, 1e-5f);
        ExpectScaledBy({-2.0f, 2.0f, 0.0f}, scaled.Model(3).translation, s);
    }
}

namespace {

// An energy modifier over thresholds made in code: "walk" from 0 (event 10, clips 0.75 to
// 1.05), "trot" from 0.6 (event 11, no clip speed), unless a case gives its own.
struct ThresholdSpec {
    float threshold;
    int32_t event;
    bool calc;
    float min, max;
};

struct EnergyRig {
    // The node keeps plain pointers to these. Each threshold has its own allocation, so a growing
    // vector does not move it, and being declared before the node, they are destroyed after it.
    std::vector<std::unique_ptr<KRThreshold>> owned;
    KREnergyModifier node;
    amv::behavior::PlainCharacter character;
    Context context;

    explicit EnergyRig(const std::vector<ThresholdSpec>& specs) {
        for (const ThresholdSpec& s : specs) {
            owned.push_back(std::make_unique<KRThreshold>());
            KRThreshold& t = *owned.back();
            t.threshold = s.threshold;
            t.event = s.event;
            t.calcClipSpeed = s.calc;
            t.clipSpeedMin = s.min;
            t.clipSpeedMax = s.max;
            node.thresholds.push_back(&t);
        }
        context.character = &character;
        // Activation sets the time since the last change to 10 seconds, so a case's first update
        // with a usable energy may send its gait at once.
        node.Activate(context);
    }
};

// Walk covers energies from 0 to 0.6, so its clip speed is 0.75 + 0.3 * energy / 0.6: an energy of
// 0.5 gives 1.0, 0.3 gives 0.9 and -0.3 gives 0.6. The last band ends at 1.0.
const std::vector<ThresholdSpec> kWalkTrot = {{0.0f, 10, true, 0.75f, 1.05f},
                                              {0.6f, 11, false, 0.0f, 1.0f}};

} // namespace

TEST(EnergyModifierTest, GaitsFollowTheEnergyNoFasterThanAllowedAndRepeat) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Step {
        float energy;
        float dt;
        bool enable;
        // Events sent by this step alone; empty means that none may be sent.
        std::vector<int32_t> events;
        int32_t gait;
        float walkSpeed; // the first threshold's clip speed afterwards
    };
    const struct {
        const char* what;
        std::vector<ThresholdSpec> thresholds;
        // A change or a repeat needs more than 0.5 seconds since the last event. After the first
        // event the clock is 0; two steps of 0.25 bring it to exactly 0.5, which is not enough,
        // and 0.01 more lets trot in. Disabled steps still count, so 0.3 disabled and 0.3 enabled
        // make 0.6 and the change goes through. The same holds for a step with a NaN energy, after
        // which the infinite one repeats the gait already held.
        std::vector<Step> steps;
    } cases[] = {
        {"the first enabled update sends the gait at once",
         kWalkTrot,
         {{0.5f, 0.1f, true, {10}, 0, 1.0f}}},
        {"an energy equal to a threshold stays in the band below",
         kWalkTrot,
         {{0.6f, 0.1f, true, {10}, 0, 1.05f}}},
        {"at or below the first threshold: gait 0, the band's speed carried on below",
         kWalkTrot,
         {{-0.3f, 0.1f, true, {10}, 0, 0.6f}}},
        {"a change waits while the interval has not passed, equal included",
         kWalkTrot,
         {{0.5f, 0.1f, true, {10}, 0, 1.0f},
          {0.8f, 0.25f, true, {}, 0, 1.05f},
          {0.8f, 0.25f, true, {}, 0, 1.05f},
          {0.8f, 0.01f, true, {11}, 1, 1.05f}}},
        {"a change that is over before the interval passes never happens",
         kWalkTrot,
         {{0.5f, 0.1f, true, {10}, 0, 1.0f},
          {0.8f, 0.3f, true, {}, 0, 1.05f},
          {0.3f, 0.3f, true, {}, 0, 0.9f}}},
        {"the gait repeats once more than half a second gathered",
         kWalkTrot,
         {{0.5f, 0.1f, true, {10}, 0, 1.0f},
          {0.5f, 0.25f, true, {}, 0, 1.0f},
          {0.5f, 0.25f, true, {}, 0, 1.0f},
          {0.5f, 0.01f, true, {10}, 0, 1.0f},
          {0.5f, 0.5f, true, {}, 0, 1.0f}}},
        {"disabled: no change, no event, but the interval runs on",
         kWalkTrot,
         {{0.5f, 0.1f, true, {10}, 0, 1.0f},
          {0.8f, 0.3f, false, {}, 0, 1.0f},
          {0.8f, 0.3f, true, {11}, 1, 1.05f}}},
        {"a gait without an event switches silently",
         {{0.0f, -1, true, 0.5f, 1.0f}, {0.6f, 11, true, 2.0f, 3.0f}},
         {{0.3f, 0.1f, true, {}, 0, 0.75f}}},
        {"bands above the energy's run at their slowest, below at their fastest",
         {{0.0f, 10, true, 0.5f, 1.0f}, {0.4f, 11, true, 2.0f, 3.0f}, {0.7f, 12, true, 4.0f, 5.0f}},
         {{0.55f, 0.1f, true, {11}, 1, 1.0f}}},
        {"a last band from 1.0 has no width: it runs at its fastest",
         {{1.0f, 11, true, 2.0f, 3.0f}},
         {{1.5f, 0.1f, true, {11}, 0, 3.0f}}},
        {"so does a last band from beyond 1.0",
         {{1.2f, 11, true, 2.0f, 3.0f}},
         {{1.5f, 0.1f, true, {11}, 0, 3.0f}}},
        {"an energy that is no number changes neither gait nor speeds",
         kWalkTrot,
         {{0.5f, 0.1f, true, {10}, 0, 1.0f},
          {nan, 0.3f, true, {}, 0, 1.0f},
          {std::numeric_limits<float>::infinity(), 0.3f, true, {10}, 0, 1.0f}}},
        {"no number before any gait sends nothing", kWalkTrot, {{nan, 0.1f, true, {}, -1, 0.0f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh rig, but its steps share it, so the clock, gait and speeds go on
        // from the step before.
        EnergyRig rig(c.thresholds);
        for (size_t s = 0; s < c.steps.size(); ++s) {
            SCOPED_TRACE(s);
            const Step& step = c.steps[s];
            rig.node.energy = step.energy;
            rig.node.enable = step.enable;
            rig.node.Update(rig.context, step.dt);
            // Taking the events also empties the queue, so the next step sees only its own.
            EXPECT_EQ(rig.character.TakeEvents(), step.events);
            EXPECT_EQ(rig.node.currentGaitIndex, step.gait);
            EXPECT_NEAR(rig.owned[0]->clipSpeedVariable, step.walkSpeed, 1e-5f);
        }
    }
}

TEST(EnergyModifierTest, ClipSpeedsOfEveryBandAndTheNodesLife) {
    EnergyRig rig(
        {{0.0f, 10, true, 0.5f, 1.0f}, {0.4f, 11, true, 2.0f, 3.0f}, {0.7f, 12, true, 4.0f, 5.0f}});
    rig.node.energy = 0.55f;
    rig.node.Update(rig.context, 0.1f);
    EXPECT_FLOAT_EQ(rig.owned[0]->clipSpeedVariable, 1.0f); // below: fastest
    // (0.55 - 0.4) / (0.7 - 0.4) is one half, so the speed lies midway between 2 and 3.
    EXPECT_FLOAT_EQ(rig.owned[1]->clipSpeedVariable, 2.5f); // halfway across its band
    EXPECT_FLOAT_EQ(rig.owned[2]->clipSpeedVariable, 4.0f); // above: slowest
    EXPECT_FLOAT_EQ(rig.node.timestep, 0.1f);
    // Sending the gait sets the clock back to 0.
    EXPECT_FLOAT_EQ(rig.node.elapsedTimeSinceTransition, 0.0f);
    // The clip speeds reach their variables only while the node runs.
    EXPECT_TRUE(rig.owned[1]->WritesOutputs());
    rig.node.Deactivate(rig.context);
    EXPECT_FALSE(rig.node.isActiveFlag);
    EXPECT_FALSE(rig.owned[1]->WritesOutputs());
    // Each activation starts afresh and sends the gait at once.
    rig.node.Activate(rig.context);
    EXPECT_TRUE(rig.node.isActiveFlag);
    EXPECT_EQ(rig.node.currentGaitIndex, -1);
    EXPECT_FLOAT_EQ(rig.node.elapsedTimeSinceTransition, 10.0f);
    rig.node.Update(rig.context, 0.1f);
    // The first 11 is still queued from the update before the node was deactivated; the second
    // comes from the update after it was activated again.
    EXPECT_EQ(rig.character.TakeEvents(), (std::vector<int32_t>{11, 11}));

    // A node made in code has no thresholds: its updates only keep time.
    KREnergyModifier bare;
    EXPECT_EQ(bare.currentGaitIndex, -1);
    bare.Activate(rig.context);
    bare.energy = 0.5f;
    bare.Update(rig.context, 0.2f);
    bare.Update(rig.context, 0.2f);
    EXPECT_EQ(bare.currentGaitIndex, -1);
    // 10 from activation plus two steps of 0.2. With no threshold there is no gait to send, so
    // nothing resets the clock.
    EXPECT_FLOAT_EQ(bare.elapsedTimeSinceTransition, 10.4f);
    EXPECT_TRUE(rig.character.TakeEvents().empty());
}

// A graph file may hand one threshold to two modifiers (a gait both the land and the water
// locomotion use), or list it twice in one: its clip speed reaches its variable while any
// modifier holding it runs.
TEST(EnergyModifierTest, AThresholdSharedByTwoModifiersRunsWhileEitherDoes) {
    EnergyRig land(kWalkTrot);
    KREnergyModifier water;
    // Listed twice, so that starting and stopping this node have to balance for both entries.
    // Counting the holders, land makes 1, water raises it to 3 and brings it back to 1. A plain on
    // and off flag would be cleared here while land still runs.
    water.thresholds = {land.owned[0].get(), land.owned[0].get()};
    KRThreshold& walk = *land.owned[0];
    ASSERT_TRUE(walk.WritesOutputs());
    water.Activate(land.context);
    water.Deactivate(land.context);
    EXPECT_TRUE(walk.WritesOutputs()) << "the land modifier still runs";
    land.node.energy = 0.3f;
    land.node.Update(land.context, 0.1f);
    EXPECT_NEAR(walk.clipSpeedVariable, 0.9f, 1e-5f);
    land.node.Deactivate(land.context);
    EXPECT_FALSE(walk.WritesOutputs());
    // Now the other way round: water starts first and land comes and goes, so the result must not
    // depend on which of the two began.
    water.Activate(land.context);
    land.node.Activate(land.context);
    land.node.Deactivate(land.context);
    EXPECT_TRUE(walk.WritesOutputs()) << "the water modifier still runs";
    water.Deactivate(land.context);
    EXPECT_FALSE(walk.WritesOutputs());
}

TEST(EnergyModifierTest, TheValidityCheckWantsThresholdsThatDoNotFall) {
    const struct {
        // Equal neighbours pass, as {0.3, 0.3} shows; only a value below the one before it fails.
        // In {0, 0.5, 0.4} the fault is in the last pair, so the check cannot stop after the
        // first.
        std::vector<float> thresholds;
        const char* text;
    } cases[] = {
        {{}, "You need to set thresholds"},
        {{0.6f, 0.0f}, "Thresholds need to be in increasing order"},
        {{0.0f, 0.5f, 0.4f}, "Thresholds need to be in increasing order"},
        {{0.3f, 0.3f}, ""},
        {{0.0f, 0.3f, 0.9f}, ""},
    };
    for (const auto& c : cases) {
        std::vector<ThresholdSpec> specs;
        for (float t : c.thresholds) {
            specs.push_back({t, -1, true, 0.0f, 1.0f});
        }
        // The rig activates the node as it is built, so activation must also cope with the empty
        // and falling lists that Validate turns down afterwards.
        EnergyRig rig(specs);
        std::string error;
        EXPECT_EQ(rig.node.Validate(error), c.text[0] == '\0') << c.text;
        EXPECT_EQ(error, c.text);
    }
}
