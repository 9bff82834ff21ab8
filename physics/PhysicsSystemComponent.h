#pragma once

#include "core/math/Matrix44.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRUListener.h"
#include "physics/PhysicsAttachTarget.h"
#include "physics/PhysicsComponentServices.h"
#include "physics/PhysicsRagdoll.h"
#include "platform/physics/Constraint.h"
#include "platform/physics/PhysRef.h"
#include "world/IPhysicsComponent.h"

#include <cstdint>
#include <vector>

// The volume a shape encloses, which buoyancy reads from a body (a hull counts its points' box).
float ShapeEnclosedVolume(const amv::physics::Shape& shape);

class IEntityManager;

namespace amv::physics {
class World;
}

// The physics of a loose object of several bodies ("ControllerType" 4: toys, food), driven as
// one unit: a ragdoll when the model has one, else a system of its movable bodies. The model's
// bodies are templates shared by every entity of the model; placement (the subclass's) clones
// them, and everything after it acts on the clone.
class PhysicsSystemComponent : public IPhysicsComponent, public KRUListener {
public:
    static constexpr float kMinimumMass = 0.05f;
    static constexpr float kInertiaFactor = 10.0f;
    static constexpr float kFixedMarkValue = 100.0f;
    static constexpr float kMaxLinearVelocity = 100000.0f;
    // The saved values come back on the synchronisation after this many since the request.
    static constexpr int32_t kRestoreFrames = 30;
    static constexpr int32_t kBodyKeyVolume = 3356;

    // The message manager is not owned; the entity manager is kept for the subclass.
    PhysicsSystemComponent(KRMessageManager* messages, IEntityManager* entityManager = nullptr);
    PhysicsSystemComponent(const PhysicsSystemComponent&) = delete;
    PhysicsSystemComponent& operator=(const PhysicsSystemComponent&) = delete;
    ~PhysicsSystemComponent() override;

    void AddToWorld(int32_t mode) override;
    void RemoveFromWorld() override;
    void RemoveFromWorldIfKind(int32_t) override {}
    bool AnyObjectQuery() override { return false; }
    // Steps nothing.
    const Vector3& StepCharacter(const Vector3&, Vector3&, float) override { return m_block; }
    // Its bodies are what an entity controller steps: without this, a toy would get none.
    bool HasObjects() const override { return !m_bodies.empty(); }
    void SyncEntityFromPhysics() override;
    void SyncPhysicsFromEntity() override {}
    void SetScale(float scale) override { m_scale = scale; }
    void ApplyImpulse(const Vector3&) override {}
    // Every movable body gets the change of velocity (an impulse of its mass times it).
    void ApplyVelocityChange(const Vector3& change) override;
    Vector3 AverageLinearVelocity() const override;
    Vector3 AverageAngularVelocity() const override;
    void AnimatedStep(float, const Matrix44&, const Matrix44&, IBehaviorComponent*) override {}
    bool RayCast(const Matrix44&, const Ray&, float, Vector3&, Vector3&, bool) override {
        return false;
    }
    void ApplyPropertiesByName(KRIntrusivePointer<IKRPropertyContainer>) override {}
    void ApplyPropertiesToAll(KRIntrusivePointer<IKRPropertyContainer>) override {}
    bool HasObjectOfKind(int32_t) const override { return false; }
    void ReleaseAll() override {}
    void ReleaseKinded() override {}
    bool CreateObjects(KRMessageManager* messages, IPhysicsData* data, const EntityHandle& entity,
                       int32_t kind, IPhysicsBodyService* bodies, IPhysicsVolumeService* volumes,
                       IPhysicsWorldAccess* world) override;
    void SetPoseSource(IPhysicsPoseSource* source) override;
    void SetCollisionFilterInfo(uint32_t) override {}
    void NotifyObjectsFirst(int32_t) override {}
    void NotifyObjectsSecond(int32_t) override {}
    int32_t GetKind() const override { return m_kind; }
    uint32_t GetDataValue() const override;
    IPhysicsBodyContainer* GetBodyContainer() const override;
    const void* GetDataArea() const override;
    void StopAll() override {}
    bool NotifyFirstObject(int32_t value) override { return value == 1; }
    uintptr_t GetOwner() const override { return m_owner; }
    void SetOwner(uintptr_t owner) override { m_owner = owner; }
    bool ClampMoveByCast(IPhysicsCaster&, const Vector3&, Vector3&) override { return false; }
    // The movable bodies join the action, which is remembered until they leave it.
    void AddToAntiGravity(IPhysicsAntiGravityAction* action) override;
    void RemoveFromAntiGravity(IPhysicsAntiGravityAction* action) override;
    // The target is remembered and registers the component's mover.
    void RegisterObjects(IPhysicsRegistrationTarget& target) override;
    void UnregisterFrom(IPhysicsRegistrationTarget& target) override;
    // Out of the world for good.
    void Disable() override;
    bool GetNodeTransform(const StringToken& name, Matrix44& transform) override;
    float MeasureSize() const override;
    bool GetBoundingBox(AABox& box) const override;
    float GetGroundProbeLength() const override { return 0.0f; }
    // The restore after an attachment ends.
    void RequestRestore() override { m_restoreRequested = true; }

