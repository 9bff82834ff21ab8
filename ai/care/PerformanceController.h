#pragma once

#include "ai/perception/PerceptionMessage.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "world/controllers/KRController.h"

#include <cstdint>
#include <memory>

class EntityInteractionRegistry;
class FrameClock;
class HeadlookInfo;
class IBehaviorComponent;
class IEntityLog;
class IKRPropertyContainer;
class IPerceptionInfoContainer;
class KRMessage;
class KRMessageManager;
class KRPropertyMap;
class PerceptionInfo;

// What the performances of a setting's animals are made over; none owned, all outliving the
// controllers. Without interactions "TriggerObjectInteraction" finds nothing; without a log
// nothing is written.
struct PerformanceServices {
    KRMessageManager* messages = nullptr;
    const FrameClock* clock = nullptr;
    EntityInteractionRegistry* interactions = nullptr;
    IEntityLog* log = nullptr;
};

// An animal's performances at the performance point its attention holds in slot 18: starts
// one when the behaviour asks, keeps the point and its parent marked in use, ends it on request
// or after a minute, and pays the point's rewards when the behaviour reports success. Also
// starts eating the food in slot 3 and passes the player's reactions on to the point's parent.
class PerformanceController final : public KRController {
public:
    static constexpr float kTimeoutSeconds = 60.0f;
    static constexpr float kThreshold = 0.0055f;
    static constexpr int32_t kPerformancePointSlot = 18;
    static constexpr int32_t kFoodSlot = 3;
    static constexpr int32_t kInteractionEat = 0;
    static constexpr int32_t kInteractionPerform = 2;
    static constexpr int32_t kInteractionClaim = 4;

    // The table is the animal's variable table (held); the slots, graph and head-look request
    // are read from the animal. Null when the animal or its table is missing.
    static std::unique_ptr<PerformanceController> Create(const PerformanceServices& services,
                                                         uint32_t owner, const EntityHandle& animal,
                                                         IKRPropertyContainer* table);
    ~PerformanceController() override;

    void Update() override;
    void HandleMessage(KRMessage* message) override;

    // Seconds since the running performance began; -1 when none runs.
    float GetTimer() const { return m_timer; }

private:
    // What a finished performance pays, as the point's record said before any message went.
    struct Rewards {
        EntityHandle point;
        float trust = 0.0f;
        float energy = 0.0f;
        float hunger = 0.0f;
        float rest = 0.0f;
        float play = 0.0f;
        int32_t needSatisfied = 0;
        int32_t heartReward = 0;
    };

    // What ending a performance needs of its point, kept apart from the record.
    struct PointLinks {
        EntityHandle point;
        EntityHandle parent;
        bool lookedAtParent = false;
    };

    PerformanceController(const PerformanceServices& services, uint32_t owner,
                          const EntityHandle& animal, IKRPropertyContainer& table);
    static PointLinks LinksOf(const PerceptionInfo& point);

    // The record of slot 18 when it is a point to perform at, else null.
    PerceptionInfo* ValidPoint() const;
    PerceptionInfo* Slot(int32_t type) const;
    // Whether slot 18 still holds the record: a message's handlers may have dropped it.
    bool StillThePoint(const PerceptionInfo* point) const;
    void SendInteraction(int32_t typeId, const EntityHandle& entity, int32_t kind);
    void Initiate();
    void Terminate();
    // The record is null when it is gone.
    void EndInteraction(PerceptionInfo* record, const PointLinks& links);
    void PayRewards(PerceptionInfo& point);
    void Adjust(float amount, int32_t need, int32_t typeId);
    int32_t HeartsFor(const Rewards& point) const;
    void EarnHearts(int32_t hearts);
    void LogPerformance(const EntityHandle& point, int32_t hearts);
    void BeginEating();
    void OnTriggerReaction(KRMessage& message);
    void OnTriggerInteraction(KRMessage& message);
    float Now() const;
    void SetCheckFlag(bool value);

    PerformanceServices m_services;
    EntityHandle m_animal;
    int32_t m_guid = 0;
    KRIntrusivePointer<IKRPropertyContainer> m_table;
    KRIntrusivePointer<IPerceptionInfoContainer> m_slots;
    KRIntrusivePointer<IBehaviorComponent> m_behavior;
    KRIntrusivePointer<HeadlookInfo> m_headlook;
    PerceptionMessage m_performance;
    KRIntrusivePointer<KRPropertyMap> m_adjustment;
    KRIntrusivePointer<KRPropertyMap> m_interaction;
    // Prepared for the point's parent; nothing sends it yet.
    KRIntrusivePointer<KRPropertyMap> m_reaction;
    float m_timer = -1.0f;
};

// Makes each animal's performance controller when its AI set is assembled.
class PerformanceControllerFactory {
public:
    // Copied; the services must outlive every controller made.
    PerformanceControllerFactory(const PerformanceServices& services, uint32_t owner)
        : m_services(services), m_owner(owner) {}
    virtual ~PerformanceControllerFactory() = default;

    // Null when the animal has no variable table.
    virtual std::unique_ptr<KRController> Create(KRMessageManager* messages,
                                                 const EntityHandle& animal,
                                                 IKRPropertyContainer* table) const;

private:
    PerformanceServices m_services;
    uint32_t m_owner;
};
