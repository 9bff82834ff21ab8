/*
 * These tests build small volumes, point sets and cameras with values that can be worked out by
 * hand, and hold the results to a tolerance. The later ones stack on the earlier: a camera
 * supplies a frustum, the frustum and a box supply shadow points, and the shadow camera is fitted
 * around those points. A recording draw object stands in for the real one, so drawing is checked
 * by numbers. Matrices hold their axes in rows 0 to 2 and their translation in row 3, which the
 * checks through At(row, column) depend on.
 */
#include "core/math/Ray.h"
#include "render/lighting/ShadowCamera.h"
#include "render/scene/OrthoRenderCamera.h"
#include "render/system/DebugDraw.h"
#include "render/util/BoundingVolume.h"
#include "render/util/FrustumQueries.h"
#include "render/util/PointSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Compares component by component, so a failure names the axis that is off. The checks do not stop
// the test; the remaining components and lines still run.
void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(SphereTest, MergesIntoTheSmallestSphereHoldingBoth) {
    struct Case {
        Sphere a;
        Sphere b;
        Vector3 centre;
        float radius;
    };
    // In the first row the far ends lie at x = -1 and x = 5, so the merged sphere is 6 across:
    // radius 3 around x = 2. The next two give containment from either side, where the larger
    // sphere must come out unchanged. With centres only 0.001 apart the receiver's centre stays
    // and the larger radius is taken. In the last two a radius of 0 means an empty sphere, whose
    // centre at 9 must not pull the result.
    const std::vector<Case> cases = {
        {Sphere({0, 0, 0}, 1), Sphere({4, 0, 0}, 1), {2, 0, 0}, 3},
        {Sphere({0, 0, 0}, 5), Sphere({1, 0, 0}, 1), {0, 0, 0}, 5},
        {Sphere({1, 0, 0}, 1), Sphere({0, 0, 0}, 5), {0, 0, 0}, 5},
        {Sphere({0, 0, 0}, 2), Sphere({0.001f, 0, 0}, 3), {0, 0, 0}, 3},
        {Sphere({9, 9, 9}, 0), Sphere({1, 2, 3}, 2), {1, 2, 3}, 2},
        {Sphere({1, 2, 3}, 2), Sphere({9, 9, 9}, 0), {1, 2, 3}, 2},
    };
    // Merge changes its receiver, so each case works on a copy of its first sphere.
    for (const Case& c : cases) {
        Sphere merged = c.a;
        merged.Merge(c.b);
        ExpectNear(merged.GetCentre(), c.centre);
        EXPECT_NEAR(merged.GetRadius(), c.radius, 1e-5f);
    }
    Sphere sphere({0, 0, 0}, 1);
    sphere.Merge(AABox({5, 5, 5}, 2, 2, 2));
    EXPECT_EQ(sphere.GetRadius(), 1.0f) << "only spheres merge into a sphere";
}

TEST(SphereTest, IntersectionsAndDistances) {
    const Sphere a({0, 0, 0}, 1);
    EXPECT_TRUE(a.IntersectsSphere(Sphere({1.5f, 0, 0}, 1)));
    EXPECT_FALSE(a.IntersectsSphere(Sphere({2.5f, 0, 0}, 1)));
    EXPECT_TRUE(a.Intersects(AABox({1.9f, 0, 0}, 2, 2, 2)));
    EXPECT_FALSE(a.Intersects(AABox({2.1f, 0, 0}, 2, 2, 2)));
    EXPECT_TRUE(AABox({1.9f, 0, 0}, 2, 2, 2).Intersects(a));
    EXPECT_FLOAT_EQ(a.DistanceToPoint({1, 0, 0}), 0.0f);
    EXPECT_FLOAT_EQ(a.DistanceToPoint({0, 0, 0}), -1.0f);

    // Scaled by the longest of the first three rows.
    Sphere moved({1, 0, 0}, 2);
    Matrix44 m;
    // The row lengths are 1, 3 and 2, so the radius grows to 2 * 3 = 6 although the centre moves
    // along x, where the scale is 1: 1 * 1 + 10 = 11.
    m.Scaling(1, 3, 2);
    m.At(3, 0) = 10;
    moved.Transform(m);
    ExpectNear(moved.GetCentre(), {11, 0, 0});
    EXPECT_FLOAT_EQ(moved.GetRadius(), 6.0f);
}

