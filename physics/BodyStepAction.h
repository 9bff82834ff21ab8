#pragma once

#include "physics/PhysicsBodies.h"
#include "platform/physics/PhysRef.h"
#include "platform/physics/World.h"

#include <memory>
#include <vector>

// What a body step action does at each step.
class IBodyStepCallback {
public:
    virtual ~IBodyStepCallback() = default;
    virtual void BeginStep(float dt) = 0;
    virtual void ApplyToBody(PhysicsBody& body) = 0;
};

// Acts on a changing set of bodies at every world step. It is in the world only while a body
// is registered; each registered entry holds a reference to its body, and bodies that have
// left the world are passed over.
class BodyStepAction final : public amv::physics::IStepAction {
public:
    // The callback is owned.
    BodyStepAction(amv::physics::World* world, std::unique_ptr<IBodyStepCallback> callback);
    ~BodyStepAction() override;
    BodyStepAction(const BodyStepAction&) = delete;
    BodyStepAction& operator=(const BodyStepAction&) = delete;

    void AddBody(PhysicsBody* body);
    void RemoveBody(PhysicsBody* body);
    void Apply(amv::physics::World& world, float dt) override;

    PhysicsBody* GetEntity() const { return m_entity.Get(); }
    bool IsInWorld() const { return m_inWorld; }
    size_t GetBodyCount() const { return m_bodies.size(); }

private:
    void Enter();
    void Leave();

    amv::physics::PhysRef<PhysicsBody> m_entity;
    amv::physics::World* m_world;
    bool m_inWorld = false;
    std::unique_ptr<IBodyStepCallback> m_callback;
    std::vector<amv::physics::PhysRef<PhysicsBody>> m_bodies;
};
