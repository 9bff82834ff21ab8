/*
 * Checks rays that have an end: direction is not a unit vector but reaches from the origin to the
 * far end, and unitDirection is a normalised copy kept beside it. Set fills both, while a direct
 * write to direction needs UpdateUnitDirection after it. The intersection tests measure distance
 * along the ray in world units, write it only on a hit and accept null for it.
 */
#include "MathTestHelpers.h"

#include "core/math/Matrix44.h"
#include "core/math/Ray.h"
#include "core/math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kFast = 1e-3f; // results built on the fast reciprocal square root

Ray MakeRay(const Vector3& origin, const Vector3& direction) {
    Ray ray;
    ray.Set(origin, direction);
    return ray;
}

// Ground triangle with the normal (0, 4, 0): a at the corner, b along z, c along x.
const Vector3 kA(0, 0, 0);
const Vector3 kB(0, 0, 2);
// The long edge from kB to kC runs along x + z = 2, so (0.5, 0.5) lies inside and (1.5, 1.5), with
// a sum of 3, outside.
const Vector3 kC(2, 0, 0);

} // namespace

TEST(Ray, NewRaySetAndLength) {
    const Ray fresh;
    EXPECT_EQ(fresh.origin, Vector3());
    EXPECT_EQ(fresh.direction, Vector3());
    EXPECT_EQ(fresh.unitDirection, Vector3());

    Ray ray = MakeRay({1, 1, 1}, {3, 4, 0});
    EXPECT_EQ(ray.Length(), 5.0f);
    EXPECT_TRUE(VectorNear(ray.unitDirection, {0.6f, 0.8f, 0}, kFast));
    ray.direction = {0, 0, -2};
    ray.UpdateUnitDirection();
    EXPECT_TRUE(VectorNear(ray.unitDirection, {0, 0, -1}, kFast));
}

TEST(Ray, ClosestPointIsClampedToTheSegment) {
    const Ray ray = MakeRay({0, 0, 0}, {10, 0, 0});
    struct Case {
        Vector3 point;
        Vector3 closest;
    };
    const Case cases[] = {
        {{-5, 3, 0}, {0, 0, 0}},  // before the origin
        {{15, 3, 0}, {10, 0, 0}}, // past the end
        {{4, 3, 0}, {4, 0, 0}},   // between
        {{10, 0, 4}, {10, 0, 0}}, // exactly above the end
    };
    for (const Case& c : cases) {
        Vector3 out;
        ray.ClosestPoint(c.point, out);
        EXPECT_TRUE(VectorNear(out, c.closest, 1e-6f)) << c.point.x;
    }
    EXPECT_FLOAT_EQ(ray.DistanceSquaredToPoint({4, 3, 4}), 25.0f);
    EXPECT_FLOAT_EQ(ray.DistanceToPoint({4, 3, 4}), 5.0f);
    EXPECT_FLOAT_EQ(ray.DistanceToPoint({13, 4, 0}), 5.0f);

    // A zero-length ray is its origin, not NaN.
    Ray point;
    // The direction stays zero, so a projection dividing by its squared length would compute 0 /
    // 0.
    point.origin = {1, 2, 3};
    Vector3 out;
    point.ClosestPoint({4, 6, 3}, out);
    EXPECT_EQ(out, Vector3(1, 2, 3));
    EXPECT_FLOAT_EQ(point.DistanceToPoint({4, 6, 3}), 5.0f);
}

