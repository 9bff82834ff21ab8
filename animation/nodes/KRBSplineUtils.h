#pragma once

#include "animation/nodes/NodeMath.h"
#include "platform/physics/PhysRef.h"

#include <cstdint>
#include <vector>

// The smooth ground path an animal walks onto a docking point or along a climb: the control
// points of a clamped uniform cubic B-spline, planned from a start and a target pose, stepped
// along by arc length; or, where the curve would be too tight, a timed straight line.
class KRBSplineUtils final : public amv::physics::PhysRefCounted {
public:
    std::vector<AnimVec3> controlPoints;
    std::vector<float> knots;
    bool useSpline = false;
    float duration = 0.4f;
    float elapsed = 0.0f;
    // Kept for the caller: the docking node keeps its travelled distance in the first and its
    // trailing parameter in the second.
    float curveValue = 0.0f;
    float curveParameter = 0.0f;
    int16_t distanceClass = 0;
    int16_t approachClass = 0;
    int16_t directionClass = 0;
    // Set while the node that owns the spline is active.
    bool active = false;

    void setControlPoints(const std::vector<AnimVec3>& points);
    // Leaves `out` untouched for an index outside the list.
    void getControlPoint(int32_t index, AnimVec3& out) const;
    // Point and first derivative at the normalised parameter u (0..1). Fewer than four control
    // points give the last one (or the origin) and no tangent.
    void evaluate(float u, AnimVec3& position, AnimVec3& tangent) const;
    // Walks `distance` along the curve from u0 in parameter steps of `step`; answers the
    // parameter reached.
    float advanceByDistance(float u0, float step, float distance, AnimVec3& position,
                            AnimVec3& tangent, float& travelled) const;
    // The timed straight-line mode: answers the fraction of `duration` spent.
    float advanceByTime(float dt, AnimVec3& position, AnimVec3& tangent, float& degreesTurned);
    // Plans the docking path; answers the entry side of the far case (0 otherwise).
    float plan(const AnimXf& characterWorldFromModel, const AnimVec3& startPosition,
               const AnimVec3& startDirection, float entryBias, const AnimVec3& targetPosition,
               const AnimVec3& targetDirection, float exitBias, float turnDiameter);

    // Exposed for the planner's tests.
    static void RemoveLoops(std::vector<AnimVec3>& points);
    // Pairs of consecutive segments whose directions' dot product is below the threshold.
    static int32_t CountSharpTurns(const std::vector<AnimVec3>& points, float threshold,
                                   float& smallestDot, int32_t& smallestIndex);

private:
    void RebuildKnots();
    float GeneralPath(const AnimVec3& start, const AnimVec3& startDir, float entryBias,
                      const AnimVec3& target, const AnimVec3& targetDir, float exitBias, float size,
                      const AnimVec3& targetInModel);
    AnimVec3 SegmentDirection(size_t i) const;
};
