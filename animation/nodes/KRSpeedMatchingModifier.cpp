/*
 * Measures how fast the output's root moves away from the character, then moves the root itself at
 * that speed. Update only gathers time and watches the threshold; Modify uses up that time, so
 * each measurement or step covers the time since the previous Modify. offsetPerSecondMS carries
 * the speed from matching into playing and from one step to the next, and events switch between
 * the two modes.
 */
#include "animation/nodes/KRSpeedMatchingModifier.h"

#include "animation/nodes/NodeSupport.h"
#include "platform/behavior/graph/GraphObject.h"

#include <cmath>

namespace {

// Twice the pull of gravity: v^2 gains this much per metre of drop.
constexpr float kTwiceGravity = -19.6f;

} // namespace

void KRSpeedMatchingModifier::Activate(amv::behavior::Context&) {
    timeSinceLastModify = 0.0f;
    // Activation starts with matching, whatever mode was set before. The last speed is kept.
    mode = MODE_MATCH;
    eventSent = false;
}

void KRSpeedMatchingModifier::Update(amv::behavior::Context& context, float dt) {
    timeSinceLastModify += dt;
    // Tests the speed left by the last Modify. eventSent limits this to one event until playing is
    // started again.
    if (mode == MODE_PLAY && !eventSent && minSpeedThreshold > VLength(offsetPerSecondMS.Xyz()) &&
        belowThresholdEventId != -1) {
        context.Raise(amv::behavior::Event{belowThresholdEventId, nullptr});
        eventSent = true;
    }
}

void KRSpeedMatchingModifier::HandleEvent(amv::behavior::Context&,
                                          const amv::behavior::Event& event) {
    // Unset ids are -1, so an event with a negative id would otherwise match them.
    if (event.id < 0) {
        return;
    }
    if (event.id == startPlayingEventId) {
        mode = MODE_PLAY;
        eventSent = false;
    } else if (event.id == startMatchingEventId) {
        mode = MODE_MATCH;
    }
}

void KRSpeedMatchingModifier::Modify(amv::behavior::Context& context,
                                     amv::behavior::GeneratorOutput& out) {
    const AnimXf character = NodeWorldFromModel(context);
    const float dt = timeSinceLastModify;
    // A second Modify without an Update between sees dt = 0 and leaves the output and the speed
    // alone.
    if (mode != MODE_PLAY || !(dt > 0.0f)) {
        // Without time passed since the last measure there is no speed to take: keep the last.
        if (dt > 0.0f) {
            const AnimXf root = OutputWorldFromModel(context, out);
            // A root 0.1 ahead of the character after 0.05 s gives a speed of 2, turned into the
            // root's own frame.
            const AnimVec3 velocity = InverseRotate(
                root.rotation, VScale(VSub(root.translation, character.translation), 1.0f / dt));
            offsetPerSecondMS.x = velocity.x;
            offsetPerSecondMS.y = velocity.y;
            offsetPerSecondMS.z = velocity.z;
        }
        timeSinceLastModify = 0.0f;
        // Refreshed here too, so the first step of playing measures its height change from the
        // last matching call.
        oldPositionWS = NodeVec4::From(character.translation, oldPositionWS.w);
        return;
    }
    const AnimVec3 v = offsetPerSecondMS.Xyz();
    const float v2 = VDot(v, v);
    // Positive going down. At speed 5, a rise of 0.5 gives g = -9.8, and the new speed is sqrt(25
    // - 9.8), about 3.9.
    const float g = (character.translation.y - oldPositionWS.y) * kTwiceGravity;
    float speed = std::sqrt(std::fabs(v2 + g));
    if (v2 + g < 0.0f) {
        speed = -speed;
    }
    // Level means a height change under about 0.005. At speed 2 with gain 0.5 and dt 0.1, drag
    // takes 4 * 0.1 = 0.4 and leaves 1.6.
    if (std::fabs(g) < 0.1f) {
        // On the level drag drains the speed, but never turns it round.
        speed -= v2 * (dragGain * 2.0f * dt);
        if (!(speed > 0.0f)) {
            speed = 0.0f;
        }
    }
    oldPositionWS = NodeVec4::From(character.translation, oldPositionWS.w);
    // The whole measured speed now points along z: (3, 0, 4) on level ground becomes 5 forward,
    // less drag.
    offsetPerSecondMS = {0.0f, 0.0f, speed, offsetPerSecondMS.w};
    BeginRootEdit(context, out);
    AnimXf& root = out.WorldFromModel();
    root.translation =
        VAdd(root.translation, amv::anim::Rotate(root.rotation, {0.0f, 0.0f, speed * dt}));
    EndRootEdit(context, out);
    timeSinceLastModify = 0.0f;
}

void RegisterSpeedMatchingModifier(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::BoolMember;
    using amv::behavior::EventMember;
    using amv::behavior::IntegerMember;
    using amv::behavior::IntMember;
    using amv::behavior::RealMember;
    using C = KRSpeedMatchingModifier;
    std::vector<amv::behavior::MemberInfo> members = {
        EventMember("startPlayingEventId", &C::startPlayingEventId),
        EventMember("startMatchingEventId", &C::startMatchingEventId),
        EventMember("belowThresholdEventId", &C::belowThresholdEventId)};
    AddVec4Members(members, "offsetPerSecondMS", &C::offsetPerSecondMS, NodeVec4{});
    // The plain 0 for `mode` is MODE_MATCH.
    for (auto member : {RealMember("dragGain", &C::dragGain, 0.5f),
                        RealMember("minSpeedThreshold", &C::minSpeedThreshold, 0.1f),
                        BoolMember("enableGravity", &C::enableGravity, false),
                        RealMember("raycastDistanceDown", &C::raycastDistanceDown, 0.1f),
                        IntegerMember("collisionFilterInfo", &C::collisionFilterInfo, 3u),
                        IntMember("mode", &C::mode, 0)}) {
        members.push_back(std::move(member));
    }
    registry.Register(
        "KRSpeedMatchingModifier", "Modifier",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRSpeedMatchingModifier>());
        },
        std::move(members));
}