TEST(Ray, IntersectTriangleHitsAndMisses) {
    struct Case {
        const char* name;
        Vector3 origin;
        Vector3 direction;
        bool hit;
        float distance;
    };
    // "Slanted" has length 10 and drops 6 from a height of 3, so it hits halfway: distance 5, at x
    // = z = 0.5. The pair around length 1 shows that the far end counts, 1.01 reaching the
    // triangle and 0.99 falling short.
    const Case cases[] = {
        {"from above", {0.5f, 1, 0.5f}, {0, -2, 0}, true, 1},
        {"from below: either face", {0.5f, -1, 0.5f}, {0, 2, 0}, true, 1},
        {"slanted", {0.5f, 3, -3.5f}, {0, -6, 8}, true, 5},
        {"ends just past it", {0.5f, 1, 0.5f}, {0, -1.01f, 0}, true, 1},
        {"origin on it", {0.5f, 0, 0.5f}, {0, -1, 0}, true, 0},
        {"pointing away", {0.5f, 1, 0.5f}, {0, 2, 0}, false, 0},
        {"too short", {0.5f, 1, 0.5f}, {0, -0.99f, 0}, false, 0},
        {"parallel within the plane", {0.5f, 0, -1}, {0, 0, 5}, false, 0},
        {"parallel above", {0.5f, 1, -1}, {0, 0, 5}, false, 0},
        {"past the long edge", {1.5f, 1, 1.5f}, {0, -2, 0}, false, 0},
        {"beside a short edge", {-0.1f, 1, 0.5f}, {0, -2, 0}, false, 0},
    };
    for (const Case& c : cases) {
        const Ray ray = MakeRay(c.origin, c.direction);
        float distance = -1;
        EXPECT_EQ(ray.IntersectTriangle(kA, kB, kC, &distance, nullptr), c.hit) << c.name;
        if (c.hit) {
            EXPECT_NEAR(distance, c.distance, c.distance * kFast + 1e-6f) << c.name;
        } else {
            EXPECT_EQ(distance, -1) << c.name << ": untouched on a miss";
        }
    }
    // A triangle without area is never hit.
    const Ray down = MakeRay({0.5f, 1, 0.5f}, {0, -2, 0});
    // A repeated corner and three corners on one line both make the cross product of the edges
    // zero. The last call shows that the same ray does hit a proper triangle.
    EXPECT_FALSE(down.IntersectTriangle(kA, kA, kC, nullptr, nullptr));
    EXPECT_FALSE(down.IntersectTriangle(kA, {1, 0, 0}, kC, nullptr, nullptr));
    EXPECT_TRUE(down.IntersectTriangle(kA, kB, kC, nullptr, nullptr));
}

TEST(Ray, IntersectTriangleHitsSmallTriangles) {
    // Half a centimetre across, met head on and at 60 degrees.
    const Vector3 a(0, 0, 0);
    const Vector3 b(0, 0, 0.005f);
    const Vector3 c(0.005f, 0, 0);
    const Vector3 target(0.001f, 0, 0.001f);
    // These have unit length, so the ray starts 1 before the target and ends 1 beyond it. The
    // edges' cross product is only 0.005 * 0.005 = 0.000025 long, which a fixed cutoff for flat
    // triangles could mistake for zero.
    const Vector3 directions[] = {{0, -1, 0}, {0, -0.5f, 0.8660254f}, {-0.8660254f, -0.5f, 0}};
    for (const Vector3& direction : directions) {
        const Ray ray = MakeRay(target - direction, direction * 2);
        float distance = 0;
        EXPECT_TRUE(ray.IntersectTriangle(a, b, c, &distance, nullptr)) << direction.z;
        EXPECT_NEAR(distance, 1.0f, kFast);
    }
}

TEST(Ray, BarycentricWeightsRebuildTheHitPoint) {
    struct Case {
        const char* name;
        Vector3 a, b, c;
    };
    // The normals vary in which component is largest: x for the wall, y for the ground, a tie at
    // (1, 1, 1) and a near tie at (1, 1, 0.9999) for the last.
    const Case cases[] = {
        {"ground", kA, kB, kC},
        {"general", {1, 2, 3}, {4, -1, 2}, {0, 5, -2}},
        {"wall facing x", {1, 0, 0}, {1, 1, 0}, {1, 0, 1}},
        {"normal with equal y and z", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"nearly so", {1, 0, 0}, {0, 1, 0}, {0, 0.0001f, 1}},
    };
    // The weights belong to a, b and c in that order, and are positive with a sum of 1, which puts
    // the target inside the triangle.
    const float weights[][3] = {
        {0.2f, 0.3f, 0.5f}, {0.6f, 0.1f, 0.3f}, {1.0f / 3, 1.0f / 3, 1.0f / 3}};
    for (const Case& c : cases) {
        const Vector3 normal = Vector3::Cross(c.b - c.a, c.c - c.a);
        for (const auto& w : weights) {
            const Vector3 target = w[0] * c.a + w[1] * c.b + w[2] * c.c;
            // Come in slanted, so that the ray is not along any axis.
            Vector3 toward = -normal + Vector3(0.2f, -0.1f, 0.15f) * Vector3Length(normal);
            // The tilt is scaled by the normal's length, so it is the same for large and small
            // triangles. After normalising, the ray starts 3 before the target and is 6 long, so
            // it hits halfway.
            toward.Normalize();
            const Ray ray = MakeRay(target - 3 * toward, 6 * toward);
            Vector3 barycentric(-9, -9, -9);
            float distance = 0;
            ASSERT_TRUE(ray.IntersectTriangle(c.a, c.b, c.c, &distance, &barycentric)) << c.name;
            EXPECT_NEAR(distance, 3.0f, 3 * kFast) << c.name;
            EXPECT_TRUE(VectorNear(barycentric, {w[0], w[1], w[2]}, 1e-4f)) << c.name;
        }
    }
}

