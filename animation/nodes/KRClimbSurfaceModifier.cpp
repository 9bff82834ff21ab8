/*
 * Carries an animal's root along a curve on an unrolled cylinder and tilts it toward the surface
 * found by its feet. SetWaypoints stores the plan, Activate turns it into a curve, and while
 * climbing each Modify moves along that curve by the length of the animation's own root motion.
 * Modify only marks the arrival; the next Update sends the event and drops the plan. climbOrigin
 * must be set before SetWaypoints, and SetWaypoints must run before Activate, or no climb starts.
 */
#include "animation/nodes/KRClimbSurfaceModifier.h"

#include "animation/nodes/NodeSupport.h"
#include "platform/behavior/anim/Skeleton.h"
#include "platform/behavior/graph/GraphObject.h"
#include "platform/physics/PhysicsTypes.h"
#include "platform/physics/World.h"

#include <cmath>

namespace {

const AnimVec3 kClimbUp{0.0f, 1.0f, 0.0f};

AnimVec3 HorizontalUnit(const AnimVec3& v) {
    return VNormalized(VHorizontal(v));
}

} // namespace

AnimQuat DampedShortestRotation(const AnimVec3& a, const AnimVec3& b, float f) {
    const float c = VDot(a, b);
    const float half = (c * f + 1.0f - f + 1.0f) / 2.0f;
    // Near opposite vectors the cross product shrinks to nothing and gives no axis, and a half of
    // 0 would make w, a divisor below, 0 too.
    if (c < -0.999999f || half <= 0.0f) {
        // Opposite: half a turn about any axis square to a.
        const float ax = std::fabs(a.x);
        const float ay = std::fabs(a.y);
        // Picks the two largest parts of a, so the axis built from them cannot come out with zero
        // length.
        const int large = ax > ay ? 0 : 1;
        const float smaller = std::min(ax, ay);
        const int small = std::fabs(a.z) >= smaller ? 2 : (large == 0 ? 1 : 0);
        float in[3] = {a.x, a.y, a.z};
        float e[3] = {0.0f, 0.0f, 0.0f};
        // Swapping two parts and negating one gives a vector square to a: (0, 0, -1) picks y and z
        // and yields (0, -1, 0).
        e[large] = in[small];
        e[small] = -in[large];
        const AnimVec3 axis = VNormalized({e[0], e[1], e[2]});
        return {axis.x, axis.y, axis.z, 0.0f};
    }
    // Under about a tenth of a degree apart there is nothing worth turning, and the cross product
    // is almost zero.
    if (c > 0.999999f) {
        return AnimQuat{};
    }
    const float w = std::sqrt(half);
    const AnimVec3 v = VScale(VCross(a, b), f / (2.0f * w));
    return QuatNormalized({v.x, v.y, v.z, w});
}

KRClimbSurfaceModifier::KRClimbSurfaceModifier() : spline(new KRBSplineUtils()) {}

// The clone gets a curve object of its own, so planning one climb cannot change the other's path.
// It also starts without a plan and needs its own SetWaypoints call before Activate.
void KRClimbSurfaceModifier::AfterClone(const amv::behavior::Node&) {
    spline = amv::physics::PhysRef<KRBSplineUtils>(new KRBSplineUtils());
    wayPoints3D.clear();
    validPlan = false;
    climbState = CM_MODE_OFF;
}

// Replaces any earlier plan and overwrites climbRadius with the mean horizontal distance of the
// waypoints from the origin. The curve itself is not built until StartClimbing.
void KRClimbSurfaceModifier::SetWaypoints(const std::vector<AnimVec3>& relative) {
    wayPoints3D.clear();
    validPlan = false;
    if (relative.size() < 2) {
        return;
    }
    float sum = 0.0f;
    int count = 0;
    for (const AnimVec3& p : relative) {
        const float length = VHorizontalLength(p);
        // Points almost on the axis would drag the mean down, so they do not count. Distances 2, 4
        // and 0.05 give a radius of 3; with no point left the radius is 0.5.
        if (length > 0.1f) {
            sum += length;
            ++count;
        }
    }
    climbRadius = count > 0 ? sum / static_cast<float>(count) : 0.5f;
    const AnimVec3 origin = climbOrigin.Xyz();
    for (const AnimVec3& p : relative) {
        // The fixed 0.5 is harmless to the path: ToCylinder reads only a waypoint's direction from
        // the axis and its height, and FromCylinder puts climbRadius back.
        AnimVec3 point = VAdd(origin, VScale(HorizontalUnit(p), 0.5f));
        point.y = origin.y + p.y;
        wayPoints3D.push_back(point);
    }
    validPlan = true;
}

