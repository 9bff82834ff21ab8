#pragma once

#include "core/refs/EntityHandle.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class EntityInteractionRegistry;
class FrameClock;
class IBehaviorComponent;
class IKRPropertyContainer;
class IRandomGenerator;
class PerceptionInfo;
class PerceptionInfoContainer;
using PerceptionSlotTable = PerceptionInfoContainer;

// Whether a performance point (with its parent) is free to use.
using PointAvailabilityTest = std::function<bool(const EntityHandle&, const EntityHandle&)>;

// What a scorer reads. The attention controller fills the per-call part before each score;
// the animal's live values ("TopNeed", "HasPartialRoute", "CurrentHighLevelBehavior") are
// read from its table at each use.
struct InterestScoreContext {
    EntityHandle Owner;
    IBehaviorComponent* BehaviourState = nullptr;
    PerceptionSlotTable* Slots = nullptr;
    PointAvailabilityTest PointTest;
    IKRPropertyContainer* Table = nullptr;
    IRandomGenerator* Random = nullptr;
    const FrameClock* Clock = nullptr;

    PerceptionInfo* Record = nullptr;
    PerceptionInfo* CategoryBest = nullptr;
    PerceptionInfo* PointOfInterest = nullptr;
    PerceptionInfo* SlotCurrent = nullptr;
    int32_t Category = 31;
    bool NoveltyDecay = false;
    const float* ExhibitDistance = nullptr;

    float Now() const;
    bool HasPartialRoute() const;
    int32_t TopNeed() const;
    int32_t CurrentBehavior() const;
    float Exhibit() const { return ExhibitDistance != nullptr ? *ExhibitDistance : 20.0f; }
};

// The services a scorer may keep: the setting's interactions and the clock.
struct InterestScorerServices {
    EntityInteractionRegistry* Interactions = nullptr;
    const FrameClock* Clock = nullptr;
    IKRPropertyContainer* Table = nullptr;
};

class InterestScorer {
public:
    virtual ~InterestScorer() = default;
    // Gated for in-hand-only objects and weighted by the record's preferences; 0 for a
    // record whose entity is gone.
    virtual float WeightedScore(InterestScoreContext& context);
    virtual float RawScore(InterestScoreContext& context) = 0;
};

class InterestScorerFactory {
public:
    virtual ~InterestScorerFactory() = default;
    virtual std::unique_ptr<InterestScorer> Create() = 0;
};

// The scorers by number.
class InterestScorerRegistry {
public:
    static constexpr int32_t kScorerCount = 19;

    // Registers the nineteen scorers.
    InterestScorerRegistry(EntityInteractionRegistry* interactions, const FrameClock* clock,
                           IKRPropertyContainer* aiTable);
    ~InterestScorerRegistry();
    InterestScorerRegistry(const InterestScorerRegistry&) = delete;
    InterestScorerRegistry& operator=(const InterestScorerRegistry&) = delete;

    // Replaces what the number had.
    void Register(int32_t number, std::unique_ptr<InterestScorerFactory> factory);
    // Null for a number without a factory.
    std::unique_ptr<InterestScorer> Create(int32_t number) const;
    int32_t Count() const { return static_cast<int32_t>(m_factories.size()); }
    // The numbers in the order they were registered.
    const std::vector<int32_t>& GetOrder() const { return m_order; }

private:
    std::map<int32_t, std::unique_ptr<InterestScorerFactory>> m_factories;
    std::vector<int32_t> m_order;
};

// The shared measures, for the scorers and their tests.
namespace interest {
float Proximity(const InterestScoreContext& context, const PerceptionInfo& record);
float Motion(const InterestScoreContext& context, const PerceptionInfo& record);
float Novelty(const InterestScoreContext& context, const PerceptionInfo& record);
} // namespace interest
