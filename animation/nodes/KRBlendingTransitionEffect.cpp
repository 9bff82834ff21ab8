/*
 * Blends one generator's output into another's over time and can also steer the root from a start
 * pose to an end pose. Activate lines up the incoming cycle and records the start, Update moves
 * the clocks, Generate blends and steers by one shared weight, and IsDone reports the end.
 * Steering reads the cached start and end values taken at activation, so Activate has to come
 * before the first Generate. When both generators are the same there is nothing to blend and the
 * output passes straight through.
 */
#include "animation/nodes/KRBlendingTransitionEffect.h"

#include "animation/nodes/BlendSampling.h"
#include "animation/nodes/NodeSupport.h"
#include "platform/behavior/graph/GraphObject.h"

#include <algorithm>
#include <cmath>
#include <memory>

using amv::behavior::Context;
using amv::behavior::GeneratorOutput;

namespace {

constexpr AnimVec3 kWorldUp{0.0f, 1.0f, 0.0f};

// The shortest rotation taking the model's forward axis (z) to a unit direction.
AnimQuat RotationFromForward(const AnimVec3& direction) {
    const AnimVec3 forward{0.0f, 0.0f, 1.0f};
    const float dot = VDot(forward, direction);
    // Near the two poles the cross product is too short to give a reliable axis, so both cases are
    // answered directly.
    if (dot > 0.99999f) {
        return AnimQuat{};
    }
    if (dot < -0.99999f) {
        return {0.0f, 1.0f, 0.0f, 0.0f}; // a half turn about up
    }
    const AnimVec3 axis = VNormalized(VCross(forward, direction));
    return QuatAxisAngle(axis, SafeAcos(dot));
}

} // namespace

float KRBlendingTransitionEffect::CurveWeight(int8_t curve, float t) {
    switch (curve) {
    case BLEND_CURVE_LINEAR:
        return t;
    case BLEND_CURVE_LINEAR_TO_SMOOTH:
        return t + t * t - t * t * t;
    case BLEND_CURVE_SMOOTH_TO_LINEAR:
        return 2.0f * t * t - t * t * t;
    default:
        return 3.0f * t * t - 2.0f * t * t * t;
    }
}

float KRBlendingTransitionEffect::CurrentWeight() const {
    // In the default end mode the sum is simply the duration: 0.1 seconds into 0.4 gives t = 0.25.
    // In the other modes it follows the outgoing generator's cycle. Right after Activate both are
    // zero and so is t.
    const float total = timeInTransition + timeRemaining;
    // Our runtime generates at the update's time: no offset.
    float t = total != 0.0f ? std::min(timeInTransition, total) / total : 0.0f;
    t = std::min(t, 1.0f);
    // A time that is not a number passes through the minimum above, so it is caught here and
    // counts as fully arrived.
    if (!std::isfinite(t)) {
        t = 1.0f;
    }
    return CurveWeight(blendCurve, t);
}

