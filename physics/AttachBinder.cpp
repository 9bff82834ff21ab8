/*
 * Holds bodies to a moving point read from a matrix owned elsewhere, either by a ragdoll joint to
 * a keyframed anchor or by a soft keyframe that drives the body itself. A binder keeps an
 * unattached prototype and clones it for each target, so attachments share the matrix pointer but
 * not bodies, joints or actions. UpdateAll has to run once per physics step for them to follow,
 * and DetachAll undoes and drops them. The matrix is read at attach and again at every update, so
 * it must outlive both.
 */
#include "physics/AttachBinder.h"

#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "platform/physics/SoftKeyframe.h"
#include "platform/physics/World.h"

#include <cmath>
#include <numbers>

using amv::physics::Body;
using amv::physics::BodyDesc;
using amv::physics::Constraint;
using amv::physics::JointDesc;
using amv::physics::JointKind;
using amv::physics::MotionType;
using amv::physics::PhysRef;
using amv::physics::Quat;
using amv::physics::Shape;
using amv::physics::Transform;
using amv::physics::Vec3;

namespace {

Vec3 BinderMatrixTranslation(const Matrix44& matrix) {
    return Vec3{matrix.At(3, 0), matrix.At(3, 1), matrix.At(3, 2)};
}

// A world point or direction in the frame of the placement.
Vec3 BinderIntoFrame(const Quat& q, const Vec3& v) {
    // Rotates by the conjugate of q, which undoes the rotation only if q has unit length. With q a
    // quarter turn about z and v = (1, 0, 0), u is about (0, 0, -0.71), t is (0, -1.41, 0) and the
    // result is (0, -1, 0).
    const Vec3 u{-q.x, -q.y, -q.z};
    const Vec3 t = u.Cross(v) * 2.0f;
    return v + t * q.w + u.Cross(t);
}

} // namespace

// ---------------------------------------------------------------------------------------------

ConstraintAttachment::ConstraintAttachment(amv::physics::World* world, const Matrix44* matrix)
    : m_world(world), m_matrix(matrix) {
    BodyDesc desc;
    desc.shape = Shape::MakeSphere(kAnchorRadius);
    desc.motion = MotionType::Keyframed;
    desc.mass = kAnchorMass;
    desc.inertia = 1.0f;
    desc.filterInfo = kAnchorFilterInfo;
    desc.maxLinearVelocity = 100000.0f;
    // The anchor is made once per attachment but enters a world only in Attach.
    m_anchor = Body::Create(desc);
}

ConstraintAttachment::~ConstraintAttachment() {
    Detach();
}

std::unique_ptr<AttachAttachment> ConstraintAttachment::Clone() const {
    return std::make_unique<ConstraintAttachment>(m_world, m_matrix);
}

void ConstraintAttachment::Attach(IPhysicsAttachTarget& target) {
    // A second Attach without a Detach between is ignored, since one anchor and one joint serve
    // one target.
    PhysicsBody* body = target.ReferenceBody();
    // Nothing movable: nothing to hold.
    if (body == nullptr || !m_anchor || m_matrix == nullptr || m_target != nullptr) {
        return;
    }
    m_filterInfo = body->GetCollisionFilterInfo();
    const Vec3 point = BinderMatrixTranslation(*m_matrix);
    // The centre of mass goes to the point first: pivotFirst is worked out below from the body's
    // placement, and without the move the joint would grip the body at whatever offset it had.
    target.MoveBy(ToVector3(point - body->GetCentreOfMassWorld()));
    m_anchor->SetTransform(amv::physics::TranslationOf(point));
    body->SetDeactivationAllowed(false);

    const Transform placed = body->GetTransform();
    const Transform anchor = m_anchor->GetTransform();
    const Vec3 twist{0.0f, 0.0f, 1.0f};
    JointDesc joint;
    joint.kind = JointKind::Ragdoll;
    joint.first = PhysRef<Body>(body);
    joint.second = m_anchor;
    joint.pivotFirst = BinderIntoFrame(placed.rotation, anchor.position - placed.position);
    joint.pivotSecond = Vec3{};
    joint.axisFirst = BinderIntoFrame(placed.rotation, twist);
    joint.axisSecond = BinderIntoFrame(anchor.rotation, twist);
    joint.coneAngle = kConeAngle;
    joint.twistAngle = std::numbers::pi_v<float>;
    joint.strength = kStrength;
    joint.friction = kFriction;
    m_joint = Constraint::Create(joint);
    m_body = PhysRef<PhysicsBody>(body);
    m_target = &target;
    // Without a world the joint and anchor still exist but belong to none, which is why Detach
    // asks each of them for its own world.
    if (m_world != nullptr) {
        m_world->AddBody(*m_anchor);
        if (m_joint) {
            m_world->AddConstraint(*m_joint);
        }
    }
}

