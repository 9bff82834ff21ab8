/*
 * Leads a walking animal along a planned path so that its ribcage reaches a target point and faces
 * a target direction. Once dynamicDockingOn is set, the next Modify plans the path from the
 * ribcage's place; later calls move along it by the animation's root motion, bend the spine into
 * the curve and set the root behind the ribcage. Modify marks the arrival and the following Update
 * reports it and switches docking off. The mode, twistAngle and dt are shared between these calls,
 * so Update should run before each Modify.
 */
#include "animation/nodes/KRDynamicDockingModifier.h"

#include "animation/nodes/NodeSupport.h"
#include "platform/behavior/anim/Skeleton.h"
#include "platform/behavior/graph/Character.h"
#include "platform/behavior/graph/GraphObject.h"

#include <algorithm>
#include <cmath>

namespace {

const AnimVec3 kDockUp{0.0f, 1.0f, 0.0f};
const AnimVec3 kDockForward{0.0f, 0.0f, 1.0f};

// The facing seen from above: pitch and roll drop out because paths here are flat.
AnimVec3 ForwardOf(const AnimQuat& rotation) {
    return VNormalized(VHorizontal(amv::anim::Rotate(rotation, kDockForward)));
}

// The angle from a to b about up, in radians, signed by the side b lies on.
float SignedYaw(const AnimVec3& a, const AnimVec3& b) {
    // The angle alone is never negative, so the cross product below supplies the side. From +z to
    // +x the cross product points up and the result is +90 degrees, matching a turn about up by
    // QuatAxisAngle. Exactly opposite directions give the positive half turn.
    const float turn = SafeAcos(VDot(VNormalized(a), VNormalized(b)));
    return VDot(VCross(a, b), kDockUp) < 0.0f ? -turn : turn;
}

} // namespace

KRDynamicDockingModifier::KRDynamicDockingModifier() : spline(new KRBSplineUtils()) {}

void KRDynamicDockingModifier::AfterClone(const amv::behavior::Node&) {
    // A clone plans its own paths.
    spline = amv::physics::PhysRef<KRBSplineUtils>(new KRBSplineUtils());
}

// Clearing dynamicDockingOn matters as much as the mode: left set, it would make the next Modify
// plan a new path at once. A caller that wants another mode must set it afterwards, as Update
// does.
void KRDynamicDockingModifier::LeaveDocking() {
    dynamicDockingMode = DD_MODE_OFF;
    dynamicDockingOn = false;
    degreesPerSecond = 0.0f;
    twistAngle = 0.0f;
}

// An id of -1 stands for an event that is not set up.
void KRDynamicDockingModifier::Raise(amv::behavior::Context& context, int32_t id) const {
    if (id != -1) {
        context.Raise({id, nullptr});
    }
}

// Leaves dynamicDockingOn alone, so docking switched on beforehand starts at the first Modify
// after activation.
void KRDynamicDockingModifier::Activate(amv::behavior::Context&) {
    linearSpeed = 0.0f;
    angle = 0.0f;
    degreesPerSecond = 0.0f;
    emergencyEventSent = false;
    dynamicDockingMode = DD_MODE_OFF;
    if (!spline) {
        spline = amv::physics::PhysRef<KRBSplineUtils>(new KRBSplineUtils());
    }
    spline->active = true;
}

// A docking cut short here is dropped, not resumed: its switch is cleared along with its mode.
void KRDynamicDockingModifier::Deactivate(amv::behavior::Context&) {
    if (dynamicDockingMode != DD_MODE_OFF) {
        LeaveDocking();
    }
    if (spline) {
        spline->active = false;
    }
}

// Only sets the switch. Planning needs the pose, which Modify has, so the path is made there.
void KRDynamicDockingModifier::HandleEvent(amv::behavior::Context&,
                                           const amv::behavior::Event& event) {
    if (DynamicDockingReservedEvent1 != -1 && event.id == DynamicDockingReservedEvent1) {
        dynamicDockingOn = true;
    }
}