// The generators are borrowed, not owned. The clocks start at zero, and timeRemaining gets its
// real value on the first Update.
void KRBlendingTransitionEffect::Activate(Context& context, amv::behavior::Generator* from,
                                          amv::behavior::Generator* to) {
    fromGenerator = from;
    toGenerator = to;
    timeRemaining = 0.0f;
    timeInTransition = 0.0f;
    applySelfTransition = from == to;
    firstFrameInTransition = true;
    if (from != to && to != nullptr) {
        float toPeriod = 0.0f;
        float toTime = 0.0f;
        float fromPeriod = 0.0f;
        float fromTime = 0.0f;
        const bool toCycles = to->GetCycle(toPeriod, toTime);
        // Sync takes precedence over a set start fraction. An outgoing cycle 0.3 seconds into a
        // 1.2 second period starts the incoming one at 0.25. If either does not cycle, the
        // incoming start is left alone.
        if ((flags & FLAG_SYNC) != 0) {
            if (toCycles && from != nullptr && from->GetCycle(fromPeriod, fromTime)) {
                to->StartAtFraction(fromTime / fromPeriod);
            }
        } else if (toGeneratorStartTimeFraction != 0.0f && toCycles) {
            to->StartAtFraction(toGeneratorStartTimeFraction);
        }
    }
    // Where the animal starts from: its facing and its chest on the ground.
    const AnimXf world = NodeWorldFromModel(context);
    // The facing the character has now replaces whatever start direction was set before.
    AnimVec3 start = amv::anim::Rotate(world.rotation, {0.0f, 0.0f, 1.0f});
    if (std::fabs(VDot(endDirectionWS.Xyz(), start) + 1.0f) < 0.00001f) {
        // Exactly backwards: nudge the start so that the turn has a side.
        (std::fabs(start.z) > std::fabs(start.x) ? start.x : start.z) += 0.05f;
    }
    startDirectionWS = NodeVec4::From(start, 0.0f);
    AnimXf chest;
    float scale = 1.0f;
    ribcageModelTransform(context, nullptr, chest, scale);
    AnimVec3 position = amv::anim::TransformPoint(world, chest.translation);
    // Steering works in the ground plane, so the height is dropped.
    position.y = 0.0f;
    startPositionWS = NodeVec4::From(position, startPositionWS.w);
    // The steering methods read these copies, so writing to endPositionWS or endDirectionWS later
    // does not redirect a transition already running.
    cachedStartDirectionWS = startDirectionWS;
    cachedEndDirectionWS = endDirectionWS;
    cachedStartPositionWS = startPositionWS;
    cachedStartPositionWS.y = 0.0f;
    cachedEndPositionWS = endPositionWS;
}

void KRBlendingTransitionEffect::ComputeTimeRemaining() {
    const float byDuration = duration - timeInTransition;
    float period = 0.0f;
    float local = 0.0f;
    const bool cycles = fromGenerator != nullptr && fromGenerator->GetCycle(period, local);
    switch (endMode) {
    case END_MODE_TRANSITION_UNTIL_END_OF_FROM_GENERATOR:
        timeRemaining = cycles ? period - local : 0.0f;
        break;
    case END_MODE_CAP_DURATION_AT_END_OF_FROM_GENERATOR:
        timeRemaining = cycles ? std::min(byDuration, period - local) : 0.0f;
        break;
    default:
        timeRemaining = byDuration;
    }
}

void KRBlendingTransitionEffect::Update(Context& context, float dt) {
    (void)context;
    // This clock has to move first, because ComputeTimeRemaining works from it.
    timeInTransition += dt;
    timeRemaining -= dt;
    ComputeTimeRemaining();
}

void KRBlendingTransitionEffect::Deactivate(Context& context) {
    (void)context;
    // Drops the borrowed pointers without deleting anything. Two null pointers compare equal, so
    // IsDone then takes its same-generator branch.
    fromGenerator = nullptr;
    toGenerator = nullptr;
}

bool KRBlendingTransitionEffect::IsDone() const {
    // At least one Update with a positive dt is needed. Without that test a fresh transition would
    // count as done at once, since Activate leaves timeRemaining at zero.
    return timeInTransition > 0.0f && (fromGenerator == toGenerator || timeRemaining <= 0.0f);
}

std::unique_ptr<amv::behavior::TransitionEffect> KRBlendingTransitionEffect::CloneForUse() const {
    // The settings only: what a transition has run so far belongs to the one that ran it.
    auto copy = std::make_unique<KRBlendingTransitionEffect>();
    // Fields are copied one by one, so a new setting needs its own line here or the clone keeps
    // the default. The cached vectors are left out because Activate fills them.
    copy->TakeClassOf(*this);
    copy->name = name;
    copy->selfTransitionMode = selfTransitionMode;
    copy->eventMode = eventMode;
    copy->duration = duration;
    copy->toGeneratorStartTimeFraction = toGeneratorStartTimeFraction;
    copy->flags = flags;
    copy->endMode = endMode;
    copy->blendCurve = blendCurve;
    copy->startPositionWS = startPositionWS;
    copy->startDirectionWS = startDirectionWS;
    copy->endPositionWS = endPositionWS;
    copy->endDirectionWS = endDirectionWS;
    copy->enableInterpolatePosition = enableInterpolatePosition;
    copy->enableInterpolateDirection = enableInterpolateDirection;
    copy->isClone = true;
    return copy;
}

