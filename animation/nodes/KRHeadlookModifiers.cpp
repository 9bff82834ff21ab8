/*
 * Turns a head towards a world-space target by twisting bone chains, as a control loop that runs
 * across frames. Update stores the time step and builds up discomfort from the pan angle, raising
 * an event when it passes the limit. Modify compares the look shown last frame with the wanted
 * one, turns the pan and tilt errors into turn rates, adds these to clamped angles and twists the
 * pose. Angles, rates and the last look carry over, so each frame builds on the one before. Two
 * forms are registered from mostly the same members, with different gains.
 */
#include "animation/nodes/KRHeadlookModifiers.h"

#include "animation/nodes/KRLocomotionModifier.h"
#include "animation/nodes/NodeSupport.h"
#include "platform/behavior/anim/Skeleton.h"
#include "platform/behavior/graph/Character.h"
#include "platform/behavior/graph/GraphObject.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

using amv::behavior::MemberInfo;

constexpr float kDiscomfortLimit = 100.0f;
// Discomfort neither rises nor falls this long after activation or an event.
constexpr float kDiscomfortGrace = 0.5f;

// +1 when q lies on the positive side of p turning about the axis, else -1.
float Side(const AnimVec3& p, const AnimVec3& q, const AnimVec3& axis) {
    // With the axis along +y and p along +z, the cross product points along +x, so a q towards +x
    // gives 1. A q in line with p, or opposite to it, also counts as positive.
    return VDot(VNormalized(VCross(axis, p)), q) >= 0.0f ? 1.0f : -1.0f;
}

// The nodding direction of a look whose vertical component is y: in the (y, z) plane.
AnimVec3 TiltVector(float y) {
    // z is not negative, so just the elevation counts and not the heading: y = 0.6 gives (0, 0.6,
    // 0.8). The first case also keeps a y that rounding pushed past 1 away from the square root.
    return VNormalized(y * y > 0.999f ? AnimVec3{0.0f, 1.0f, 0.0f}
                                      : AnimVec3{0.0f, y, std::sqrt(1.0f - y * y)});
}

// The index of the largest component, the lower on ties.
int32_t LargestComponent(const AnimVec3& v) {
    const float x = std::fabs(v.x);
    const float y = std::fabs(v.y);
    const float z = std::fabs(v.z);
    if (x >= y && x >= z) {
        return 0;
    }
    return y >= z ? 1 : 2;
}

// Keeps an angle within a range; true when it had to. A range upside down holds its low end.
bool ClampAngle(float& angle, float low, float high) {
    if (angle < low) {
        angle = low;
        return true;
    }
    if (angle > high) {
        angle = high;
        return true;
    }
    return false;
}

// Bone 0 is refused like -1, the same rule as in Validate. Testing the sign first keeps a negative
// index from becoming a huge unsigned one.
bool BoneWithin(int32_t bone, size_t bones) {
    return bone > 0 && static_cast<size_t>(bone) < bones;
}

// The chain bones both forms start with.
template <class C>
void AddHeadlookBones(std::vector<MemberInfo>& members) {
    AddVec4Members(members, "targetPointWS", &C::targetPointWS, NodeVec4{});
    members.push_back(ShortMember("headBoneIndex", &C::headBoneIndex, int16_t{-1}));
    members.push_back(ShortMember("endBoneIndex", &C::endBoneIndex, int16_t{-1}));
    members.push_back(ShortMember("startBoneIndex", &C::startBoneIndex, int16_t{-1}));
    members.push_back(ShortMember("endBoneTiltIndex", &C::endBoneTiltIndex, int16_t{-1}));
    members.push_back(ShortMember("startBoneTiltIndex", &C::startBoneTiltIndex, int16_t{-1}));
}

