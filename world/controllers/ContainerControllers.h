#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "world/controllers/ControllerServices.h"

#include <memory>
#include <vector>

class IPhysicsComponent;

using SubControllerList = std::vector<std::unique_ptr<KRController>>;

// The controllers the registry makes from the description's "SubControllers", in list order;
// an element that makes nothing is left out.
SubControllerList MakeSubControllers(ControllerRegistry* registry, KRMessageManager* messages,
                                     const EntityHandle& owner,
                                     const IKRPropertyContainer& description);

// Runs a prop's sub-controllers between its physics component's steps. An entity of motion
// type 1 runs them once, on its first update.
class EntityController final : public KRController {
public:
    EntityController(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                     SubControllerList subControllers);
    void Update() override;

private:
    EntityHandle m_owner;
    SubControllerList m_subControllers;
    bool m_started = false;
    KRIntrusivePointer<IPhysicsComponent> m_physics;
};

// Runs an animated character: behaviour, sub-controllers, the animation's motion, then the
// bodies that follow it.
class ActorController final : public KRController {
public:
    ActorController(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                    IBehaviorComponent* behavior, SubControllerList subControllers,
                    const FrameClock* clock, IBehaviorStepper* stepper);
    void Update() override;

private:
    EntityHandle m_owner;
    KRIntrusivePointer<IBehaviorComponent> m_behavior;
    KRIntrusivePointer<IPhysicsComponent> m_physics;
    SubControllerList m_subControllers;
    const FrameClock* m_clock;
    IBehaviorStepper* m_stepper;
};

// Type 2: nothing for an entity with neither sub-controllers nor a body.
class EntityControllerFactory final : public KRControllerFactory {
public:
    explicit EntityControllerFactory(const ControllerServices& services) : m_services(services) {}
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;

private:
    ControllerServices m_services;
};

// Type 1: nothing for an entity without a "BehaviorComponent".
class ActorControllerFactory final : public KRControllerFactory {
public:
    explicit ActorControllerFactory(const ControllerServices& services) : m_services(services) {}
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;

private:
    ControllerServices m_services;
};
