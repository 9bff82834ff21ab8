#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "properties/TypedPropertyValue.h"

#include <cstdint>

class AABox;
class EntityHandle;
class IBehaviorComponent;
class IKRPropertyContainer;
class KRPropertyValueRef;
class KRMessageManager;
class Matrix44;
struct Ray;
struct Vector3;

// What the world hands the physics side without knowing its insides. The physics subsystem
// defines them; the world only passes them on.
class IPhysicsData;          // an entity's physics data resource (its bodies)
class IPhysicsBodyContainer; // the bodies of a physics data resource
class IPhysicsBodyService;   // the setting's tracked bodies and phantoms
class IPhysicsVolumeService; // the setting's water and air volumes
class IPhysicsWorldAccess;   // the one physics world
class IPhysicsPoseSource;    // the animation output that drives bodies
class IPhysicsAntiGravityAction;
class IPhysicsObject;

// Casts a segment into the physics world on a collision layer; true on a hit, with the hit's
// fraction along the segment (0 at from, 1 at to).
class IPhysicsCaster {
public:
    virtual ~IPhysicsCaster() = default;
    virtual bool Cast(int32_t collisionLayer, const Vector3& from, const Vector3& to,
                      float& hitFraction) = 0;
};

class IPhysicsComponent;

// Takes the physics objects of components (navigation, tracked bodies).
class IPhysicsRegistrationTarget {
public:
    virtual ~IPhysicsRegistrationTarget() = default;
    virtual void RegisterObject(IPhysicsObject* object) = 0;
    // Every object of the component leaves the target.
    virtual void UnregisterComponent(const IPhysicsComponent* component) = 0;
};

// Collision layer of ray casts that meet only the static world ("RayCollidesWithOnlyWorld").
inline constexpr int32_t kCollisionLayerRayWorldOnly = 11;

// The physics side of an entity, held under its "PhysicsComponent" property. Entities enter
// and leave the physics world only through it. The physics subsystem implements it: the
// composite of physics objects, and the physics-system component of multi-body objects.
class IPhysicsComponent : public KRURefCounted {
public:
    ~IPhysicsComponent() override = default;

    virtual void AddToWorld(int32_t mode) = 0;
    virtual void RemoveFromWorld() = 0;
    virtual void RemoveFromWorldIfKind(int32_t kind) = 0;
    virtual bool AnyObjectQuery() = 0;
    // A character's step (requested position, velocity in and out, step time); answers the new
    // position. Components without a character answer a position of their own, unchanged.
    virtual const Vector3& StepCharacter(const Vector3& requested, Vector3& velocity,
                                         float seconds) = 0;
    virtual bool HasObjects() const = 0;
    // The entity follows its bodies (also the step before the controllers run).
    virtual void SyncEntityFromPhysics() = 0;
    // The bodies follow the entity (also the step after the controllers ran, and what a new
    // transform of the entity calls).
    virtual void SyncPhysicsFromEntity() = 0;
    virtual void SetScale(float scale) = 0;
    virtual void ApplyImpulse(const Vector3& impulse) = 0;
    virtual void ApplyVelocityChange(const Vector3& change) = 0;
    virtual Vector3 AverageLinearVelocity() const = 0;
    virtual Vector3 AverageAngularVelocity() const = 0;
    // Bodies that follow an animation take their step.
    virtual void AnimatedStep(float seconds, const Matrix44& from, const Matrix44& to,
                              IBehaviorComponent* behavior) = 0;
    virtual bool RayCast(const Matrix44& entityWorld, const Ray& ray, float length,
                         Vector3& hitPoint, Vector3& hitNormal, bool stopAtFirstHit) = 0;
    // A rigid-body properties map for the body its "RigidBodyName" names, or for every body.
    virtual void ApplyPropertiesByName(KRIntrusivePointer<IKRPropertyContainer> properties) = 0;
    virtual void ApplyPropertiesToAll(KRIntrusivePointer<IKRPropertyContainer> properties) = 0;
    virtual bool HasObjectOfKind(int32_t kind) const = 0;
    virtual void ReleaseAll() = 0;
    virtual void ReleaseKinded() = 0;
    virtual bool CreateObjects(KRMessageManager* messages, IPhysicsData* data,
                               const EntityHandle& entity, int32_t kind,
                               IPhysicsBodyService* bodies, IPhysicsVolumeService* volumes,
                               IPhysicsWorldAccess* world) = 0;
    virtual void SetPoseSource(IPhysicsPoseSource* source) = 0;
    // Every body gets the filter value (its low five bits are the collision layer).
    virtual void SetCollisionFilterInfo(uint32_t info) = 0;
    virtual void NotifyObjectsFirst(int32_t value) = 0;
    virtual void NotifyObjectsSecond(int32_t value) = 0;
    virtual int32_t GetKind() const = 0;
    virtual uint32_t GetDataValue() const = 0;
    virtual IPhysicsBodyContainer* GetBodyContainer() const = 0;
    virtual const void* GetDataArea() const = 0;
    virtual void StopAll() = 0;
    virtual bool NotifyFirstObject(int32_t value) = 0;
    virtual uintptr_t GetOwner() const = 0;
    virtual void SetOwner(uintptr_t owner) = 0;
    // Casts from "from" to "to" on the world-only layer; on a hit "to" moves to the hit.
    virtual bool ClampMoveByCast(IPhysicsCaster& caster, const Vector3& from, Vector3& to) = 0;
    virtual void AddToAntiGravity(IPhysicsAntiGravityAction* action) = 0;
    virtual void RemoveFromAntiGravity(IPhysicsAntiGravityAction* action) = 0;
    virtual void RegisterObjects(IPhysicsRegistrationTarget& target) = 0;
    virtual void UnregisterFrom(IPhysicsRegistrationTarget& target) = 0;

    // Takes the bodies out of the simulation for good.
    virtual void Disable() = 0;
    // A model node's world transform; false when the model has no such node.
    virtual bool GetNodeTransform(const StringToken& name, Matrix44& transform) = 0;
    // A size measure of the physics shape.
    virtual float MeasureSize() const = 0;
    // The union of the bodies' boxes; false without bodies.
    virtual bool GetBoundingBox(AABox& box) const = 0;
    // The length its first body reports for ground probes.
    virtual float GetGroundProbeLength() const = 0;
    // An attachment that made the bodies light has ended: their own values come back (the
    // multi-body component does so some frames later; others have nothing to restore).
    virtual void RequestRestore() {}
};

// The value that holds an entity's physics component.
class PhysicsComponentValue final
    : public TypedPropertyValue<PhysicsComponentValue, KRIntrusivePointer<IPhysicsComponent>,
                                KRValueFamily::Distinct, true> {
public:
    explicit PhysicsComponentValue(IPhysicsComponent* component = nullptr)
        : TypedPropertyValue(PayloadType(component)) {}
    IPhysicsComponent* Get() const { return m_payload.Get(); }
    static KRPropertyValueRef* MakeHandle(IPhysicsComponent* component);
};

// The entity property that holds the component ("PhysicsComponent").
extern const StringToken kKeyPhysicsComponent;

// The component under "PhysicsComponent"; null when the entry is missing or holds something
// else.
IPhysicsComponent* FindPhysicsComponent(const IKRPropertyContainer& properties);
