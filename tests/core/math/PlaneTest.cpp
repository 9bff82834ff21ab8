/*
 * Checks planes stored as a normal and d, where a point p has the signed distance dot(normal, p) +
 * d. The ray and three-plane tests return whether there is a hit and write their result only then,
 * so the misses are checked with a preset output that must survive.
 */
#include "MathTestHelpers.h"

#include "core/math/Plane.h"
#include "core/math/Ray.h"
#include "core/math/Vector3.h"

#include <gtest/gtest.h>

namespace {

// Used as a relative tolerance: checks multiply it by the size of the expected value, as in 100 *
// kFast for a d near 100.
constexpr float kFast = 1e-3f;

Plane Ground() {
    Plane plane;
    plane.normal = {0, 1, 0};
    plane.d = 0;
    return plane;
}

Plane Make(const Vector3& normal, float d) {
    Plane plane;
    plane.normal = normal;
    plane.d = d;
    return plane;
}

} // namespace

TEST(Plane, ConstructionAndNormalisation) {
    const Plane fresh;
    EXPECT_EQ(fresh.normal, Vector3(1, 0, 0));
    EXPECT_EQ(fresh.d, 0.0f);
    EXPECT_EQ(Make({0, 1, 0}, -2).Distance({5, 7, 5}), 5.0f);

    Plane plane;
    // The normal has length 5, and d is divided along with it: 10 / 5 = 2.
    plane.Set(0, 3, 4, 10, 0.0f);
    EXPECT_TRUE(VectorNear(plane.normal, {0, 0.6f, 0.8f}, kFast));
    EXPECT_NEAR(plane.d, 2.0f, 2 * kFast);

    // A normal shorter than the minimum length is divided by the minimum instead.
    plane.Set(0, 0.001f, 0, 1, 0.01f);
    EXPECT_TRUE(VectorNear(plane.normal, {0, 0.1f, 0}, 0.1f * kFast));
    EXPECT_NEAR(plane.d, 100.0f, 100 * kFast);

    // d is taken from the normal as given, before it is normalised.
    plane.FromPointNormal({1, 2, 3}, {0, 2, 0});
    EXPECT_TRUE(VectorNear(plane.normal, {0, 1, 0}, kFast));
    EXPECT_EQ(plane.d, -4.0f);

    // Only the normal is scaled here: d stays 7, where Set would have given 7 / 5.
    plane.AssignNormalized(Make({0, 0, 5}, 7));
    EXPECT_TRUE(VectorNear(plane.normal, {0, 0, 1}, kFast));
    EXPECT_EQ(plane.d, 7.0f);
}

TEST(Plane, IntersectRayMeasuresAlongTheRay) {
    struct Case {
        const char* name;
        Vector3 origin;
        Vector3 direction;
        bool hit;
        float distance;
    };
    // The ends of the ray have some slack: a start 0.005 from the plane counts as distance 0, even
    // pointing away, and an end 0.004 from it counts as a hit at the full length. "Crossing down"
    // has length 5 and drops 4, so it meets the plane halfway, at 2.5.
    const Case cases[] = {
        {"origin on the plane", {0, 0.005f, 0}, {0, -5, 0}, true, 0},
        {"origin on it, pointing away", {0, -0.005f, 0}, {0, -5, 0}, true, 0},
        {"end on the plane", {0, 2, 0}, {0, -1.996f, 0}, true, 1.996f},
        {"end on it from a slant", {0, 3, 0}, {4, -3.004f, 0}, true, 5.0024f},
        {"crossing down", {0, 2, 0}, {3, -4, 0}, true, 2.5f},
        {"crossing up", {1, -2, 1}, {0, 4, 0}, true, 2},
        {"stopping short", {0, 2, 0}, {0, -1, 0}, false, 0},
        {"moving away", {0, 2, 0}, {0, 1, 0}, false, 0},
        {"parallel", {0, 2, 0}, {5, 0, 0}, false, 0},
    };
    const Plane ground = Ground();
    for (const Case& c : cases) {
        Ray ray;
        ray.Set(c.origin, c.direction);
        float distance = -1;
        EXPECT_EQ(ground.IntersectRay(ray, distance), c.hit) << c.name;
        if (c.hit) {
            EXPECT_NEAR(distance, c.distance, c.distance * kFast + 1e-6f) << c.name;
        } else {
            EXPECT_EQ(distance, -1) << c.name;
        }
    }
}

TEST(Plane, IntersectThreeFindsTheCommonPoint) {
    Vector3 point;
    // These are the planes x = 1, y = 2 and z = -3, d being the negated coordinate.
    ASSERT_TRUE(Plane::IntersectThree(&point, Make({1, 0, 0}, -1), Make({0, 1, 0}, -2),
                                      Make({0, 0, 1}, 3)));
    EXPECT_TRUE(VectorNear(point, {1, 2, -3}, 3 * kFast));

    // Tilted planes through (1, 1, 1).
    Plane p1;
    Plane p2;
    Plane p3;
    p1.FromPointNormal({1, 1, 1}, {0.6f, 0.8f, 0});
    p2.FromPointNormal({1, 1, 1}, {0, 0.6f, -0.8f});
    p3.FromPointNormal({1, 1, 1}, {-0.8f, 0, 0.6f});
    ASSERT_TRUE(Plane::IntersectThree(&point, p1, p2, p3));
    EXPECT_TRUE(VectorNear(point, {1, 1, 1}, 5 * kFast));
    EXPECT_TRUE(Plane::IntersectThree(nullptr, p1, p2, p3));

    // Two parallel planes, or three sharing a line, have no single point.
    point = {9, 9, 9};
    EXPECT_FALSE(
        Plane::IntersectThree(&point, Make({1, 0, 0}, -1), Make({1, 0, 0}, 4), Make({0, 0, 1}, 3)));
    // The third normal is a mix of the first two, so the planes share the z axis.
    EXPECT_FALSE(Plane::IntersectThree(&point, Make({1, 0, 0}, 0), Make({0, 1, 0}, 0),
                                       Make({0.7071f, 0.7071f, 0.0f}, 0)));
    EXPECT_EQ(point, Vector3(9, 9, 9));
}