void ConstraintAttachment::Update() {
    if (m_target == nullptr || m_matrix == nullptr) {
        return;
    }
    const Vec3 from = m_anchor->GetPosition();
    const Vec3 to = BinderMatrixTranslation(*m_matrix);
    Vec3 goal = to;
    if (m_world != nullptr) {
        // The nearest thing in the way, other than the two ends of the joint.
        std::vector<amv::physics::RayHit> hits;
        // The filter info is the copy taken at Attach, so later changes to the body's filter do
        // not reach this ray.
        m_world->CastRayAll(amv::physics::RayInput{from, to, m_filterInfo}, hits);
        // 2 means no hit, as it fails the test against 1 below. With the anchor at x = 0, the
        // point at x = 4 and hits at 0.75 and 0.25, nearest ends at 0.25 and the goal is x = 1.
        float nearest = 2.0f;
        for (const auto& hit : hits) {
            if (hit.body != m_body.Get() && hit.body != m_anchor.Get() && hit.fraction < nearest) {
                nearest = hit.fraction;
            }
        }
        if (nearest <= 1.0f) {
            goal = from + (to - from) * nearest;
        }
    }
    // The rotation follows the matrix even when something blocks the way and the position falls
    // short.
    m_anchor->SetKeyframe(Transform{TransformFromMatrix(*m_matrix).rotation, goal});
    const Vec3 stretch = m_anchor->GetPosition() - m_body->GetCentreOfMassWorld();
    // A gap of 0.1 is left to the joint; a gap of 0.2 asks the target to move by the whole 0.2,
    // not just the excess over the limit.
    if (stretch.Length() > kMaxStretch) {
        m_target->TryMoveBy(ToVector3(stretch));
    }
}

void ConstraintAttachment::Detach() {
    // m_target doubles as the attached flag, so the destructor can call this again after an
    // explicit Detach.
    if (m_target == nullptr) {
        return;
    }
    // The joint leaves before the anchor it refers to, the reverse of the order in Attach.
    if (m_joint && m_joint->GetWorld() != nullptr) {
        m_joint->GetWorld()->RemoveConstraint(*m_joint);
    }
    m_joint.Reset();
    if (m_anchor->GetWorld() != nullptr) {
        m_anchor->GetWorld()->RemoveBody(*m_anchor);
    }
    m_body->SetDeactivationAllowed(true);
    m_body.Reset();
    m_target = nullptr;
}

// ---------------------------------------------------------------------------------------------

KeyframeAttachment::KeyframeAttachment(const AntiGravityActionFactory& factory,
                                       const Matrix44* matrix)
    : m_factory(factory), m_matrix(matrix), m_action(factory.Create(nullptr, nullptr)) {}

KeyframeAttachment::~KeyframeAttachment() {
    Detach();
}

std::unique_ptr<AttachAttachment> KeyframeAttachment::Clone() const {
    // The clone makes its own action but refers to the same factory, which must therefore outlive
    // it.
    return std::make_unique<KeyframeAttachment>(m_factory, m_matrix);
}

void KeyframeAttachment::Attach(IPhysicsAttachTarget& target) {
    PhysicsBody* body = target.ReferenceBody();
    if (body == nullptr || m_matrix == nullptr || m_body) {
        return;
    }
    // Read once; a strength that changes later has no effect until the next Attach.
    m_strength = target.KeyframeStrength();
    target.MoveBy(ToVector3(BinderMatrixTranslation(*m_matrix) - body->GetCentreOfMassWorld()));
    body->SetTransform(Transform{Quat{}, body->GetPosition()});
    m_body = PhysRef<PhysicsBody>(body);
    if (m_action != nullptr) {
        m_action->AddBody(*body);
    }
}