// The two long boxes cross like a plus sign: each reaches 5 along its own axis and 0.5 along the
// others. A test that only looked for corners of one box inside the other would miss them, so the
// overlap has to compare the ranges on each axis.
TEST(AABoxTest, OverlapSharesVolumeOnEveryAxis) {
    const AABox wide({0, 0, 0}, 10, 1, 1);
    const AABox tall({0, 0, 0}, 1, 10, 1);
    EXPECT_TRUE(wide.Overlaps(tall)) << "a plus sign overlaps though no corner is inside";
    EXPECT_TRUE(tall.Overlaps(wide));
    EXPECT_FALSE(wide.AnyCornerInside(tall));
    EXPECT_TRUE(wide.Intersects(tall)) << "the volume test goes the same way";
    EXPECT_TRUE(AABox({0, 0, 0}, 10, 10, 10).Overlaps(AABox({1, 1, 1}, 1, 1, 1)));
    EXPECT_TRUE(AABox({1, 1, 1}, 1, 1, 1).Overlaps(AABox({0, 0, 0}, 10, 10, 10)));
    // Touching faces overlap; a gap on one axis alone keeps them apart.
    EXPECT_TRUE(AABox({0, 0, 0}, 2, 2, 2).Overlaps(AABox({2, 0, 0}, 2, 2, 2)));
    // The faces are at 1 and 1.01, a gap of 0.01 on x alone.
    EXPECT_FALSE(AABox({0, 0, 0}, 2, 2, 2).Overlaps(AABox({2.01f, 0, 0}, 2, 2, 2)));
    // Here x and y overlap, but z runs from 1 to 2 against -0.5 to 0.5, and that one axis is
    // enough to separate them.
    EXPECT_FALSE(wide.Overlaps(AABox({0, 0, 1.5f}, 1, 10, 1)));
    EXPECT_TRUE(AABox({0, 0, 0}, 2, 2, 2).Contains({1, 1, 1})) << "faces are inside";
    EXPECT_FALSE(AABox({0, 0, 0}, 2, 2, 2).Contains({1, 1, 1.001f}));
}

