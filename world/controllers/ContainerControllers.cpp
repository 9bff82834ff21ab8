/*
 * Runs lists of sub-controllers on an entity while keeping the entity and its physics component in
 * step. The factories build the list from the description through MakeSubControllers and then
 * create the container that owns it. EntityController reads the entity from physics, updates its
 * sub-controllers and writes the result back. ActorController also advances a behavior and applies
 * its motion after the sub-controllers have run. Both hold the owner by handle and skip the update
 * once it is gone.
 */
#include "world/controllers/ContainerControllers.h"

#include "core/math/Matrix44.h"
#include "core/util/FrameClock.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/WorldKeys.h"
#include "world/controllers/ControllerRegistry.h"
#include "world/controllers/OwnerReads.h"

#include <new>

namespace {

constexpr int32_t kMotionTypeKeyframed = 1;

// Read through the owner each time: a value replaced in its map must not leave a stale view.
int32_t OwnerMotionType(const Entity& owner) {
    // A missing motion type reads as 0, which does not count as keyframed.
    return owner_reads::Int(owner, kWorldKeyMotionType, 0);
}

bool OwnerPhysicsDisabled(const Entity& owner) {
    return owner_reads::Bool(owner, kWorldKeyPhysicsDisabled, false);
}

} // namespace

// Keeps the order of the description, which is also the update order. Elements that hold no map,
// or for which the registry makes nothing, are skipped, so the list can be shorter than the vector
// but holds no null entries.
SubControllerList MakeSubControllers(ControllerRegistry* registry, KRMessageManager* messages,
                                     const EntityHandle& owner,
                                     const IKRPropertyContainer& description) {
    SubControllerList list;
    const KRIntrusivePointer<KRPropertyVector> elements =
        rule_description::ReadVector(description, kWorldKeySubControllers);
    if (registry == nullptr || elements == nullptr) {
        return list;
    }
    for (int32_t i = 0; i < elements->Count(); ++i) {
        IKRPropertyContainer* element = rule_description::HeldMap(elements->HolderAt(i));
        if (element == nullptr) {
            continue;
        }
        if (KRController* made = registry->Create(messages, owner, *element)) {
            list.emplace_back(made);
        }
    }
    return list;
}

EntityController::EntityController(KRMessageManager* messages, uint32_t context,
                                   const EntityHandle& owner, SubControllerList subControllers)
    : KRController(messages, context), m_owner(owner), m_subControllers(std::move(subControllers)) {
    const Entity* entity = m_owner.Get();
    // Decided once: an entity that is keyframed now gets no physics component here, even if its
    // motion type changes later.
    if (entity != nullptr && OwnerMotionType(*entity) != kMotionTypeKeyframed) {
        m_physics = KRIntrusivePointer<IPhysicsComponent>(FindPhysicsComponent(*entity));
    }
}

void EntityController::Update() {
    const Entity* entity = m_owner.Get();
    if (entity == nullptr) {
        return;
    }
    // A keyframed entity still gets one full update, which lets its sub-controllers run once;
    // later updates stop here.
    if (m_started && OwnerMotionType(*entity) == kMotionTypeKeyframed) {
        return;
    }
    // Disabled physics only stops the read from physics. The write back after the sub-controllers
    // still happens.
    if (m_physics != nullptr && !OwnerPhysicsDisabled(*entity)) {
        m_physics->SyncEntityFromPhysics();
    }
    for (const auto& sub : m_subControllers) {
        sub->Update();
    }
    if (m_physics != nullptr) {
        m_physics->SyncPhysicsFromEntity();
    }
    // Set only at the end, so an update without an owner does not count as the first.
    m_started = true;
}

ActorController::ActorController(KRMessageManager* messages, uint32_t context,
                                 const EntityHandle& owner, IBehaviorComponent* behavior,
                                 SubControllerList subControllers, const FrameClock* clock,
                                 IBehaviorStepper* stepper)
    : KRController(messages, context), m_owner(owner), m_behavior(behavior),
      m_subControllers(std::move(subControllers)), m_clock(clock), m_stepper(stepper) {
    if (const Entity* entity = m_owner.Get()) {
        m_physics = KRIntrusivePointer<IPhysicsComponent>(FindPhysicsComponent(*entity));
    }
}

// The stepper and the behavior are used without a null check; ActorControllerFactory makes no
// controller unless it has both.
void ActorController::Update() {
    Entity* entity = m_owner.Get();
    if (entity == nullptr) {
        return;
    }
    if (m_physics != nullptr) {
        m_physics->SyncEntityFromPhysics();
    }
    const float dt = m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
    m_stepper->Advance(*m_behavior, dt);
    for (const auto& sub : m_subControllers) {
        sub->Update();
    }
    // Copied after the sub-controllers, so their moves are already in it and the step from before
    // to the new matrix holds only the behavior's motion. It must be a copy, because
    // SetWorldMatrix replaces the entity's matrix below.
    const Matrix44 before = entity->GetWorldMatrix();
    Matrix44 moved = before;
    m_stepper->ApplyMotion(*m_behavior, dt, moved);
    entity->SetWorldMatrix(moved, true);
    if (m_physics != nullptr) {
        // With physics disabled the body just follows the entity; otherwise it gets the old and
        // new matrices and the time to make the step itself.
        if (OwnerPhysicsDisabled(*entity)) {
            m_physics->SyncPhysicsFromEntity();
        } else {
            m_physics->AnimatedStep(dt, before, entity->GetWorldMatrix(), m_behavior.Get());
        }
    }
    entity->RefreshCachedMatrix();
}

KRController* EntityControllerFactory::Create(KRMessageManager* messages, const EntityHandle& owner,
                                              IKRPropertyContainer& description) {
    SubControllerList subs = MakeSubControllers(m_services.registry, messages, owner, description);
    // An entity without sub-controllers still needs a container when its physics component has
    // objects to keep in step. Otherwise there is nothing to update and none is made.
    if (subs.empty()) {
        const Entity* entity = owner.Get();
        IPhysicsComponent* physics = entity != nullptr ? FindPhysicsComponent(*entity) : nullptr;
        if (physics == nullptr || !physics->HasObjects()) {
            return nullptr;
        }
    }
    return new (std::nothrow)
        EntityController(messages, m_services.context, owner, std::move(subs));
}

KRController* ActorControllerFactory::Create(KRMessageManager* messages, const EntityHandle& owner,
                                             IKRPropertyContainer& description) {
    const Entity* entity = owner.Get();
    IBehaviorComponent* behavior = entity != nullptr ? FindBehaviorComponent(entity) : nullptr;
    // Checked before the sub-controllers are made, so none are created only to be thrown away.
    if (behavior == nullptr || m_services.behavior == nullptr) {
        return nullptr;
    }
    SubControllerList subs = MakeSubControllers(m_services.registry, messages, owner, description);
    return new (std::nothrow)
        ActorController(messages, m_services.context, owner, behavior, std::move(subs),
                        m_services.clock, m_services.behavior);
}
