#pragma once

#include "physics/PhysicsObject.h"

class PhysicsWorld;

// Ties one body of an entity's model to the entity: the body sits at its local offset from the
// entity, and either follows the entity or leads it.
class RigidBodyObject final : public PhysicsObject {
public:
    // The body is the entity's own (never a model's template). Filter info 0 becomes layer All,
    // the owner property is set when missing, and the spin is damped.
    RigidBodyObject(const EntityHandle& entity, PhysicsBody* body, PhysicsWorld* world);
    ~RigidBodyObject() override;

    void MoveBy(const Vector3& delta) override;
    bool TryMoveBy(const Vector3& delta) override;
    // Enters the world at the matrix, which becomes the local offset; nothing when in it.
    void AddToWorld(const Matrix44& matrix) override;
    void ReturnToWorld() override;
    // Places the body at the entity's matrix times the record's transform and adds it.
    PhysicsBody* CreateBody(const PhysicsBodyRecord& record, bool flag) override;
    PhysicsBody* GetBody() const override { return m_body.Get(); }
    void RemoveFromWorld() override;
    // The body's current filter info.
    int32_t GetKind() const override;
    void SyncEntityFromPhysics() override;
    void SyncPhysicsFromEntity() override;
    void Launch(const Vector3& impulse) override;
    void SetLinearDamping(float damping) override;
    void KeyframeTo(float seconds, const Matrix44& target, uint32_t unused) override;
    Vector3 GetLinearVelocity() const override;
    Vector3 GetAngularVelocity() const override;
    void Notify() override {}
    void NotifyFirst(int32_t) override {}
    void NotifySecond(int32_t) override {}
    void SetPosition(const Vector3& position);
    void SetRotation(const amv::physics::Quat& rotation);

    bool IsInWorld() const { return m_inWorld; }
    const Matrix44& GetLocalOffset() const { return m_localOffset; }

private:
    Matrix44 m_localOffset;
    bool m_inWorld = false;
    // Placed where its entity stands since it was last added.
    bool m_placed = false;
    PhysicsWorld* m_world;
};