TEST(AABoxTest, ConstructionCornersDistancesAndMerging) {
    const Vector3 points[] = {{1, 2, 3}, {-1, 5, 0}, {0, 0, 4}};
    const AABox box(points, 3);
    ExpectNear(box.Min(), {-1, 0, 0});
    ExpectNear(box.Max(), {1, 5, 4});
    EXPECT_TRUE(AABox(points, 0).HasZeroExtents());
    // The bits of a corner's index pick its sides: bit 0 the maximum x, bit 1 the maximum y, bit 2
    // the maximum z. Corner 2 is therefore (min x, max y, min z) and corner 7 is the maximum
    // itself.
    Vector3 corners[8];
    box.Corners(corners);
    ExpectNear(corners[0], {-1, 0, 0});
    ExpectNear(corners[1], {1, 0, 0});
    ExpectNear(corners[2], {-1, 5, 0});
    ExpectNear(corners[4], {-1, 0, 4});
    ExpectNear(corners[7], {1, 5, 4});
    // The table holds twelve edges as pairs of corner indices, so entries 2 and 3 are the second
    // edge, from corner 1 to corner 3.
    uint32_t edges[24];
    AABox::EdgeTable(edges);
    EXPECT_EQ(edges[2], 1u);
    EXPECT_EQ(edges[3], 3u);
    EXPECT_EQ(edges[23], 4u);

    EXPECT_FLOAT_EQ(box.SquaredDistance({0, 2, 2}), 0.0f);
    // The point is 3 past the box on x and 3 on y, and within it on z: 9 + 9 = 18.
    EXPECT_FLOAT_EQ(box.SquaredDistance({4, 8, 2}), 18.0f);
    EXPECT_FLOAT_EQ(box.Distance({1, 5, 7}), 3.0f);

    Ray ray;
    // The direction is 20 long and the box begins at x = -1. The hit must be reported as 9 units
    // from the origin, not as the fraction 0.45 of the direction. The second ray runs at y = 20,
    // above the box's top at 5.
    ray.Set({-10, 2, 2}, {20, 0, 0});
    float distance = 0;
    ASSERT_TRUE(box.RayHit(ray, distance));
    EXPECT_NEAR(distance, 9.0f, 1e-3f);
    ray.Set({-10, 20, 2}, {20, 0, 0});
    EXPECT_FALSE(box.RayHit(ray, distance));

    // A box without extents takes over the box merged into it, instead of stretching from its own
    // centre to reach it.
    AABox empty;
    empty.Merge(box);
    ExpectNear(empty.GetCentre(), box.GetCentre());
    AABox grown({0, 0, 0}, 2, 2, 2);
    grown.Merge(AABox({3, 0, 0}, 2, 2, 2));
    ExpectNear(grown.Min(), {-1, -1, -1});
    ExpectNear(grown.Max(), {4, 1, 1});
    // Neither a sphere nor an empty box may change the box: a merged sphere would have pushed the
    // maximum x to 101.
    grown.Merge(Sphere({100, 0, 0}, 1));
    grown.Merge(AABox());
    ExpectNear(grown.Max(), {4, 1, 1});

    Matrix44 turn;
    // A quarter turn of yaw swaps the x and z extents, so half extents of (2, 1, 1) become (1, 1,
    // 2). The looser tolerance absorbs the rounded angle.
    turn.RotationYawPitchRoll(1.5707963f, 0, 0);
    AABox turned;
    AABox({0, 0, 0}, 4, 2, 2).Transform(turn, turned);
    ExpectNear(turned.GetHalfExtents(), {1, 1, 2}, 1e-3f);
    grown.Reset();
    EXPECT_TRUE(grown.HasZeroExtents());
}

// Notes the shapes it is asked for instead of queueing them.
class RecordingDraw final : public DebugDraw {
public:
    RecordingDraw() : DebugDraw(nullptr, nullptr) {}
    void DrawBox(const Vector3& centre, float sizeX, float sizeY, float sizeZ,
                 const RALColor& /*color*/, bool wrap) override {
        // Only the x of the centre is kept and the colour is dropped. A box leaves five numbers
        // and a sphere four, each ending with the wrap flag as 1 or 0, so the two kinds cannot be
        // mistaken for each other.
        shapes.push_back({centre.x, sizeX, sizeY, sizeZ, wrap ? 1.0f : 0.0f});
    }
    void DrawSphere(const Vector3& centre, float radius, const RALColor& /*color*/,
                    uint32_t segments, bool wrap) override {
        shapes.push_back({centre.x, radius, static_cast<float>(segments), wrap ? 1.0f : 0.0f});
    }
    std::vector<std::vector<float>> shapes;
};

TEST(VolumeDrawTest, BoxesDrawTheirFullSizeAndSpheresFifteenSegments) {
    RecordingDraw draw;
    AABox({1, 0, 0}, 2, 4, 6).DebugDraw(draw, RALColor{1, 0, 0, 1});
    Sphere({2, 0, 0}, 3).DebugDraw(draw, RALColor{0, 1, 0, 1});
    ASSERT_EQ(draw.shapes.size(), 2u);
    EXPECT_EQ(draw.shapes[0], (std::vector<float>{1, 2, 4, 6, 1}));
    EXPECT_EQ(draw.shapes[1], (std::vector<float>{2, 3, 15, 1}));
}