    // Every body of the list in use gets the group (from the source, else a new one) and the
    // value, the number of a body list (GetBodyListId) or 0.
    void PrepareBodies(IPhysicsSystemGroupSource* groupSource, uint32_t value);
    // The number under which the list in use is registered for its bodies' property 802.
    uint32_t GetBodyListId() const { return m_bodyListId; }
    void UnregisterAll();
    void LeaveAntiGravity();

    // The second interface: what binders move.
    void MoveBy(const Vector3& offset);
    bool TryMoveBy(const Vector3& offset);
    // The movable body farthest along x.
    PhysicsBody* ReferenceBody();
    float KeyframeStrength() const { return m_ragdoll != nullptr ? 0.0f : 0.5f; }
    IPhysicsObject* GetMover() { return &m_mover; }

    const std::vector<amv::physics::PhysRef<PhysicsBody>>& GetBodies() const { return m_bodies; }
    amv::physics::PhysicsSystem* GetSystem() const { return m_system.Get(); }
    IPhysicsRagdoll* GetRagdoll() const { return m_ragdoll.Get(); }
    const std::vector<RagdollBoneTransform>& GetBoneTransforms() const { return m_bones; }
    bool IsInWorld() const { return m_inWorld; }
    int32_t GetUpdateCount() const { return m_updateCount; }
    const EntityHandle& GetEntity() const { return m_entity; }

protected:
    // Places the bodies at creation: clones the ragdoll or system, makes the clone's bodies the
    // list in use (UseRagdoll, UseSystem) and prepares them.
    virtual void PlaceBodies() = 0;
    // Run at the end of each synchronisation.
    virtual bool PerFrameHook() = 0;

    void UseRagdoll(KRIntrusivePointer<IPhysicsRagdoll> ragdoll);
    void UseSystem(amv::physics::PhysRef<amv::physics::PhysicsSystem> system);
    const Matrix44& GetComponentTransform() const { return m_transform; }
    KRMessageManager* GetMessages() const { return m_messages; }
    IEntityManager* GetEntityManager() const { return m_entityManager; }
    void SetUpdateCount(int32_t count) { m_updateCount = count; }

private:
    // What a binder is handed: the component's moves.
    class Mover final : public IPhysicsObject, public IPhysicsAttachTarget {
    public:
        explicit Mover(PhysicsSystemComponent& owner) : m_owner(owner) {}
        IPhysicsAttachTarget* GetAttachTarget() override { return this; }
        void MoveBy(const Vector3& offset) override { m_owner.MoveBy(offset); }
        bool TryMoveBy(const Vector3& offset) override { return m_owner.TryMoveBy(offset); }
        PhysicsBody* ReferenceBody() override { return m_owner.ReferenceBody(); }
        float KeyframeStrength() const override { return m_owner.KeyframeStrength(); }

    private:
        PhysicsSystemComponent& m_owner;
    };

    // What is restored after an attachment (the last body prepared gives them).
    struct SavedMotion {
        amv::physics::Vec3 angularVelocity;
        amv::physics::Vec3 inverseInertia;
        float friction = 0.0f;
        float angularDamping = 0.0f;
        amv::physics::Vec3 inertia;
        bool saved = false;
    };

    void OnMessage(KRMessage* message) override;
    void PrepareTemplates();
    void HandOverTaggedBodies(IPhysicsBodyService* bodies);
    void PrepareBody(PhysicsBody& body, uint32_t group, uint32_t value);
    void SetEntityFromRoot();
    void Restore();
    void SetWholeFilter(uint32_t info);

    KRMessageManager* m_messages;
    IEntityManager* m_entityManager;
    EntityHandle m_entity;
    amv::physics::World* m_world = nullptr;
    KRIntrusivePointer<IPhysicsData> m_data;
    KRIntrusivePointer<IPhysicsRagdoll> m_ragdoll;
    amv::physics::PhysRef<amv::physics::PhysicsSystem> m_system;
    std::vector<amv::physics::PhysRef<PhysicsBody>> m_bodies;
    Matrix44 m_transform;
    std::vector<RagdollBoneTransform> m_bones;
    std::vector<amv::physics::Vec3> m_savedPositions;
    std::vector<IPhysicsRegistrationTarget*> m_targets;
    std::vector<IPhysicsAntiGravityAction*> m_antiGravity;
    SavedMotion m_savedMotion;
    Mover m_mover{*this};
    Vector3 m_block;
    uintptr_t m_owner = 0;
    uint32_t m_bodyListId = RegisterPhysicsBodyList(&m_bodies);
    int32_t m_kind = 0;
    int32_t m_restoreFrames = 0;
    int32_t m_updateCount = 0;
    float m_scale = 1.0f;
    bool m_skipSync = true;
    bool m_restoreRequested = false;
    bool m_inWorld = false;
};
