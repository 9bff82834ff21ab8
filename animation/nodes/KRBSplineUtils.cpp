/*
 * Plans a ground path between two poses and steps along it. plan sorts the target by distance,
 * bearing and approach, lays out control points to suit, and leaves useSpline telling the caller
 * which way to move: advanceByDistance along the curve or advanceByTime along a timed straight
 * line. Control points and knots must change together, which setControlPoints ensures, because
 * evaluate refuses a knot list of the wrong length. The distance walk keeps no state, so the
 * caller holds the parameter; the timed walk accumulates elapsed.
 */
#include "animation/nodes/KRBSplineUtils.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kNear = 0.00001f;
const AnimVec3 kUp{0.0f, 1.0f, 0.0f};
const AnimVec3 kForward{0.0f, 0.0f, 1.0f};

// Needs i + 1 to be a valid index; callers bound their loops accordingly.
AnimVec3 DirectionOf(const std::vector<AnimVec3>& points, size_t i) {
    return VNormalized(VSub(points[i + 1], points[i]));
}

} // namespace

void KRBSplineUtils::setControlPoints(const std::vector<AnimVec3>& points) {
    controlPoints = points;
    RebuildKnots();
}

void KRBSplineUtils::getControlPoint(int32_t index, AnimVec3& out) const {
    if (index >= 0 && static_cast<size_t>(index) < controlPoints.size()) {
        out = controlPoints[static_cast<size_t>(index)];
    }
}

// Stores n + 2 knots, leaving out the outermost one at each end, which evaluate does not need. Six
// points give 0, 0, 0, 1, 2, 3, 3, 3; the repeated ends pin the curve to the first and last
// control points.
void KRBSplineUtils::RebuildKnots() {
    const int32_t n = static_cast<int32_t>(controlPoints.size());
    knots.assign(static_cast<size_t>(n + 2), 0.0f);
    for (int32_t j = 0; j < n + 2; ++j) {
        knots[static_cast<size_t>(j)] =
            static_cast<float>(std::clamp(j - 2, 0, std::max(n - 3, 0)));
    }
}

AnimVec3 KRBSplineUtils::SegmentDirection(size_t i) const {
    return DirectionOf(controlPoints, i);
}

void KRBSplineUtils::evaluate(float u, AnimVec3& position, AnimVec3& tangent) const {
    const size_t n = controlPoints.size();
    if (n < 4 || knots.size() != n + 2) {
        position = n > 0 ? controlPoints.back() : AnimVec3{};
        tangent = AnimVec3{};
        return;
    }
    // The knots run from 0 to n - 3, so u is stretched to that range. For six points u = 0.5
    // becomes t = 1.5.
    const float span = static_cast<float>(n - 3);
    const float t = std::clamp(span * u, 0.0f, span);
    size_t f = knots.size() - 3;
    // Finds f so that t lies between knots f and f + 1. In the six-point case t = 1.5 stops at j =
    // 4, giving f = 3 and the span from 1 to 2. A t exactly on an inner knot belongs to the
    // earlier span.
    for (size_t j = 3; j + 2 < knots.size(); ++j) {
        if (t <= knots[j]) {
            f = j - 1;
            break;
        }
    }
    // These bounds keep each index used below, from f - 2 to f + 3 in the knots and f - 2 to f + 1
    // in the points, inside its list.
    f = std::clamp<size_t>(f, 2, n - 2);
    const std::vector<float>& k = knots;
    // One step of de Boor's scheme: mixes two neighbours by where t lies between two knots, over a
    // narrower knot range at each higher level. Coinciding knots would divide by zero, so the
    // first point is taken instead.
    auto blend = [&](int level, size_t i, const AnimVec3& a, const AnimVec3& b) {
        const float hi = k[i - static_cast<size_t>(level) + 3];
        const float lo = k[i - 1];
        const float d = hi - lo;
        if (d == 0.0f) {
            return a;
        }
        return VScale(VAdd(VScale(a, hi - t), VScale(b, t - lo)), 1.0f / d);
    };
    const std::vector<AnimVec3>& p = controlPoints;
    // Four control points shrink to three, then two, then the point on the curve. The last pair,
    // q0 and q1, also gives the tangent.
    const AnimVec3 a0 = blend(1, f - 1, p[f - 2], p[f - 1]);
    const AnimVec3 a1 = blend(1, f, p[f - 1], p[f]);
    const AnimVec3 a2 = blend(1, f + 1, p[f], p[f + 1]);
    const AnimVec3 q0 = blend(2, f, a0, a1);
    const AnimVec3 q1 = blend(2, f + 1, a1, a2);
    position = blend(3, f + 1, q0, q1);
    const float width = k[f + 1] - k[f];
    // The derivative is taken by t, not by u, so its length is per knot unit. The two agree for
    // four control points, where t equals u.
    tangent = width != 0.0f ? VScale(VSub(q1, q0), 3.0f / width) : AnimVec3{};
}