// The box takes half extents, unlike AABox. The quarter turn lays its long side of 2 along world
// z, so the point 1.5 away on z is inside. On world x the half extent is 1, which leaves 3 - 1 = 2
// for the point at x = 13; an unturned box would give 1. The sphere radii 2.1 and 1.9 bracket that
// distance.
TEST(OrientedBoxTest, DistanceIsTheExcessInTheBoxFrame) {
    Matrix44 world;
    world.RotationYawPitchRoll(1.5707963f, 0, 0);
    world.At(3, 0) = 10;
    const OrientedBox box(world, {2, 1, 1});
    EXPECT_NEAR(box.DistanceToPoint({10, 0, 1.5f}), 0.0f, 1e-4f) << "inside along the long axis";
    EXPECT_NEAR(box.DistanceToPoint({13, 0, 0}), 2.0f, 1e-4f);
    EXPECT_TRUE(box.IntersectsSphere(Sphere({13, 0, 0}, 2.1f)));
    EXPECT_FALSE(box.IntersectsSphere(Sphere({13, 0, 0}, 1.9f)));
    EXPECT_TRUE(Sphere({13, 0, 0}, 2.1f).Intersects(box));
}

// The outputs are pointers that the caller sets for what it wants; the best distance starts at the
// largest float so that a first hit can beat it. Here the hit offers a point and a normal, but the
// receiver asked for a point alone, so the normal has nowhere to go.
TEST(RayHitOutputsTest, CopiesOnlyWhatIsWanted) {
    RayHitOutputs best;
    EXPECT_EQ(*best.bestDistance, 3.4028235e38f);
    EXPECT_FALSE(best.WantsDetails());
    Vector3 point;
    best.point = &point;
    EXPECT_TRUE(best.WantsDetails());
    RayHitOutputs hit;
    Vector3 hitPoint(1, 2, 3);
    Vector3 hitNormal(0, 1, 0);
    hit.point = &hitPoint;
    hit.normal = &hitNormal;
    hit.ownDistance = 4.0f;
    best.CopyFrom(hit);
    EXPECT_EQ(best.ownDistance, 4.0f);
    ExpectNear(point, hitPoint);
}

TEST(PointSetTest, MidpointsCentresAndPendingTransforms) {
    PointSet empty;
    EXPECT_EQ(empty.MidpointAlong({1, 0, 0}), 0.0f);

    Vector3 corners[8];
    AABox({3, -2, 5}, 2, 4, 6).Corners(corners);
    PointSet points;
    points.SetCorners(corners);
    ExpectNear(points.Centre({0, 0, 1}), {3, -2, 5});
    // The vertical direction falls back to x.
    ExpectNear(points.Centre({0, 1, 0}), {3, -2, 5});
    ExpectNear(points.Centre({0.6f, 0, 0.8f}), {3, -2, 5});

    Matrix44 shift;
    shift.Translation(10, 0, 0);
    // The corners have to go first, so that index 0 below is the new point. With the shift of 10
    // pending, a point added at x = 10 is stored at x = 0; Bake then moves the stored point to 10
    // and clears the shift, so it cannot be applied twice.
    points.Reset();
    points.Transform(shift);
    points.AddPoint({10, 1, 1});
    // Stored through the inverse.
    ExpectNear(points.GetPoint(0), {0, 1, 1});
    points.Bake();
    ExpectNear(points.GetPoint(0), {10, 1, 1});
    EXPECT_EQ(points.GetTransform().At(3, 0), 0.0f);
}

// A projection built from one camera is taken apart by another, and rebuilding it must give the
// same sixteen numbers. That covers what the getters alone might hide.
TEST(OrthoCameraTest, RecoversItsValuesAndUnprojectsAlongTheView) {
    OrthoRenderCamera camera;
    camera.SetWidth(20);
    camera.SetAspect(2);
    camera.SetNearDistance(1);
    camera.SetFarDistance(100);
    Matrix44 projection;
    camera.BuildProjection(projection);
    OrthoRenderCamera other;
    other.SetProjectionMatrix(projection);
    EXPECT_FLOAT_EQ(other.GetWidth(), 20.0f);
    EXPECT_FLOAT_EQ(other.GetAspect(), 2.0f);
    EXPECT_FLOAT_EQ(other.GetNearDistance(), 1.0f);
    EXPECT_FLOAT_EQ(other.GetFarDistance(), 100.0f);
    Matrix44 again;
    other.BuildProjection(again);
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(again.m[i], projection.m[i]) << i;
    }

    camera.LookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, true);
    Vector3 origin;
    Vector3 direction;
    // The screen runs from 0 to 1 with v = 0 at the top. A width of 20 and an aspect of 2 make the
    // view 10 high, so the right edge is 10 from the middle and the top edge 5. Origins lie in the
    // plane of the camera's position, not on the near plane, and the direction stays the same as
    // in any parallel view.
    camera.Unproject(0.5f, 0.5f, origin, direction);
    ExpectNear(origin, {0, 0, 10});
    ExpectNear(direction, camera.GetDirection());
    camera.Unproject(1.0f, 0.5f, origin, direction);
    ExpectNear(origin, Vector3(0, 0, 10) + camera.GetRight() * 10.0f);
    camera.Unproject(0.5f, 0.0f, origin, direction);
    ExpectNear(origin, Vector3(0, 0, 10) + camera.GetUp() * 5.0f);
}

