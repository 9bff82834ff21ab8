#pragma once

#include "platform/behavior/anim/Skeleton.h"
#include "platform/behavior/anim/Transform.h"
#include "platform/physics/Body.h"
#include "platform/physics/Constraint.h"
#include "platform/physics/PhysRef.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace amv::physics {
class World;
}

namespace amv::anim {

enum class RagdollShape : uint32_t { Sphere = 0, Box = 1, Capsule = 2 };
enum class RagdollJointKind : uint32_t { BallAndSocket = 0, Hinge = 1, Cone = 2 };

// One body per bone of the ragdoll skeleton, in the bone's frame.
struct RagdollBodyDesc {
    RagdollShape shape = RagdollShape::Sphere;
    // Sphere: radius. Box: half extents. Capsule: the two ends (bone frame) and the radius.
    std::vector<float> size;
    float mass = 1.0f;
    float friction = 0.5f;
};

// Joins a bone's body to its parent bone's body at the bone's origin; the axis is in the
// bone's frame.
struct RagdollJointDesc {
    int32_t bone = 0;
    RagdollJointKind kind = RagdollJointKind::Cone;
    Vec3 axis{1.0f, 0.0f, 0.0f};
    float lower = 0.0f;
    float upper = 0.0f;
    float cone = 0.5f;
    float twist = 0.5f;
};

struct RagdollDesc {
    std::string name;
    std::shared_ptr<const Skeleton> skeleton;
    uint32_t filterInfo = 0;
    std::vector<RagdollBodyDesc> bodies;
    std::vector<RagdollJointDesc> joints;
};

// What a motor does to its joint: the strength ("maxForce"), how fast it closes the gap (tau),
// how much of the relative spin it damps, and the recovery speeds.
struct JointMotor {
    bool on = false;
    float maxForce = 0.0f;
    float tau = 0.0f;
    float damping = 0.0f;
    float proportionalRecovery = 0.0f;
    float constantRecovery = 0.0f;
};

// A physical ragdoll over the physics kit: a body per bone, a joint per jointed bone. Joints
// are enabled by being in the world with their bodies; a disabled joint stays out of it.
class Ragdoll final : public physics::PhysRefCounted {
public:
    // Null when the description does not fit its skeleton (a body count other than the bone
    // count, a size of the wrong length, a joint on a root bone or twice on one bone) or the
    // kit refuses a body or joint.
    static physics::PhysRef<Ragdoll> Create(const RagdollDesc& desc);

    // A copy in no world, at the same placement; the bodies share their shapes.
    physics::PhysRef<Ragdoll> Clone() const;
    // Every length times the factor: shapes (new ones), joint pivots; masses by its cube.
    bool Scale(float factor);
    float GetScale() const { return m_scale; }

    const Skeleton& GetSkeleton() const { return *m_skeleton; }
    const std::shared_ptr<const Skeleton>& GetSharedSkeleton() const { return m_skeleton; }
    size_t BodyCount() const { return m_bodies.size(); }
    physics::Body* GetBody(size_t index) const { return m_bodies[index].Get(); }
    size_t JointCount() const { return m_joints.size(); }
    physics::Constraint* GetJoint(size_t index) const { return m_joints[index].constraint.Get(); }
    int32_t GetJointBone(size_t index) const { return m_joints[index].bone; }
    // The joint whose child is the bone, or -1.
    int32_t JointOfBone(int32_t bone) const;

    physics::World* GetWorld() const { return m_world; }
    bool AddToWorld(physics::World& world);
    bool RemoveFromWorld();

    bool IsJointEnabled(size_t index) const { return m_joints[index].enabled; }
    void SetJointEnabled(size_t index, bool enabled);
    const JointMotor& GetMotor(size_t index) const { return m_joints[index].motor; }
    void SetMotor(size_t index, const JointMotor& motor) { m_joints[index].motor = motor; }

    // The bodies' placement as a model-space pose of the ragdoll skeleton (unit scale), and
    // back; `worldFromModel` carries the character's scale.
    void GetPoseModel(const QsTransform& worldFromModel, std::vector<QsTransform>& model) const;
    void SetPoseModel(const QsTransform* model, const QsTransform& worldFromModel);
    // Moves every body to its bone of the model pose within one step of 1/invDt: keyframed
    // bodies through the kit's keyframing, others by their velocities.
    void Keyframe(const QsTransform* model, const QsTransform& worldFromModel, float invDt);
    void ZeroVelocities();

    // Spins each joint with a motor on toward its target rotation relative to its parent body
    // (one per bone of the skeleton, local), within the motor's strength.
    void DriveMotors(const QsTransform* targetLocal, float dt);

private:
    struct Joint {
        physics::PhysRef<physics::Constraint> constraint;
        physics::JointDesc desc; // unscaled, as built
        int32_t bone = 0;
        bool enabled = true;
        bool inWorld = false;
        JointMotor motor;
    };

    Ragdoll() = default;
    bool BuildJoint(const RagdollJointDesc& desc, const std::vector<QsTransform>& model);

    std::shared_ptr<const Skeleton> m_skeleton;
    std::vector<physics::PhysRef<physics::Body>> m_bodies;
    std::vector<Joint> m_joints;
    physics::World* m_world = nullptr;
    float m_scale = 1.0f;
};

// Angle (radians) and unit axis of a rotation; the shorter way round.
void ToAxisAngle(const Quat& q, Vec3& axis, float& angle);

// Between the physics kit's placement and a transform of unit scale.
physics::Transform KitTransform(const QsTransform& t);
QsTransform FromKitTransform(const physics::Transform& t);

} // namespace amv::anim
