/*
 * Ties one rigid body to one entity and carries transforms between them in both directions.
 * AddToWorld stores the offset that SyncPhysicsFromEntity applies to the entity's matrix and
 * SyncEntityFromPhysics takes out again. m_inWorld keeps additions to and removals from the world
 * paired, and m_placed records whether the first placement after AddToWorld is done. The remaining
 * methods act on the body directly, and without a body they do nothing or return a default.
 */
#include "physics/RigidBodyObject.h"

#include "physics/PhysicsWorld.h"
#include "world/Entity.h"

#include <cmath>

using amv::physics::Quat;
using amv::physics::Transform;
using amv::physics::Vec3;

namespace {

constexpr float kSyncTolerance = 0.001f;
constexpr uint32_t kFilterLayerAll = 1;

bool Near(float a, float b) {
    return std::fabs(a - b) <= kSyncTolerance;
}

// q and -q are the same rotation. Choosing the one with w not negative lets rotations be compared
// part by part: (0, 0, 0, -1) and (0, 0, 0, 1) both become the latter.
Quat SameHemisphere(const Quat& q) {
    return q.w < 0.0f ? Quat{-q.x, -q.y, -q.z, -q.w} : q;
}

// Row-vector product: a's transform first, then b's.
Matrix44 ThenApply(const Matrix44& a, const Matrix44& b) {
    Matrix44 out;
    a.Multiply(b, out);
    return out;
}

} // namespace

RigidBodyObject::RigidBodyObject(const EntityHandle& entity, PhysicsBody* body, PhysicsWorld* world)
    : PhysicsObject(entity, body, 0), m_world(world) {
    if (body == nullptr) {
        return;
    }
    // A zero filter is replaced, while one already set on the body is kept. The same goes for the
    // owner id below.
    if (body->GetCollisionFilterInfo() == 0) {
        body->SetCollisionFilterInfo(kFilterLayerAll);
    }
    if (!body->HasProperty(BodyKey::kOwnerGuid)) {
        body->SetProperty(BodyKey::kOwnerGuid, static_cast<uint64_t>(entity.GetId()));
    }
    body->SetAngularDamping(1.0f);
}

RigidBodyObject::~RigidBodyObject() {
    // Otherwise the world would keep its reference and go on holding the body after this object is
    // gone. The PhysicsWorld must therefore outlive an object that is still in it.
    RemoveFromWorld();
}

void RigidBodyObject::MoveBy(const Vector3& delta) {
    if (!m_body) {
        return;
    }
    Transform t = m_body->GetTransform();
    t.position = t.position + ToVec3(delta);
    m_body->SetTransform(t);
    // A move also brings the body to rest, unlike SetPosition, which leaves the velocities alone.
    m_body->SetLinearVelocity(Vec3{});
    m_body->SetAngularVelocity(Vec3{});
}

void RigidBodyObject::AddToWorld(const Matrix44& matrix) {
    if (m_inWorld || !m_body) {
        return;
    }
    m_localOffset = matrix;
    m_body->SetTransform(TransformFromMatrix(matrix));
    if (m_world != nullptr) {
        m_world->AddEntity(m_body.Get());
    }
    m_inWorld = true;
    // Lets the next SyncPhysicsFromEntity treat its target as a first placement.
    m_placed = false;
}

// Puts the body back where it was: unlike AddToWorld, it leaves the transform, the stored offset
// and m_placed as they are.
void RigidBodyObject::ReturnToWorld() {
    if (m_inWorld || !m_body) {
        return;
    }
    if (m_world != nullptr) {
        m_world->AddEntity(m_body.Get());
    }
    m_inWorld = true;
}

PhysicsBody* RigidBodyObject::CreateBody(const PhysicsBodyRecord& record, bool) {
    if (!m_body) {
        return nullptr;
    }
    // Shapes are compared by address, so a record sharing the body's own shape needs no new body.
    // A body in the world is not swapped, because RemoveFromWorld removes whatever m_body names
    // and the old one would be left behind. If Clone gives null, the present body stays.
    if (record.shape && record.shape.Get() != &m_body->GetShape() && !m_inWorld) {
        // A body's shape is fixed once made: a scaled shape means a new body like this one.
        if (amv::physics::PhysRef<PhysicsBody> reshaped = m_body->Clone(record.shape)) {
            m_body = reshaped;
        }
    }
    const Matrix44 local = MatrixFromTransform(record.transform);
    if (const Entity* entity = m_entity.Get()) {
        m_body->SetTransform(TransformFromMatrix(ThenApply(local, entity->GetWorldMatrix())));
    }
    AddToWorld(local);
    return m_body.Get();
}

void RigidBodyObject::RemoveFromWorld() {
    if (!m_inWorld) {
        return;
    }
    if (m_world != nullptr && m_body) {
        m_world->RemoveEntity(m_body.Get());
    }
    m_inWorld = false;
}

int32_t RigidBodyObject::GetKind() const {
    return m_body ? static_cast<int32_t>(m_body->GetCollisionFilterInfo()) : 0;
}

void RigidBodyObject::SyncEntityFromPhysics() {
    Entity* entity = m_entity.Get();
    if (entity == nullptr || !m_body) {
        return;
    }
    Matrix44 inverseOffset(m_localOffset);
    // An offset without an inverse leaves the entity where it is.
    if (!inverseOffset.Invert()) {
        return;
    }
    // The body's matrix is the offset followed by the entity's, so the inverse offset followed by
    // the body's gives the entity's. Without rotation, an offset of x 1 and a body at x 5 put the
    // entity at x 4.
    entity->SetWorldMatrix(ThenApply(inverseOffset, MatrixFromTransform(m_body->GetTransform())),
                           true);
}