// Turns the root so that it faces part of the way from the start direction to the end direction,
// in proportion to the weight.
void KRBlendingTransitionEffect::SteerDirection(const Context& context, GeneratorOutput& out,
                                                float weight) {
    const AnimVec3 start = VNormalized(cachedStartDirectionWS.Xyz());
    const AnimVec3 end = VNormalized(cachedEndDirectionWS.Xyz());
    cachedStartDirectionWS = NodeVec4::From(start, cachedStartDirectionWS.w);
    cachedEndDirectionWS = NodeVec4::From(end, cachedEndDirectionWS.w);
    if (VHorizontalLength(end) <= 0.0f || VHorizontalLength(start) <= 0.0f) {
        return; // an end direction never written: no facing to steer to
    }
    (void)context;
    const float angle = SafeAcos(VDot(start, end));
    // Up crossed with the start direction points to the positive side, which picks the shorter way
    // round. From +z to +x the angle is 90 degrees and the side positive, so a weight of 0.25
    // faces 22.5 degrees toward +x.
    const float side = VDot(end, VCross(kWorldUp, start)) > 0.0f ? 1.0f : -1.0f;
    const AnimVec3 now = amv::anim::Rotate(QuatAxisAngle(kWorldUp, side * angle * weight), start);
    AnimXf& root = out.WorldFromModel();
    // The wanted facing is brought into the root's own frame and flattened there, so the
    // correction is a turn about the root's up axis and leaves its tilt alone.
    AnimVec3 model = InverseRotate(root.rotation, now);
    model.y = 0.0f;
    model = VNormalized(model);
    // A facing along the root's own up axis leaves nothing after flattening, and so no heading to
    // turn to.
    if (VLength(model) == 0.0f) {
        return;
    }
    root.rotation = amv::anim::Multiply(root.rotation, RotationFromForward(model));
}

// Moves the root so that the ground point under the chest, not the root itself, follows the line
// from start to end.
void KRBlendingTransitionEffect::SteerPosition(const Context& context, GeneratorOutput& out,
                                               float weight) {
    AnimXf chest;
    float scale = 1.0f;
    // The blended pose is handed on only when its track is valid and holds more than one bone.
    const bool ownPose = out.IsValid(amv::behavior::Track::Pose) && out.Pose().size() > 1;
    ribcageModelTransform(context, ownPose ? &out : nullptr, chest, scale);
    AnimXf& root = out.WorldFromModel();
    AnimVec3 point = amv::anim::TransformPoint(root, VScale(chest.translation, scale));
    point.y = 0.0f;
    const AnimVec3 target = VLerp(cachedStartPositionWS.Xyz(), cachedEndPositionWS.Xyz(), weight);
    const AnimXf character = NodeWorldFromModel(context);
    // Turns the offset from the root's frame into the character's. When the two rotations are
    // equal this is no turn, and the chest lands exactly on the target.
    const AnimQuat turn =
        amv::anim::Multiply(character.rotation, amv::anim::Conjugate(root.rotation));
    const AnimVec3 offset = amv::anim::Rotate(turn, VSub(target, point));
    // Height is left as the blend gave it.
    root.translation.x += offset.x;
    root.translation.z += offset.z;
}

void KRBlendingTransitionEffect::Generate(Context& context, const GeneratorOutput& from,
                                          const GeneratorOutput& to, GeneratorOutput& out) {
    firstFrameInTransition = false;
    // A self transition, which takes the incoming output whole.
    if (fromGenerator == toGenerator) {
        out = to;
        return;
    }
    const float weight = CurrentWeight();
    out.Blend(from, to, weight);
    const bool steering = enableInterpolatePosition || enableInterpolateDirection;
    if (!steering) {
        // This flag is honoured only without steering. The validity marks are copied with the
        // data, so a track the incoming side lacks does not pass as valid.
        if ((flags & FLAG_IGNORE_FROM_WORLD_FROM_MODEL) != 0) {
            out.RootMotion() = to.RootMotion();
            out.SetValid(amv::behavior::Track::RootMotion,
                         to.IsValid(amv::behavior::Track::RootMotion));
            out.WorldFromModel() = to.WorldFromModel();
            out.SetValid(amv::behavior::Track::WorldFromModel,
                         to.IsValid(amv::behavior::Track::WorldFromModel));
        }
        return;
    }
    // Steering edits where the blend puts the root this frame, then hands it back as motion.
    BeginRootEdit(context, out);
    // An end that is no number steers nowhere: the animal is never sent off to infinity.
    if (enableInterpolateDirection && FiniteVec(cachedEndDirectionWS)) {
        SteerDirection(context, out, weight);
    }
    if (enableInterpolatePosition && FiniteVec(cachedEndPositionWS)) {
        SteerPosition(context, out, weight);
    }
    AnimXf& root = out.WorldFromModel();
    // Repeated quaternion products drift from unit length, so the rotation is normalised before
    // the edit is closed.
    root.rotation = QuatNormalized(root.rotation);
    // Tests the squared length: a scale of practically zero would collapse the model to a point.
    if (VDot(root.scale, root.scale) < 1.1920929e-7f) {
        root.scale = {1.0f, 1.0f, 1.0f};
    }
    EndRootEdit(context, out);
}

