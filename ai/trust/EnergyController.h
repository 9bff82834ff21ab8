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

// An animal's energy: the variable table's "Energy", drifting toward "EnergyBaseline", which
// may follow its hunger or play need, be overridden, locked or reset. Energy is told to the
// behaviour graph each frame as "Energy" and the two-step "EnergyLevel" with the events
// "EnergyUp" and "EnergyDown". Values are read from the table at each use and written into the
// animal's own variables.
class EnergyController final : public KRController {
public:
    // Need locks: the baseline follows hunger or play; any other lock only saves the baseline.
    static constexpr int32_t kLockHunger = 1;
    static constexpr int32_t kLockPlay = 2;

    // Null, with a report naming the animal and the key, when the table lacks "Energy",
    // "EnergyBaseline", a rate, "HungerNeed", "PlayNeed" or "TopNeed". The table and the clock
    // are not owned and must outlive the controller; the behaviour component (may be null) is
    // held.
    static std::unique_ptr<EnergyController>
    Create(KRMessageManager* messages, uint32_t owner, const EntityHandle& animal,
           IKRPropertyContainer* table, IBehaviorComponent* behavior, const FrameClock* clock);
    ~EnergyController() override;

    // Drift, then the graph.
    void Update() override;
    void HandleMessage(KRMessage* message) override;

    float GetEnergy() const;
    float GetBaseline() const;
    float GetUpRate() const { return m_upRate; }
    float GetDownRate() const { return m_downRate; }
    int32_t GetNeedLock() const { return m_needLock; }
    bool IsLocked() const { return m_locked; }
    static int32_t LevelOf(float energy);

private:
    EnergyController(KRMessageManager* messages, uint32_t owner, const EntityHandle& animal,
                     IKRPropertyContainer& table, IBehaviorComponent* behavior,
                     const FrameClock* clock);

    void Step(float dt);
    void Publish();
    float Variable(const StringToken& key, float fallback) const;
    void WriteEnergy(float value);
    void WriteBaseline(float value);
    void ResetRates();
    void OnValueMessage(KRMessage& message);
    void OnLockToNeed(KRMessage& message);

    int32_t m_guid = 0;
    KRIntrusivePointer<IBehaviorComponent> m_behavior;
    KRIntrusivePointer<IKRPropertyContainer> m_table;
    const FrameClock* m_clock;
    float m_savedBaseline = -1.0f;
    float m_upRate = 0.0f;
    float m_downRate = 0.0f;
    int32_t m_needLock = 0;
    bool m_locked = false;
    // The level last told to the graph: a graph without "EnergyLevel" compares against it.
    int32_t m_published = 0;
};
