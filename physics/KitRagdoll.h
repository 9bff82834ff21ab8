#pragma once

#include "physics/PhysicsRagdoll.h"
#include "platform/behavior/anim/Ragdoll.h"
#include "platform/physics/PhysRef.h"

// The behaviour runtime's ragdoll as the multi-body component drives it; the bodies follow
// the skeleton's bone order, its root bone's first.
class KitRagdoll final : public IPhysicsRagdoll {
public:
    explicit KitRagdoll(amv::physics::PhysRef<amv::anim::Ragdoll> ragdoll)
        : m_ragdoll(std::move(ragdoll)) {}

    int32_t GetBoneCount() const override;
    int32_t GetBodyCount() const override;
    PhysicsBody* GetBody(int32_t index) const override;
    PhysicsBody* GetRootBody() const override;
    int32_t GetJointCount() const override;
    amv::physics::Constraint* GetJoint(int32_t index) const override;
    bool AddToWorld(amv::physics::World& world, bool updateFilters) override;
    void RemoveFromWorld() override;
    // Null when the runtime cannot copy it.
    KRIntrusivePointer<IPhysicsRagdoll> Clone() const override;
    void GetPose(std::vector<RagdollBoneTransform>& out) const override;

    amv::anim::Ragdoll* GetKitRagdoll() const { return m_ragdoll.Get(); }

private:
    amv::physics::PhysRef<amv::anim::Ragdoll> m_ragdoll;
};
