#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "physics/PhysicsBodies.h"
#include "platform/physics/PhysicsTypes.h"

#include <cmath>
#include <cstdint>
#include <memory>

class Entity;
class IWaterProbe;
class StringToken;

namespace amv::physics {
class Constraint;
}

// Translation, rotation and scale: a character's world-from-model placement.
struct ProxyQsTransform {
    amv::physics::Vec3 translation;
    amv::physics::Quat rotation;
    amv::physics::Vec3 scale{1.0f, 1.0f, 1.0f};
};

// The ragdoll of an animal's behaviour character: its bodies (the root first) and joints.
class IProxyRagdoll {
public:
    virtual ~IProxyRagdoll() = default;
    virtual int32_t GetBodyCount() = 0;
    virtual PhysicsBody* GetBody(int32_t index) = 0;
    virtual int32_t GetConstraintCount() = 0;
    virtual amv::physics::Constraint* GetConstraint(int32_t index) = 0;
};

// What a proxy asks of its entity's behaviour component and character.
class IProxyBehavior {
public:
    virtual ~IProxyBehavior() = default;
    // -1 for a bone the skeleton lacks.
    virtual int32_t GetBoneIndex(const StringToken& name) = 0;
    virtual bool GetBoneWorldTransform(int32_t bone, Matrix44& out) = 0;
    // The "Ribcage" bone, else "Chest", in the model's frame.
    virtual bool GetRibcageModelTransform(Matrix44& out) = 0;
    // The current pose, bone by bone in the model's frame; bone 0 is the root.
    virtual int32_t GetPoseBoneCount() = 0;
    virtual bool GetPoseBone(int32_t bone, amv::physics::Transform& out) = 0;
    // The skeleton's reference pose in the model's frame.
    virtual bool GetReferenceBone(int32_t bone, amv::physics::Transform& out) = 0;
    virtual ProxyQsTransform GetWorldFromModel() = 0;
    virtual void SetWorldFromModel(const ProxyQsTransform& placement) = 0;
    // Null when the character has none.
    virtual IProxyRagdoll* GetRagdoll() = 0;
};

// Finds the behaviour an entity's "BehaviorComponent" holds; null when there is none.
class IProxyBehaviorSource {
public:
    virtual ~IProxyBehaviorSource() = default;
    virtual IProxyBehavior* FindBehavior(Entity& entity) = 0;
    // A view of the entity's behaviour made for one proxy, which keeps it for its life; null
    // leaves the proxy with what FindBehavior gives.
    virtual std::shared_ptr<IProxyBehavior> MakeBehavior(const EntityHandle& /*entity*/) {
        return nullptr;
    }
};

// The water surface above a point: false when none is there. Proxies also hand it their
// phantoms to be measured by the water while they are in the world.
class IProxyWaterFinder {
public:
    virtual ~IProxyWaterFinder() = default;
    virtual bool FindWaterSurface(const Vector3& point, Vector3& surface, float& depth) = 0;
    // Not owned; a probe is removed before it goes.
    virtual void AddProbe(IWaterProbe* /*probe*/) {}
    virtual void RemoveProbe(IWaterProbe* /*probe*/) {}
};

// Until the behaviour component lands, entities have no behaviour to ask.
class NullProxyBehaviorSource final : public IProxyBehaviorSource {
public:
    IProxyBehavior* FindBehavior(Entity&) override { return nullptr; }
};

// Until water volumes land, no point has water above it.
class NullProxyWaterFinder final : public IProxyWaterFinder {
public:
    bool FindWaterSurface(const Vector3& point, Vector3& surface, float& depth) override {
        surface = point;
        depth = 0.0f;
        return false;
    }
};

// Quaternion arithmetic the proxies share.
namespace ProxyMath {
using amv::physics::Quat;
using amv::physics::Vec3;

inline Quat Multiply(const Quat& a, const Quat& b) {
    return Quat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline Quat Inverse(const Quat& q) {
    return Quat{-q.x, -q.y, -q.z, q.w};
}
inline Quat Normalised(const Quat& q) {
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return length > 1e-12f ? Quat{q.x / length, q.y / length, q.z / length, q.w / length} : Quat{};
}
inline Vec3 Rotate(const Quat& q, const Vec3& v) {
    const Vec3 u{q.x, q.y, q.z};
    const Vec3 t = u.Cross(v) * 2.0f;
    return v + t * q.w + u.Cross(t);
}
inline Quat AboutY(float radians) {
    return Quat{0.0f, std::sin(radians * 0.5f), 0.0f, std::cos(radians * 0.5f)};
}
// The part of the rotation that turns about +Y.
inline Quat TwistAboutY(const Quat& q) {
    return Normalised(Quat{0.0f, q.y, 0.0f, q.w});
}
} // namespace ProxyMath
