/*
 * Builds physics bodies and joints from a skeleton's reference pose and carries poses between that
 * skeleton and the bodies. Body i belongs to bone i throughout, and a joint links a bone's body
 * (first) to its parent's (second). Create and Scale assemble complete sets of parts before
 * handing them over, while AddToWorld and RemoveFromWorld control which of them the world holds. A
 * pose reaches the bodies by direct placement, by velocities for one step, or through motors that
 * only steer the spin of dynamic bodies.
 */
#include "platform/behavior/anim/Ragdoll.h"

#include "platform/behavior/anim/Clip.h"
#include "platform/behavior/anim/SkeletonMapper.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"

#include <algorithm>
#include <cmath>

namespace amv::anim {

namespace {

physics::Vec3 ToKit(const Vec3& v) {
    return {v.x, v.y, v.z};
}

Vec3 FromKit(const physics::Vec3& v) {
    return {v.x, v.y, v.z};
}

// Yields null when the number of sizes does not fit the shape, so the indexing stays in range.
// `centre` is the centre of mass in the bone's frame: zero for a sphere or box, the midpoint of
// the ends for a capsule. Ends (0, 0, 0) and (0, 0.4, 0) give (0, 0.2, 0).
physics::PhysRef<physics::Shape> MakeShape(const RagdollBodyDesc& body, Vec3& centre) {
    const std::vector<float>& s = body.size;
    centre = {};
    switch (body.shape) {
    case RagdollShape::Sphere:
        return s.size() == 1 ? physics::Shape::MakeSphere(s[0]) : nullptr;
    case RagdollShape::Box:
        return s.size() == 3 ? physics::Shape::MakeBox({s[0], s[1], s[2]}) : nullptr;
    case RagdollShape::Capsule:
        if (s.size() != 7) {
            return nullptr;
        }
        centre = {(s[0] + s[3]) * 0.5f, (s[1] + s[4]) * 0.5f, (s[2] + s[5]) * 0.5f};
        return physics::Shape::MakeCapsule({s[0], s[1], s[2]}, {s[3], s[4], s[5]}, s[6]);
    }
    return nullptr;
}

} // namespace

// The scale of `t` is dropped, so whatever depends on it must be worked into the translation
// beforehand, as Combine with worldFromModel does for poses.
physics::Transform KitTransform(const QsTransform& t) {
    physics::Transform out;
    out.position = ToKit(t.translation);
    out.rotation = {t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w};
    return out;
}

QsTransform FromKitTransform(const physics::Transform& t) {
    QsTransform out;
    out.translation = FromKit(t.position);
    out.rotation = {t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w};
    return out;
}

void ToAxisAngle(const Quat& q, Vec3& axis, float& angle) {
    Quat r = Normalised(q);
    // A quaternion and its negative are the same rotation; taking the one with w at or above zero
    // keeps the angle between 0 and pi. A turn of 270 degrees about y comes out as 90 degrees
    // about -y.
    if (r.w < 0.0f) {
        r = {-r.x, -r.y, -r.z, -r.w};
    }
    const float s = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    // With almost no rotation the axis is undefined and the division below would blow up, so an
    // arbitrary unit axis goes with angle 0.
    if (s < 1e-7f) {
        axis = {1.0f, 0.0f, 0.0f};
        angle = 0.0f;
        return;
    }
    axis = {r.x / s, r.y / s, r.z / s};
    angle = 2.0f * std::atan2(s, r.w);
}

physics::PhysRef<Ragdoll> Ragdoll::Create(const RagdollDesc& desc) {
    if (!desc.skeleton || desc.bodies.size() != desc.skeleton->bones.size() ||
        desc.bodies.empty()) {
        return nullptr;
    }
    const Skeleton& skeleton = *desc.skeleton;
    std::vector<QsTransform> model(skeleton.bones.size());
    std::vector<QsTransform> reference = skeleton.referencePose;
    // Bones without a reference transform get a default one, so ModelFromLocal has an entry for
    // each bone.
    reference.resize(skeleton.bones.size());
    ModelFromLocal(skeleton, reference.data(), model.data());
    physics::PhysRef<Ragdoll> ragdoll(new Ragdoll());
    ragdoll->m_skeleton = desc.skeleton;
    for (size_t i = 0; i < desc.bodies.size(); ++i) {
        physics::BodyDesc body;
        Vec3 centre;
        body.shape = MakeShape(desc.bodies[i], centre);
        if (!body.shape) {
            return nullptr;
        }
        body.centreOfMass = ToKit(centre);
        body.mass = desc.bodies[i].mass;
        body.friction = desc.bodies[i].friction;
        body.filterInfo = desc.filterInfo;
        body.transform = KitTransform(model[i]);
        physics::PhysRef<physics::Body> made = physics::Body::Create(body);
        if (!made) {
            return nullptr;
        }
        // Bodies are pushed in bone order, which is what lets the rest of the class use a bone
        // index as a body index.
        made->SetName(skeleton.bones[i].name);
        ragdoll->m_bodies.push_back(std::move(made));
    }
    for (const RagdollJointDesc& joint : desc.joints) {
        if (!ragdoll->BuildJoint(joint, model)) {
            return nullptr;
        }
    }
    return ragdoll;
}

// `model` is the reference pose in model space, the same one the bodies were placed by. Fails for
// a bone out of range, a bone that already has a joint, or a parent that is not an earlier bone;
// later code indexes bodies by that parent without checking again.
bool Ragdoll::BuildJoint(const RagdollJointDesc& desc, const std::vector<QsTransform>& model) {
    if (desc.bone < 0 || static_cast<size_t>(desc.bone) >= m_bodies.size() ||
        JointOfBone(desc.bone) >= 0) {
        return false;
    }
    const int32_t parent = m_skeleton->bones[static_cast<size_t>(desc.bone)].parent;
    if (parent < 0 || parent >= desc.bone) {
        return false;
    }
    const QsTransform& child = model[static_cast<size_t>(desc.bone)];
    const QsTransform& up = model[static_cast<size_t>(parent)];
    physics::JointDesc joint;
    joint.kind = desc.kind == RagdollJointKind::BallAndSocket ? physics::JointKind::BallAndSocket
                 : desc.kind == RagdollJointKind::Hinge       ? physics::JointKind::Hinge
                                                              : physics::JointKind::Ragdoll;
    joint.first = m_bodies[static_cast<size_t>(desc.bone)];
    joint.second = m_bodies[static_cast<size_t>(parent)];
    // A body's origin is its bone's origin, so the pivot on the child's side is zero.
    joint.pivotFirst = {};
    QsTransform unitParent = up;
    // Bodies carry no scale, so the offset to the child is measured with the parent's scale set to
    // one and stays in the units of the bodies.
    unitParent.scale = {1.0f, 1.0f, 1.0f};
    joint.pivotSecond = ToKit(Relative(unitParent, child).translation);
    joint.axisFirst = ToKit(desc.axis);
    // Turns the axis from the child's frame into the parent's, so both sides agree in the
    // reference pose. If the child is turned 90 degrees about z against its parent, axis x becomes
    // y here.
    joint.axisSecond = ToKit(Rotate(Multiply(Conjugate(up.rotation), child.rotation), desc.axis));
    joint.lowerLimit = desc.lower;
    joint.upperLimit = desc.upper;
    joint.coneAngle = desc.cone;
    joint.twistAngle = desc.twist;
    physics::PhysRef<physics::Constraint> made = physics::Constraint::Create(joint);
    if (!made) {
        return false;
    }
    Joint entry;
    entry.constraint = std::move(made);
    // Kept as the unscaled source from which Scale derives its pivots.
    entry.desc = joint;
    entry.bone = desc.bone;
    m_joints.push_back(std::move(entry));
    return true;
}

int32_t Ragdoll::JointOfBone(int32_t bone) const {
    for (size_t i = 0; i < m_joints.size(); ++i) {
        if (m_joints[i].bone == bone) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

physics::PhysRef<Ragdoll> Ragdoll::Clone() const {
    physics::PhysRef<Ragdoll> copy(new Ragdoll());
    copy->m_skeleton = m_skeleton;
    copy->m_scale = m_scale;
    for (const auto& body : m_bodies) {
        physics::PhysRef<physics::Body> twin = body->Clone();
        if (!twin) {
            return nullptr;
        }
        twin->SetName(body->GetName());
        copy->m_bodies.push_back(std::move(twin));
    }
    for (const Joint& joint : m_joints) {
        const int32_t parent = m_skeleton->bones[static_cast<size_t>(joint.bone)].parent;
        // Copies the motor, the enabled flag and the unscaled description; only the world state
        // and the constraint must differ, because the copy is in no world and joins its own
        // bodies.
        Joint twin = joint;
        twin.inWorld = false;
        twin.constraint =
            joint.constraint->Clone(copy->m_bodies[static_cast<size_t>(joint.bone)].Get(),
                                    copy->m_bodies[static_cast<size_t>(parent)].Get());
        if (!twin.constraint) {
            return nullptr;
        }
        copy->m_joints.push_back(std::move(twin));
    }
    return copy;
}

bool Ragdoll::Scale(float factor) {
    // Refused while in a world, since the bodies and constraints are replaced by new objects and
    // the world would go on holding the old ones. The negated comparison also turns away zero and
    // negative factors.
    if (!std::isfinite(factor) || !(factor > 0.0f) || m_world) {
        return false;
    }
    // New parts are collected on the side and swapped in at the end, so a failure at any point
    // leaves the ragdoll as it was.
    std::vector<physics::PhysRef<physics::Body>> bodies;
    for (const auto& body : m_bodies) {
        physics::PhysRef<physics::Shape> shape = body->GetShape().Scaled(factor);
        if (!shape) {
            return false;
        }
        physics::BodyDesc desc;
        desc.shape = shape;
        desc.motion = body->GetMotionType();
        // Mass grows with volume: factor 2 gives eight times the mass. A body that reports no
        // positive mass is given 1.
        desc.mass = body->GetMass() > 0.0f ? body->GetMass() * factor * factor * factor : 1.0f;
        desc.transform = body->GetTransform();
        desc.centreOfMass = body->GetLocalCentreOfMass() * factor;
        desc.friction = body->GetFriction();
        desc.restitution = body->GetRestitution();
        desc.linearDamping = body->GetLinearDamping();
        desc.angularDamping = body->GetAngularDamping();
        desc.filterInfo = body->GetCollisionFilterInfo();
        physics::PhysRef<physics::Body> made = physics::Body::Create(desc);
        if (!made) {
            return false;
        }
        made->SetName(body->GetName());
        bodies.push_back(std::move(made));
    }
    std::vector<Joint> joints = m_joints;
    for (Joint& joint : joints) {
        const int32_t parent = m_skeleton->bones[static_cast<size_t>(joint.bone)].parent;
        physics::JointDesc desc = joint.desc;
        desc.first = bodies[static_cast<size_t>(joint.bone)];
        desc.second = bodies[static_cast<size_t>(parent)];
        // The description is unscaled while the shapes are already at m_scale, so pivots need the
        // total factor. Going from scale 2 by a further 1.5 scales the shape by 1.5 but the stored
        // pivot by 3.
        desc.pivotFirst = desc.pivotFirst * (m_scale * factor);
        desc.pivotSecond = desc.pivotSecond * (m_scale * factor);
        joint.constraint = physics::Constraint::Create(desc);
        if (!joint.constraint) {
            return false;
        }
    }
    m_bodies = std::move(bodies);
    m_joints = std::move(joints);
    m_scale *= factor;
    return true;
}

bool Ragdoll::AddToWorld(physics::World& world) {
    if (m_world) {
        return m_world == &world;
    }
    bool all = true;
    for (auto& body : m_bodies) {
        // The call stands before `&& all` so that one refused body does not short-circuit the
        // adding of the others.
        all = world.AddBody(*body) && all;
    }
    for (Joint& joint : m_joints) {
        if (joint.enabled) {
            joint.inWorld = world.AddConstraint(*joint.constraint);
            all = joint.inWorld && all;
        }
    }
    // Set even when something was refused, so that RemoveFromWorld can take out whatever did get
    // in. The pointer does not own the world.
    m_world = &world;
    return all;
}

bool Ragdoll::RemoveFromWorld() {
    if (!m_world) {
        return false;
    }
    // Joints leave before the bodies they refer to, the reverse of the order in AddToWorld.
    for (Joint& joint : m_joints) {
        if (joint.inWorld) {
            m_world->RemoveConstraint(*joint.constraint);
            joint.inWorld = false;
        }
    }
    for (auto& body : m_bodies) {
        m_world->RemoveBody(*body);
    }
    m_world = nullptr;
    return true;
}

// Outside a world only the flag changes, and AddToWorld acts on it later. `index` must be below
// JointCount.
void Ragdoll::SetJointEnabled(size_t index, bool enabled) {
    Joint& joint = m_joints[index];
    if (joint.enabled == enabled) {
        return;
    }
    joint.enabled = enabled;
    if (!m_world) {
        return;
    }
    if (enabled && !joint.inWorld) {
        joint.inWorld = m_world->AddConstraint(*joint.constraint);
    } else if (!enabled && joint.inWorld) {
        m_world->RemoveConstraint(*joint.constraint);
        joint.inWorld = false;
    }
}

void Ragdoll::GetPoseModel(const QsTransform& worldFromModel,
                           std::vector<QsTransform>& model) const {
    model.resize(m_bodies.size());
    for (size_t i = 0; i < m_bodies.size(); ++i) {
        model[i] = Relative(worldFromModel, FromKitTransform(m_bodies[i]->GetTransform()));
        // The bodies have no scale of their own, so the pose goes out at unit scale whatever scale
        // worldFromModel carries.
        model[i].scale = {1.0f, 1.0f, 1.0f};
    }
}

void Ragdoll::SetPoseModel(const QsTransform* model, const QsTransform& worldFromModel) {
    for (size_t i = 0; i < m_bodies.size(); ++i) {
        m_bodies[i]->SetTransform(KitTransform(Combine(worldFromModel, model[i])));
    }
}

void Ragdoll::ZeroVelocities() {
    for (auto& body : m_bodies) {
        body->SetLinearVelocity({});
        body->SetAngularVelocity({});
    }
}

// `model` needs one entry per body. For bodies that are not keyframed the velocity is the
// remaining way times invDt: 0.1 units at an invDt of 60 gives 6 units per second.
void Ragdoll::Keyframe(const QsTransform* model, const QsTransform& worldFromModel, float invDt) {
    for (size_t i = 0; i < m_bodies.size(); ++i) {
        physics::Body& body = *m_bodies[i];
        const QsTransform target = Combine(worldFromModel, model[i]);
        if (body.GetMotionType() == physics::MotionType::Keyframed) {
            body.SetKeyframe(KitTransform(target));
            continue;
        }
        const QsTransform now = FromKitTransform(body.GetTransform());
        const Vec3 move{target.translation.x - now.translation.x,
                        target.translation.y - now.translation.y,
                        target.translation.z - now.translation.z};
        Vec3 axis;
        float angle = 0.0f;
        // Target times the inverse of the present rotation is the turn still to make in world
        // axes, the frame in which the angular velocity is set.
        ToAxisAngle(Multiply(target.rotation, Conjugate(now.rotation)), axis, angle);
        body.SetLinearVelocity({move.x * invDt, move.y * invDt, move.z * invDt});
        body.SetAngularVelocity(
            ToKit({axis.x * angle * invDt, axis.y * angle * invDt, axis.z * angle * invDt}));
    }
}

// Call once per step with the step's length; targetLocal is indexed by bone, not by joint. Only
// the child's angular velocity is changed, and bodies that are not dynamic are skipped.
void Ragdoll::DriveMotors(const QsTransform* targetLocal, float dt) {
    if (!(dt > 0.0f)) {
        return;
    }
    for (const Joint& joint : m_joints) {
        const JointMotor& motor = joint.motor;
        if (!motor.on) {
            continue;
        }
        const auto bone = static_cast<size_t>(joint.bone);
        const auto parent = static_cast<size_t>(m_skeleton->bones[bone].parent);
        physics::Body& child = *m_bodies[bone];
        if (child.GetMotionType() != physics::MotionType::Dynamic) {
            continue;
        }
        const QsTransform childNow = FromKitTransform(child.GetTransform());
        const QsTransform parentNow = FromKitTransform(m_bodies[parent]->GetTransform());
        // The rotation still to make, in the world's frame.
        const Quat wanted = Multiply(parentNow.rotation, targetLocal[bone].rotation);
        Vec3 axis;
        float angle = 0.0f;
        ToAxisAngle(Multiply(wanted, Conjugate(childNow.rotation)), axis, angle);
        // Closes the fraction tau of the gap in one step, then caps the speed if the recovery
        // values give a positive limit. An angle of 0.5 with dt 0.02 and tau 0.5 asks for 12.5
        // rad/s; proportional recovery 5 and constant recovery 1 cap that at 3.5.
        float speed = angle / dt * std::clamp(motor.tau, 0.0f, 1.0f);
        const float recovery = motor.proportionalRecovery * angle + motor.constantRecovery;
        if (recovery > 0.0f) {
            speed = std::min(speed, recovery);
        }
        const physics::Vec3 parentSpin = m_bodies[parent]->GetAngularVelocity();
        // The parent's spin is added because the speed is meant relative to the parent; without it
        // the child would lag behind a turning parent.
        const physics::Vec3 wantedSpin = parentSpin + ToKit(axis) * speed;
        const physics::Vec3 spin = child.GetAngularVelocity();
        const float strength = std::clamp(motor.maxForce * dt, 0.0f, 1.0f);
        const float keep = 1.0f - std::clamp(motor.damping, 0.0f, 1.0f) * strength;
        // Strength 0 leaves the spin alone and 1 replaces it with the wanted one. With strength
        // 0.5 and damping 0.4, keep is 0.8, so a spin of 1 with 3 wanted becomes 0.8 + 2.2 * 0.5 =
        // 1.9.
        child.SetAngularVelocity(spin * keep + (wantedSpin - spin * keep) * strength);
    }
}

} // namespace amv::anim