// A camera at (0, 10, 20) looking at the origin, seeing 1 to 50 units.
OrthoRenderCamera SceneCamera() {
    // The view is 16 by 16, and the origin is about 22.4 away, well between the near and far
    // planes.
    OrthoRenderCamera camera;
    camera.SetWidth(16);
    camera.SetAspect(1);
    camera.SetNearDistance(1);
    camera.SetFarDistance(50);
    camera.LookAt({0, 10, 20}, {0, 0, 0}, {0, 1, 0}, true);
    camera.Apply();
    return camera;
}

// Planes face inwards, so a negative distance is outside. The slack of 0.01 is needed because the
// points tested often lie exactly on a plane and rounding may put them just behind it.
bool InsideFrustum(const Frustum& frustum, const Vector3& p) {
    for (int i = 0; i < Frustum::kPlaneCount; ++i) {
        if (frustum.GetPlane(i).Distance(p) < -1e-2f) {
            return false;
        }
    }
    return true;
}

TEST(FrustumQueryTest, CornersAndVolumeTests) {
    const OrthoRenderCamera camera = SceneCamera();
    const Frustum& frustum = camera.GetFrustum();
    Vector3 corners[8];
    ASSERT_TRUE(FrustumQueries::Corners(frustum, corners));
    for (const Vector3& c : corners) {
        EXPECT_TRUE(InsideFrustum(frustum, c));
    }
    // Corner 0 is right-bottom-near, 6 left-top-far.
    EXPECT_GT(Vector3::Dot(corners[0] - corners[3], camera.GetRight()), 15.9f);
    // The near corners 0 to 3 go round right-bottom, right-top, left-top, left-bottom, and 4 to 7
    // are the far ones in the same order. Corners 2 and 6 are thus 50 - 1 = 49 apart.
    EXPECT_GT(Vector3::Dot(corners[1] - corners[0], camera.GetUp()), 15.9f);
    EXPECT_NEAR(Vector3Distance(corners[6], corners[2]), 49.0f, 1e-2f);

    // A centre on the near plane with radius 0 is inside and not outside.
    OrthoRenderCamera down;
    down.SetWidth(4);
    down.SetNearDistance(1);
    down.SetFarDistance(9);
    down.LookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, true);
    down.Apply();
    // This camera sits at z = 10 and looks along -z with its near plane 1 away, which puts the
    // plane at z = 9.
    const Vector3 onPlane(0, 0, 9);
    EXPECT_TRUE(FrustumQueries::SphereInside(down.GetFrustum(), onPlane, 0.0f));
    EXPECT_FALSE(FrustumQueries::SphereOutside(down.GetFrustum(), onPlane, 0.0f));
    EXPECT_FALSE(FrustumQueries::SphereInside(down.GetFrustum(), onPlane, 0.5f));
    // The centre is about 8.9 behind the camera and so 9.9 behind the near plane: a radius of 1
    // stays outside, a radius of 20 reaches in.
    EXPECT_TRUE(FrustumQueries::SphereOutside(frustum, {0, 10, 30}, 1.0f));
    EXPECT_FALSE(FrustumQueries::SphereOutside(frustum, {0, 10, 30}, 20.0f));
    EXPECT_TRUE(FrustumQueries::BoxInside(frustum, AABox({0, 0, 0}, 2, 2, 2)));
    EXPECT_FALSE(FrustumQueries::BoxOutside(frustum, AABox({0, 0, 0}, 2, 2, 2)));
    EXPECT_TRUE(FrustumQueries::BoxOutside(frustum, AABox({100, 0, 0}, 2, 2, 2)));
    EXPECT_FALSE(FrustumQueries::BoxInside(frustum, AABox({0, 0, 0}, 200, 2, 2)));
    EXPECT_TRUE(FrustumQueries::VolumeOutside(frustum, Sphere({100, 0, 0}, 1), 1.0f));
}

