#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "world/controllers/KRController.h"

#include <cstdint>
#include <memory>

class FrameClock;
class IBehaviorComponent;
class IKRPropertyContainer;
class KRMessage;
class KRMessageManager;
class StringToken;

// An animal's trust of the player: the variable table's "Trust", drifting toward
// "TrustBaseline", which its personality and the player's hearts set every ten seconds and at
// each setting's activation. Trust is told to the behaviour graph each frame as "Trust" and
// the three-step "TrustLevel" with the events "TrustUp" and "TrustDown"; reaching and leaving
// full trust is announced with "AtMaxTrust". Values are read from the table at each use and
// written into the animal's own variables.
class TrustController final : public KRController {
public:
    static constexpr float kRecomputeSeconds = 10.0f;
    static constexpr float kCuriousAbove = 0.3f;
    static constexpr float kPlayfulAbove = 0.7f;

    // Null, with a report naming the animal and the key, when the table lacks "Trust",
    // "TrustBaseline" or a rate. The table and the clock are not owned and must outlive the
    // controller; the behaviour component (may be null) is held.
    static std::unique_ptr<TrustController>
    Create(KRMessageManager* messages, uint32_t owner, const EntityHandle& animal,
           IKRPropertyContainer* table, IBehaviorComponent* behavior, const FrameClock* clock);
    ~TrustController() override;

    // Drift, then the graph, then the periodic recompute.
    void Update() override;
    void HandleMessage(KRMessage* message) override;

    // The one write that clamps and announces full trust.
    void SetTrust(float value);
    void RecomputeBaseline(bool setTrust);

    float GetTrust() const;
    float GetBaseline() const;
    float GetUpRate() const { return m_upRate; }
    float GetDownRate() const { return m_downRate; }
    bool IsLocked() const { return m_locked; }
    static int32_t LevelOf(float trust);

private:
    TrustController(KRMessageManager* messages, uint32_t owner, const EntityHandle& animal,
                    IKRPropertyContainer& table, IBehaviorComponent* behavior,
                    const FrameClock* clock);

    void Step(float dt);
    void Publish();
    float Variable(const StringToken& key, float fallback) const;
    void WriteTrust(float value);
    void WriteBaseline(float value);
    void ResetRates();
    float PersonalityBaseline() const;
    void OnValueMessage(KRMessage& message);

    EntityHandle m_animal;
    int32_t m_guid = 0;
    KRIntrusivePointer<IBehaviorComponent> m_behavior;
    KRIntrusivePointer<IKRPropertyContainer> m_table;
    const FrameClock* m_clock;
    float m_savedBaseline = -1.0f;
    float m_upRate = 0.0f;
    float m_downRate = 0.0f;
    bool m_locked = false;
    float m_timer = kRecomputeSeconds;
    bool m_atMax = false;
    // The level last told to the graph: a graph without "TrustLevel" compares against it.
    int32_t m_published = 0;
};