// Measures distance as the sum of straight chords between samples one step apart, so a smaller
// step follows the curve more closely. The sign of step, not of distance, sets the way walked.
float KRBSplineUtils::advanceByDistance(float u0, float step, float distance, AnimVec3& position,
                                        AnimVec3& tangent, float& travelled) const {
    const float r = std::clamp(u0 + step, 0.0f, 1.0f);
    AnimVec3 start;
    evaluate(u0, start, tangent);
    position = start;
    travelled = 0.0f;
    if (std::fabs(r) < kNear) {
        return 0.0f;
    }
    // A first step that reaches the end finishes the walk there, whatever distance was asked. The
    // point is read at 0.9999 although the parameter returned is 1.
    if (std::fabs(r - 1.0f) < kNear) {
        evaluate(0.9999f, position, tangent);
        travelled = VLength(VSub(position, start));
        return 1.0f;
    }
    const float wanted = std::fabs(distance);
    if (wanted < kNear || step == 0.0f) {
        // No distance, or no step to walk it with: stay where the walk starts.
        return step == 0.0f ? u0 : r;
    }
    float sum = 0.0f;
    AnimVec3 previous = start;
    AnimVec3 point;
    AnimVec3 unused;
    if (step > 0.0f) {
        for (float t = r; t <= 1.0f; t += step) {
            evaluate(t, point, unused);
            const float chord = VLength(VSub(point, previous));
            sum += chord;
            if (sum > wanted) {
                if (chord > 0.0001f) {
                    // Steps back by the share of the last chord that overshot. Wanting 1.0 with a
                    // sum of 1.2, a chord of 0.4, t = 0.5 and a step of 0.1 gives back = 0.5, a
                    // parameter of 0.45 and a travelled distance of 1.0.
                    const float back = (sum - wanted) / chord;
                    const float result = t - step * back;
                    evaluate(result, position, tangent);
                    travelled = sum - chord * back;
                    return result;
                }
                // A chord this short is no sound divisor, so the sample itself is the answer.
                evaluate(t, position, tangent);
                travelled = sum;
                return t;
            }
            previous = point;
        }
        // The curve ran out first; travelled then tells the caller how much distance was covered
        // up to the last sample.
        evaluate(0.9999f, position, tangent);
        travelled = sum;
        return 1.0f;
    }
    // Backward, with step negative. This walk stops on the first sample beyond the distance
    // without stepping back, so travelled may exceed the request by part of a chord.
    for (float t = r; t >= 0.0f; t += step) {
        evaluate(t, point, unused);
        sum += VLength(VSub(point, previous));
        if (sum > wanted) {
            evaluate(t, position, tangent);
            travelled = sum;
            return t;
        }
        previous = point;
    }
    evaluate(0.0f, position, tangent);
    travelled = sum;
    return 0.0f;
}

// Uses just the end points and the directions of the first and last segments; points between
// matter only through those directions. The returned fraction is not capped, so 1 or more means
// finished, as does a path of fewer than two points.
float KRBSplineUtils::advanceByTime(float dt, AnimVec3& position, AnimVec3& tangent,
                                    float& degreesTurned) {
    degreesTurned = 0.0f;
    const size_t n = controlPoints.size();
    if (n < 2) {
        position = n == 1 ? controlPoints[0] : AnimVec3{};
        tangent = AnimVec3{};
        return 1.0f;
    }
    elapsed += dt;
    // A zero duration counts as already finished. elapsed is not cleared here; plan resets it when
    // it chooses this mode.
    const float s = duration != 0.0f ? elapsed / duration : 1.0f;
    AnimVec3 d0 = SegmentDirection(0);
    const AnimVec3 d1 = SegmentDirection(n - 2);
    if (s <= 0.0f) {
        position = controlPoints.front();
        tangent = d0;
        return s;
    }
    if (s >= 1.0f) {
        position = controlPoints.back();
        tangent = d1;
        return s;
    }
    position = VLerp(controlPoints.front(), controlPoints.back(), s);
    if (std::fabs(VDot(d0, d1) + 1.0f) < kNear) {
        // Opposite directions have no turning side: nudge the first off the line.
        if (std::fabs(d0.z) > std::fabs(d0.x)) {
            d0.x += 0.05f;
        } else {
            d0.z += 0.05f;
        }
    }
    // Up crossed with the first direction points to the side of a positive turn, so the sign makes
    // the facing take the shorter way round.
    const float side = VDot(d1, VCross(kUp, d0)) < 0.0f ? -1.0f : 1.0f;
    const float theta = SafeAcos(VDot(d0, d1)) * side;
    tangent = VNormalized(amv::anim::Rotate(QuatAxisAngle(kUp, s * theta), d0));
    // This call's share of the whole turn: 90 degrees over 0.4 seconds with a dt of 0.1 gives
    // 22.5. Calls that land on either end report zero.
    degreesTurned = duration != 0.0f ? dt * theta * kNodeRadToDeg / duration : 0.0f;
    return s;
}