// Reports what the last Modify left in the mode and stores the time step that the next one
// measures speed with.
void KRDynamicDockingModifier::Update(amv::behavior::Context& context, float timestep) {
    if (dynamicDockingMode == DD_MODE_ON_ROUTE_IN_BLEND && !sentArrivedAtStartOfBlend) {
        Raise(context, dynamicDockingArrivedEvent);
        sentArrivedAtStartOfBlend = true;
    } else if (dynamicDockingMode == DD_MODE_ARRIVED) {
        // Must come before the mode is set below, since LeaveDocking puts it to off. Docking is
        // already switched off when the event is raised.
        LeaveDocking();
        Raise(context, dynamicDockingArrivedEvent);
        dynamicDockingMode = DD_MODE_JUST_ARRIVED;
    } else if (dynamicDockingMode == DD_MODE_ARRIVED_AFTER_BLEND) {
        LeaveDocking();
    }
    dt = timestep;
}

void KRDynamicDockingModifier::planPath(const AnimXf& characterWorldFromModel, const AnimXf& start,
                                        const AnimVec3& entryTangent, float scale,
                                        float entryBias) {
    planPath(characterWorldFromModel, start, entryTangent, dynamicDockingTargetWS.Xyz(),
             dynamicDockingTargetDirWS.Xyz(), scale, entryBias);
}

// Flattens the exit to the entry's height and records both ends before handing them to the curve.
// SpineBend later reads the recorded entry tangent.
void KRDynamicDockingModifier::planPath(const AnimXf& characterWorldFromModel, const AnimXf& start,
                                        const AnimVec3& entryTangent, const AnimVec3& exitPoint,
                                        const AnimVec3& exitTangent, float scale, float entryBias) {
    if (!spline) {
        spline = amv::physics::PhysRef<KRBSplineUtils>(new KRBSplineUtils());
    }
    const AnimVec3 entry = start.translation;
    AnimVec3 exit = exitPoint;
    // Keeps the path level; PlaceRoot takes only x and z from it.
    exit.y = entry.y;
    const AnimVec3 exitDir = VNormalized(VHorizontal(exitTangent));
    if (dockingBlendEnable) {
        // Leave room for the blend out of the walk.
        exit = VSub(exit, VScale(exitDir, clipDistPerSecForBlend * scale * 0.4f * 0.5f));
    }
    // Small animals turn tighter, but large ones do not turn wider: a diameter of 2 becomes 1 at
    // scale 0.5 and stays 2 at scale 1.5.
    const float diameter = std::min(dynamicDockingTurnDiameter, dynamicDockingTurnDiameter * scale);
    dynamicDockingEntryWS = NodeVec4::From(entry);
    dynamicDockingEntryTangentWS = NodeVec4::From(entryTangent);
    dynamicDockingExitWS = NodeVec4::From(exit);
    dynamicDockingExitTangentWS = NodeVec4::From(exitDir);
    spline->plan(characterWorldFromModel, entry, entryTangent, entryBias, exit, exitDir,
                 exitTurnBias, diameter);
}

// How far the ribcage lies from the root seen from above, in scaled units. SpineBend uses it as
// the gap between the leading and trailing points on the path. Without a ribcage bone it is 0 and
// the two points keep no gap.
float KRDynamicDockingModifier::RibcageDistance(const amv::behavior::Context& context,
                                                const amv::behavior::GeneratorOutput& out) const {
    const amv::anim::Skeleton* skeleton = NodeSkeleton(context);
    if (ribcageIndex < 0 || skeleton == nullptr || context.character == nullptr) {
        return 0.0f;
    }
    const std::vector<AnimXf>& pose = context.character->GetPose();
    const float scaleY = pose.empty() ? 1.0f : pose.front().scale.y;
    return VHorizontalLength(NodeModelTransform(*skeleton, out.Pose(), ribcageIndex).translation) *
           scaleY;
}

