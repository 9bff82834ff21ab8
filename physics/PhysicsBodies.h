#pragma once

#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "platform/physics/Body.h"
#include "platform/physics/PhysicsTypes.h"

#include <cstdint>

using PhysicsBody = amv::physics::Body;

// Integer keys of the properties by which bodies and the game agree.
namespace BodyKey {
inline constexpr int32_t kTrigger = 666;
inline constexpr int32_t kQueryRole = 667;
inline constexpr int32_t kSurfaceType = 669;
inline constexpr int32_t kSoundSurface = 670;
inline constexpr int32_t kFixedMark = 671;
inline constexpr int32_t kMovingMark = 672;
inline constexpr int32_t kClimbRadius = 673;
inline constexpr int32_t kSlideSurface = 674;
inline constexpr int32_t kOwnerGuid = 800;
inline constexpr int32_t kBodyList = 802;
} // namespace BodyKey

// Collision layers the physics code names.
inline constexpr int32_t kLayerKillPlane = 12;
inline constexpr int32_t kLayerTerrain = 15;
inline constexpr int32_t kLayerNavFeeler = 24;
inline constexpr int32_t kLayerTerrainAndAll = 31;

inline Vector3 ToVector3(const amv::physics::Vec3& v) {
    return Vector3{v.x, v.y, v.z};
}
inline amv::physics::Vec3 ToVec3(const Vector3& v) {
    return amv::physics::Vec3{v.x, v.y, v.z};
}

// The GUID of the entity that owns the body; 0 without one.
inline uint32_t GetBodyOwnerGuid(const PhysicsBody& body) {
    return static_cast<uint32_t>(body.GetProperty(BodyKey::kOwnerGuid));
}

// The owner's handle through the registry; empty when the body has no owner.
EntityHandle GetBodyOwnerHandle(const PhysicsBody* body, IEntityResolver* registry);
