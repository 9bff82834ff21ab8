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
    PerformanceController(const PerformanceServices& services, uint32_t owner,
                          const EntityHandle& animal, IKRPropertyContainer& table);

    // The record of slot 18 when it is a point to perform at, else null.
    PerceptionInfo* ValidPoint() const;
    PerceptionInfo* Slot(int32_t type) const;
    void SendInteraction(int32_t typeId, const EntityHandle& entity, int32_t kind);
    void Initiate();
    void Terminate();
    void EndInteraction(PerceptionInfo& point);
    void PayRewards(PerceptionInfo& point);
    void Adjust(float amount, int32_t need, int32_t typeId);
    int32_t HeartsFor(const PerceptionInfo& point) const;
    void EarnHearts(int32_t hearts);
    void LogPerformance(const PerceptionInfo& point, int32_t hearts);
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