// From the end of each segment, looks for a later point lying straighter ahead than the next one,
// and cuts out what lies between. The path's last point is not a candidate and is never erased,
// and a list longer than four keeps at least four points, enough for evaluate.
void KRBSplineUtils::RemoveLoops(std::vector<AnimVec3>& points) {
    for (size_t a = 0; points.size() > 4 && a + 3 < points.size(); ++a) {
        const AnimVec3 da = DirectionOf(points, a);
        const size_t b = a + 1;
        float best = VDot(DirectionOf(points, b), da);
        size_t candidate = 0;
        for (size_t i = a + 3; i + 1 < points.size(); ++i) {
            const AnimVec3 c = VNormalized(VSub(points[i], points[b]));
            // The second test turns down points where the path would then double back by more than
            // 120 degrees.
            if (VDot(c, da) > best && VDot(DirectionOf(points, i), c) >= -0.5f) {
                candidate = i;
                best = VDot(c, da);
            }
        }
        // Zero can stand for no candidate because the search starts at a + 3.
        if (candidate != 0) {
            points.erase(points.begin() + static_cast<std::ptrdiff_t>(b + 1),
                         points.begin() + static_cast<std::ptrdiff_t>(candidate));
        }
    }
}

int32_t KRBSplineUtils::CountSharpTurns(const std::vector<AnimVec3>& points, float threshold,
                                        float& smallestDot, int32_t& smallestIndex) {
    int32_t count = 0;
    // Starting from zero means that only turns beyond 90 degrees are recorded as smallest; without
    // one the index stays -1. The index is that of the first segment of the pair.
    smallestDot = 0.0f;
    smallestIndex = -1;
    for (size_t i = 0; i + 2 < points.size(); ++i) {
        const float dot = VDot(DirectionOf(points, i), DirectionOf(points, i + 1));
        if (dot < threshold) {
            ++count;
        }
        if (dot < smallestDot) {
            smallestDot = dot;
            smallestIndex = static_cast<int32_t>(i);
        }
    }
    return count;
}

