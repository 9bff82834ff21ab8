#include "animation/nodes/KRBSplineUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

void ExpectNear(const AnimVec3& actual, const AnimVec3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Evenly spaced points along +z: the curve is the straight segment, run at even speed.
void Line(KRBSplineUtils& spline, int points) {
    std::vector<AnimVec3> list;
    for (int i = 0; i < points; ++i) {
        list.push_back({0.0f, 0.0f, static_cast<float>(i)});
    }
    spline.setControlPoints(list);
}

} // namespace

TEST(BSplineTest, KnotsAreClampedAndTheCurveEndsOnItsEndPoints) {
    KRBSplineUtils four;
    Line(four, 4);
    EXPECT_EQ(four.knots, (std::vector<float>{0, 0, 0, 1, 1, 1}));
    KRBSplineUtils six;
    Line(six, 6);
    EXPECT_EQ(six.knots, (std::vector<float>{0, 0, 0, 1, 2, 3, 3, 3}));

    KRBSplineUtils bent;
    bent.setControlPoints({{0, 0, 0}, {1, 0, 2}, {3, 0, 2}, {4, 0, 0}, {6, 0, 1}});
    AnimVec3 position;
    AnimVec3 tangent;
    bent.evaluate(0.0f, position, tangent);
    ExpectNear(position, {0, 0, 0});
    // A clamped cubic leaves along its first leg, three times its length per parameter span.
    ExpectNear(tangent, {3, 0, 6});
    bent.evaluate(1.0f, position, tangent);
    ExpectNear(position, {6, 0, 1});
    // Parameters outside 0..1 are clamped.
    bent.evaluate(7.0f, position, tangent);
    ExpectNear(position, {6, 0, 1});

    AnimVec3 untouched{9, 9, 9};
    bent.getControlPoint(5, untouched);
    bent.getControlPoint(-1, untouched);
    ExpectNear(untouched, {9, 9, 9});
    bent.getControlPoint(1, untouched);
    ExpectNear(untouched, {1, 0, 2});
}

