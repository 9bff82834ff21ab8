#pragma once

#include "core/math/Matrix44.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "physics/PhysicsBodies.h"
#include "world/IPhysicsComponent.h"

#include <cstdint>
#include <memory>

class IPhysicsAttachTarget;
class IPhysicsRagdoll;
class PhysicsObject;
class PhysicsWorld;

namespace amv::physics {
class Constraint;
}

// What the component's objects are to the services that take them.
class IPhysicsObject {
public:
    virtual ~IPhysicsObject() = default;
    // What an attachment binder moves through the object; null when it has nothing to move.
    virtual IPhysicsAttachTarget* GetAttachTarget() { return nullptr; }
};

// The animation output that drives a model's bodies.
class IPhysicsPoseSource {
public:
    virtual ~IPhysicsPoseSource() = default;
};

// Tag keys of a model's bodies: a collision layer for volumes, or the anchor.
inline constexpr int32_t kPhysicsTagAnchor = 17;
inline constexpr int32_t kLayerWater = 22;
inline constexpr int32_t kLayerAir = 25;

// One tag of a model: the key, the body it marks (an index into the model's bodies) and,
// for the anchor, the object that takes over the entity's bodies.
struct PhysicsModelTag {
    int32_t key = 0;
    int32_t bodyIndex = -1;
    void* object = nullptr;
};

// The physics model of an entity's asset. Its bodies are templates: their transforms are their
// places relative to the entity, and they are never simulated themselves.
class IPhysicsBodyContainer {
public:
    virtual ~IPhysicsBodyContainer() = default;
    virtual int32_t GetBodyCount() const = 0;
    virtual PhysicsBody* GetBody(int32_t index) const = 0;
    virtual int32_t GetTagCount() const = 0;
    virtual PhysicsModelTag GetTag(int32_t index) const = 0;
    // The sum of the bodies' shape box volumes.
    virtual float GetTotalVolume() const = 0;
    // The named node's transform relative to the entity; false without such a node.
    virtual bool GetNodeTransform(const StringToken& name, Matrix44& transform) const = 0;
    virtual void SetPoseSource(IPhysicsPoseSource* source) = 0;
    // The joints between the model's bodies, and its ragdoll; models without give none.
    virtual int32_t GetJointCount() const { return 0; }
    virtual amv::physics::Constraint* GetJoint(int32_t index) const {
        (void)index;
        return nullptr;
    }
    virtual IPhysicsRagdoll* GetRagdoll() const { return nullptr; }
};

// An entity's physics data resource.
class IPhysicsData : public KRURefCounted {
public:
    ~IPhysicsData() override = default;
    virtual IPhysicsBodyContainer* GetBodyContainer() const = 0;
    virtual const void* GetDataArea() const = 0;
    virtual uint32_t GetDataValue() const = 0;
};

// The setting's water and air volumes.
class IPhysicsVolumeService {
public:
    virtual ~IPhysicsVolumeService() = default;
    virtual void AddVolume(PhysicsBody& body, int32_t layer, const Matrix44& entityWorld,
                           const EntityHandle& entity) = 0;
};

// Lifts the bodies it holds against gravity.
class IPhysicsAntiGravityAction {
public:
    virtual ~IPhysicsAntiGravityAction() = default;
    virtual void AddBody(PhysicsBody& body) = 0;
    virtual void RemoveBody(PhysicsBody& body) = 0;
};

// The setting's tracked bodies and phantoms.
class IPhysicsBodyService {
public:
    virtual ~IPhysicsBodyService() = default;
    virtual void AddBodyOrPhantom(PhysicsBody& body, const EntityHandle& entity,
                                  bool asPhantom) = 0;
    // The anchor's object takes over the entity's bodies; created is the first body made.
    virtual void AddObjectBody(void* object, PhysicsBody* created, const EntityHandle& entity) = 0;
};

// The one physics world, as the objects reach it.
class IPhysicsWorldAccess {
public:
    virtual ~IPhysicsWorldAccess() = default;
    // Null when there is none: objects then stay out of any world.
    virtual PhysicsWorld* GetWorld() = 0;
};

// Makes the object of a character kind ("Behavior", "LightWeight") from the model's proxy and
// bump bodies; null when it cannot.
class IPhysicsKindObjectMaker {
public:
    virtual ~IPhysicsKindObjectMaker() = default;
    virtual std::unique_ptr<PhysicsObject> MakeKindObject(int32_t kind, const EntityHandle& entity,
                                                          PhysicsBody* proxy,
                                                          PhysicsBody* bump) = 0;
};

class NullPhysicsVolumeService final : public IPhysicsVolumeService {
public:
    void AddVolume(PhysicsBody&, int32_t, const Matrix44&, const EntityHandle&) override {}
};

class NullPhysicsAntiGravityAction final : public IPhysicsAntiGravityAction {
public:
    void AddBody(PhysicsBody&) override {}
    void RemoveBody(PhysicsBody&) override {}
};

class NullPhysicsBodyService final : public IPhysicsBodyService {
public:
    void AddBodyOrPhantom(PhysicsBody&, const EntityHandle&, bool) override {}
    void AddObjectBody(void*, PhysicsBody*, const EntityHandle&) override {}
};

// The process-wide world, whatever it is at the time of asking.
class PublishedPhysicsWorldAccess final : public IPhysicsWorldAccess {
public:
    PhysicsWorld* GetWorld() override;
};

class NullPhysicsKindObjectMaker final : public IPhysicsKindObjectMaker {
public:
    std::unique_ptr<PhysicsObject> MakeKindObject(int32_t, const EntityHandle&, PhysicsBody*,
                                                  PhysicsBody*) override;
};