TEST(FrustumQueryTest, ShadowPointsClipABoxAroundTheOriginAndSlabOneBeside) {
    const OrthoRenderCamera camera = SceneCamera();
    const AABox around({0, 0, 0}, 30, 6, 30);
    PointSet points;
    ASSERT_TRUE(FrustumQueries::CollectShadowPoints(camera.GetFrustum(), around, points));
    // Adds 0.01 on each side of the box, the same slack that InsideFrustum gives the planes.
    const AABox grown({0, 0, 0}, 30.02f, 6.02f, 30.02f);
    for (const Vector3& p : points.GetPoints()) {
        EXPECT_TRUE(grown.Contains(p)) << p.x << " " << p.y << " " << p.z;
        EXPECT_TRUE(InsideFrustum(camera.GetFrustum(), p)) << p.x << " " << p.y << " " << p.z;
    }

    // Beside the origin column: the slab of the view, cut to the box's size and height.
    const AABox beside({60, 0, 0}, 4, 2, 6);
    ASSERT_TRUE(FrustumQueries::CollectShadowPoints(camera.GetFrustum(), beside, points));
    ASSERT_GE(points.GetCount(), 8u);
    Vector3 nearCentre;
    for (uint32_t i = 0; i < 4; ++i) {
        nearCentre += points.GetPoint(i) * 0.25f;
    }
    // The first four points are the near ones and are held only to the checks on their centre and
    // depth; the bottom limit applies from the fifth on.
    for (uint32_t i = 4; i < points.GetCount(); ++i) {
        EXPECT_GE(points.GetPoint(i).y, -1.0f - 1e-3f) << "nothing below the box's bottom";
    }
    // The near plane came down from y 10 towards the box top at 1, and the depth is at most 6.
    EXPECT_LT(nearCentre.y, 10.0f);
    EXPECT_LE(Vector3Distance(points.GetPoint(0), points.GetPoint(4)), 6.0f + 1e-3f);
}

