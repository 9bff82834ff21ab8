#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "physics/PhysicsBodies.h"
#include "platform/physics/PhysRef.h"

#include <cstdint>
#include <vector>

namespace amv::physics {
class Constraint;
class World;
} // namespace amv::physics

// One bone of a ragdoll pose: translation, rotation (x, y, z, w) and scale, four floats each.
struct RagdollBoneTransform {
    float translation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float scale[4] = {1.0f, 1.0f, 1.0f, 0.0f};
};

// A ragdoll of the behaviour runtime, as the physics side drives it: one body per bone, the
// root bone's first, and the joints between them.
class IPhysicsRagdoll : public KRURefCounted {
public:
    ~IPhysicsRagdoll() override = default;

    virtual int32_t GetBoneCount() const = 0;
    virtual int32_t GetBodyCount() const = 0;
    virtual PhysicsBody* GetBody(int32_t index) const = 0;
    // The body of the root bone; null without bodies.
    virtual PhysicsBody* GetRootBody() const = 0;
    virtual int32_t GetJointCount() const = 0;
    virtual amv::physics::Constraint* GetJoint(int32_t index) const = 0;
    // Bodies, then joints; with updateFilters the bodies' pairs are found again.
    virtual bool AddToWorld(amv::physics::World& world, bool updateFilters) = 0;
    virtual void RemoveFromWorld() = 0;
    // Bodies and joints of its own, in no world; null when it cannot be made.
    virtual KRIntrusivePointer<IPhysicsRagdoll> Clone() const = 0;
    // The bones' transforms in the model's frame, as the bodies hold them now.
    virtual void GetPose(std::vector<RagdollBoneTransform>& out) const = 0;
};

// Hands out the system group that all bodies of one animal share.
class IPhysicsSystemGroupSource {
public:
    virtual ~IPhysicsSystemGroupSource() = default;
    virtual uint32_t GetSystemGroup() = 0;
};

// A system group no body has had yet (1 to 65535, then round again).
uint32_t NewPhysicsSystemGroup();

// Body lists named by a number, which their bodies keep in property 802 to name their
// siblings: a number that no longer names a list finds nothing, where a pointer would dangle.
uint32_t RegisterPhysicsBodyList(const std::vector<amv::physics::PhysRef<PhysicsBody>>* list);
void UnregisterPhysicsBodyList(uint32_t id);
// Null when the number names no list.
const std::vector<amv::physics::PhysRef<PhysicsBody>>* FindPhysicsBodyList(uint32_t id);
