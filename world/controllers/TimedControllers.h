#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "world/controllers/ControllerServices.h"

struct TreasureTally;

// A treasure spot: it appears at random (never more than three by themselves, none during a
// challenge), stays 100 to 140 seconds (for good during a challenge) and sparkles now and then.
// Whether it is there is the owner's "TreasureAvailable", which others may set too.
class TreasureController final : public KRController {
public:
    static constexpr int32_t kMaxSelfAppeared = 3;
    static constexpr float kWaitSeconds = 60.0f;

    TreasureController(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                       const FrameClock* clock, RandomSource* random, TreasureTally* tally,
                       const UnicodeStringToken& particleSystem);
    void Update() override;
    void HandleMessage(KRMessage* message) override;

private:
    bool IsAvailable(const Entity& owner) const;
    float Draw(float a, float b);
    void Sparkle(Entity& owner);

    EntityHandle m_owner;
    const FrameClock* m_clock;
    RandomSource* m_random;
    TreasureTally* m_tally;
    UnicodeStringToken m_particleSystem;
    float m_life = 0.0f;
    float m_wait = 0.0f;
    float m_sparkle = 0.0f;
    bool m_lastSeen = false;
};

// Applies its operators to the owner once the delay has passed after it was activated, put
// down or reset; picking it (or its parent) up cancels the wait.
class DelayedEffectController final : public KRController {
public:
    static constexpr int32_t kDefaultDelayMilliseconds = 1000;

    DelayedEffectController(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                            const FrameClock* clock, int32_t delayMilliseconds,
                            IPropertyMapOperator* operators, bool initiallyActive,
                            int32_t resetMessageType);
    void Update() override;
    void HandleMessage(KRMessage* message) override;

    // Frame-clock milliseconds after which it fires; 0 while inactive.
    uint32_t GetDeadline() const { return m_armed ? m_deadline : 0; }

private:
    void Arm();

    EntityHandle m_owner;
    int32_t m_resetType;
    uint32_t m_parentId = 0;
    const FrameClock* m_clock;
    int32_t m_delay;
    uint32_t m_deadline = 0;
    // Apart from the deadline, which may be 0 where the running time wraps.
    bool m_armed = false;
    KRIntrusivePointer<IPropertyMapOperator> m_operators;
    bool m_parentUnread = true;
};

class TreasureControllerFactory final : public KRControllerFactory {
public:
    explicit TreasureControllerFactory(const ControllerServices& services) : m_services(services) {}
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;

private:
    ControllerServices m_services;
};

class DelayedEffectControllerFactory final : public KRControllerFactory {
public:
    explicit DelayedEffectControllerFactory(const ControllerServices& services)
        : m_services(services) {}
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;

private:
    ControllerServices m_services;
};
