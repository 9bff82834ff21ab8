/*
 * Checks that a pose keeps a bone's local transform (relative to its parent) and its model
 * transform (relative to the whole skeleton) in agreement, with a stale one worked out when it is
 * read. The first four tests share one small arm skeleton, change it through the pose's setters
 * and compare the results with positions worked out by hand. The last two cover broken parent
 * indices, a null skeleton, and skeletons read from asset objects and then scaled.
 */
#include "platform/behavior/anim/Pose.h"
#include "platform/asset/AssetFile.h"
#include "platform/behavior/anim/Skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using amv::anim::Pose;
using amv::anim::QsTransform;
using amv::anim::Quat;
using amv::anim::Skeleton;
using amv::anim::Vec3;

// The sine and cosine of 45 degrees, half of the quarter turn, as a quaternion needs. It must stay
// above kQuarterTurnZ, which is initialised from it.
const float kHalfRoot = std::sqrt(0.5f);
const Quat kQuarterTurnZ{0.0f, 0.0f, kHalfRoot, kHalfRoot};

// The tolerance is absolute and applies to each component, and a miss does not stop the test, so
// one call can report up to three failures.
void ExpectNear(const Vec3& actual, const Vec3& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

// The expected positions rely on a default Quat being the identity rotation.
QsTransform At(Vec3 translation, Quat rotation = {}, Vec3 scale = {1.0f, 1.0f, 1.0f}) {
    return {translation, rotation, scale};
}

// root at (1, 0, 0); arm 2 up, turned a quarter about z; hand 3 up the arm.
std::shared_ptr<Skeleton> Arm() {
    auto skeleton = std::make_shared<Skeleton>();
    // The second value is the parent's index, with -1 for a root. The tail hangs off the root
    // beside the arm, so tests can tell the bones below the arm from the rest.
    skeleton->bones = {{"root", -1}, {"arm", 0}, {"hand", 1}, {"tail", 0}};
    skeleton->referencePose = {At({1, 0, 0}), At({0, 2, 0}, kQuarterTurnZ), At({0, 3, 0}),
                               At({0, 0, -1})};
    skeleton->floatSlots = {"blink"};
    skeleton->referenceFloats = {0.25f};
    return skeleton;
}

TEST(PoseTest, ModelTransformsFollowTheChainAndGiveTheRendererMatrix) {
    Pose pose(Arm());
    for (size_t i = 0; i < pose.BoneCount(); ++i) {
        EXPECT_FALSE(pose.IsModelStale(i) || pose.IsLocalStale(i)) << "starts in sync";
    }
    // 1 + 0 along x and 0 + 2 along y: the arm's own turn does not move the arm itself, only what
    // hangs from it.
    ExpectNear(pose.Model(1).translation, {1, 2, 0}, "arm");
    ExpectNear(pose.Model(2).translation, {-2, 2, 0}, "hand: 3 along the turned arm");
    float m[16];
    // A fatal check, because m is uninitialised until the call fills it.
    ASSERT_TRUE(pose.ModelMatrix(2, m));
    // Four values per axis, translation last: the turned x axis is (0, 1, 0), the turned y axis is
    // (-1, 0, 0), and the hand's position sits at 12 to 14.
    const float expected[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, -2, 2, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(m[i], expected[i], 1e-5f) << i;
    }
    // The skeleton has bones 0 to 3. The buffer still holds the hand's matrix, with about 0 at
    // m[0] and -2 at m[12], so the next two checks show that it was overwritten.
    EXPECT_FALSE(pose.ModelMatrix(4, m));
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[12], 0.0f) << "a bone out of range gives the identity";
    EXPECT_EQ(pose.Floats(), std::vector<float>{0.25f});
}

TEST(PoseTest, SettingALocalMovesTheBonesBelowOnly) {
    Pose pose(Arm());
    pose.SetLocal(1, At({0, 5, 0}));
    EXPECT_TRUE(pose.IsModelStale(1));
    EXPECT_TRUE(pose.IsModelStale(2));
    EXPECT_FALSE(pose.IsModelStale(0));
    EXPECT_FALSE(pose.IsModelStale(3)) << "a sibling branch is not touched";
    // The new local has no rotation, so the offsets simply add up: 1 along x, 5 + 3 along y.
    // Reading the model transform also clears its stale mark, as the next check shows.
    ExpectNear(pose.Model(2).translation, {1, 8, 0}, "hand after the arm straightened");
    EXPECT_FALSE(pose.IsModelStale(2));
}

