/*
 * Converts between row-vector matrices and rotation-plus-position transforms, and carries the
 * parts of a physics object that do not depend on its kind. A matrix loses its scale on the way
 * in: the rows are made unit length, turned into a quaternion and normalised. The anti-gravity and
 * stopping helpers reach the body through the virtual GetBody, so an object that reports none is
 * passed over, while releasing works on the held m_body.
 */
#include "physics/PhysicsObject.h"

#include "physics/PhysicsWorld.h"

#include <cmath>

using amv::physics::Quat;
using amv::physics::Transform;
using amv::physics::Vec3;

namespace {

// The column-vector rotation M is the transpose of the matrix's upper 3 x 3.
float ColumnEntry(const Matrix44& matrix, int row, int column) {
    return matrix.At(column, row);
}

// Takes w from the square root when the trace is positive, else the component with the largest
// diagonal entry, so that the divisor s, four times that component, stays away from zero. A half
// turn about x has the diagonal (1, -1, -1) and trace -1: the second branch gives s = 4, x = 1 and
// zeros elsewhere.
Quat QuatFromRows(const Matrix44& m) {
    const float trace = ColumnEntry(m, 0, 0) + ColumnEntry(m, 1, 1) + ColumnEntry(m, 2, 2);
    Quat q;
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q.w = 0.25f * s;
        q.x = (ColumnEntry(m, 2, 1) - ColumnEntry(m, 1, 2)) / s;
        q.y = (ColumnEntry(m, 0, 2) - ColumnEntry(m, 2, 0)) / s;
        q.z = (ColumnEntry(m, 1, 0) - ColumnEntry(m, 0, 1)) / s;
    } else if (ColumnEntry(m, 0, 0) > ColumnEntry(m, 1, 1) &&
               ColumnEntry(m, 0, 0) > ColumnEntry(m, 2, 2)) {
        const float s =
            std::sqrt(1.0f + ColumnEntry(m, 0, 0) - ColumnEntry(m, 1, 1) - ColumnEntry(m, 2, 2)) *
            2.0f;
        q.w = (ColumnEntry(m, 2, 1) - ColumnEntry(m, 1, 2)) / s;
        q.x = 0.25f * s;
        q.y = (ColumnEntry(m, 0, 1) + ColumnEntry(m, 1, 0)) / s;
        q.z = (ColumnEntry(m, 0, 2) + ColumnEntry(m, 2, 0)) / s;
    } else if (ColumnEntry(m, 1, 1) > ColumnEntry(m, 2, 2)) {
        const float s =
            std::sqrt(1.0f + ColumnEntry(m, 1, 1) - ColumnEntry(m, 0, 0) - ColumnEntry(m, 2, 2)) *
            2.0f;
        q.w = (ColumnEntry(m, 0, 2) - ColumnEntry(m, 2, 0)) / s;
        q.x = (ColumnEntry(m, 0, 1) + ColumnEntry(m, 1, 0)) / s;
        q.y = 0.25f * s;
        q.z = (ColumnEntry(m, 1, 2) + ColumnEntry(m, 2, 1)) / s;
    } else {
        const float s =
            std::sqrt(1.0f + ColumnEntry(m, 2, 2) - ColumnEntry(m, 0, 0) - ColumnEntry(m, 1, 1)) *
            2.0f;
        q.w = (ColumnEntry(m, 1, 0) - ColumnEntry(m, 0, 1)) / s;
        q.x = (ColumnEntry(m, 0, 2) + ColumnEntry(m, 2, 0)) / s;
        q.y = (ColumnEntry(m, 1, 2) + ColumnEntry(m, 2, 1)) / s;
        q.z = 0.25f * s;
    }
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Negated so that a NaN length is caught too; a matrix without a usable rotation gives the
    // default Quat.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return Quat{};
    }
    // One hemisphere, so that equal rotations compare equal component by component.
    const float sign = q.w < 0.0f ? -1.0f : 1.0f;
    return Quat{sign * q.x / length, sign * q.y / length, sign * q.z / length, sign * q.w / length};
}

// A scaled entity's matrix holds its scale in the rows of the rotation, and a body takes no
// scale: the rows are made unit length first, or a scaled, turned entity turns its body wrongly.
Matrix44 WithoutScale(const Matrix44& matrix) {
    Matrix44 unit = matrix;
    for (int row = 0; row < 3; ++row) {
        const float length = std::sqrt(matrix.At(row, 0) * matrix.At(row, 0) +
                                       matrix.At(row, 1) * matrix.At(row, 1) +
                                       matrix.At(row, 2) * matrix.At(row, 2));
        // A zero or non-finite row is kept as it is, since dividing by its length would bring in
        // infinities or NaN. A row (0, 2, 0) becomes (0, 1, 0).
        if (length > 0.0f && std::isfinite(length)) {
            for (int column = 0; column < 3; ++column) {
                unit.At(row, column) = matrix.At(row, column) / length;
            }
        }
    }
    return unit;
}

} // namespace

Transform TransformFromMatrix(const Matrix44& matrix) {
    Transform t;
    t.rotation = QuatFromRows(WithoutScale(matrix));
    t.position = Vec3{matrix.At(3, 0), matrix.At(3, 1), matrix.At(3, 2)};
    return t;
}

// Scale dropped by TransformFromMatrix does not come back here, so a round trip through both
// functions returns rotation and translation only.
Matrix44 MatrixFromTransform(const Transform& transform) {
    Matrix44 m;
    const Quat& q = transform.rotation;
    m.RotationQuaternion(q.x, q.y, q.z, q.w);
    m.At(3, 0) = transform.position.x;
    m.At(3, 1) = transform.position.y;
    m.At(3, 2) = transform.position.z;
    return m;
}

// RemoveFromWorld is pure virtual and the derived part is already gone here, so a derived class
// has to leave the world before this runs.
PhysicsObject::~PhysicsObject() {
    m_body.Reset();
    m_entity.Clear();
}

void PhysicsObject::AddToAntiGravity(IPhysicsAntiGravityAction& action) {
    if (PhysicsBody* body = GetBody()) {
        action.AddBody(*body);
    }
}

void PhysicsObject::RemoveFromAntiGravity(IPhysicsAntiGravityAction& action) {
    if (PhysicsBody* body = GetBody()) {
        action.RemoveBody(*body);
    }
}

void PhysicsObject::StopMotion() {
    PhysicsBody* body = GetBody();
    if (body == nullptr) {
        return;
    }
    body->Activate();
    body->SetLinearVelocity(Vec3{});
    body->SetAngularVelocity(Vec3{});
    body->ApplyLinearImpulse(Vec3{});
}

// The removal comes first because the derived RemoveFromWorld may still need the held body. A
// second call finds m_body empty and returns.
void PhysicsObject::ReleaseHavokObject() {
    if (!m_body) {
        return;
    }
    RemoveFromWorld();
    m_body.Reset();
}

PhysicsWorld* PublishedPhysicsWorldAccess::GetWorld() {
    return GetPhysicsWorld();
}

std::unique_ptr<PhysicsObject> NullPhysicsKindObjectMaker::MakeKindObject(int32_t,
                                                                          const EntityHandle&,
                                                                          PhysicsBody*,
                                                                          PhysicsBody*) {
    return nullptr;
}
