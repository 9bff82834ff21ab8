#include "platform/behavior/anim/Transform.h"

namespace amv::anim {

namespace {

float SafeDivide(float a, float b) {
    return b == 0.0f ? 0.0f : a / b;
}

} // namespace

Quat Multiply(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat Conjugate(const Quat& q) {
    return {-q.x, -q.y, -q.z, q.w};
}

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

QsTransform Combine(const QsTransform& parent, const QsTransform& child) {
    QsTransform out;
    out.translation = TransformPoint(parent, child.translation);
    out.rotation = Multiply(parent.rotation, child.rotation);
    out.scale = {parent.scale.x * child.scale.x, parent.scale.y * child.scale.y,
                 parent.scale.z * child.scale.z};
    return out;
}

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

void ToMatrix(const QsTransform& transform, float (&out)[16]) {
    const Quat& q = transform.rotation;
    // Rows are the images of the unit axes (row vectors on the left).
    const Vec3 axes[3] = {Rotate(q, {1.0f, 0.0f, 0.0f}), Rotate(q, {0.0f, 1.0f, 0.0f}),
                          Rotate(q, {0.0f, 0.0f, 1.0f})};
    const float scale[3] = {transform.scale.x, transform.scale.y, transform.scale.z};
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