// From the comfort ranges to the end, both forms alike but for the gains' defaults.
template <class C>
void AddHeadlookComfort(std::vector<MemberInfo>& members, float kP, float kD, float kI) {
    using amv::behavior::EventMember;
    using amv::behavior::RealMember;
    // Taken by value because the elements of a braced list are const; the copy can then be moved
    // into the vector.
    for (auto member :
         {RealMember("maxPanComfortableDegrees", &C::maxPanComfortableDegrees, 90.0f),
          RealMember("maxTiltComfortableDegrees", &C::maxTiltComfortableDegrees, 30.0f),
          RealMember("timeBeforeShiftLowDiscomfort", &C::timeBeforeShiftLowDiscomfort, 4.0f),
          RealMember("timeBeforeShiftHighDiscomfort", &C::timeBeforeShiftHighDiscomfort, 1.0f),
          EventMember("eventWhenUncomfortable", &C::eventWhenUncomfortable),
          RealMember("maxDegreesPerSecond", &C::maxDegreesPerSecond, 180.0f),
          RealMember("maxDeltaDegreesPerSecond", &C::maxDeltaDegreesPerSecond, 90.0f)}) {
        members.push_back(std::move(member));
    }
    AddVec4Members(members, "lookAtVectorLS", &C::lookAtVectorLS, NodeVec4{1.0f, 0.0f, 0.0f, 0.0f});
    AddVec4Members(members, "panAxisMS", &C::panAxisMS, NodeVec4{0.0f, 1.0f, 0.0f, 0.0f});
    AddVec4Members(members, "tiltAxisMS", &C::tiltAxisMS, NodeVec4{1.0f, 0.0f, 0.0f, 0.0f});
    for (auto member :
         {RealMember("kP", &C::kP, kP), RealMember("kD", &C::kD, kD), RealMember("kI", &C::kI, kI),
          RealMember("integrationWindow", &C::integrationWindow, 4.0f),
          amv::behavior::BoolMember("enableHeadlook", &C::enableHeadlook, true)}) {
        members.push_back(std::move(member));
    }
}

} // namespace

void HeadlookModifierBase::Activate(amv::behavior::Context&) {
    anglePan = 0.0f;
    degreesPerSecondPan = 0.0f;
    dt = 0.01f; // for a modify before the first update
    // Unset head and tilt bones take over the pan chain's. The result is written into the fields
    // themselves, so a later change of the start or end bone does not carry over to them.
    if (headBoneIndex == -1) {
        headBoneIndex = endBoneIndex;
    }
    if (startBoneTiltIndex == -1) {
        startBoneTiltIndex = startBoneIndex;
    }
    if (endBoneTiltIndex == -1) {
        endBoneTiltIndex = endBoneIndex;
    }
    actualAfterTwistMSValid = false;
}

// Discomfort falls inside the comfortable range and rises outside it, faster the nearer the pan is
// to its limit. With the registered defaults the rates are 25 and 100 per second; a pan of 130
// degrees lies halfway between 90 and 170, so it gains 62.5 per second and passes 100 after about
// 1.6 seconds.
bool HeadlookModifierBase::AdvanceDiscomfort(float timestep) {
    discomfortThreshold = kDiscomfortLimit;
    constexpr float kAtOnce = std::numeric_limits<float>::infinity();
    // A time of 0 or less to grow uncomfortable means at once.
    const float low = timeBeforeShiftLowDiscomfort > 0.0f
                          ? kDiscomfortLimit / timeBeforeShiftLowDiscomfort
                          : kAtOnce;
    const float high = timeBeforeShiftHighDiscomfort > 0.0f
                           ? kDiscomfortLimit / timeBeforeShiftHighDiscomfort
                           : kAtOnce;
    const float turned = std::fabs(anglePan);
    float rate = 0.0f;
    if (turned < maxPanComfortableDegrees) {
        rate = -low;
    } else if (turned > maxPanDegrees || !(maxPanDegrees > maxPanComfortableDegrees)) {
        // Infinite rates must stay out of the ramp below, where infinity minus infinity or 0 times
        // infinity would give no number.
        rate = high; // past the limit, or no ramp between comfort and the limit
    } else if (std::isinf(low) || std::isinf(high)) {
        rate = kAtOnce;
    } else {
        rate = low + (turned - maxPanComfortableDegrees) /
                         (maxPanDegrees - maxPanComfortableDegrees) * (high - low);
    }
    // An infinite rate is not multiplied by the time step, since a step of 0 would give no number.
    // The value is set straight to the first float above the limit, because the test at the end is
    // strict.
    if (std::isinf(rate)) {
        discomfort =
            rate > 0.0f ? std::max(discomfort, std::nextafter(kDiscomfortLimit, kAtOnce)) : 0.0f;
    } else {
        discomfort = std::max(discomfort + rate * timestep, 0.0f);
    }
    return discomfort > kDiscomfortLimit;
}