void KeyframeAttachment::Update() {
    PhysicsWorld* world = GetPhysicsWorld();
    if (!m_body || m_matrix == nullptr || world == nullptr) {
        return;
    }
    const float dt = world->GetStepSize();
    // Written as a negation so that a NaN step also returns. A step of 0.005 is skipped, which
    // keeps the divisions by dt bounded; one of 1/60, about 0.0167, goes on.
    if (!(std::fabs(dt) > kMinimumStep)) {
        return;
    }
    const Transform now = m_body->GetTransform();
    // The goal is set for the body's origin, yet it is the centre of mass that should meet the
    // point. With the origin 0.2 below the centre and the point at height 3, the origin's goal is
    // 2.8.
    const Vec3 offset = now.position - m_body->GetCentreOfMassWorld();
    amv::physics::KeyframeGoal goal;
    goal.position = BinderMatrixTranslation(*m_matrix) + offset;
    goal.rotation = Quat{};
    // The velocity that closes the gap in one step: 0.5 units at dt = 0.02 gives 25 units per
    // second.
    goal.linearVelocity = (goal.position - now.position) * (1.0f / dt);
    goal.angularVelocity = amv::physics::RotationBetween(now.rotation, goal.rotation) * (1.0f / dt);
    amv::physics::SoftKeyframeLimits limits;
    limits.linearPositionFactor = 1.0f / dt;
    limits.linearVelocityFactor = 1.0f / dt;
    // Only the turning scales with the target's strength; at 0 both angular factors vanish while
    // the linear ones stay at 1 / dt.
    limits.angularPositionFactor = m_strength / dt;
    limits.angularVelocityFactor = m_strength / dt;
    limits.maxLinearAcceleration = kLimit;
    limits.maxAngularAcceleration = kLimit;
    limits.maxDistance = kLimit;
    amv::physics::ApplySoftKeyframe(*m_body, goal, limits, dt);
}

void KeyframeAttachment::Detach() {
    if (!m_body) {
        return;
    }
    // Setting a velocity wakes a body: it goes to sleep last.
    m_body->SetLinearVelocity(Vec3{});
    if (m_action != nullptr) {
        m_action->RemoveBody(*m_body);
    }
    m_body->Deactivate();
    m_body.Reset();
}

// ---------------------------------------------------------------------------------------------

AttachBinder::~AttachBinder() {
    DetachAll();
}

void AttachBinder::UpdateAll() {
    for (auto& attachment : m_attachments) {
        attachment->Update();
    }
}

void AttachBinder::Attach(IPhysicsAttachTarget& target) {
    if (m_prototype == nullptr) {
        return;
    }
    // The clone stays in the list even if the target has no reference body. It then counts as an
    // attachment, but its Update and Detach return at once.
    m_attachments.push_back(m_prototype->Clone());
    m_attachments.back()->Attach(target);
}

void AttachBinder::DetachAll() {
    for (auto& attachment : m_attachments) {
        attachment->Detach();
    }
    m_attachments.clear();
}

void AttachBinder::RegisterObject(IPhysicsObject* object) {
    // A null object, or one that offers no attach target, is passed over.
    if (IPhysicsAttachTarget* target = object != nullptr ? object->GetAttachTarget() : nullptr) {
        Attach(*target);
    }
}

void AttachBinder::UnregisterComponent(const IPhysicsComponent*) {
    // The component is not looked at: when one unregisters, the objects of the others are let go
    // as well.
    DetachAll();
}

// ---------------------------------------------------------------------------------------------

AttachBinderFactory::AttachBinderFactory(PhysicsWorld* world)
    : m_world(world), m_antiGravity(world != nullptr ? world->GetHavokWorld() : nullptr) {}

std::unique_ptr<AttachBinder> AttachBinderFactory::MakeConstraintBinder(const Matrix44* matrix) {
    return std::make_unique<AttachBinder>(std::make_unique<ConstraintAttachment>(
        m_world != nullptr ? m_world->GetHavokWorld() : nullptr, matrix));
}

std::unique_ptr<AttachBinder> AttachBinderFactory::MakeKeyframeBinder(const Matrix44* matrix) {
    // The prototype and its clones keep a reference to m_antiGravity, so this factory must outlive
    // the binder.
    return std::make_unique<AttachBinder>(
        std::make_unique<KeyframeAttachment>(m_antiGravity, matrix));
}