// Joins an entry, either straight ahead or round a box, to an exit lined up with the target
// direction, with size setting the length of each leg. Returns the entry side, or zero for a
// straight entry.
float KRBSplineUtils::GeneralPath(const AnimVec3& start, const AnimVec3& startDir, float entryBias,
                                  const AnimVec3& target, const AnimVec3& targetDir, float exitBias,
                                  float size, const AnimVec3& targetInModel) {
    std::vector<AnimVec3> points;
    float side = 0.0f;
    if (directionClass == 7) {
        points = {start, VAdd(start, VScale(startDir, size))};
    } else {
        // A bias wins over the target's own side. Just its sign places the points, but its full
        // value is returned.
        side = std::fabs(entryBias) >= kNear ? entryBias : (targetInModel.x >= 0.0f ? 1.0f : -1.0f);
        const float sigma = side >= 0.0f ? 1.0f : -1.0f;
        const AnimVec3 ahead = VAdd(start, VScale(startDir, size));
        const AnimVec3 across = VScale(VCross(kUp, startDir), sigma * size);
        // From the origin facing +z with size 1 and a positive side, these are (0,0,0), (0,0,1),
        // (1,0,1) and (1,0,0): out, across and back beside the start.
        points = {start, ahead, VAdd(ahead, across), VAdd(start, across)};
    }
    const AnimVec3 approach = VNormalized(VSub(target, points.back()));
    const AnimVec3 back = VScale(targetDir, size);
    // Coming in against the wanted facing, the path runs past the target on one side, crosses
    // behind it and then enters forward.
    if (VDot(approach, targetDir) < 0.0f) {
        const AnimVec3 sideways = VNormalized(VCross(kUp, targetDir));
        // Without a bias the side the approach comes from; straight along the target's line
        // it is no side, and the loop goes the negative way.
        const float across = VDot(approach, sideways);
        const float s = std::fabs(exitBias) >= kNear
                            ? exitBias
                            : (across > 0.0f ? 1.0f : (across < 0.0f ? -1.0f : 0.0f));
        const float rho = s > 0.0f ? 1.0f : -1.0f;
        const AnimVec3 offset = VScale(VCross(kUp, targetDir), rho * size);
        points.push_back(VSub(target, offset));
        points.push_back(VSub(VSub(target, back), offset));
        points.push_back(VSub(target, back));
        points.push_back(target);
    } else {
        points.push_back(VSub(target, back));
        points.push_back(target);
    }
    // Loops go before the knots are built, since erasing points afterwards would leave the knot
    // count wrong.
    RemoveLoops(points);
    setControlPoints(points);
    float smallest = 0.0f;
    int32_t index = -1;
    // A dot below -0.8 is a turn of more than about 143 degrees. The points are kept, because the
    // timed line still takes its ends and directions from them.
    if (CountSharpTurns(controlPoints, -0.8f, smallest, index) > 0) {
        useSpline = false;
        elapsed = 0.0f;
        duration = 1.0f;
    }
    return side;
}

float KRBSplineUtils::plan(const AnimXf& characterWorldFromModel, const AnimVec3& startPosition,
                           const AnimVec3& startDirection, float entryBias,
                           const AnimVec3& targetPosition, const AnimVec3& targetDirection,
                           float exitBias, float turnDiameter) {
    useSpline = true;
    curveValue = 0.0f;
    curveParameter = 0.0f;
    const AnimVec3 m = InverseTransformPoint(characterWorldFromModel, targetPosition);
    const float length = VHorizontalLength(m);
    // With a turn diameter of 2, a target up to 2 away is class 0, up to 4 is class 1, and beyond
    // that class 2.
    distanceClass = turnDiameter >= length ? 0 : (length <= 2.0f * turnDiameter ? 1 : 2);
    const float g = VDot(VNormalized(m), kForward);
    // The cosine of the bearing from the model's forward axis: 7 is within about 72 degrees of
    // straight ahead, 6 the matching range behind, 8 the sides.
    directionClass = g <= -0.3f ? 6 : (g > 0.3f ? 7 : 8);
    const float h = VDot(VNormalized(VSub(targetPosition, characterWorldFromModel.translation)),
                         targetDirection);
    // Class 3 means the way to the target lies within 60 degrees of the facing wanted there.
    approachClass = h >= 0.5f ? 3 : (h <= -0.5f ? 4 : 5);
    if (distanceClass == 0) {
        useSpline = false;
        duration = 0.4f;
        elapsed = 0.0f;
        // The timed line needs the inner two points just for their directions: the first segment
        // gives the start facing and the last the target facing.
        setControlPoints({startPosition, VAdd(startPosition, startDirection),
                          VSub(targetPosition, targetDirection), targetPosition});
        return 0.0f;
    }
    if (distanceClass == 1) {
        if (approachClass == 3 && directionClass == 7) {
            // Each straight lead is about a third of the distance, capped at the turn diameter, so
            // the two do not overlap: a distance of 3 with a diameter of 2 gives 0.99.
            const float s =
                std::min(0.33f * VLength(VSub(startPosition, targetPosition)), turnDiameter);
            std::vector<AnimVec3> points = {
                startPosition, VAdd(startPosition, VScale(startDirection, s)),
                VSub(targetPosition, VScale(targetDirection, s)), targetPosition};
            RemoveLoops(points);
            setControlPoints(points);
            return 0.0f;
        }
        // Less room here, so the legs are half as long as in the far case, and the entry side is
        // not passed on.
        GeneralPath(startPosition, startDirection, entryBias, targetPosition, targetDirection,
                    exitBias, 0.5f * turnDiameter, m);
        return 0.0f;
    }
    return GeneralPath(startPosition, startDirection, entryBias, targetPosition, targetDirection,
                       exitBias, turnDiameter, m);
}
