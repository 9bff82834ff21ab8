/*
 * Adapts a behaviour runtime ragdoll to the interface the physics code drives. Calls are passed on
 * to the held ragdoll, with indices checked first and poses converted to plain bone transforms.
 * Without a ragdoll the counts are 0, the lookups give null and the pose is empty.
 */
#include "physics/KitRagdoll.h"

#include "platform/physics/World.h"

int32_t KitRagdoll::GetBoneCount() const {
    return m_ragdoll ? static_cast<int32_t>(m_ragdoll->GetSkeleton().bones.size()) : 0;
}

int32_t KitRagdoll::GetBodyCount() const {
    return m_ragdoll ? static_cast<int32_t>(m_ragdoll->BodyCount()) : 0;
}

// The count check also covers a missing ragdoll: its count is 0, so no index passes and the
// pointer is not touched. With 3 bodies, 0 to 2 are valid.
PhysicsBody* KitRagdoll::GetBody(int32_t index) const {
    return index >= 0 && index < GetBodyCount() ? m_ragdoll->GetBody(static_cast<size_t>(index))
                                                : nullptr;
}

PhysicsBody* KitRagdoll::GetRootBody() const {
    return GetBody(0);
}

int32_t KitRagdoll::GetJointCount() const {
    return m_ragdoll ? static_cast<int32_t>(m_ragdoll->JointCount()) : 0;
}

amv::physics::Constraint* KitRagdoll::GetJoint(int32_t index) const {
    return index >= 0 && index < GetJointCount() ? m_ragdoll->GetJoint(static_cast<size_t>(index))
                                                 : nullptr;
}

bool KitRagdoll::AddToWorld(amv::physics::World& world, bool updateFilters) {
    if (!m_ragdoll || !m_ragdoll->AddToWorld(world)) {
        return false;
    }
    // Filters are refreshed only once the ragdoll has been added, and only when the caller asks.
    for (int32_t i = 0; updateFilters && i < GetBodyCount(); ++i) {
        world.UpdateCollisionFilter(*GetBody(i));
    }
    return true;
}

void KitRagdoll::RemoveFromWorld() {
    if (m_ragdoll) {
        m_ragdoll->RemoveFromWorld();
    }
}

KRIntrusivePointer<IPhysicsRagdoll> KitRagdoll::Clone() const {
    amv::physics::PhysRef<amv::anim::Ragdoll> copy =
        m_ragdoll ? m_ragdoll->Clone() : amv::physics::PhysRef<amv::anim::Ragdoll>();
    if (!copy) {
        return KRIntrusivePointer<IPhysicsRagdoll>();
    }
    return KRIntrusivePointer<IPhysicsRagdoll>(new KitRagdoll(std::move(copy)));
}

void KitRagdoll::GetPose(std::vector<RagdollBoneTransform>& out) const {
    std::vector<amv::anim::QsTransform> model;
    if (m_ragdoll) {
        m_ragdoll->GetPoseModel(amv::anim::QsTransform{}, model);
    }
    // Resizing to the model's size drops whatever the caller's list held before, so a missing
    // ragdoll leaves it empty. Translation and scale get a fourth component of 0.
    out.resize(model.size());
    for (size_t i = 0; i < model.size(); ++i) {
        const amv::anim::QsTransform& bone = model[i];
        out[i] = RagdollBoneTransform{
            {bone.translation.x, bone.translation.y, bone.translation.z, 0.0f},
            {bone.rotation.x, bone.rotation.y, bone.rotation.z, bone.rotation.w},
            {bone.scale.x, bone.scale.y, bone.scale.z, 0.0f}};
    }
}