TEST(ShadowCameraTest, LooksDownFromAboveAndClampsTheNearDistance) {
    ShadowCamera shadow;
    Vector3 corners[8];
    AABox({2, 0, 3}, 4, 4, 4).Corners(corners);
    shadow.GetPoints().SetCorners(corners);
    Matrix44 world;
    shadow.LookFromDirection({0, -1, 0}, world);
    // The direction is normalised the fast way: within the estimate's 1.5 x 2^-12 relative error,
    // whose exact bits differ between processors, so 1000 units back may be off by 0.37.
    ExpectNear({world.At(0, 0), world.At(0, 1), world.At(0, 2)}, {0, 0, 1}, 1e-3f);
    ExpectNear({world.At(2, 0), world.At(2, 1), world.At(2, 2)}, {0, 1, 0}, 1e-3f);
    ExpectNear({world.At(3, 0), world.At(3, 1), world.At(3, 2)}, {2, 1000, 3}, 0.4f);
    // The measured height and back axis are used below in place of 1000 and 1. The estimate's
    // error then cancels out, which lets the next checks keep a tolerance of 0.001.
    const float height = world.At(3, 1);
    const float back = world.At(2, 1);

    const float scale[2] = {1, 1};
    // The near distance is brought to 5 by moving the camera, and the far distance follows: 20
    // becomes 5 after 15 forward, and 100 becomes 85. A near distance of 2 moves the camera 3 back
    // instead.
    shadow.FitProjection(world, scale, 10, 10, 20, 100);
    EXPECT_NEAR(shadow.GetShadowWorld().At(3, 1), height - 15.0f * back, 1e-3f) << "15 forward";
    Matrix44 projection = shadow.GetShadowProjection();
    OrthoRenderCamera recovered;
    recovered.SetProjectionMatrix(projection);
    EXPECT_NEAR(recovered.GetNearDistance(), 5.0f, 1e-4f);
    EXPECT_NEAR(recovered.GetFarDistance(), 85.0f, 1e-3f);
    shadow.FitProjection(world, scale, 10, 10, 2, 100);
    EXPECT_NEAR(shadow.GetShadowWorld().At(3, 1), height + 3.0f * back, 1e-3f) << "3 back";

    // The centre of the light view maps to the middle of the map, its top edge to v = 0.
    shadow.FitProjection(world, scale, 10, 10, 5, 100);
    // A near distance of exactly 5 leaves the camera at about y = 1000, so the point at y = 950 is
    // some 50 deep and inside the range. The map covers 10 units, which is why 5 units up reaches
    // its edge.
    const Matrix44& uv = shadow.GetWorldToShadowMapUV();
    Vector3 centre;
    uv.TransformPoint(centre, {2, 950, 3});
    EXPECT_NEAR(centre.x, 0.5f, 1e-3f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-3f);
    Vector3 top;
    uv.TransformPoint(top, Vector3(2, 950, 3) + Vector3(1, 0, 0) * 5.0f);
    EXPECT_NEAR(top.y, 0.0f, 1e-3f) << "light-space up is world x here";
}

TEST(ShadowCameraTest, FitsAroundWhatTheViewSees) {
    const OrthoRenderCamera scene = SceneCamera();
    ShadowCamera shadow;
    const float scale[2] = {1, 1};
    const AABox box({0, 0, 0}, 30, 6, 30);
    ASSERT_TRUE(shadow.Fit(scene, {0.3f, -1, 0.2f}, box, scale));
    // Every collected point lands inside the map and the depth range.
    PointSet check;
    FrustumQueries::CollectShadowPoints(scene.GetFrustum(), box, check);
    ASSERT_GT(check.GetCount(), 0u);
    for (const Vector3& p : check.GetPoints()) {
        Vector3 uv;
        shadow.GetWorldToShadowMapUV().TransformPoint(uv, p);
        EXPECT_GE(uv.x, -1e-3f);
        EXPECT_LE(uv.x, 1.001f);
        EXPECT_GE(uv.y, -1e-3f);
        EXPECT_LE(uv.y, 1.001f);
        EXPECT_GE(uv.z, -1e-3f);
        EXPECT_LE(uv.z, 1.001f);
    }
    shadow.ApplyFitted();
    // The fitted camera carries the same near distance of 5 that the test above gets from the
    // clamp.
    EXPECT_NEAR(shadow.GetNearDistance(), 5.0f, 1e-3f);

    // A box the view misses: its corners are used.
    const AABox away({0, -500, 0}, 2, 2, 2);
    ASSERT_TRUE(shadow.Fit(scene, {0, -1, 0}, away, scale));
    EXPECT_EQ(shadow.GetPoints().GetCount(), 8u);

    // Regions that show the light no width or height still give a finite camera.
    const struct {
        const char* what;
        AABox region;
        Vector3 light;
    } flat[] = {
        {"flat ground lit edge-on", AABox({0, 0, 0}, 30, 0, 30), {1, 0, 0}},
        {"a line", AABox({0, 0, 0}, 30, 0, 0), {0, -1, 0}},
        {"an empty region lit from above", AABox(), {0, -1, 0}},
    };
    for (const auto& c : flat) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(shadow.Fit(scene, c.light, c.region, scale));
        // An orthographic projection divides by its width and height, so an extent of zero that
        // got through would show up here as an infinity or a NaN.
        for (const float value : shadow.GetWorldToShadowMapUV().m) {
            EXPECT_TRUE(std::isfinite(value));
        }
    }
}

} // namespace
