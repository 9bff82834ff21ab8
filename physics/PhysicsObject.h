#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "physics/PhysicsAttachTarget.h"
#include "physics/PhysicsBodies.h"
#include "physics/PhysicsComponentServices.h"
#include "platform/physics/PhysRef.h"

#include <cstdint>

// A row-vector matrix (rotation rows, translation in the fourth row) as a kit transform; the
// rotation is re-orthonormalised through its quaternion.
amv::physics::Transform TransformFromMatrix(const Matrix44& matrix);
Matrix44 MatrixFromTransform(const amv::physics::Transform& transform);

// What a body is made from: its shape and its place.
struct PhysicsBodyRecord {
    amv::physics::PhysRef<amv::physics::Shape> shape;
    amv::physics::Transform transform;
};

// One body (or phantom) of an entity, driven by the entity's physics component.
class PhysicsObject : public IPhysicsObject, public IPhysicsAttachTarget {
public:
    PhysicsObject(const EntityHandle& entity, PhysicsBody* body, int32_t kind)
        : m_entity(entity), m_body(body), m_kind(kind) {}
    ~PhysicsObject() override;
    PhysicsObject(const PhysicsObject&) = delete;
    PhysicsObject& operator=(const PhysicsObject&) = delete;

    void MoveBy(const Vector3& delta) override = 0;
    // Objects without a body of their own move nothing.
    bool TryMoveBy(const Vector3& delta) override {
        (void)delta;
        return false;
    }
    PhysicsBody* ReferenceBody() override { return GetBody(); }
    float KeyframeStrength() const override { return 0.0f; }
    IPhysicsAttachTarget* GetAttachTarget() override { return this; }
    virtual bool QueryFlag() const { return false; }
    virtual void AddToWorld(const Matrix44& matrix) = 0;
    // Back into the world after a removal, where the body was.
    virtual void ReturnToWorld() {}
    // The body made from the record; null when none could be made.
    virtual PhysicsBody* CreateBody(const PhysicsBodyRecord& record, bool flag) = 0;
    virtual PhysicsBody* GetBody() const { return nullptr; }
    virtual void RemoveFromWorld() = 0;
    virtual int32_t GetKind() const { return 0; }
    virtual void SyncEntityFromPhysics() = 0;
    virtual void SyncPhysicsFromEntity() = 0;
    virtual void Launch(const Vector3& impulse) { (void)impulse; }
    virtual void SetLinearDamping(float damping) { (void)damping; }
    virtual void KeyframeTo(float seconds, const Matrix44& target, uint32_t unused) = 0;
    virtual Vector3 GetLinearVelocity() const = 0;
    virtual Vector3 GetAngularVelocity() const = 0;
    virtual void Notify() = 0;
    virtual void NotifyFirst(int32_t value) = 0;
    virtual void NotifySecond(int32_t value) = 0;
    void AddToAntiGravity(IPhysicsAntiGravityAction& action);
    void RemoveFromAntiGravity(IPhysicsAntiGravityAction& action);
    // A character's step toward the requested position; answers where it got. Objects
    // without a character answer their own place, unchanged.
    virtual const Vector3& Step(const Vector3& requested, Vector3& velocity, float seconds) {
        (void)requested;
        (void)velocity;
        (void)seconds;
        return m_block;
    }

    // Activates the body and takes all its motion away.
    void StopMotion();
    // Out of the world, and the body let go.
    void ReleaseHavokObject();

    const EntityHandle& GetEntity() const { return m_entity; }
    PhysicsBody* GetHeldBody() const { return m_body.Get(); }

protected:
    EntityHandle m_entity;
    amv::physics::PhysRef<PhysicsBody> m_body;
    int32_t m_kind;
    Vector3 m_block;
};