void RigidBodyObject::SyncPhysicsFromEntity() {
    const Entity* entity = m_entity.Get();
    if (entity == nullptr || !m_body) {
        return;
    }
    const Transform target =
        TransformFromMatrix(ThenApply(m_localOffset, entity->GetWorldMatrix()));
    const Transform current = m_body->GetTransform();
    const Quat a = SameHemisphere(target.rotation);
    const Quat b = SameHemisphere(current.rotation);
    // A body already within tolerance is not set again, which also keeps a sync from the body to
    // the entity from bouncing back as a tiny move. It counts as placed, so later moves skip the
    // heap check.
    if (Near(target.position.x, current.position.x) &&
        Near(target.position.y, current.position.y) &&
        Near(target.position.z, current.position.z) && Near(a.x, b.x) && Near(a.y, b.y) &&
        Near(a.z, b.z) && Near(a.w, b.w)) {
        m_placed = true;
        return;
    }
    amv::physics::World* world = m_world != nullptr ? m_world->GetHavokWorld() : nullptr;
    if (!m_placed && world != nullptr && m_inWorld && m_body->GetWorld() == world) {
        // Its first place: a heap of bodies placed in one spot is moved into columns.
        m_placed = true;
        // When this returns true, the body's transform is written back so that the entity agrees
        // with it. SetTransform below is not reached on this path.
        if (world->PlaceClearOfHeap(*m_body, target)) {
            SyncEntityFromPhysics();
        }
        return;
    }
    // Later moves, and bodies that are not in this world, go straight to the target.
    m_placed = true;
    m_body->SetTransform(target);
}

void RigidBodyObject::Launch(const Vector3& impulse) {
    if (!m_body) {
        return;
    }
    // Clearing both velocities first makes the launch depend on the impulse alone, not on how the
    // body was moving.
    m_body->SetLinearVelocity(Vec3{});
    m_body->SetAngularVelocity(Vec3{});
    m_body->ApplyLinearImpulse(ToVec3(impulse));
}

void RigidBodyObject::SetLinearDamping(float damping) {
    if (m_body) {
        m_body->SetLinearDamping(damping);
    }
}

void RigidBodyObject::KeyframeTo(float seconds, const Matrix44& target, uint32_t) {
    // Written as a negated comparison so that NaN is rejected along with zero and negative times.
    if (!m_body || !(seconds > 0.0f) || !std::isfinite(seconds)) {
        return;
    }
    const float inverseTime = 1.0f / seconds;
    const Transform goal = TransformFromMatrix(target);
    const Transform now = m_body->GetTransform();
    const Vec3 velocity = (goal.position - now.position) * inverseTime;
    // The turn from now to the goal, as an axis times its angle, over the time.
    const Quat& g = goal.rotation;
    // The conjugate, which undoes a unit rotation; the product below is the goal times this
    // inverse.
    const Quat n{-now.rotation.x, -now.rotation.y, -now.rotation.z, now.rotation.w};
    Quat turn{g.w * n.x + g.x * n.w + g.y * n.z - g.z * n.y,
              g.w * n.y - g.x * n.z + g.y * n.w + g.z * n.x,
              g.w * n.z + g.x * n.y - g.y * n.x + g.z * n.w,
              g.w * n.w - g.x * n.x - g.y * n.y - g.z * n.z};
    // Keeps w from being negative, so the turn goes the short way round, at most half a circle.
    turn = SameHemisphere(turn);
    const float sine = std::sqrt(turn.x * turn.x + turn.y * turn.y + turn.z * turn.z);
    Vec3 spin;
    if (sine > 1e-6f) {
        // The vector part's length is the sine of half the angle. For a quarter turn sine and w
        // are both about 0.707, so the angle is about 1.571; over 0.5 s that makes a spin of about
        // 3.14 radians per second.
        const float angle = 2.0f * std::atan2(sine, turn.w);
        spin = Vec3{turn.x, turn.y, turn.z} * (angle * inverseTime / sine);
    }
    // A keyframed body is given the goal itself; the velocities worked out above serve the other
    // motion types.
    if (m_body->GetMotionType() == amv::physics::MotionType::Keyframed) {
        m_body->SetKeyframe(goal);
        return;
    }
    m_body->SetLinearVelocity(velocity);
    m_body->SetAngularVelocity(spin);
}

Vector3 RigidBodyObject::GetLinearVelocity() const {
    return m_body ? ToVector3(m_body->GetLinearVelocity()) : Vector3{};
}

Vector3 RigidBodyObject::GetAngularVelocity() const {
    return m_body ? ToVector3(m_body->GetAngularVelocity()) : Vector3{};
}

void RigidBodyObject::SetPosition(const Vector3& position) {
    if (!m_body) {
        return;
    }
    Transform t = m_body->GetTransform();
    t.position = ToVec3(position);
    m_body->SetTransform(t);
}

void RigidBodyObject::SetRotation(const Quat& rotation) {
    if (!m_body) {
        return;
    }
    Transform t = m_body->GetTransform();
    t.rotation = rotation;
    m_body->SetTransform(t);
}

bool RigidBodyObject::TryMoveBy(const Vector3& delta) {
    PhysicsBody* body = m_body.Get();
    if (body == nullptr) {
        return false;
    }
    // The body is passed as a list of one, and the result is whatever TryMoveBodiesBy reports.
    return TryMoveBodiesBy(body->GetWorld(), &body, 1, ToVec3(delta));
}
