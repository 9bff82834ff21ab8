#pragma once

#include "core/refs/EntityHandle.h"
#include "physics/CharacterProxyServices.h"

#include <memory>

class BehaviorComponent;

// An animal's behaviour component as its character proxy asks it: bones, pose, placement and
// ragdoll. The component is looked up through the entity at every question, so a proxy that
// outlives its entity's behaviour gets "none" answers, never a dangling one.
class BehaviorComponentProxy final : public IProxyBehavior, public IProxyRagdoll {
public:
    explicit BehaviorComponentProxy(const EntityHandle& entity) : m_entity(entity) {}

    int32_t GetBoneIndex(const StringToken& name) override;
    bool GetBoneWorldTransform(int32_t bone, Matrix44& out) override;
    bool GetRibcageModelTransform(Matrix44& out) override;
    int32_t GetPoseBoneCount() override;
    bool GetPoseBone(int32_t bone, amv::physics::Transform& out) override;
    bool GetReferenceBone(int32_t bone, amv::physics::Transform& out) override;
    ProxyQsTransform GetWorldFromModel() override;
    void SetWorldFromModel(const ProxyQsTransform& placement) override;
    IProxyRagdoll* GetRagdoll() override;

    int32_t GetBodyCount() override;
    PhysicsBody* GetBody(int32_t index) override;
    int32_t GetConstraintCount() override;
    amv::physics::Constraint* GetConstraint(int32_t index) override;

private:
    BehaviorComponent* Component() const;

    EntityHandle m_entity;
};

// Gives every animal proxy a view of its entity's behaviour component.
class BehaviorComponentProxySource final : public IProxyBehaviorSource {
public:
    IProxyBehavior* FindBehavior(Entity&) override { return nullptr; }
    std::shared_ptr<IProxyBehavior> MakeBehavior(const EntityHandle& entity) override;
};
