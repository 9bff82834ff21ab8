/*
 * Plays clips one after another to bring an animal to a target position, facing or both. Each
 * choice predicts where a clip's root motion would leave the animal, scores that against the
 * target and takes the best; standing still is scored too. Once the playing clip's length has
 * passed, Update chooses again, until staying is at least as good as the best clip and the done
 * event goes out. The chosen and the playing index are kept apart, so the old child can be
 * deactivated before the new one starts.
 */
#include "animation/nodes/KRPickBestGenerator.h"

#include "platform/behavior/anim/Clip.h"
#include "platform/behavior/graph/GraphObject.h"

#include <algorithm>
#include <cmath>

using amv::behavior::Context;

namespace {

constexpr float kScoreFloor = 0.001f;

// Distance from a point to the segment from `a` to `b` (the nearer end beyond either end).
float DistanceToSegment(const AnimVec3& point, const AnimVec3& a, const AnimVec3& b) {
    const AnimVec3 ab = VSub(b, a);
    // A clip with no movement gives a zero-length segment; t then stays 0 and the distance is to
    // that point. From (0,0,0) to (0,0,4), the point (3,0,2) gives t 0.5 and distance 3, while
    // (3,0,8) is held to t 1 and gives 5.
    const float lengthSq = VDot(ab, ab);
    float t = lengthSq > 0.0f ? VDot(VSub(point, a), ab) / lengthSq : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return VLength(VSub(point, VAdd(a, VScale(ab, t))));
}

} // namespace

float ClipPlayLength(const amv::behavior::ClipGenerator& clip) {
    const auto& data = clip.GetClip();
    return data ? std::max(0.0f, data->duration) : 0.0f;
}

// Falls in a straight line from 1 at the acceptable error to the floor at the maximum. With limits
// 1 and 100 an error of 50.5 gives 1 - 49.5 / 99 = 0.5.
float KRPickBestGenerator::Score(float error, float acceptable, float maximum) {
    if (error <= acceptable) {
        return 1.0f; // also where the acceptable value meets the maximum
    }
    if (error > maximum || !(maximum > acceptable)) {
        return kScoreFloor;
    }
    return std::max(kScoreFloor, 1.0f - (error - acceptable) / (maximum - acceptable));
}

// An acceptable distance of 0 with position scoring alone asks for a clip whose path passes near
// the target, wherever it ends.
bool KRPickBestGenerator::PathScoring() const {
    return scorePosition && std::fabs(acceptableErrDist) < 0.00001f && !scoreDirection;
}

float KRPickBestGenerator::Combined(float distanceError, float angleError) const {
    const float position = Score(distanceError, acceptableErrDist, maxErrDist);
    const float direction = Score(angleError, acceptableErrDegrees, maxErrDegrees);
    if (scorePosition && !scoreDirection) {
        return position;
    }
    if (scoreDirection && !scorePosition) {
        return direction;
    }
    // Reached with both kinds switched on, or neither. With weight 0.5, a position score of 1 and
    // a direction score of 0.2 give 0.6.
    return position * (1.0f - directionWeight) + direction * directionWeight;
}

void KRPickBestGenerator::PlacementErrors(const AnimXf& placement, float& distanceError,
                                          float& angleError) const {
    distanceError = VLength(VSub(placement.translation, targetPosition.Xyz()));
    const AnimVec3 facing =
        VNormalized(amv::anim::Rotate(placement.rotation, characterForward.Xyz()));
    const AnimVec3 wanted = VNormalized(targetDirection.Xyz());
    // Unsigned, so left and right count the same, from 0 to 180 degrees.
    angleError = SafeAcos(VDot(facing, wanted)) * kNodeRadToDeg;
}

