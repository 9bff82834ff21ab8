#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "world/controllers/KRController.h"

#include <cstdint>

class IPropertyMapOperator;

// Applies the description's operator for each state the behaviour graph reports to the entity
// ("ActiveBehaviorState", "InactiveBehaviorState", "ReadyBehaviorState"); a state without one
// does nothing. No state is kept between messages.
class BehaviorResponse final : public KRController {
public:
    // Any operator may be null.
    BehaviorResponse(KRMessageManager* messages, uint32_t owner, const EntityHandle& entity,
                     IPropertyMapOperator* active, IPropertyMapOperator* inactive,
                     IPropertyMapOperator* ready);
    ~BehaviorResponse() override;

    void Update() override {}
    void HandleMessage(KRMessage* message) override;

private:
    EntityHandle m_entity;
    KRIntrusivePointer<IPropertyMapOperator> m_active;
    KRIntrusivePointer<IPropertyMapOperator> m_inactive;
    KRIntrusivePointer<IPropertyMapOperator> m_ready;
};

// Type 38: the operators under "ActiveOperators", "InactiveOperators" and "ReadyOperators"; a
// key that is absent or holds no operator gives none.
class BehaviorResponseFactory final : public KRControllerFactory {
public:
    explicit BehaviorResponseFactory(uint32_t owner) : m_owner(owner) {}
    KRController* Create(KRMessageManager* messages, const EntityHandle& entity,
                         IKRPropertyContainer& description) override;

private:
    uint32_t m_owner;
};