// Measures the turn about the axis from the second waypoint's direction, or from +z without one.
// Half a turn spans climbRadius: with radius 2 and the reference at +z, a point at +x is a quarter
// turn away on the negative side, so u is about -1. The point's own distance from the axis is
// lost.
AnimVec3 KRClimbSurfaceModifier::ToCylinder(const AnimVec3& world) const {
    const AnimVec3 origin = climbOrigin.Xyz();
    const AnimVec3 a = HorizontalUnit(VSub(world, origin));
    const AnimVec3 b =
        wayPoints3D.size() > 1 ? HorizontalUnit(VSub(wayPoints3D[1], origin)) : AnimVec3{0, 0, 1};
    const float turn = SafeAcos(VDot(a, b));
    // A point straight across from the reference lies on neither side: the negative way.
    const float side = VDot(b, VCross(kClimbUp, a)) > 0.0f ? 1.0f : -1.0f;
    return {turn / 3.14f * side * climbRadius, world.y, 0.0f};
}

// Undoes ToCylinder, so both must use the same reference, sign and 3.14. With radius 2 and the
// reference at +z, u = -1 gives a turn of 1.57 and lands at +x, 2 units from the axis.
AnimVec3 KRClimbSurfaceModifier::FromCylinder(const AnimVec3& cylinder) const {
    const AnimVec3 origin = climbOrigin.Xyz();
    const AnimVec3 b =
        wayPoints3D.size() > 1 ? HorizontalUnit(VSub(wayPoints3D[1], origin)) : AnimVec3{0, 0, 1};
    // A zero radius would divide by zero; the point then falls on the axis.
    const float turn = climbRadius != 0.0f ? -cylinder.x / climbRadius * 3.14f : 0.0f;
    AnimVec3 point =
        VAdd(origin, VScale(amv::anim::Rotate(QuatAxisAngle(kClimbUp, turn), b), climbRadius));
    // v is the world height already (the forward map keeps it so).
    point.y = cylinder.y;
    return point;
}

// Builds the curve in cylinder coordinates, starting at the animal's present angle and height so
// that it does not jump to the first waypoint.
void KRClimbSurfaceModifier::StartClimbing(const AnimVec3& position) {
    t = 0.0f;
    climbState = CM_MODE_CLIMBING;
    climbDirection = position.y <= climbTarget.y ? 1.0f : -1.0f;
    std::vector<AnimVec3> points = {ToCylinder(position)};
    for (size_t i = 0; i < wayPoints3D.size(); ++i) {
        if (i == 0 && VLength(wayPoints3D[0]) < 0.1f) {
            continue;
        }
        points.push_back(ToCylinder(wayPoints3D[i]));
    }
    // The curve needs four points: repeat the last.
    while (points.size() < 4) {
        // Two waypoints, the fewest a plan can have, make three points with the start, so one copy
        // is added.
        points.push_back(points.back());
    }
    if (!spline) {
        spline = amv::physics::PhysRef<KRBSplineUtils>(new KRBSplineUtils());
    }
    spline->setControlPoints(points);
}

// A plan set while the node is already active waits here for the next activation.
void KRClimbSurfaceModifier::Activate(amv::behavior::Context& context) {
    if (validPlan) {
        StartClimbing(NodeWorldFromModel(context).translation);
    } else {
        climbState = CM_MODE_OFF;
    }
}

// Runs the arrival one update after Modify noticed it. Clearing validPlan means a later activation
// will not climb the same path again. An event id of -1 sends nothing.
void KRClimbSurfaceModifier::Update(amv::behavior::Context& context, float timestep) {
    dt = timestep;
    if (climbState == CM_MODE_ARRIVED) {
        if (climbArrivedEvent != -1) {
            context.Raise({climbArrivedEvent, nullptr});
        }
        climbState = CM_MODE_OFF;
        validPlan = false;
    }
}