bool KRPickBestGenerator::Choose(const Context& context) {
    const AnimXf current = NodeWorldFromModel(context);
    // targetDirection is overwritten below because PlacementErrors reads it from the field; this
    // copy goes back at the end.
    const NodeVec4 kept = targetDirection;
    const float length = VLength(targetDirection.Xyz());
    // A vector of about unit length is a direction and is used as it is; a longer one such as
    // (5,0,12), length 13, is read as a point.
    if (scoreDirection && !useDirectionToTarget && length > 1.001f) {
        // A point to face: the way to it from the chest, at the point's own height.
        const AnimVec3 chest =
            amv::anim::TransformPoint(current, {0.0f, 0.0f, ribcageForwardDistance(context)});
        NodeVec4 toward{targetDirection.x - chest.x, targetDirection.y, targetDirection.z - chest.z,
                        targetDirection.w};
        const float towardLength = VLength(toward.Xyz());
        if (towardLength > 0.0f) {
            toward = NodeVec4::From(VScale(toward.Xyz(), 1.0f / towardLength), toward.w);
        }
        targetDirection = toward;
    }
    float stayDistance = 0.0f;
    float stayAngle = 0.0f;
    PlacementErrors(current, stayDistance, stayAngle);
    float stay = Combined(stayDistance, stayAngle);
    // With both kinds scored, being outside the acceptable distance swaps the wanted facing for
    // the way to the target: with 1 acceptable, 5 away swaps and 0.8 away doesn't.
    // useDirectionToTarget swaps at either distance.
    if (((scorePosition && scoreDirection) || useDirectionToTarget) &&
        (Score(stayDistance, acceptableErrDist, maxErrDist) < 1.0f || useDirectionToTarget)) {
        // Far from the target, the facing that counts is the way there.
        AnimVec3 toTarget;
        float unused = 0.0f;
        directionToTargetFromRibcage(context, targetPosition.Xyz(), toTarget, unused);
        AnimVec3 world = amv::anim::Rotate(current.rotation, toTarget);
        world.y = 0.0f;
        const float flat = VHorizontalLength(world);
        world = flat > 0.0f ? VScale(world, 1.0f / flat) : world;
        targetDirection = NodeVec4::From(world, targetDirection.w);
        // The wanted facing has changed, so staying is scored again; clips and standing still must
        // be judged by the same facing.
        PlacementErrors(current, stayDistance, stayAngle);
        stay = Combined(stayDistance, stayAngle);
    }
    float best = -1.0f;
    int32_t index = -1;
    const bool path = PathScoring();
    for (size_t i = 0; i < generators.size(); ++i) {
        // Null children fail the cast too. Skipped entries still count in i, so the index fits the
        // full list.
        const auto* clip = dynamic_cast<const amv::behavior::ClipGenerator*>(generators[i]);
        if (clip == nullptr) {
            continue;
        }
        AnimXf end = current;
        if (const auto& data = clip->GetClip()) {
            const AnimXf motion = data->RootMotion(0.0f, ClipPlayLength(*clip), 0);
            end.translation = amv::anim::TransformPoint(current, motion.translation);
            end.rotation = QuatNormalized(amv::anim::Multiply(current.rotation, motion.rotation));
        }
        float distanceError = 0.0f;
        float angleError = 0.0f;
        if (path) {
            distanceError =
                DistanceToSegment(targetPosition.Xyz(), current.translation, end.translation);
        } else {
            PlacementErrors(end, distanceError, angleError);
        }
        const float score = Combined(distanceError, angleError);
        // Strictly greater, so the earlier of two equal clips wins: 0.6, 0.8, 0.8 picks index 1.
        if (score > best) {
            best = score;
            index = static_cast<int32_t>(i);
        }
    }
    targetDirection = kept;
    // A tie means no clip improves on staying, so the animal is done. Path scoring never ends by
    // itself.
    done = path ? false : stay >= best;
    elapsedTime = 0.0f;
    selectedGeneratorIndex = index;
    const auto* chosen = index >= 0 ? dynamic_cast<const amv::behavior::ClipGenerator*>(
                                          generators[static_cast<size_t>(index)])
                                    : nullptr;
    duration = chosen != nullptr ? ClipPlayLength(*chosen) : 0.0f;
    return done;
}

bool KRPickBestGenerator::Validate(std::string& error) const {
    if (generators.empty()) {
        error = "You must have at least one child generator.";
        return false;
    }
    for (const amv::behavior::Generator* child : generators) {
        if (child == nullptr) {
            error = "At least one of the child generators is null.";
            return false;
        }
        if (dynamic_cast<const amv::behavior::ClipGenerator*>(child) == nullptr) {
            error = "Child must be a clip generator";
            return false;
        }
    }
    if (selectedGeneratorIndex < 0 ||
        static_cast<size_t>(selectedGeneratorIndex) >= generators.size()) {
        error = "The selected generator is out of range.";
        return false;
    }
    // Update raises this event without a check of its own, so an unset one has to be refused here.
    if (eventWhenDone == -1) {
        error = "You must choose a valid event to send when done";
        return false;
    }
    return true;
}

amv::behavior::Generator* KRPickBestGenerator::Playing() const {
    return m_playing >= 0 && static_cast<size_t>(m_playing) < generators.size()
               ? generators[static_cast<size_t>(m_playing)]
               : nullptr;
}

void KRPickBestGenerator::PlayChild(Context& context, int32_t index) {
    // Choosing the same clip again leaves it running without a new activation.
    if (index == m_playing) {
        return;
    }
    // Playing reads m_playing, so the old child must be stopped before the index changes.
    if (amv::behavior::Generator* old = Playing()) {
        old->Deactivate(context);
    }
    m_playing = index;
    if (amv::behavior::Generator* now = Playing()) {
        now->Activate(context);
    }
}