// Gives the ribcage's place on the ground and its heading, and also writes twistAngle. Modify uses
// the returned transform only when planning; on other calls it wants just that side effect.
AnimXf KRDynamicDockingModifier::RibcageWorldTransform(const amv::behavior::Context& context,
                                                       const amv::behavior::GeneratorOutput& out) {
    const amv::anim::Skeleton* skeleton = NodeSkeleton(context);
    const AnimXf& root = out.WorldFromModel();
    AnimXf previous;
    AnimXf current;
    float yaw = 0.0f;
    if (ribcageIndex >= 0 && skeleton != nullptr && context.character != nullptr) {
        // The pose the character already has is compared with the one being made, and the yaw
        // between their ribcages becomes the heading offset.
        previous = NodeModelTransform(*skeleton, context.character->GetPose(), ribcageIndex);
        current = NodeModelTransform(*skeleton, out.Pose(), ribcageIndex);
        const AnimVec3 a = amv::anim::Rotate(previous.rotation, kDockForward);
        const AnimVec3 b = amv::anim::Rotate(current.rotation, kDockForward);
        yaw = SafeAcos(VDot(VNormalized(a), VNormalized(b))) * kNodeRadToDeg;
        const AnimVec3 c = VCross(a, b);
        // The sign comes from the strongest part of the turn axis, so a slightly tilted axis still
        // gives a clear side. For (0.1, -0.5, 0.2) that is y, and the yaw is negative.
        const float largest = std::fabs(c.x) >= std::fabs(c.y)
                                  ? (std::fabs(c.x) >= std::fabs(c.z) ? c.x : c.z)
                                  : (std::fabs(c.y) >= std::fabs(c.z) ? c.y : c.z);
        if (largest < 0.0f) {
            yaw = -yaw;
        }
    }
    AnimVec3 flat = previous.translation;
    // Dropping the height puts the start level with the root in model space.
    flat.y = 0.0f;
    AnimXf world;
    world.translation = amv::anim::TransformPoint(root, flat);
    world.rotation =
        amv::anim::Multiply(root.rotation, QuatAxisAngle(kDockUp, yaw * kNodeDegToRad));
    world.scale = {root.scale.x * previous.scale.x, root.scale.y * previous.scale.y,
                   root.scale.z * previous.scale.z};
    twistAngle = yaw;
    return world;
}

// Bends the spine by the angle between the path's direction at the leading point and at a trailing
// point one ribcage distance behind. spline->curveValue holds the distance the lead has gone and
// spline->curveParameter the trailing point's place on the curve.
void KRDynamicDockingModifier::SpineBend(const amv::behavior::Context& context,
                                         float ribcageDistance, const AnimVec3& tangent) {
    AnimVec3 trailPoint;
    AnimVec3 trailTangent;
    float unused = 0.0f;
    const float travelled = spline->curveValue;
    // Until the lead has gone one ribcage distance, the trailing point waits at the start of the
    // path.
    if (ribcageDistance > travelled) {
        spline->evaluate(0.0f, trailPoint, trailTangent);
    } else {
        const float stride = dt * linearSpeed;
        // The first trailing step covers only the excess, which sets the gap; full strides then
        // keep it. With a ribcage distance of 0.6 and strides of 0.25, the trail waits at 0.25 and
        // 0.5, moves 0.15 at 0.75 and 0.25 at 1.0, which leaves it 0.6 behind.
        const float distance =
            spline->curveParameter == 0.0f ? std::min(stride, travelled - ribcageDistance) : stride;
        spline->curveParameter = spline->advanceByDistance(
            spline->curveParameter, 0.0005f, distance, trailPoint, trailTangent, unused);
    }
    trailTangent = VNormalized(trailTangent);
    // While the trail is still at the start, the bend is measured mostly from where the animal
    // really faces, nine parts to one, and not from the path alone.
    if (std::fabs(spline->curveParameter) < 0.00001f) {
        const AnimVec3 forward = context.character != nullptr
                                     ? ForwardOf(context.character->GetWorldFromModel().rotation)
                                     : kDockForward;
        trailTangent = VNormalized(VHorizontal(
            VAdd(VScale(dynamicDockingEntryTangentWS.Xyz(), 0.1f), VScale(forward, 0.9f))));
    }
    const float bend = SignedYaw(trailTangent, tangent) * kNodeRadToDeg;
    // Holds the bend angle itself in degrees, before the limit. A bend of 170 is stored here as
    // 170 and twists the spine by 140.
    degreesPerSecond = bend;
    twistAngle = std::clamp(bend, -140.0f, 140.0f);
}