TEST(Ray, IntersectQuadReportsTheFirstTriangleInOrder) {
    // (p1, p2, p4) lies in the ground; (p2, p4, p3) is folded up over it, so a ray from above
    // meets the second triangle first (at y = 0.5) and the first one below it.
    const Vector3 p1(0, 0, 0);
    const Vector3 p2(2, 0, 0);
    const Vector3 p3(-1, 2, -1);
    const Vector3 p4(0, 0, 2);
    const Ray down = MakeRay({0.5f, 5, 0.5f}, {0, -10, 0});
    float distance = 0;
    ASSERT_TRUE(down.IntersectQuad(p1, p2, p3, p4, &distance));
    // 5 is the depth of the ground triangle; the folded one is met at 4.5, so the result need not
    // be the nearest hit.
    EXPECT_NEAR(distance, 5.0f, 5 * kFast);

    // A flat quad: the far half is the second triangle.
    const Vector3 q1(0, 0, 0);
    const Vector3 q2(1, 0, 0);
    const Vector3 q3(1, 0, 1);
    const Vector3 q4(0, 0, 1);
    const Ray farHalf = MakeRay({0.8f, 2, 0.8f}, {0, -3, 0});
    ASSERT_TRUE(farHalf.IntersectQuad(q1, q2, q3, q4, &distance));
    EXPECT_NEAR(distance, 2.0f, 2 * kFast);
    const Ray outside = MakeRay({1.2f, 2, 0.5f}, {0, -3, 0});
    distance = -1;
    EXPECT_FALSE(outside.IntersectQuad(q1, q2, q3, q4, &distance));
    EXPECT_EQ(distance, -1);
    EXPECT_TRUE(farHalf.IntersectQuad(q1, q2, q3, q4, nullptr));
}

TEST(Ray, TransformToLocalUndoesTheMatrix) {
    Matrix44 world;
    world.FromTranslationRotationScale({10, -2, 4}, {0.3f, 1.2f, -0.5f}, {2, 2, 2});
    const Ray ray = MakeRay({1, 2, 3}, {0, -4, 3});
    Ray local;
    ASSERT_TRUE(ray.TransformToLocal(world, local));

    Vector3 origin;
    Vector3 direction;
    // The output comes first in TransformPoint but second in RotateVector, which applies the scale
    // and leaves out the translation.
    world.TransformPoint(origin, local.origin);
    world.RotateVector(local.direction, direction);
    EXPECT_TRUE(VectorNear(origin, ray.origin, 1e-4f));
    EXPECT_TRUE(VectorNear(direction, ray.direction, 1e-4f));
    EXPECT_NEAR(local.Length(), 2.5f, 1e-5f); // the scale of 2 halves the reach locally
    EXPECT_TRUE(VectorNear(local.unitDirection, local.direction * (1 / 2.5f), kFast));

    // In place gives the same.
    Ray same = ray;
    // Source and output are the same object here, so origin and direction must be read before they
    // are overwritten.
    ASSERT_TRUE(same.TransformToLocal(world, same));
    EXPECT_TRUE(VectorNear(same.origin, local.origin, 1e-6f));
    EXPECT_TRUE(VectorNear(same.direction, local.direction, 1e-6f));

    // A flattening matrix has no inverse: it is reported, and used as it stands.
    Matrix44 flat;
    flat.Scaling(1, 0, 1);
    flat.At(3, 0) = 5;
    Ray flattened;
    EXPECT_FALSE(ray.TransformToLocal(flat, flattened));
    // The origin is (1 + 5, 2 * 0, 3), and the direction gets no translation. The output is
    // written even though the call returns false.
    EXPECT_EQ(flattened.origin, Vector3(6, 0, 3));
    EXPECT_EQ(flattened.direction, Vector3(0, 0, 3));
}