TEST(PoseTest, SettingAModelEitherCarriesOrLeavesTheChildren) {
    {
        Pose pose(Arm());
        pose.SetModel(1, At({10, 0, 0}), true);
        EXPECT_TRUE(pose.IsLocalStale(1));
        ExpectNear(pose.Model(2).translation, {10, 3, 0}, "carried: hand keeps its local");
        // The root stands at x = 1, so a model x of 10 gives a local x of 9.
        ExpectNear(pose.Local(1).translation, {9, 0, 0}, "arm's local worked out");
    }
    {
        Pose pose(Arm());
        pose.SetModel(1, At({10, 0, 0}, {}, {2, 2, 2}), false);
        ExpectNear(pose.Model(2).translation, {-2, 2, 0}, "left: hand stays put");
        const QsTransform local = pose.Local(2);
        // From the arm at (10, 0, 0) to the hand at (-2, 2, 0) is (-12, 2, 0). Dividing by the
        // arm's scale of 2 would have given (-6, 1, 0).
        ExpectNear(local.translation, {-12, 2, 0},
                   "its local now reaches back to it, not shrunk by the arm's scale");
        ExpectNear(local.scale, {0.5f, 0.5f, 0.5f}, "and undoes the arm's scale");
        // A later change above still carries both along through their locals.
        pose.SetLocal(0, At({0, 0, 0}));
        // The arm's local x must come from the old root, 10 - 1 = 9. With the root now at 0 the
        // hand lands at 9 - 12 = -3; a local taken after the move would leave it at -2.
        ExpectNear(pose.Model(2).translation, {-3, 2, 0}, "hand after the root moved");
    }
}

TEST(PoseTest, ReferencePoseResetsLocalsAndFloats) {
    Pose pose(Arm());
    // Leaves bone 2 with a local that no longer matches its model, so the reset has a stale mark
    // to clear as well as values to restore.
    pose.SetModel(2, At({7, 7, 7}), false);
    pose.Floats()[0] = 9.0f;
    pose.SetToReferencePose();
    EXPECT_FALSE(pose.IsLocalStale(2));
    ExpectNear(pose.Model(2).translation, {-2, 2, 0}, "hand back");
    EXPECT_EQ(pose.Floats(), std::vector<float>{0.25f});
}

TEST(PoseTest, BrokenParentsCountAsRootsAndAnEmptySkeletonIsSafe) {
    auto skeleton = std::make_shared<Skeleton>();
    // A usable parent comes before its bone in the list. Here the parents are a later bone, the
    // bone itself, an index past the end and a negative other than -1.
    skeleton->bones = {{"a", 1}, {"b", 1}, {"c", 99}, {"d", -7}};
    skeleton->referencePose = {At({1, 0, 0}), At({2, 0, 0})}; // shorter than the bones
    Pose pose(skeleton);
    // Were b taken as its parent, a would stand at x = 3.
    ExpectNear(pose.Model(0).translation, {1, 0, 0}, "parent after the bone");
    ExpectNear(pose.Model(1).translation, {2, 0, 0}, "its own parent");
    ExpectNear(pose.Model(2).translation, {0, 0, 0}, "parent out of range, no reference");
    pose.SetModel(0, At({5, 0, 0}), false);
    ExpectNear(pose.Model(1).translation, {2, 0, 0}, "no child of 0");

    Pose none(nullptr);
    EXPECT_EQ(none.BoneCount(), 0u);
    // Writing to a bone that does not exist must do nothing, and reading one gives the identity.
    none.SetLocal(0, At({1, 1, 1}));
    ExpectNear(none.Model(0).translation, {0, 0, 0}, "identity");
}

TEST(PoseTest, SkeletonsReadFromAssetsAndScaleTheirReferencePose) {
    const auto registry = amv::asset::KindRegistry::WithStandardKinds();
    amv::asset::Object object = amv::asset::MakeObject(registry, "skeleton");
    // The row layout of the bone list is picked by position, so this depends on "bones" being the
    // second field of the skeleton kind.
    const auto& boneSpec = registry.Find("skeleton")->fields[1].fields;
    std::vector<amv::asset::Record> bones;
    for (int32_t parent : {-1, 0}) {
        amv::asset::Record bone = amv::asset::MakeRecord(boneSpec);
        bone.Set("name", std::string(parent < 0 ? "pelvis" : "spine"));
        bone.Set("parent", parent);
        bone.Set("translation", std::vector<float>{0, 1, 2});
        bone.Set("rotation", std::vector<float>{0, 0, 0, 2}); // normalised on reading
        bone.Set("scale", std::vector<float>{1, 1, 1});
        bones.push_back(bone);
    }
    object.payload.Set("bones", bones);

    Skeleton skeleton;
    ASSERT_TRUE(amv::anim::ReadSkeleton(object, skeleton));
    EXPECT_EQ(skeleton.FindBone("spine"), 1);
    EXPECT_EQ(skeleton.FindBone("tail"), -1);
    EXPECT_EQ(skeleton.referencePose[1].rotation.w, 1.0f);
    amv::anim::ScaleReferencePose(skeleton, 2.0f);
    ExpectNear(skeleton.referencePose[1].translation, {0, 2, 4}, "scaled");
    Pose pose(std::make_shared<Skeleton>(skeleton));
    // The spine's (0, 2, 4) is added to the pelvis's (0, 2, 4).
    ExpectNear(pose.Model(1).translation, {0, 4, 8}, "both bones scaled");

    // One NaN in one bone must refuse the whole skeleton and leave the output as it was, which the
    // preset name shows.
    bones[1].Set("translation", std::vector<float>{0, std::numeric_limits<float>::quiet_NaN(), 0});
    object.payload.Set("bones", bones);
    Skeleton refused;
    refused.name = "kept";
    EXPECT_FALSE(amv::anim::ReadSkeleton(object, refused));
    EXPECT_EQ(refused.name, "kept");
    EXPECT_FALSE(amv::anim::ReadSkeleton(amv::asset::MakeObject(registry, "mesh"), refused));
}

} // namespace