// Moves the leading point and returns its position and direction through the last two arguments.
// With a curve the step is the distance the animation moved; without one it goes by time.
void KRDynamicDockingModifier::Advance(const amv::behavior::Context& context, float ribcageDistance,
                                       AnimVec3& position, AnimVec3& tangent) {
    const bool planned = spline->useSpline;
    if (planned) {
        const float distance = dt * linearSpeed;
        float travelled = 0.0f;
        t = spline->advanceByDistance(t, 0.0005f, distance, position, tangent, travelled);
        // Must be added before SpineBend runs, which compares this distance with the ribcage
        // distance.
        spline->curveValue += distance;
    } else {
        t = spline->advanceByTime(dt, position, tangent, twistAngle);
    }
    // Snaps the last hundredth to the end, so 0.992 becomes 1 and the path finishes exactly at its
    // exit.
    if (t > 0.99f) {
        t = 1.0f;
        dynamicDockingMode = dynamicDockingMode == DD_MODE_ON_ROUTE_IN_BLEND
                                 ? DD_MODE_ARRIVED_AFTER_BLEND
                                 : DD_MODE_ARRIVED;
    }
    const bool atEnd = std::fabs(t - 1.0f) < 0.00001f;
    if (planned) {
        // Evaluated again because t may just have been snapped to 1, and the position from the
        // step would then fall short of the exit.
        spline->evaluate(t, position, tangent);
        tangent = VNormalized(tangent);
        if (!atEnd) {
            SpineBend(context, ribcageDistance, tangent);
            return;
        }
    } else if (!atEnd) {
        return;
    }
    // Reached only at the end of the path, where the animal should stand straight.
    twistAngle = 0.0f;
    degreesPerSecond = 0.0f;
}

// Works back from the ribcage to the root, so that the ribcage and not the root follows the path.
// With no twist, a ribcage 0.5 ahead of the root, a path point at x = 3, z = 2 and a heading along
// +x, the root goes to x = 2.5, z = 2. The root keeps its own height.
void KRDynamicDockingModifier::PlaceRoot(const amv::behavior::Context& context,
                                         amv::behavior::GeneratorOutput& out,
                                         const AnimVec3& position, const AnimVec3& tangent) const {
    AnimVec3 ribcage;
    const amv::anim::Skeleton* skeleton = NodeSkeleton(context);
    if (ribcageIndex >= 0 && skeleton != nullptr) {
        ribcage =
            VScale(VHorizontal(NodeModelTransform(*skeleton, out.Pose(), ribcageIndex).translation),
                   NodeCharacterScale(context));
    }
    ribcage = amv::anim::Rotate(QuatAxisAngle(kDockUp, twistAngle * kNodeDegToRad), ribcage);
    const AnimVec3 flatTangent = VHorizontal(tangent);
    AnimXf& root = out.WorldFromModel();
    // Yaw only: the path is flat, so the root's pitch goes with it.
    const AnimQuat rotation = VHorizontalLength(flatTangent) > 0.0f
                                  ? QuatAxisAngle(kDockUp, SignedYaw(kDockForward, flatTangent))
                                  : root.rotation;
    const AnimVec3 offset = amv::anim::Rotate(rotation, ribcage);
    root.translation = {position.x - offset.x, root.translation.y, position.z - offset.z};
    root.rotation = QuatNormalized(rotation);
    // A zero, infinite or NaN scale would collapse or spoil the whole transform, so it becomes 1.
    for (float* s : {&root.scale.x, &root.scale.y, &root.scale.z}) {
        if (!std::isfinite(*s) || *s == 0.0f) {
            *s = 1.0f;
        }
    }
}