void KRClimbSurfaceModifier::Advance(const amv::behavior::Context& context,
                                     amv::behavior::GeneratorOutput& out) {
    // Keeps the division below from blowing up on a zero or tiny step.
    dt = std::max(dt, 0.01f);
    // The animation's root motion sets how far to go and the curve sets where. Moving 0.02 in a
    // step of 0.016 gives a speed of 1.25, and climbSpeed * dt below is 0.02 again.
    climbSpeed =
        VLength(VSub(out.WorldFromModel().translation, NodeWorldFromModel(context).translation)) /
        dt;
    if (!spline) {
        spline = amv::physics::PhysRef<KRBSplineUtils>(new KRBSplineUtils());
    }
    AnimVec3 point;
    AnimVec3 tangent;
    float travelled = 0.0f;
    t = spline->advanceByDistance(t, 0.005f, climbSpeed * dt, point, tangent, travelled);
    out.WorldFromModel().translation = FromCylinder(point);
    // The curve may stop just short of 1, so the arrival has a small margin.
    if (t > 0.999f) {
        climbState = CM_MODE_ARRIVED;
    }
}

// Fills feetMS in the order front left, front right, rear left, rear right, which Probe relies on
// being fresh for this pose. A foot without a bone gets the default vector, so its ray starts from
// the root.
void KRClimbSurfaceModifier::ReadFeet(const amv::behavior::Context& context,
                                      const amv::behavior::GeneratorOutput& out) {
    const amv::anim::Skeleton* skeleton = NodeSkeleton(context);
    const int16_t feet[4] = {leftFrontFootIndex, rightFrontFootIndex, leftRearFootIndex,
                             rightRearFootIndex};
    for (size_t i = 0; i < 4; ++i) {
        feetMS[i] = feet[i] >= 0 && skeleton != nullptr
                        ? NodeModelTransform(*skeleton, out.Pose(), feet[i]).translation
                        : AnimVec3{};
    }
}

// Casts one ray per foot along the root's forward axis, toward the wall the animal faces, and
// eases the mean normal and point toward the result. With override_ set no ray is cast and the
// surface counts as level at the root.
void KRClimbSurfaceModifier::Probe(const amv::behavior::Context& context,
                                   const amv::behavior::GeneratorOutput& out) {
    const AnimXf& root = out.WorldFromModel();
    AnimVec3 newNormal = kClimbUp;
    AnimVec3 newPoint = root.translation;
    if (override_) {
        surfaceNormalsWS.fill(kClimbUp);
        surfacePositionsWS.fill(root.translation);
    } else {
        inContact = false;
        int found = 0;
        const AnimVec3 reach =
            VScale(amv::anim::Rotate(root.rotation, {0.0f, 0.0f, 1.0f}), raycastDistanceDown);
        for (size_t i = 0; i < 4; ++i) {
            // Starts 0.1 behind the foot, so a foot already touching or slightly inside the wall
            // still meets it from outside.
            const AnimVec3 start =
                amv::anim::TransformPoint(root, {feetMS[i].x, feetMS[i].y, feetMS[i].z - 0.1f});
            const AnimVec3 end = VAdd(start, reach);
            amv::physics::RayInput ray;
            ray.from = {start.x, start.y, start.z};
            ray.to = {end.x, end.y, end.z};
            ray.filterInfo = amv::physics::LayerOf(kClimbProbeLayer);
            amv::physics::RayHit hit;
            if (context.world == nullptr || !context.world->CastRay(ray, hit)) {
                surfacePositionsWS[i] = AnimVec3{};
                continue;
            }
            inContact = true;
            const AnimVec3 normal{hit.normal.x, hit.normal.y, hit.normal.z};
            // Accepts walls within 20 degrees of upright. A normal with y = 0.2 is about 78
            // degrees from up and passes; y = 0.5 is 60 degrees and is replaced by up.
            const bool nearVertical = std::fabs(SafeAcos(normal.y) * kNodeRadToDeg - 90.0f) < 20.0f;
            surfaceNormalsWS[i] = nearVertical ? normal : kClimbUp;
            surfacePositionsWS[i] =
                VSub(start, VScale(kClimbUp, raycastDistanceDown * hit.fraction));
            found += nearVertical ? 1 : 0;
        }
        // With no wall found the values set at the top stand, so the animal eases back toward
        // upright.
        if (found > 0) {
            newNormal = AnimVec3{};
            newPoint = AnimVec3{};
            for (size_t i = 0; i < 4; ++i) {
                newNormal = VAdd(newNormal, VScale(surfaceNormalsWS[i], 0.25f));
                newPoint = VAdd(newPoint, VScale(surfacePositionsWS[i], 0.25f));
            }
            newNormal = VNormalized(newNormal);
        }
    }
    // A quarter of the new normal goes in per call, whatever the time step, to hide jumps between
    // probes. From up (0, 1, 0) toward (0, 0, -1) the first call gives about (0, 0.95, -0.32), a
    // tilt of some 18 degrees.
    meanSurfaceNormalWS =
        VNormalized(VAdd(VScale(meanSurfaceNormalWS, 0.75f), VScale(newNormal, 0.25f)));
    meanSurfacePointWS = VAdd(VScale(meanSurfacePointWS, 0.75f), VScale(newPoint, 0.25f));
}

