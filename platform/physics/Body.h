#pragma once

#include "platform/physics/PhysRef.h"
#include "platform/physics/PhysicsTypes.h"
#include "platform/physics/Shape.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace amv::physics {

class World;

enum class MotionType : int32_t { Dynamic = 1, Keyframed = 6, Fixed = 7 };

struct BodyDesc {
    PhysRef<Shape> shape;
    MotionType motion = MotionType::Dynamic;
    float mass = 1.0f;
    Transform transform;
    // In the body's own frame.
    Vec3 centreOfMass;
    float friction = 0.5f;
    float restitution = 0.4f;
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    uint32_t filterInfo = 0;
    // Diagonal of the local inertia tensor; 0 takes it from the shape and the mass.
    float inertia = 0.0f;
    // A phantom sits in the world for queries alone: rays, overlaps, closest points and sweeps
    // find it as the filter says, but the simulation never pairs it with anything. It is
    // keyframed whatever the motion asked.
    bool phantom = false;
    // Dynamic bodies fall asleep at rest unless this is set.
    bool neverDeactivate = false;
    // Swept against what it passes in a step, so that fast small bodies do not tunnel.
    bool continuous = false;
    // Kept for the game's code: the kit's integration has no speed cap of its own. 0: none.
    float maxLinearVelocity = 0.0f;
    // When set, the diagonal of the inverse local inertia replaces the one from above.
    bool customInverseInertia = false;
    Vec3 inverseInertia;
};

// A rigid body. A world holds a reference while the body is in it; edits made while the world
// steps act on the body at once, except those that change its place in the world (adding,
// removing, motion type, filter refresh), which wait for the step's end.
class Body final : public PhysRefCounted {
public:
    // Null, with a report, for a missing shape, a non-finite value, a dynamic body's mass of
    // 0 or less, or a moving body over a mesh.
    static PhysRef<Body> Create(const BodyDesc& desc);
    // Same description, current placement, velocities, properties and local frames; a new uid;
    // in no world. A shape given replaces the original's.
    PhysRef<Body> Clone(PhysRef<Shape> shape = PhysRef<Shape>()) const;

    uint32_t GetUid() const { return m_uid; }
    World* GetWorld() const { return m_world; }
    const Shape& GetShape() const { return *m_desc.shape; }

    MotionType GetMotionType() const { return m_desc.motion; }
    bool SetMotionType(MotionType motion);
    bool IsFixedOrKeyframed() const { return m_desc.motion != MotionType::Dynamic; }
    bool IsPhantom() const { return m_desc.phantom; }

    Transform GetTransform() const;
    Vec3 GetPosition() const { return GetTransform().position; }
    bool SetTransform(const Transform& transform);
    Vec3 GetCentreOfMassWorld() const;
    Vec3 GetLocalCentreOfMass() const { return m_desc.centreOfMass; }

    Vec3 GetLinearVelocity() const;
    Vec3 GetAngularVelocity() const;
    bool SetLinearVelocity(const Vec3& velocity);
    bool SetAngularVelocity(const Vec3& velocity);
    // Velocity of the body's material at a world point.
    Vec3 GetPointVelocity(const Vec3& point) const;
    // 0 for fixed and keyframed bodies.
    float GetMass() const;
    bool SetMass(float mass);

    bool ApplyLinearImpulse(const Vec3& impulse);
    // At a world point: off the centre of mass it also spins the body.
    bool ApplyImpulseAt(const Vec3& impulse, const Vec3& point);
    void Activate();
    bool IsActive() const;
    // Hard keyframing: the keyframed body is at the target after the next step, moving with
    // the velocity that gets it there in that time.
    bool SetKeyframe(const Transform& target);

    uint32_t GetCollisionFilterInfo() const { return m_desc.filterInfo; }
    // Takes effect for pairs after World::UpdateCollisionFilter.
    void SetCollisionFilterInfo(uint32_t info) { m_desc.filterInfo = info; }
    float GetFriction() const { return m_desc.friction; }
    float GetRestitution() const { return m_desc.restitution; }
    float GetLinearDamping() const { return m_desc.linearDamping; }
    float GetAngularDamping() const { return m_desc.angularDamping; }
    float GetInertia() const { return m_desc.inertia; }
    // False, with a report, for a non-finite value (or a negative one).
    bool SetFriction(float friction);
    bool SetRestitution(float restitution);
    bool SetLinearDamping(float damping);
    bool SetAngularDamping(float damping);
    // The diagonal (v, v, v) of the local inertia tensor of a dynamic body.
    bool SetInertia(float inertia);

    // Whether a dynamic body may fall asleep at rest; never-deactivating bodies stay awake
    // until Deactivate puts them to sleep.
    void SetDeactivationAllowed(bool allowed);
    bool IsDeactivationAllowed() const { return !m_desc.neverDeactivate; }
    // A dynamic body sleeps from now on until a contact or Activate wakes it.
    void Deactivate();
    void SetContinuous(bool continuous);
    bool IsContinuous() const { return m_desc.continuous; }
    bool SetMaxLinearVelocity(float speed);
    float GetMaxLinearVelocity() const { return m_desc.maxLinearVelocity; }
    // The diagonals of the local inertia tensor and of its inverse; zero for bodies that are
    // not dynamic. A zero component of the inverse makes that axis unturnable.
    Vec3 GetLocalInertia() const;
    bool SetLocalInertia(const Vec3& inertia);
    Vec3 GetInverseInertia() const;
    bool SetInverseInertia(const Vec3& inverse);

    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

    // Integer-keyed properties of 8 bytes; the game uses the low word as an int or a float.
    // A missing property reads 0.
    bool HasProperty(int32_t key) const;
    uint64_t GetProperty(int32_t key) const;
    int32_t GetPropertyInt(int32_t key) const;
    float GetPropertyFloat(int32_t key) const;
    void SetProperty(int32_t key, uint64_t value);
    void SetPropertyInt(int32_t key, int32_t value);
    void SetPropertyFloat(int32_t key, float value);
    void RemoveProperty(int32_t key);

    // Named frames in the body's own frame that the game hangs on it (the kit only keeps
    // them); clones share them. Null when it has none.
    const PhysRefCounted* GetLocalFrames() const { return m_localFrames.Get(); }
    void SetLocalFrames(PhysRef<const PhysRefCounted> frames) { m_localFrames = std::move(frames); }

    // The kit's own object behind the body.
    void* GetNative() const { return m_native; }
    // Whatever drives the body (a character mover drives its phantom); not owned.
    void* GetUserData() const { return m_userData; }
    void SetUserData(void* data) { m_userData = data; }

private:
    friend class World;
    Body() = default;
    ~Body() override;
    bool ApplyMotion();
    void ApplyTuning();

    static uint32_t s_nextUid;
    uint32_t m_uid = 0;
    BodyDesc m_desc;
    std::string m_name;
    std::vector<std::pair<int32_t, uint64_t>> m_properties;
    PhysRef<const PhysRefCounted> m_localFrames;
    World* m_world = nullptr;
    // World bookkeeping: index in its list, whether the kit has the body, frozen outside.
    int32_t m_index = -1;
    bool m_inNative = false;
    bool m_outside = false;
    void* m_native = nullptr;
    void* m_nativeCompound = nullptr;
    void* m_userData = nullptr;
};

} // namespace amv::physics
