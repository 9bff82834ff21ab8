#pragma once

#include "ai/touch/TouchSymptoms.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "world/controllers/KRController.h"

#include <cstdint>
#include <memory>

class FrameClock;
class IRandomIntervalTimer;
class IRandomIntervalTimerMaker;
class KRMessage;
class KRMessageManager;
class SymptomState;

// Gives an animal a symptom each time a random interval ends, and answers the symptom
// messages of challenges, data and debugging. Disabling does not stop the timer: periods
// that end meanwhile are lost.
class SymptomManagerController final : public KRController, public ISymptomManagerController {
public:
    static constexpr float kDefaultMinimumSeconds = 60.0f;
    static constexpr float kDefaultMaximumSeconds = 300.0f;

    // Spawn times from the animal's "MinimumSymptomSpawnTime" and "MaximumSymptomSpawnTime";
    // the timer starts now. Null without an animal or a state. The clock must outlive it.
    static std::unique_ptr<SymptomManagerController>
    Create(KRMessageManager* messages, uint32_t owner, const EntityHandle& animal,
           SymptomState* state, IRandomIntervalTimerMaker& timers, const FrameClock* clock);
    ~SymptomManagerController() override;

    void Update() override;
    void HandleMessage(KRMessage* message) override;

    SymptomState* GetState() const { return m_state.Get(); }

private:
    SymptomManagerController(KRMessageManager* messages, uint32_t owner, const EntityHandle& animal,
                             SymptomState& state, std::unique_ptr<IRandomIntervalTimer> timer);
    void SendGiven(float count);

    KRIntrusivePointer<SymptomState> m_state;
    std::unique_ptr<IRandomIntervalTimer> m_timer;
    EntityHandle m_animal;
    int32_t m_guid = 0;
};
