#pragma once

#include "app/IKRUpdatable.h"
#include "core/math/Matrix44.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <vector>

class IRumbleService;
class ISoundSystem;
class KRMessageManager;

// Turns the "PlayCumulativeEntitySizeSound" messages of one frame into one build sound, as loud
// as everything built in the frame was large, and rumbles the controller of each player who
// built.
class BuildFeedback final : public IKRUpdatable, public KRUListener {
public:
    static constexpr float kTolerance = 0.0055f;

    // The services are not owned. The loudness runs from 0 at the minimum size to 100 at the
    // maximum.
    BuildFeedback(KRMessageManager* manager, ISoundSystem* sound, IRumbleService* rumble,
                  float minimumSize, float maximumSize, const StringToken& eventName,
                  const StringToken& parameterName, int32_t playerCount);
    ~BuildFeedback() override;

    void OnMessage(KRMessage* message) override;
    // Once per frame: plays what the frame gathered and starts gathering anew.
    void Update() override;

    float GetAccumulatedSize() const { return m_accumulated; }
    const std::vector<int32_t>& GetPlayerCounts() const { return m_playerCounts; }

private:
    ISoundSystem* m_sound;
    IRumbleService* m_rumble;
    StringToken m_eventName;
    StringToken m_parameterName;
    StringToken m_rumbleName{"MediumRumbleHard"};
    std::vector<int32_t> m_playerCounts;
    float m_minimum;
    float m_scale;
    float m_accumulated = 0.0f;
    Matrix44 m_transform;
    bool m_anyPlayer = false;
};