void HeadlookModifierBase::Update(amv::behavior::Context& context, float timestep) {
    dt = timestep;
    elapsedTimeSinceShift += timestep;
    // The order of these tests matters. Within the grace time discomfort is not advanced at all,
    // but after it discomfort keeps counting even with no event set or shifting turned off, so
    // turning shifting on later can raise the event at once.
    if (elapsedTimeSinceShift > kDiscomfortGrace && AdvanceDiscomfort(timestep) &&
        eventWhenUncomfortable != -1 && enableShiftOnDiscomfort) {
        context.Raise(amv::behavior::Event{eventWhenUncomfortable, nullptr});
        // Both are reset together so that the grace time runs again before discomfort can build
        // up: at 100 per second the next event is a little over 1.5 seconds away.
        discomfort = 0.0f;
        elapsedTimeSinceShift = 0.0f;
    }
}

PidGains HeadlookModifierBase::Gains() const {
    // Filled by position: the limit on the change of rate comes before the limit on the rate
    // itself.
    return PidGains{kP, kD, kI, integrationWindow, maxDeltaDegreesPerSecond, maxDegreesPerSecond};
}

// Returns false, before touching the pose, when there is no skeleton, no look direction or no
// usable bone. Otherwise it finds the wanted look, limits its pan, measures the error against the
// look shown last, and twists the chains by the updated angles.
bool HeadlookModifierBase::LookAtTarget(amv::behavior::Context& context,
                                        amv::behavior::GeneratorOutput& out) {
    const amv::anim::Skeleton* skeleton = NodeSkeleton(context);
    const AnimVec3 lookLS = lookAtVectorLS.Xyz();
    if (skeleton == nullptr || VLength(lookLS) == 0.0f) {
        return false;
    }
    // The skeleton and the pose can differ in length, so an index has to fit the shorter one.
    const size_t bones = std::min(skeleton->bones.size(), out.Pose().size());
    if (!BoneWithin(headBoneIndex, bones) || !BoneWithin(startBoneIndex, bones) ||
        !BoneWithin(endBoneIndex, bones)) {
        return false;
    }
    const AnimVec3 look = VNormalized(lookLS);
    const AnimVec3 panAxis = panAxisMS.Xyz();

    // What the animation has the head look at, and where the target lies from the head.
    const AnimXf head = NodeModelTransform(*skeleton, out.Pose(), headBoneIndex);
    const AnimVec3 animated = amv::anim::Rotate(head.rotation, look);
    // With head look off, the animation's own look becomes the target, so the head is steered back
    // at the usual turn rates and does not snap.
    AnimVec3 wanted = animated;
    if (enableHeadlook) {
        const AnimVec3 model =
            InverseTransformPoint(OutputWorldFromModel(context, out), targetPointWS.Xyz());
        // Going through the head's space and back by its rotation alone leaves the direction from
        // the head to the target, in model axes.
        wanted = amv::anim::Rotate(head.rotation, VNormalized(InverseTransformPoint(head, model)));
    }
    const AnimVec3 g = VNormalized(VHorizontal(animated));
    AnimVec3 t = VNormalized(VHorizontal(wanted));
    // The sine of the elevation, as wanted has length 1. It is read before the pan is limited, so
    // a target too far round still sets the tilt.
    const float elevation = wanted.y;

    // A target beyond the pan limits is looked at from the nearer limit.
    const AnimVec3 upper =
        amv::anim::Rotate(QuatAxisAngle(panAxis, maxPanDegrees / kNodeRadToDeg), g);
    const AnimVec3 lower =
        amv::anim::Rotate(QuatAxisAngle(panAxis, -maxPanDegrees / kNodeRadToDeg), g);
    // The limits lie to both sides of the animated look, not of the model's forward axis. The
    // target is within them when it lies between that look and upper, or between lower and that
    // look.
    const float o = Side(upper, t, panAxis);
    const float p = Side(g, t, panAxis);
    const float q = Side(lower, t, panAxis);
    const AnimVec3 back{0.0f, 0.0f, -1.0f};
    if (!((o <= 0.0f && p >= 0.0f) || (p <= 0.0f && q >= 0.0f))) {
        // With the animation looking along +z and a limit of 170 degrees, a target at 175 is past
        // upper but short of the back, so it becomes upper; one at -175 becomes lower.
        t = Side(upper, t, panAxis) >= 0.0f && Side(back, t, panAxis) <= 0.0f ? upper : lower;
    }
    // The short way from the present pan to the target through the back is not taken.
    const AnimVec3 current = amv::anim::Rotate(
        QuatAxisAngle({0.0f, 1.0f, 0.0f}, anglePan / kNodeRadToDeg), {0.0f, 0.0f, 1.0f});
    const float w = Side(current, t, panAxis);
    const float x = Side(current, back, panAxis);
    const float y = Side(t, back, panAxis);
    // True when the back lies between the present pan and the target on the short way. From 150 to
    // -150 degrees, w and x are 1 and y is -1, so the head has to go round through the front.
    const bool longWay = w * x >= 0.0f && x * y <= 0.0f;

    // The look shown last frame closes the loop; the first frame after activation takes the
    // character's held pose.
    AnimVec3 actual = actualAfterTwistMS;
    if (!actualAfterTwistMSValid) {
        const std::vector<AnimXf>& held = context.character->GetPose();
        actual =
            amv::anim::Rotate(NodeModelTransform(*skeleton, held, headBoneIndex).rotation, look);
    }

    const AnimVec3 shownFlat = VNormalized(VHorizontal(actual));
    t = VNormalized(VHorizontal(t));
    const float panTurn = SafeAcos(VDot(t, shownFlat));
    if (!longWay) {
        // The arc cosine gives an angle without a sign; the cross product's y tells which way to
        // turn, positive being from +z towards +x.
        const float sign = VCross(shownFlat, t).y > 0.0f ? 1.0f : -1.0f;
        degreesFromTargetPan = kNodeRadToDeg * (panTurn * sign);
    } else if (t.x > 0.0f) {
        degreesFromTargetPan = kNodeRadToDeg * (kNodeFullTurn - panTurn);
    } else {
        degreesFromTargetPan = kNodeRadToDeg * (panTurn - kNodeFullTurn);
    }
    const PidGains gains = Gains();
    degreesPerSecondPan =
        PidTurnRateTwo(degreesFromTargetPan, dt, degreesPerSecondPan, prevErrPan, cumIPan, gains);

    // The look kept from last frame has the length of lookAtVectorLS, which need not be 1.
    // Dividing gives the sine: a look of (0, 3, 4) has 3 / 5 = 0.6.
    const float actualLength = VLength(actual);
    const AnimVec3 shownTilt = TiltVector(actualLength > 0.0f ? actual.y / actualLength : 0.0f);
    const AnimVec3 targetTilt = TiltVector(elevation);
    const float tiltTurn = SafeAcos(VDot(targetTilt, shownTilt));
    // Looking higher gives a negative error: from (0, 0, 1) to (0, 0.6, 0.8) the cross product's x
    // is -0.6. This fits a positive turn about +x, which lowers the look.
    degreesFromTargetTilt =
        kNodeRadToDeg * tiltTurn * (VCross(shownTilt, targetTilt).x < 0.0f ? -1.0f : 1.0f);
    degreesPerSecondTilt = PidTurnRateTwo(degreesFromTargetTilt, dt, degreesPerSecondTilt,
                                          prevErrTilt, cumITilt, gains);

    // With tilt off, the rate is still worked out above, but the angle stays as it is and the tilt
    // chain is not twisted.
    if (enableTilt) {
        angleTilt += degreesPerSecondTilt * dt;
        float low = 0.0f;
        float high = 0.0f;
        TiltRange(low, high);
        if (ClampAngle(angleTilt, low, high)) {
            // At a limit the gathered error and the rate are dropped; otherwise they would go on
            // pushing against the stop and delay the turn back.
            cumITilt = 0.0f;
            degreesPerSecondTilt = 0.0f;
        }
        // Tilt is applied before pan, so the pan twist works on a pose that is already tilted.
        twistBoneChain(context, out, startBoneTiltIndex, endBoneTiltIndex, angleTilt,
                       tiltAxisMS.Xyz(), LargestComponent(tiltAxisMS.Xyz()));
    }
    anglePan += degreesPerSecondPan * dt;
    // At 160 degrees and 180 degrees per second, a step of 0.1 s would reach 178; a limit of 170
    // holds it there and clears the rate.
    if (ClampAngle(anglePan, -maxPanDegrees, maxPanDegrees)) {
        cumIPan = 0.0f;
        degreesPerSecondPan = 0.0f;
    }
    twistBoneChain(context, out, startBoneIndex, endBoneIndex, anglePan, panAxis, -1);
    // Has to follow both twists: it reads the head from the changed pose, so the next frame
    // corrects what was really shown and not what the angles asked for.
    actualAfterTwistMS = amv::anim::Rotate(
        NodeModelTransform(*skeleton, out.Pose(), headBoneIndex).rotation, lookLS);
    actualAfterTwistMSValid = true;
    return true;
}