void KRPickBestGenerator::Activate(Context& context) {
    Choose(context);
    done = false; // the first choice always plays
    eventSent = false;
    // Cleared so that PlayChild sees a change and activates the child even if its index is the one
    // used last time.
    m_playing = -1;
    PlayChild(context, selectedGeneratorIndex);
}

void KRPickBestGenerator::Deactivate(Context& context) {
    if (amv::behavior::Generator* playing = Playing()) {
        playing->Deactivate(context);
    }
    m_playing = -1;
}

void KRPickBestGenerator::Update(Context& context, float dt) {
    // Tested before dt is added: with a length of 1 and steps of 0.4, elapsed time reaches 1.2 on
    // the third update and the fourth chooses again.
    if (duration < elapsedTime && !done) {
        Choose(context);
        if (selectedGeneratorIndex >= 0) {
            PlayChild(context, selectedGeneratorIndex);
        }
    }
    elapsedTime += dt;
    // Sent once per activation. done also blocks further choices, while the last child goes on
    // playing.
    if (done && !eventSent) {
        context.Raise({eventWhenDone, nullptr});
        eventSent = true;
    } else if (!generators.empty()) {
        // A selection of -1 shows as index 0 here.
        currentGeneratorIndex =
            std::clamp(selectedGeneratorIndex, 0, static_cast<int32_t>(generators.size()) - 1);
    }
    if (amv::behavior::Generator* playing = Playing()) {
        playing->Update(context, dt);
    }
}

void KRPickBestGenerator::HandleEvent(Context& context, const amv::behavior::Event& event) {
    if (amv::behavior::Generator* playing = Playing()) {
        playing->HandleEvent(context, event);
    }
}

void KRPickBestGenerator::Generate(Context& context, amv::behavior::GeneratorOutput& out) {
    // With nothing playing the output is left as it came in.
    if (amv::behavior::Generator* playing = Playing()) {
        playing->Generate(context, out);
    }
}

void KRPickBestGenerator::Children(std::vector<amv::behavior::Node*>& out) const {
    // Lists every child that is set, not only the playing one.
    for (amv::behavior::Generator* child : generators) {
        if (child != nullptr) {
            out.push_back(child);
        }
    }
}

bool KRPickBestGenerator::GetCycle(float& period, float& localTime) const {
    const amv::behavior::Generator* playing = Playing();
    return playing != nullptr && playing->GetCycle(period, localTime);
}

void RegisterPickBestGenerator(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::BoolMember;
    using amv::behavior::EventMember;
    using amv::behavior::IntMember;
    using amv::behavior::ListMember;
    using amv::behavior::RealMember;
    using C = KRPickBestGenerator;
    std::vector<amv::behavior::MemberInfo> members = {
        ListMember("generators", &C::generators, "Generator"),
        EventMember("eventWhenDone", &C::eventWhenDone),
        BoolMember("scorePosition", &C::scorePosition, true)};
    AddVec4Members(members, "targetPosition", &C::targetPosition, NodeVec4{});
    for (auto member : {RealMember("maxErrDist", &C::maxErrDist, 100.0f),
                        RealMember("acceptableErrDist", &C::acceptableErrDist, 1.0f),
                        BoolMember("scoreDirection", &C::scoreDirection, false),
                        BoolMember("useDirectionToTarget", &C::useDirectionToTarget, false)}) {
        members.push_back(std::move(member));
    }
    AddVec4Members(members, "targetDirection", &C::targetDirection, NodeVec4{});
    for (auto member : {RealMember("maxErrDegrees", &C::maxErrDegrees, 90.0f),
                        RealMember("acceptableErrDegrees", &C::acceptableErrDegrees, 10.0f),
                        RealMember("directionWeight", &C::directionWeight, 0.5f)}) {
        members.push_back(std::move(member));
    }
    AddVec4Members(members, "characterForward", &C::characterForward,
                   NodeVec4{0.0f, 0.0f, 1.0f, 0.0f});
    // Stored in 32 bits, checked against the 8 bits files hold.
    amv::behavior::MemberInfo index =
        IntMember("currentGeneratorIndex", &C::currentGeneratorIndex, 0);
    index.minNumber = -128.0f;
    index.maxNumber = 127.0f;
    // The registered index is the clamped copy; selectedGeneratorIndex itself isn't listed.
    members.push_back(std::move(index));
    registry.Register(
        "KRPickBestGenerator", "Generator",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRPickBestGenerator>());
        },
        std::move(members));
}