// Turns the root's back axis, -z, toward the mean normal, so the animal comes to face the wall.
// The damping spreads the turn over several calls.
void KRClimbSurfaceModifier::Align(const amv::behavior::Context& context,
                                   amv::behavior::GeneratorOutput& out) const {
    AnimXf& root = out.WorldFromModel();
    // The turn is multiplied on the right of the root's rotation, so the normal must first be
    // brought into root space.
    const AnimVec3 n = InverseRotate(root.rotation, meanSurfaceNormalWS);
    AnimQuat r =
        amv::anim::Multiply(root.rotation, DampedShortestRotation({0.0f, 0.0f, -1.0f}, n, 0.25f));
    const AnimVec3 up = amv::anim::Rotate(r, kClimbUp);
    const AnimVec3 level = VNormalized({0.0f, up.y, up.z});
    r = QuatNormalized(amv::anim::Multiply(r, DampedShortestRotation(level, up, 0.25f)));
    const AnimQuat between =
        amv::anim::Multiply(r, amv::anim::Conjugate(NodeWorldFromModel(context).rotation));
    // Moves the root 0.01 against the normal, first turned by the change from the character's
    // rotation to the new one.
    root.translation =
        VAdd(root.translation, amv::anim::Rotate(between, VScale(meanSurfaceNormalWS, -0.01f)));
    root.rotation = r;
}

// The root advances before the rays are cast, so they start from the new place. Probing and
// tilting run in every mode, even without a climb.
void KRClimbSurfaceModifier::Modify(amv::behavior::Context& context,
                                    amv::behavior::GeneratorOutput& out) {
    BeginRootEdit(context, out);
    if (climbState == CM_MODE_CLIMBING) {
        Advance(context, out);
    }
    ReadFeet(context, out);
    Probe(context, out);
    Align(context, out);
    EndRootEdit(context, out);
}

void RegisterClimbSurfaceModifier(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::AsOutput;
    using amv::behavior::BoolMember;
    using amv::behavior::EventMember;
    using amv::behavior::IntegerMember;
    using amv::behavior::RealMember;
    using C = KRClimbSurfaceModifier;
    // Members are bound by name, so the order here need not match the foot order in ReadFeet.
    // "override" maps to override_.
    std::vector<amv::behavior::MemberInfo> members = {
        ShortMember("leftRearFootIndex", &C::leftRearFootIndex, int16_t{-1}),
        ShortMember("rightRearFootIndex", &C::rightRearFootIndex, int16_t{-1}),
        ShortMember("leftFrontFootIndex", &C::leftFrontFootIndex, int16_t{-1}),
        ShortMember("rightFrontFootIndex", &C::rightFrontFootIndex, int16_t{-1}),
        BoolMember("override", &C::override_, false),
        RealMember("raycastDistanceDown", &C::raycastDistanceDown, 0.1f),
        IntegerMember("collisionFilterInfo", &C::collisionFilterInfo, 3u),
        RealMember("climbRadius", &C::climbRadius, 0.5f),
        RealMember("climbSpeed", &C::climbSpeed, 0.1f)};
    AddVec4Members(members, "climbOrigin", &C::climbOrigin, NodeVec4{});
    AddVec4Members(members, "climbTarget", &C::climbTarget, NodeVec4{});
    for (auto member :
         {EventMember("climbArrivedEvent", &C::climbArrivedEvent),
          AsOutput(RealMember("climbDirection", &C::climbDirection, 0.0f)),
          RealMember("dt", &C::dt, 0.0f), BoolMember("validPlan", &C::validPlan, false)}) {
        members.push_back(std::move(member));
    }
    registry.Register(
        "KRClimbSurfaceModifier", "Modifier",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRClimbSurfaceModifier>());
        },
        std::move(members));
}
