#pragma once

#include "ai/movement/HeadlookController.h"
#include "animation/model/HeadLookController.h"

#include <memory>
#include <string>

class FrameClock;

// The animal AI's turn rate for head-look: the frame's time step.
class FrameDeltaRateSource final : public HeadLookRateSource {
public:
    explicit FrameDeltaRateSource(const FrameClock* clock) : m_clock(clock) {}
    float GetValue() const override;

private:
    const FrameClock* m_clock;
};

// The bone-level head-look behind the AI's head turns.
class HeadTurnSolver final : public IHeadTurnSolver {
public:
    HeadTurnSolver(IHeadLookOwner* owner, const std::string& boneName,
                   const HeadLookSettings& settings, const FrameClock* clock);
    void Turn(const Matrix44& world, const Vector3& target, float (&angles)[2], float amount,
              bool toRest) override;

private:
    HeadLookController m_controller;
    FrameDeltaRateSource m_rate;
};

// The head-look settings for an animal by its name; false for the animals whose graph alone
// turns the head.
bool HeadTurnSettingsFor(const char* animalName, HeadLookSettings& out);

// Null for those animals.
std::unique_ptr<IHeadTurnSolver> CreateHeadTurnSolver(const char* animalName, IHeadLookOwner* owner,
                                                      const std::string& boneName,
                                                      const FrameClock* clock);