void HeadlookModifierBase::Modify(amv::behavior::Context& context,
                                  amv::behavior::GeneratorOutput& out) {
    // A low kD replaces the speed limits in the fields themselves, so the configured values are
    // lost. This must happen before LookAtTarget, which reads the gains.
    if (kD < 1.0f) {
        maxDegreesPerSecond = 360.0f;
        maxDeltaDegreesPerSecond = 720.0f;
        ForcedGains(kP, kD);
    }
    // While poseValid is false, a call only sets it and leaves the pose alone; the head look
    // starts with the next one. The weights keep their last values whenever LookAtTarget gives up.
    if (poseValid && LookAtTarget(context, out)) {
        WriteWeights();
    }
    poseValid = true;
}

// Reports just the first problem found, in the order start, end, head.
bool HeadlookModifierBase::Validate(std::string& error) const {
    if (startBoneIndex <= 0) {
        error = "You need to set the start bone index, e.g., to Neck 1";
        return false;
    }
    if (endBoneIndex <= 0) {
        error = "You need to set the end bone index, e.g., to Head";
        return false;
    }
    if (headBoneIndex <= 0) {
        error = "You need to set the head bone index, e.g., to Head";
        return false;
    }
    return true;
}

// Pan from one limit to the other becomes 0 to 1: with a limit of 170, an angle of 0 gives 0.5 and
// 85 gives 255 / 340 = 0.75. Upward tilt is negative and so is the span, so with limits 45 and 0
// an angle of -22.5 gives 0.5.
void KRHeadlookModifierTwo::WriteWeights() {
    // A range of no width gives weight 0.
    outputPanWeight =
        maxPanDegrees != 0.0f ? (anglePan + maxPanDegrees) / (2.0f * maxPanDegrees) : 0.0f;
    const float tiltSpan = minTiltDegrees - maxTiltDegrees;
    outputTiltWeight = tiltSpan != 0.0f ? (angleTilt + minTiltDegrees) / tiltSpan : 0.0f;
}

