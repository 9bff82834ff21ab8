/*
 * Builds step actions that counter gravity: the factory reads the amount and wraps it in a
 * callback, which the action hands to its BodyStepAction along with the world.
 */
#include "physics/scene/AntiGravityAction.h"

#include "core/strings/StringToken.h"
#include "platform/physics/Body.h"
#include "platform/physics/World.h"
#include "properties/KRPropertyMap.h"

void AntiGravityCallback::ApplyToBody(PhysicsBody& body) {
    if (!m_hasStep || m_world == nullptr) {
        return;
    }
    // Activated at every step, the body never falls asleep while the action holds it.
    const amv::physics::Vec3 force = m_world->GetGravity() * (-m_amount * body.GetMass());
    body.Activate();
    // An impulse is force times step. With amount 1, mass 2, gravity -10 and a step of 0.02 it is
    // +0.4, which cancels gravity's -0.4.
    body.ApplyLinearImpulse(force * m_stepDt);
}

// The amount is read before the callback is moved away, which relies on m_amount being declared
// before m_action.
AntiGravityAction::AntiGravityAction(amv::physics::World* world,
                                     std::unique_ptr<AntiGravityCallback> callback)
    : PointerBox(static_cast<IPhysicsAntiGravityAction*>(this)), m_amount(callback->GetAmount()),
      m_action(world, std::move(callback)) {}

std::unique_ptr<AntiGravityAction>
AntiGravityActionFactory::Create(IBodyStepCallback* callback,
                                 const IKRPropertyContainer* description) const {
    if (callback != nullptr) {
        return nullptr;
    }
    float amount = kDefaultAmount;
    if (description != nullptr) {
        KRPropertyMap::GetFloat(*description, StringToken("AntiGravityAmount"), amount);
    }
    return std::make_unique<AntiGravityAction>(
        m_world, std::make_unique<AntiGravityCallback>(m_world, amount));
}
