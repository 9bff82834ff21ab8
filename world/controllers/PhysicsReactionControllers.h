#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "world/controllers/CollisionResponseSet.h"
#include "world/controllers/ControllerServices.h"

#include <cstdint>
#include <utility>
#include <vector>

class IAntiGravityActionSource;
class IPhysicsAntiGravityAction;
class PointerBox;

// Feeds the owner's contacts to a response set built from its description. Holding the entity
// ("EntityBeingHeld" true) stops the responses; a configured switch message starts (true) and
// stops (false) them instead.
class CollisionResponder final : public KRController {
public:
    static constexpr float kDefaultImpactThreshold = 0.0f;
    static constexpr float kDefaultMinimumInterval = 0.1f;

    // switchMessage 0: responds at once and follows "EntityBeingHeld"; otherwise waits for the
    // switch message.
    CollisionResponder(KRMessageManager* messages, uint32_t context, const FrameClock* clock,
                       const EntityHandle& owner, IPropertyMapOperator* responses,
                       float impactThreshold, float minimumInterval, PropCopier* ownCopier,
                       PropCopier* otherCopier, int32_t switchMessage);
    void Update() override {}
    void HandleMessage(KRMessage* message) override;
    bool IsListening() const { return m_subscribed; }
    const CollisionResponseSet& GetResponses() const { return m_responses; }

private:
    void SetListening(bool flag, bool expected);

    CollisionResponseSet m_responses;
    bool m_subscribed = false;
    int32_t m_switchMessage;
};

// One anti-gravity physics action shared by the controllers of one amount; the action goes
// with the last of them.
class SharedAntiGravityAction final : public KRURefCounted {
public:
    // Takes the box (and with it the action).
    explicit SharedAntiGravityAction(PointerBox* box) : m_box(box) {}
    ~SharedAntiGravityAction() override;
    SharedAntiGravityAction(const SharedAntiGravityAction&) = delete;
    SharedAntiGravityAction& operator=(const SharedAntiGravityAction&) = delete;

    IPhysicsAntiGravityAction* Get() const;

private:
    PointerBox* m_box;
};

// Gives the owner's non-fixed bodies the shared action whenever the owner enters the world and
// takes them out again when it leaves, so that a body is never held twice.
class AntiGravityController final : public KRController {
public:
    AntiGravityController(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                          SharedAntiGravityAction* action);
    ~AntiGravityController() override;
    void Update() override {}
    void HandleMessage(KRMessage* message) override;
    SharedAntiGravityAction* GetAction() const { return m_action.Get(); }
    bool IsApplied() const { return m_applied; }

private:
    void Withdraw(Entity& entity);

    EntityHandle m_owner;
    KRIntrusivePointer<SharedAntiGravityAction> m_action;
    bool m_applied = false;
};

class CollisionResponderFactory final : public KRControllerFactory {
public:
    explicit CollisionResponderFactory(const ControllerServices& services) : m_services(services) {}
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;

private:
    ControllerServices m_services;
};

// Makes anti-gravity controllers (also for the floating bubble), sharing one action between
// amounts within 0.1 of each other.
class AntiGravityFactory final : public KRControllerFactory {
public:
    static constexpr float kDefaultAmount = 1.0f;
    static constexpr float kAmountTolerance = 0.1f;

    AntiGravityFactory(const ControllerServices& services, IAntiGravityActionSource* source)
        : m_services(services), m_source(source) {}
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;

    // The cached action for the amount, made from the description when none is near enough;
    // null when the source makes none.
    SharedAntiGravityAction* FindOrMake(float amount, const IKRPropertyContainer& description);
    int32_t GetCachedCount() const { return static_cast<int32_t>(m_cache.size()); }

private:
    ControllerServices m_services;
    IAntiGravityActionSource* m_source;
    std::vector<std::pair<float, KRIntrusivePointer<SharedAntiGravityAction>>> m_cache;
};
