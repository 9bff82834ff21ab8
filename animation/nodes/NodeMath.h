#pragma once

#include "platform/behavior/anim/Transform.h"

#include <cmath>

// Small vector and rotation helpers the game's behaviour nodes and components share.
using AnimVec3 = amv::anim::Vec3;
using AnimQuat = amv::anim::Quat;
using AnimXf = amv::anim::QsTransform;

// The nodes' own angle constants: the data was tuned with them, not with exact pi.
inline constexpr float kNodeDegToRad = 0.017453292f;
inline constexpr float kNodeRadToDeg = 57.3f;
inline constexpr float kNodeFullTurn = 6.28f;

inline AnimVec3 VAdd(const AnimVec3& a, const AnimVec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline AnimVec3 VSub(const AnimVec3& a, const AnimVec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline AnimVec3 VScale(const AnimVec3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float VDot(const AnimVec3& a, const AnimVec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline AnimVec3 VCross(const AnimVec3& a, const AnimVec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float VLength(const AnimVec3& a) {
    return std::sqrt(VDot(a, a));
}
inline float VHorizontalLength(const AnimVec3& a) {
    return std::sqrt(a.x * a.x + a.z * a.z);
}
inline AnimVec3 VHorizontal(const AnimVec3& a) {
    return {a.x, 0.0f, a.z};
}
// A zero vector stays zero.
inline AnimVec3 VNormalized(const AnimVec3& a) {
    const float length = VLength(a);
    return length > 0.0f ? VScale(a, 1.0f / length) : a;
}
inline AnimVec3 VLerp(const AnimVec3& a, const AnimVec3& b, float t) {
    return VAdd(a, VScale(VSub(b, a), t));
}
// acos with its argument clamped, so that rounding past +-1 gives 0 or pi.
inline float SafeAcos(float c) {
    return c >= 1.0f ? 0.0f : (c <= -1.0f ? 3.14159265f : std::acos(c));
}

inline AnimQuat QuatAxisAngle(const AnimVec3& axis, float radians) {
    const float s = std::sin(radians * 0.5f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(radians * 0.5f)};
}
// A rotation whose squared length is too small to normalise becomes the identity.
inline AnimQuat QuatNormalized(const AnimQuat& q) {
    const float lengthSq = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!(lengthSq >= 1.1920929e-7f) || !std::isfinite(lengthSq)) {
        return AnimQuat{};
    }
    const float inv = 1.0f / std::sqrt(lengthSq);
    return {q.x * inv, q.y * inv, q.z * inv, q.w * inv};
}
inline AnimVec3 InverseRotate(const AnimQuat& q, const AnimVec3& v) {
    return amv::anim::Rotate(amv::anim::Conjugate(q), v);
}
// The point in the transform's local frame (scale divided out where it is not zero).
inline AnimVec3 InverseTransformPoint(const AnimXf& t, const AnimVec3& p) {
    const AnimVec3 local = InverseRotate(t.rotation, VSub(p, t.translation));
    return {t.scale.x != 0.0f ? local.x / t.scale.x : local.x,
            t.scale.y != 0.0f ? local.y / t.scale.y : local.y,
            t.scale.z != 0.0f ? local.z / t.scale.z : local.z};
}

// A four-float member of a node as graph files store it; the fourth float is carried along.
struct NodeVec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    AnimVec3 Xyz() const { return {x, y, z}; }
    static NodeVec4 From(const AnimVec3& v, float w = 0.0f) { return {v.x, v.y, v.z, w}; }
};