void RegisterHeadlookModifiers(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::AsOutput;
    using amv::behavior::BoolMember;
    using amv::behavior::RealMember;
    using T = KRHeadlookModifierTwo;
    std::vector<MemberInfo> two;
    AddHeadlookBones<T>(two);
    for (auto member : {RealMember("maxPanDegrees", &T::maxPanDegrees, 170.0f),
                        RealMember("maxTiltDegrees", &T::maxTiltDegrees, 45.0f),
                        RealMember("minTiltDegrees", &T::minTiltDegrees, 0.0f),
                        AsOutput(RealMember("outputTiltWeight", &T::outputTiltWeight, 0.0f)),
                        AsOutput(RealMember("outputPanWeight", &T::outputPanWeight, 0.0f)),
                        BoolMember("enableTilt", &T::enableTilt, true),
                        BoolMember("enableShiftOnDiscomfort", &T::enableShiftOnDiscomfort, true)}) {
        two.push_back(std::move(member));
    }
    // A kD of 16 is not below 1, so Modify leaves these gains and the speed limits alone.
    AddHeadlookComfort<T>(two, 32.0f, 16.0f, 0.0f);
    registry.Register(
        "KRHeadlookModifierTwo", "Modifier",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRHeadlookModifierTwo>());
        },
        std::move(two));

    using O = KRHeadlookModifier;
    std::vector<MemberInfo> one;
    AddHeadlookBones<O>(one);
    for (auto member : {RealMember("maxPanDegrees", &O::maxPanDegrees, 170.0f),
                        RealMember("maxTiltDegrees", &O::maxTiltDegrees, 45.0f),
                        BoolMember("enableTilt", &O::enableTilt, true),
                        BoolMember("enableShiftOnDiscomfort", &O::enableShiftOnDiscomfort, true)}) {
        one.push_back(std::move(member));
    }
    // The default kD of 0.15 is below 1, so Modify replaces this form's speed limits with 360 and
    // 720 and calls ForcedGains.
    AddHeadlookComfort<O>(one, 32.0f, 0.15f, 0.005f);
    registry.Register(
        "KRHeadlookModifier", "Modifier",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRHeadlookModifier>());
        },
        std::move(one));
}