TEST(BSplineTest, FewerThanFourPointsGiveTheLastAndNoTangent) {
    KRBSplineUtils three;
    three.setControlPoints({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    AnimVec3 position;
    AnimVec3 tangent{1, 1, 1};
    three.evaluate(0.5f, position, tangent);
    ExpectNear(position, {2, 0, 0});
    ExpectNear(tangent, {0, 0, 0});
}

TEST(BSplineTest, AdvanceByDistanceWalksArcLength) {
    KRBSplineUtils line; // three units long
    Line(line, 4);
    AnimVec3 position;
    AnimVec3 tangent;
    float travelled = 0.0f;
    const float u = line.advanceByDistance(0.0f, 0.01f, 1.5f, position, tangent, travelled);
    EXPECT_NEAR(position.z, 1.5f, 0.01f);
    EXPECT_NEAR(travelled, 1.5f, 0.01f);
    EXPECT_GT(u, 0.0f);
    EXPECT_LT(u, 1.0f);

    // Beyond the end: 1, with the point just short of the end.
    EXPECT_EQ(line.advanceByDistance(0.5f, 0.01f, 10.0f, position, tangent, travelled), 1.0f);
    AnimVec3 nearEnd;
    line.evaluate(0.9999f, nearEnd, tangent);
    ExpectNear(position, nearEnd);
    // A step that lands on the end answers at once.
    EXPECT_EQ(line.advanceByDistance(0.995f, 0.01f, 0.1f, position, tangent, travelled), 1.0f);
    ExpectNear(position, nearEnd);

    // Backwards: the first point past the distance, without backing up.
    const float back = line.advanceByDistance(0.8f, -0.01f, 0.6f, position, tangent, travelled);
    EXPECT_LT(back, 0.8f);
    EXPECT_GT(travelled, 0.6f);
    EXPECT_LT(travelled, 0.65f);
}

TEST(BSplineTest, AStepOfZeroAnswersTheStart) {
    KRBSplineUtils line;
    Line(line, 4);
    AnimVec3 position;
    AnimVec3 tangent;
    float travelled = 1.0f;
    EXPECT_EQ(line.advanceByDistance(0.25f, 0.0f, 1.0f, position, tangent, travelled), 0.25f);
    AnimVec3 start;
    line.evaluate(0.25f, start, tangent);
    ExpectNear(position, start);
    EXPECT_EQ(travelled, 0.0f);
}

TEST(BSplineTest, AdvanceByTimeMixesTheEndsAndTurns) {
    KRBSplineUtils spline;
    // Leaves along +z, arrives along +x.
    spline.setControlPoints({{0, 0, 0}, {0, 0, 1}, {1, 0, 2}, {2, 0, 2}});
    spline.duration = 1.0f;
    spline.elapsed = 0.0f;
    AnimVec3 position;
    AnimVec3 tangent;
    float degrees = 0.0f;
    EXPECT_NEAR(spline.advanceByTime(0.5f, position, tangent, degrees), 0.5f, 1e-6f);
    ExpectNear(position, {1, 0, 1});
    // Half of the quarter turn from +z towards +x.
    ExpectNear(tangent, {std::sqrt(0.5f), 0, std::sqrt(0.5f)}, 1e-3f);
    EXPECT_NEAR(degrees, 0.5f * 1.5708f * 57.3f, 0.05f);
    spline.advanceByTime(0.6f, position, tangent, degrees);
    ExpectNear(position, {2, 0, 2});
    ExpectNear(tangent, {1, 0, 0});
}

TEST(BSplineTest, PlansByDistanceAndDirection) {
    AnimXf character; // at the origin, facing +z
    KRBSplineUtils spline;

    // Within one turn diameter: the timed straight line from start to target.
    spline.plan(character, {0, 0, 0}, {0, 0, 1}, 0.0f, {0.5f, 0, 1}, {0, 0, 1}, 0.0f, 2.0f);
    EXPECT_FALSE(spline.useSpline);
    EXPECT_EQ(spline.duration, 0.4f);
    EXPECT_EQ(spline.distanceClass, 0);
    ASSERT_EQ(spline.controlPoints.size(), 4u);
    ExpectNear(spline.controlPoints.front(), {0, 0, 0});
    ExpectNear(spline.controlPoints.back(), {0.5f, 0, 1});

    // Far behind: a U-turn loop to the side the bias names, else to the target's side.
    const struct {
        float bias;
        float targetX;
        float side;
    } turns[] = {
        {1.0f, -1.0f, 1.0f}, {-1.0f, 1.0f, -1.0f}, {0.0f, -1.0f, -1.0f}, {0.0f, 1.0f, 1.0f}};
    for (const auto& turn : turns) {
        SCOPED_TRACE(turn.bias);
        SCOPED_TRACE(turn.targetX);
        const float entry = spline.plan(character, {0, 0, 0}, {0, 0, 1}, turn.bias,
                                        {turn.targetX, 0, -10}, {0, 0, -1}, 0.0f, 1.0f);
        EXPECT_EQ(spline.distanceClass, 2);
        EXPECT_EQ(spline.directionClass, 6);
        EXPECT_EQ(entry, turn.bias != 0.0f ? turn.bias : turn.side);
        ASSERT_GE(spline.controlPoints.size(), 3u);
        EXPECT_NEAR(spline.controlPoints[2].x, turn.side, 1e-5f);
        ExpectNear(spline.controlPoints.back(), {turn.targetX, 0, -10});
    }
}

// A target straight ahead that faces back at the animal is approached from neither side: the
// lead-out loop goes the negative way unless the exit bias names a side.
TEST(BSplineTest, AnApproachAlongTheTargetsLineLoopsOutTheNegativeWayUnlessBiased) {
    AnimXf character;
    KRBSplineUtils spline;
    for (const float bias : {0.0f, 1.0f, -1.0f}) {
        SCOPED_TRACE(bias);
        spline.plan(character, {0, 0, 0}, {0, 0, 1}, 0.0f, {0, 0, 10}, {0, 0, -1}, bias, 1.0f);
        EXPECT_EQ(spline.distanceClass, 2);
        EXPECT_EQ(spline.directionClass, 7);
        EXPECT_TRUE(spline.useSpline);
        ASSERT_EQ(spline.controlPoints.size(), 5u);
        // Across the target's line by one turn diameter, beyond it, back onto it.
        ExpectNear(spline.controlPoints[2], {bias > 0.0f ? 1.0f : -1.0f, 0, 11});
        ExpectNear(spline.controlPoints[3], {0, 0, 11});
        ExpectNear(spline.controlPoints.back(), {0, 0, 10});
    }
}

TEST(BSplineTest, APathThatDoublesBackFallsBackToASecondOfStraightLine) {
    AnimXf character;
    KRBSplineUtils spline;
    // Off to the side, to be entered heading further out: the lead-in loop turns back on
    // itself towards the lead-out.
    spline.plan(character, {0, 0, 0}, {0, 0, 1}, 0.0f, {4, 0, 1}, {1, 0, 0}, 0.0f, 2.0f);
    EXPECT_EQ(spline.distanceClass, 2);
    float smallest = 0.0f;
    int32_t index = -1;
    ASSERT_GT(KRBSplineUtils::CountSharpTurns(spline.controlPoints, -0.8f, smallest, index), 0);
    EXPECT_FALSE(spline.useSpline);
    EXPECT_EQ(spline.duration, 1.0f);
    EXPECT_EQ(spline.elapsed, 0.0f);
}

TEST(BSplineTest, LoopRemovalCutsTheDetour) {
    // Out along +z, a loop out to the side and back, then on along +z.
    std::vector<AnimVec3> points = {{0, 0, 0}, {0, 0, 1}, {2, 0, 1}, {2, 0, 3},
                                    {0, 0, 3}, {0, 0, 4}, {0, 0, 5}};
    KRBSplineUtils::RemoveLoops(points);
    EXPECT_LT(points.size(), 7u);
    ExpectNear(points.front(), {0, 0, 0});
    ExpectNear(points.back(), {0, 0, 5});
}