void RegisterBlendingTransitionEffect(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::BoolMember;
    using amv::behavior::EnumMember;
    using amv::behavior::RealMember;
    using C = KRBlendingTransitionEffect;
    // Built as a list first, because the four-part vectors are appended to it by AddVec4Members
    // before the whole is handed over. The strings are the names files use, so renaming a C++
    // member must leave them as they are.
    std::vector<amv::behavior::MemberInfo> members = {
        RealMember("duration", &C::duration, 0.0f),
        RealMember("toGeneratorStartTimeFraction", &C::toGeneratorStartTimeFraction, 0.0f),
        EnumMember("flags", &C::flags, uint16_t{C::FLAG_NONE}, "KRFlagBits",
                   {{"FLAG_NONE", C::FLAG_NONE},
                    {"FLAG_IGNORE_FROM_WORLD_FROM_MODEL", C::FLAG_IGNORE_FROM_WORLD_FROM_MODEL},
                    {"FLAG_SYNC", C::FLAG_SYNC}},
                   true),
        EnumMember("endMode", &C::endMode, int8_t{C::END_MODE_NONE}, "EndMode",
                   {{"END_MODE_NONE", C::END_MODE_NONE},
                    {"END_MODE_TRANSITION_UNTIL_END_OF_FROM_GENERATOR",
                     C::END_MODE_TRANSITION_UNTIL_END_OF_FROM_GENERATOR},
                    {"END_MODE_CAP_DURATION_AT_END_OF_FROM_GENERATOR",
                     C::END_MODE_CAP_DURATION_AT_END_OF_FROM_GENERATOR}}),
        EnumMember("blendCurve", &C::blendCurve, int8_t{C::BLEND_CURVE_SMOOTH}, "BlendCurve",
                   {{"BLEND_CURVE_SMOOTH", C::BLEND_CURVE_SMOOTH},
                    {"BLEND_CURVE_LINEAR", C::BLEND_CURVE_LINEAR},
                    {"BLEND_CURVE_LINEAR_TO_SMOOTH", C::BLEND_CURVE_LINEAR_TO_SMOOTH},
                    {"BLEND_CURVE_SMOOTH_TO_LINEAR", C::BLEND_CURVE_SMOOTH_TO_LINEAR}})};
    AddVec4Members(members, "endPositionWS", &C::endPositionWS, NodeVec4{});
    // Directions default to the forward axis, unlike positions, so an unset direction still has a
    // heading to steer by.
    AddVec4Members(members, "endDirectionWS", &C::endDirectionWS, NodeVec4{0.0f, 0.0f, 1.0f, 0.0f});
    members.push_back(
        BoolMember("enableInterpolatePosition", &C::enableInterpolatePosition, false));
    members.push_back(
        BoolMember("enableInterpolateDirection", &C::enableInterpolateDirection, false));
    AddVec4Members(members, "startPositionWS", &C::startPositionWS, NodeVec4{});
    AddVec4Members(members, "startDirectionWS", &C::startDirectionWS,
                   NodeVec4{0.0f, 0.0f, 1.0f, 0.0f});
    members.push_back(RealMember("ribcageOffset", &C::ribcageOffset, 0.0f));
    registry.Register(
        "KRBlendingTransitionEffect", "TransitionEffect",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRBlendingTransitionEffect>());
        },
        std::move(members));
}
