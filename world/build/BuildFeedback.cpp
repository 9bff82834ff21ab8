/*
 * Gathers the sizes reported between two updates and turns them into a single sound event, plus at
 * most one rumble per player. OnMessage adds to the running total and the player counts; Update
 * plays the result and clears both. A message that arrives after Update is therefore heard at the
 * next one. The object is subscribed to its message type from construction to destruction.
 */
#include "world/build/BuildFeedback.h"
#include "world/build/BuildFeedbackServices.h"

#include "core/math/Vector3.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "world/IPhysicsComponent.h"
#include "world/build/BuildFeedbackServices.h"

#include <algorithm>
#include <cmath>

namespace {

// The index is not checked and must be 0 to 3; OnMessage relies on this order of the keys.
const StringToken& FeedbackKey(int index) {
    static const StringToken keys[] = {StringToken("SoundName"), StringToken("PlayerID"),
                                       StringToken("Transform"),
                                       StringToken("CumulativeEntitySoundSize")};
    return keys[index];
}

} // namespace

// A negative player count becomes 0 before the cast to size_t, which would otherwise turn it into
// a huge size. Limits of 10 and 60 give a scale of 2, so a total of 35 becomes a loudness of 50.
// Equal limits give a scale of 0 instead of a division by zero.
BuildFeedback::BuildFeedback(KRMessageManager* manager, ISoundSystem* sound, IRumbleService* rumble,
                             float minimumSize, float maximumSize, const StringToken& eventName,
                             const StringToken& parameterName, int32_t playerCount)
    : KRUListener(manager), m_sound(sound), m_rumble(rumble), m_eventName(eventName),
      m_parameterName(parameterName),
      m_playerCounts(static_cast<size_t>(std::max(playerCount, 0)), 0), m_minimum(minimumSize),
      m_scale(maximumSize != minimumSize ? 100.0f / (maximumSize - minimumSize) : 0.0f) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::PlayCumulativeEntitySizeSound, this);
    }
}

BuildFeedback::~BuildFeedback() {
    // Unsubscribing keeps the manager from calling a destroyed listener.
    if (KRMessageManager* manager = GetManager()) {
        manager->Unsubscribe(MsgType::PlayCumulativeEntitySizeSound, this);
    }
}

void BuildFeedback::OnMessage(KRMessage* message) {
    // The kind of message must be established here, because the static_cast below checks nothing.
    if (message == nullptr || message->GetTypeId() == 0 ||
        message->GetTypeId() != MsgType::PlayCumulativeEntitySizeSound ||
        !message->IsPropertyMapMessage()) {
        return;
    }
    const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
    if (payload == nullptr) {
        return;
    }
    const StringToken* sound = payload->GetValueOrDefault<StringToken>(FeedbackKey(0), nullptr);
    if (sound == nullptr || *sound != m_eventName) {
        return;
    }
    const int32_t none = -1;
    const int32_t player = *payload->GetValueOrDefault<int32_t>(FeedbackKey(1), &none);
    // A player the platform does not have gets no rumble; what was built still sounds.
    if (player >= 0 && static_cast<size_t>(player) < m_playerCounts.size()) {
        // Counted before the size is examined, so a message whose size is rejected still causes a
        // rumble.
        ++m_playerCounts[static_cast<size_t>(player)];
        m_anyPlayer = true;
    }
    float size = 0.0f;
    // A size given in the message wins; the physics component is measured only without one, and
    // with neither the size stays 0.
    if (const float* given = payload->GetValueOrDefault<float>(FeedbackKey(3), nullptr)) {
        size = *given;
    } else if (IPhysicsComponent* physics = FindPhysicsComponent(*payload)) {
        size = physics->MeasureSize();
    }
    // A size that is no number would make the total one for good, and no later build would
    // sound; an endless one would do the same with its opposite.
    if (!std::isfinite(size)) {
        return;
    }
    // The place is taken only while the total is still about zero, so the sound plays where the
    // first sizeable build of the frame happened, not the last.
    if (std::fabs(m_accumulated) <= kTolerance) {
        if (const Matrix44* transform =
                payload->GetValueOrDefault<Matrix44>(FeedbackKey(2), nullptr)) {
            m_transform.Copy(*transform);
        }
    }
    m_accumulated += size;
}

void BuildFeedback::Update() {
    if (std::fabs(m_accumulated) > kTolerance) {
        const float value = std::clamp((m_accumulated - m_minimum) * m_scale, 0.0f, 100.0f);
        if (m_sound != nullptr) {
            // The parameter is set before the event is posted, so that the event starts with the
            // new loudness.
            m_sound->SetGlobalGameParameter(m_parameterName, value);
            const Vector3 position(m_transform.At(3, 0), m_transform.At(3, 1),
                                   m_transform.At(3, 2));
            const Vector3 orientation(m_transform.At(2, 0), m_transform.At(2, 1),
                                      m_transform.At(2, 2));
            m_sound->PostEvent(m_eventName, position, orientation);
        }
        // Reset even without a sound system, or the sizes would pile up from frame to frame.
        m_accumulated = 0.0f;
    }
    if (m_anyPlayer) {
        for (size_t player = 0; player < m_playerCounts.size(); ++player) {
            // Only whether the count is above zero matters: three builds by one player give one
            // rumble.
            if (m_playerCounts[player] > 0 && m_rumble != nullptr) {
                m_rumble->PlayRumble(m_rumbleName, static_cast<int32_t>(player));
            }
        }
        std::fill(m_playerCounts.begin(), m_playerCounts.end(), 0);
        m_anyPlayer = false;
    }
}

// Defined here because the header only forward-declares Vector3, and creating the temporaries
// needs the full type.
void ISoundSystem::PostGlobalEvent(const StringToken& name) {
    // Without a global post of its own, a system plays it at the origin.
    PostEvent(name, Vector3(), Vector3());
}
