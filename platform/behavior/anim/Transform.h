#pragma once

namespace amv::anim {

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// A rotation as a unit quaternion (x, y, z, w).
struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};

// Translation, rotation and scale, applied to a point as scale, then rotation, then
// translation.
struct QsTransform {
    Vec3 translation;
    Quat rotation;
    Vec3 scale{1.0f, 1.0f, 1.0f};
};

Quat Multiply(const Quat& a, const Quat& b); // a after b
Quat Conjugate(const Quat& q);
Vec3 Rotate(const Quat& q, const Vec3& v);
// The point given in the child's space, in the parent's: child first, then parent.
QsTransform Combine(const QsTransform& parent, const QsTransform& child);
// The inverse of Combine: the local transform whose combination with `parent` is `model`. A
// zero scale component of the parent gives a zero component.
QsTransform Relative(const QsTransform& parent, const QsTransform& model);
// A bone's model transform from its parent's and its own local one. Scales multiply down the
// chain, but a parent's scale does not spread its children: the child's translation is only
// turned and moved. A skeleton is sized by scaling its bones' translations as well as its root
// (the scale node does both), so the skin grows by the scale and the bones spread by it once.
QsTransform CombineBone(const QsTransform& parent, const QsTransform& child);
// The inverse of CombineBone: the local transform whose combination with `parent` is `model`.
QsTransform RelativeBone(const QsTransform& parent, const QsTransform& model);
Vec3 TransformPoint(const QsTransform& transform, const Vec3& point);
// Sixteen floats in the renderer's layout: row-major, row vectors on the left, translation in
// the fourth row.
void ToMatrix(const QsTransform& transform, float (&out)[16]);
// The inverse of ToMatrix for a matrix without shear: scale from the row lengths, rotation
// from the rows scaled back (a mirrored matrix gives a negative x scale); a row of zero length
// keeps scale 0 and the identity rotation for it.
QsTransform FromMatrix(const float (&m)[16]);

} // namespace amv::anim
