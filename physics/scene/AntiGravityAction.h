#pragma once

#include "app/flow/SettingWorld.h"
#include "physics/BodyStepAction.h"
#include "physics/PhysicsComponentServices.h"
#include "world/PointerBox.h"

#include <memory>

class IKRPropertyContainer;

// Pushes every body it is given against the world's gravity by amount x its mass, each step,
// and keeps it awake.
class AntiGravityCallback final : public IBodyStepCallback {
public:
    AntiGravityCallback(amv::physics::World* world, float amount)
        : m_world(world), m_amount(amount) {}
    void BeginStep(float dt) override {
        m_stepDt = dt;
        m_hasStep = true;
    }
    void ApplyToBody(PhysicsBody& body) override;
    float GetAmount() const { return m_amount; }

private:
    amv::physics::World* m_world;
    float m_stepDt = 0.0f;
    bool m_hasStep = false;
    float m_amount;
};

// An anti-gravity body step action: in the world while it holds a body. Handed around boxed;
// the box's pointer is the action as IPhysicsAntiGravityAction.
class AntiGravityAction final : public PointerBox, public IPhysicsAntiGravityAction {
public:
    AntiGravityAction(amv::physics::World* world, std::unique_ptr<AntiGravityCallback> callback);

    void AddBody(PhysicsBody& body) override { m_action.AddBody(&body); }
    void RemoveBody(PhysicsBody& body) override { m_action.RemoveBody(&body); }
    const BodyStepAction& GetStepAction() const { return m_action; }
    float GetAmount() const { return m_amount; }

private:
    float m_amount;
    BodyStepAction m_action;
};

// Makes anti-gravity actions over the setting's world.
class AntiGravityActionFactory final : public ISettingMember {
public:
    static constexpr float kDefaultAmount = 1.0f;

    explicit AntiGravityActionFactory(amv::physics::World* world) : m_world(world) {}

    // The amount is the description's "AntiGravityAmount" (1.0 without one). A callback of the
    // caller's own is not taken: the answer is then null.
    std::unique_ptr<AntiGravityAction> Create(IBodyStepCallback* callback,
                                              const IKRPropertyContainer* description) const;

private:
    amv::physics::World* m_world;
};
