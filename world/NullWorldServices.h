/*
 * Each class answers its interface with a fixed failure: queries return false, zero or null and
 * leave their output arguments untouched, and commands have empty bodies except for the owner
 * setter and UnregisterFrom. Callers can thus run their usual paths on a real object instead of
 * testing for a missing one, as long as they check a result before reading an output.
 * NullPhysicsComponent is the one class with state and the one open to derivation.
 */
#pragma once

#include "core/math/Vector3.h"
#include "world/EntityCollection.h"
#include "world/EntityComponents.h"
#include "world/IPhysicsComponent.h"

// Stand-ins the program uses until physics, models and the entity manager exist: they do
// nothing and find nothing.

class NullPhysicsCaster final : public IPhysicsCaster {
public:
    // The float is left as the caller set it, so it means nothing after the false result.
    bool Cast(int32_t, const Vector3&, const Vector3&, float&) override { return false; }
};

class NullEntityGraveyard final : public IEntityGraveyard {
public:
    // The entity is neither stored nor deleted, so its lifetime does not change here.
    void PutInGraveyard(Entity*) override {}
};

class NullModelComponent final : public IModelComponent {
public:
    bool GetAttachPoint(const StringToken&, Matrix44&) override { return false; }
    bool ResolveNode(const StringToken&, NodeReference&) override { return false; }
    bool GetNodeTransform(const NodeReference&, Matrix44&) override { return false; }
};

class NullAnimationComponent final : public IAnimationComponent {
public:
    bool GetBoneLocalMatrix(const NodeReference&, Matrix44&) override { return false; }
};

// A physics component without bodies: the entity stays where it is put. Doubles that record
// what they are asked derive from it.
class NullPhysicsComponent : public IPhysicsComponent {
public:
    void AddToWorld(int32_t) override {}
    void RemoveFromWorld() override {}
    void RemoveFromWorldIfKind(int32_t) override {}
    bool AnyObjectQuery() override { return false; }
    // The returned reference lives as long as this component, and the vector passed by mutable
    // reference keeps its value.
    const Vector3& StepCharacter(const Vector3&, Vector3&, float) override { return m_position; }
    bool HasObjects() const override { return false; }
    void SyncEntityFromPhysics() override {}
    void SyncPhysicsFromEntity() override {}
    void SetScale(float) override {}
    void ApplyImpulse(const Vector3&) override {}
    void ApplyVelocityChange(const Vector3&) override {}
    Vector3 AverageLinearVelocity() const override { return {}; }
    Vector3 AverageAngularVelocity() const override { return {}; }
    void AnimatedStep(float, const Matrix44&, const Matrix44&, IBehaviorComponent*) override {}
    bool RayCast(const Matrix44&, const Ray&, float, Vector3&, Vector3&, bool) override {
        return false;
    }
    void ApplyPropertiesByName(KRIntrusivePointer<IKRPropertyContainer>) override {}
    void ApplyPropertiesToAll(KRIntrusivePointer<IKRPropertyContainer>) override {}
    bool HasObjectOfKind(int32_t) const override { return false; }
    void ReleaseAll() override {}
    void ReleaseKinded() override {}
    // False agrees with HasObjects: no object exists before or after the call.
    bool CreateObjects(KRMessageManager*, IPhysicsData*, const EntityHandle&, int32_t,
                       IPhysicsBodyService*, IPhysicsVolumeService*,
                       IPhysicsWorldAccess*) override {
        return false;
    }
    void SetPoseSource(IPhysicsPoseSource*) override {}
    void SetCollisionFilterInfo(uint32_t) override {}
    void NotifyObjectsFirst(int32_t) override {}
    void NotifyObjectsSecond(int32_t) override {}
    int32_t GetKind() const override { return 0; }
    uint32_t GetDataValue() const override { return 0; }
    // Null here, and in GetDataArea below, so a caller has to test the pointer before using it.
    IPhysicsBodyContainer* GetBodyContainer() const override { return nullptr; }
    const void* GetDataArea() const override { return nullptr; }
    void StopAll() override {}
    bool NotifyFirstObject(int32_t) override { return false; }
    uintptr_t GetOwner() const override { return m_owner; }
    void SetOwner(uintptr_t owner) override { m_owner = owner; }
    bool ClampMoveByCast(IPhysicsCaster&, const Vector3&, Vector3&) override { return false; }
    void AddToAntiGravity(IPhysicsAntiGravityAction*) override {}
    void RemoveFromAntiGravity(IPhysicsAntiGravityAction*) override {}
    void RegisterObjects(IPhysicsRegistrationTarget&) override {}
    // The one method that calls another object: the target is asked to drop this component,
    // although RegisterObjects above hands it nothing.
    void UnregisterFrom(IPhysicsRegistrationTarget& target) override {
        target.UnregisterComponent(this);
    }
    void Disable() override {}
    bool GetNodeTransform(const StringToken&, Matrix44&) override { return false; }
    float MeasureSize() const override { return 0.0f; }
    bool GetBoundingBox(AABox&) const override { return false; }
    float GetGroundProbeLength() const override { return 0.0f; }

private:
    // Private and without a setter, so even derived doubles cannot move what StepCharacter
    // returns.
    Vector3 m_position;
    uintptr_t m_owner = 0;
};