// Starts, advances or drops the docking, then writes the spine and the root. Speed is measured in
// every mode, since linearSpeed is also an output.
void KRDynamicDockingModifier::Modify(amv::behavior::Context& context,
                                      amv::behavior::GeneratorOutput& out) {
    BeginRootEdit(context, out);
    const AnimXf character = NodeWorldFromModel(context);
    // This is still a distance: the root motion of this step times the character's scale. A move
    // of 0.05 at scale 2 over 0.02 seconds gives a linearSpeed of 5.
    const float rootSpeed = VLength(VSub(out.WorldFromModel().translation, character.translation)) *
                            NodeCharacterScale(context);
    // Before the first update there is no step to measure over: standing still.
    linearSpeed = dt != 0.0f ? rootSpeed / dt : 0.0f;
    if (!spline) {
        spline = amv::physics::PhysRef<KRBSplineUtils>(new KRBSplineUtils());
    }
    // Someone cleared the switch during the approach, so the path is given up where the animal
    // stands.
    if (dynamicDockingMode != DD_MODE_OFF && !dynamicDockingOn) {
        LeaveDocking();
    } else if (dynamicDockingMode == DD_MODE_OFF && dynamicDockingOn) {
        // The entry point and direction come from the ribcage, because that is what PlaceRoot
        // keeps on the path.
        const AnimXf start = RibcageWorldTransform(context, out);
        dynamicDockingMode = DD_MODE_ON_ROUTE;
        planPath(character, start, ForwardOf(start.rotation), NodeCharacterScale(context),
                 entryTurnBias);
        tToBeginBlend = 1.0f;
        // Both points on the path and the distance gone restart with the new plan; old values
        // would begin it partway along.
        t = 0.0f;
        spline->curveValue = 0.0f;
        spline->curveParameter = 0.0f;
    }
    // Still true here only if docking was switched on again right after an arrival, as a cleared
    // switch has already led to off above. The new path is then planned by the next call.
    if (dynamicDockingMode == DD_MODE_JUST_ARRIVED) {
        dynamicDockingMode = DD_MODE_OFF;
    }
    if (dynamicDockingMode == DD_MODE_OFF) {
        return;
    }
    const float ribcageDistance = RibcageDistance(context, out);
    // Called for twistAngle alone. It has to come before Advance, which passes that value on when
    // there is no curve and replaces it when there is one.
    RibcageWorldTransform(context, out);
    AnimVec3 position = out.WorldFromModel().translation;
    AnimVec3 tangent = ForwardOf(out.WorldFromModel().rotation);
    // Update clears both arrived modes, so this branch is for a second Modify without an Update in
    // between. The root then keeps its own position and facing as the path point.
    if (dynamicDockingMode == DD_MODE_ARRIVED ||
        dynamicDockingMode == DD_MODE_ARRIVED_AFTER_BLEND) {
        dynamicDockingMode = DD_MODE_OFF;
        degreesPerSecond = 0.0f;
    } else {
        Advance(context, ribcageDistance, position, tangent);
    }
    // Needs the twist Advance has just set, and must come before PlaceRoot, which reads the
    // ribcage from the twisted pose.
    twistBoneChain(context, out, startBoneIndex, endBoneIndex, twistAngle, kDockUp, -1);
    PlaceRoot(context, out, position, VNormalized(tangent));
    EndRootEdit(context, out);
}

// Checks only the spine chain. ribcageIndex may stay at -1, which the methods above treat as
// having no ribcage.
bool KRDynamicDockingModifier::Validate(std::string& error) const {
    return ValidateSpineChain(startBoneIndex, endBoneIndex, error);
}

void RegisterDockingModifier(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::AsOutput;
    using amv::behavior::BoolMember;
    using amv::behavior::EventMember;
    using amv::behavior::RealMember;
    using C = KRDynamicDockingModifier;
    // dynamicDockingOn is registered below as well as the event that sets it, so docking can be
    // started either way.
    std::vector<amv::behavior::MemberInfo> members = {
        ShortMember("startBoneIndex", &C::startBoneIndex, int16_t{-1}),
        ShortMember("endBoneIndex", &C::endBoneIndex, int16_t{-1}),
        ShortMember("ribcageIndex", &C::ribcageIndex, int16_t{-1})};
    AddVec4Members(members, "dynamicDockingTargetWS", &C::dynamicDockingTargetWS, NodeVec4{});
    AddVec4Members(members, "dynamicDockingTargetDirWS", &C::dynamicDockingTargetDirWS,
                   NodeVec4{0.0f, 0.0f, 1.0f, 0.0f});
    for (auto member :
         {RealMember("clipDistPerSecForBlend", &C::clipDistPerSecForBlend, 3.5f),
          RealMember("dynamicDockingTurnDiameter", &C::dynamicDockingTurnDiameter, 2.0f),
          RealMember("entryTurnBias", &C::entryTurnBias, 0.0f),
          RealMember("exitTurnBias", &C::exitTurnBias, 0.0f),
          EventMember("dynamicDockingArrivedEvent", &C::dynamicDockingArrivedEvent),
          EventMember("DynamicDockingReservedEvent1", &C::DynamicDockingReservedEvent1),
          EventMember("emergencyEvent", &C::emergencyEvent),
          BoolMember("dynamicDockingOn", &C::dynamicDockingOn, false),
          BoolMember("dockingBlendEnable", &C::dockingBlendEnable, false),
          AsOutput(RealMember("linearSpeed", &C::linearSpeed, 0.0f)),
          BoolMember("sentArrivedAtStartOfBlend", &C::sentArrivedAtStartOfBlend, false)}) {
        members.push_back(std::move(member));
    }
    registry.Register(
        "KRDynamicDockingModifier", "Modifier",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRDynamicDockingModifier>());
        },
        std::move(members));
}
