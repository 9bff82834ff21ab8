/*
 * Plain value types for vectors, rotations and placements, with the packing of collision filter
 * infos. The IsFinite checks build on each other, from components up to a whole Transform, so
 * callers can refuse bad input with one call. They do not test that a quaternion has unit length.
 */
#pragma once

#include <cmath>
#include <cstdint>

namespace amv::physics {

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    float Dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    // Right-handed: x cross y gives z.
    Vec3 Cross(const Vec3& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    float Length() const { return std::sqrt(Dot(*this)); }
    bool IsFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};

// Unit quaternion (x, y, z, w).
struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    bool IsFinite() const {
        return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w);
    }
};

struct Transform {
    Quat rotation;
    Vec3 position;

    bool IsFinite() const { return rotation.IsFinite() && position.IsFinite(); }
};

// The default Quat is the identity, so the result only moves and does not turn.
inline Transform TranslationOf(const Vec3& position) {
    return Transform{Quat{}, position};
}

// A body's collision filter info: bits 0-4 the layer, bits 16-31 the system group.
inline constexpr uint32_t kLayerMask = 0x1Fu;
inline constexpr uint32_t LayerOf(uint32_t info) {
    return info & kLayerMask;
}
inline constexpr uint32_t GroupOf(uint32_t info) {
    return info >> 16;
}
// Layer 3 in group 2 packs to 0x00020003. A layer above 31 wraps, 33 becoming 1, and group bits
// above the low 16 are shifted out.
inline constexpr uint32_t MakeFilterInfo(uint32_t layer, uint32_t group = 0) {
    return (layer & kLayerMask) | (group << 16);
}

} // namespace amv::physics
