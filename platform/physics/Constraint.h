#pragma once

#include "platform/physics/Body.h"
#include "platform/physics/PhysRef.h"
#include "platform/physics/PhysicsTypes.h"

#include <vector>

namespace amv::physics {

enum class JointKind : int32_t {
    // The pivots stay together; the bodies turn freely.
    BallAndSocket,
    // One axis of turning, with limits, friction and a motor.
    Hinge,
    // A swing cone about the axis and a twist about it, as ragdoll limbs have.
    Ragdoll,
};

struct JointDesc {
    JointKind kind = JointKind::BallAndSocket;
    PhysRef<Body> first;
    // Null: the joint holds the first body to the world.
    PhysRef<Body> second;
    // In each body's own frame (the world's frame without a second body).
    Vec3 pivotFirst;
    Vec3 pivotSecond;
    Vec3 axisFirst{1.0f, 0.0f, 0.0f};
    Vec3 axisSecond{1.0f, 0.0f, 0.0f};
    // Hinge limits in radians; no limits while lower > upper.
    float lowerLimit = 1.0f;
    float upperLimit = -1.0f;
    // The largest impulse per step with which the hinge resists turning.
    float friction = 0.0f;
    bool motor = false;
    float motorVelocity = 0.0f;
    float motorMaxImpulse = 0.0f;
    // Ragdoll cone and twist in radians.
    float coneAngle = 0.5f;
    float twistAngle = 0.5f;
    // A malleable joint mends its error with this share (0, 1] of a rigid joint's pull.
    float strength = 1.0f;
    // Solved with the priority of continuous collisions: more solver passes.
    bool timeOfImpact = false;
};

// A joint between two bodies (or a body and the world). The world holds it while it is in;
// it acts only while its bodies are in the same world.
class Constraint final : public PhysRefCounted {
public:
    // Null, with a report, without a first body, with the same body twice, with a
    // non-finite value or a zero axis.
    static PhysRef<Constraint> Create(const JointDesc& desc);
    // The same joint between other bodies (null second: the world).
    PhysRef<Constraint> Clone(Body* first, Body* second) const;

    const JointDesc& GetDesc() const { return m_desc; }
    World* GetWorld() const { return m_world; }
    // Hinges only; false for other kinds.
    bool SetMotor(bool enabled, float velocity, float maxImpulse);
    // The most the joint resists turning (hinges; other kinds keep it for their users). False,
    // with a report, for a negative or non-finite value.
    bool SetFriction(float friction);
    // The hinge's angle; 0 for other kinds.
    float GetHingeAngle() const;
    // The malleable wrapper: false, with a report, outside (0, 1].
    bool SetStrength(float strength);
    void SetTimeOfImpact(bool timeOfImpact);

    void* GetNative() const { return m_native; }

private:
    friend class World;
    Constraint() = default;
    ~Constraint() override;
    void ApplyTuning();

    JointDesc m_desc;
    World* m_world = nullptr;
    bool m_inNative = false;
    void* m_native = nullptr;
};

// Bodies and the joints between them, added, removed and cloned as one: a ragdoll, a
// multi-body object.
class PhysicsSystem final : public PhysRefCounted {
public:
    void AddBody(PhysRef<Body> body) { m_bodies.push_back(std::move(body)); }
    void AddConstraint(PhysRef<Constraint> constraint) {
        m_constraints.push_back(std::move(constraint));
    }
    const std::vector<PhysRef<Body>>& GetBodies() const { return m_bodies; }
    const std::vector<PhysRef<Constraint>>& GetConstraints() const { return m_constraints; }

    // Bodies first, then the joints; false when any part was refused.
    bool AddToWorld(World& world);
    bool RemoveFromWorld(World& world);
    // Copies of every body and of the joints between them, in no world. Null, with a report,
    // when a joint names a body outside the system.
    PhysRef<PhysicsSystem> Clone() const;

private:
    std::vector<PhysRef<Body>> m_bodies;
    std::vector<PhysRef<Constraint>> m_constraints;
};

} // namespace amv::physics
