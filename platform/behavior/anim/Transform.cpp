/*
 * Supplies the quaternion, transform and matrix arithmetic that poses are built from. Two pairs of
 * operations undo each other: one composes full transforms, where the parent's scale stretches the
 * child's offset, and one composes bones, where it does not. A value must be taken apart with the
 * partner of the operation that built it, or offsets come out wrong under a scaled parent.
 * Rotations are expected to be unit quaternions, and only the conversion from a matrix normalizes
 * its result.
 */
#include "platform/behavior/anim/Transform.h"

#include <cmath>

namespace amv::anim {

namespace {

// Zero instead of infinity or NaN, so a parent flattened on an axis cannot spread bad values
// through a pose.
float SafeDivide(float a, float b) {
    return b == 0.0f ? 0.0f : a / b;
}

} // namespace

// The order matters: the right operand turns first. The product is not normalized, so rounding
// error can build up over long chains.
Quat Multiply(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Equals the inverse for a unit quaternion only, which is why the callers need normalized
// rotations.
Quat Conjugate(const Quat& q) {
    return {-q.x, -q.y, -q.z, q.w};
}

// Two cross products take the place of a full quaternion sandwich. The short form holds for unit
// quaternions; another length would distort the vector.
Vec3 Rotate(const Quat& q, const Vec3& v) {
    // v + 2w (q x v) + 2 q x (q x v)
    const Vec3 c{q.y * v.z - q.z * v.y, q.z * v.x - q.x * v.z, q.x * v.y - q.y * v.x};
    const Vec3 cc{q.y * c.z - q.z * c.y, q.z * c.x - q.x * c.z, q.x * c.y - q.y * c.x};
    return {v.x + 2.0f * (q.w * c.x + cc.x), v.y + 2.0f * (q.w * c.y + cc.y),
            v.z + 2.0f * (q.w * c.z + cc.z)};
}

Vec3 TransformPoint(const QsTransform& transform, const Vec3& point) {
    const Vec3 scaled{point.x * transform.scale.x, point.y * transform.scale.y,
                      point.z * transform.scale.z};
    const Vec3 turned = Rotate(transform.rotation, scaled);
    return {turned.x + transform.translation.x, turned.y + transform.translation.y,
            turned.z + transform.translation.z};
}

// Scales multiply per component without regard to the child's rotation. Chained points therefore
// match exactly when the parent's scale is uniform or the child's turn does not mix unequally
// scaled axes.
QsTransform Combine(const QsTransform& parent, const QsTransform& child) {
    QsTransform out;
    out.translation = TransformPoint(parent, child.translation);
    out.rotation = Multiply(parent.rotation, child.rotation);
    out.scale = {parent.scale.x * child.scale.x, parent.scale.y * child.scale.y,
                 parent.scale.z * child.scale.z};
    return out;
}

// Undoes the steps of the composition in reverse: remove the parent's translation, turn back, then
// divide by its scale. Dividing before turning back would scale along the wrong axes.
QsTransform Relative(const QsTransform& parent, const QsTransform& model) {
    QsTransform out;
    const Vec3 offset{model.translation.x - parent.translation.x,
                      model.translation.y - parent.translation.y,
                      model.translation.z - parent.translation.z};
    const Vec3 back = Rotate(Conjugate(parent.rotation), offset);
    out.translation = {SafeDivide(back.x, parent.scale.x), SafeDivide(back.y, parent.scale.y),
                       SafeDivide(back.z, parent.scale.z)};
    out.rotation = Multiply(Conjugate(parent.rotation), model.rotation);
    out.scale = {SafeDivide(model.scale.x, parent.scale.x),
                 SafeDivide(model.scale.y, parent.scale.y),
                 SafeDivide(model.scale.z, parent.scale.z)};
    return out;
}

// With a parent scale of 2 and a child offset of (1, 0, 0), an unrotated parent at the origin puts
// the child at x = 1, where the full composition would put it at x = 2. The resulting scale is 2
// either way.
QsTransform CombineBone(const QsTransform& parent, const QsTransform& child) {
    QsTransform out;
    const Vec3 turned = Rotate(parent.rotation, child.translation);
    out.translation = {parent.translation.x + turned.x, parent.translation.y + turned.y,
                       parent.translation.z + turned.z};
    out.rotation = Multiply(parent.rotation, child.rotation);
    out.scale = {parent.scale.x * child.scale.x, parent.scale.y * child.scale.y,
                 parent.scale.z * child.scale.z};
    return out;
}

// The offset is turned back but not divided by the parent's scale, because the bone composition
// never multiplied it in.
QsTransform RelativeBone(const QsTransform& parent, const QsTransform& model) {
    QsTransform out;
    const Vec3 offset{model.translation.x - parent.translation.x,
                      model.translation.y - parent.translation.y,
                      model.translation.z - parent.translation.z};
    out.translation = Rotate(Conjugate(parent.rotation), offset);
    out.rotation = Multiply(Conjugate(parent.rotation), model.rotation);
    out.scale = {SafeDivide(model.scale.x, parent.scale.x),
                 SafeDivide(model.scale.y, parent.scale.y),
                 SafeDivide(model.scale.z, parent.scale.z)};
    return out;
}

void ToMatrix(const QsTransform& transform, float (&out)[16]) {
    const Quat& q = transform.rotation;
    // Rows are the images of the unit axes (row vectors on the left).
    const Vec3 axes[3] = {Rotate(q, {1.0f, 0.0f, 0.0f}), Rotate(q, {0.0f, 1.0f, 0.0f}),
                          Rotate(q, {0.0f, 0.0f, 1.0f})};
    const float scale[3] = {transform.scale.x, transform.scale.y, transform.scale.z};
    // Scale multiplies whole rows because, with row vectors on the left, it acts before the
    // rotation.
    for (int row = 0; row < 3; ++row) {
        out[4 * row + 0] = axes[row].x * scale[row];
        out[4 * row + 1] = axes[row].y * scale[row];
        out[4 * row + 2] = axes[row].z * scale[row];
        out[4 * row + 3] = 0.0f;
    }
    out[12] = transform.translation.x;
    out[13] = transform.translation.y;
    out[14] = transform.translation.z;
    out[15] = 1.0f;
}

} // namespace amv::anim

namespace amv::anim {

// Splits the upper rows into lengths and directions, repairs a mirrored basis, then reads the
// quaternion from what is left. The last column is ignored.
QsTransform FromMatrix(const float (&m)[16]) {
    QsTransform out;
    out.translation = {m[12], m[13], m[14]};
    float rows[3][3];
    float scale[3];
    for (int r = 0; r < 3; ++r) {
        scale[r] = std::sqrt(m[4 * r] * m[4 * r] + m[4 * r + 1] * m[4 * r + 1] +
                             m[4 * r + 2] * m[4 * r + 2]);
        for (int c = 0; c < 3; ++c) {
            // Dividing a zero row by its length would give NaN, so that row falls back to its own
            // unit axis.
            rows[r][c] = scale[r] > 0.0f ? m[4 * r + c] / scale[r] : (r == c ? 1.0f : 0.0f);
        }
    }
    const float determinant = rows[0][0] * (rows[1][1] * rows[2][2] - rows[1][2] * rows[2][1]) -
                              rows[0][1] * (rows[1][0] * rows[2][2] - rows[1][2] * rows[2][0]) +
                              rows[0][2] * (rows[1][0] * rows[2][1] - rows[1][1] * rows[2][0]);
    // A negative determinant means a mirrored basis, which no quaternion can express. Negating one
    // row and its scale together keeps their product and leaves a proper rotation.
    if (determinant < 0.0f) {
        scale[0] = -scale[0];
        for (float& value : rows[0]) {
            value = -value;
        }
    }
    out.scale = {scale[0], scale[1], scale[2]};
    // Row r is the image of axis r, so the column-vector rotation matrix is the transpose.
    const float r00 = rows[0][0], r11 = rows[1][1], r22 = rows[2][2];
    const float trace = r00 + r11 + r22;
    Quat q;
    // The trace plus one is four times w squared, so this branch divides by a w that is well away
    // from zero. A quarter turn about z has rows (0, 1, 0), (-1, 0, 0), (0, 0, 1): trace 1, s
    // about 2.83, so z = 2 / 2.83 and w = 0.25 * 2.83, both about 0.707.
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(rows[1][2] - rows[2][1]) / s, (rows[2][0] - rows[0][2]) / s,
             (rows[0][1] - rows[1][0]) / s, 0.25f * s};
    } else if (r00 > r11 && r00 > r22) {
        // Near a half turn w approaches zero, so the largest diagonal entry picks the component to
        // divide by instead. A half turn about x has the diagonal 1, -1, -1, which gives s = 4 and
        // x = 1.
        const float s = std::sqrt(1.0f + r00 - r11 - r22) * 2.0f;
        q = {0.25f * s, (rows[1][0] + rows[0][1]) / s, (rows[2][0] + rows[0][2]) / s,
             (rows[1][2] - rows[2][1]) / s};
    } else if (r11 > r22) {
        const float s = std::sqrt(1.0f + r11 - r00 - r22) * 2.0f;
        q = {(rows[1][0] + rows[0][1]) / s, 0.25f * s, (rows[2][1] + rows[1][2]) / s,
             (rows[2][0] - rows[0][2]) / s};
    } else {
        const float s = std::sqrt(1.0f + r22 - r00 - r11) * 2.0f;
        q = {(rows[2][0] + rows[0][2]) / s, (rows[2][1] + rows[1][2]) / s, 0.25f * s,
             (rows[0][1] - rows[1][0]) / s};
    }
    // Evens out rounding and slight shear. If the matrix held NaN or infinity and the length shows
    // it, the rotation stays the identity.
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length > 0.0f && std::isfinite(length)) {
        out.rotation = {q.x / length, q.y / length, q.z / length, q.w / length};
    }
    return out;
}

} // namespace amv::anim
