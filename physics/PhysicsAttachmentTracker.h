#pragma once

#include "app/flow/SettingWorld.h"
#include "core/refs/EntityHandle.h"
#include "messages/KRUListener.h"
#include "physics/PhysicsBodies.h"
#include "platform/behavior/graph/Attachments.h"
#include "platform/physics/PhysRef.h"

#include <cstdint>
#include <memory>
#include <vector>

class IEntityResolver;
class IPhysicsRagdoll;
class PhysicsWorld;

namespace amv::physics {
class World;
}

// One end of an attachment: a character's ragdoll (its root body stands for it) or a body.
struct PhysicsAttachmentEnd {
    PhysicsBody* body = nullptr;
    IPhysicsRagdoll* ragdoll = nullptr;
    int32_t bone = -1;
    amv::physics::Transform localFrame;
};

// An attachment of one entity's body to another's bone or body.
struct PhysicsAttachment {
    int32_t type = 0;
    PhysicsAttachmentEnd attacher;
    PhysicsAttachmentEnd attachee;
};

// The behaviour runtime's attachment manager, as the tracker steps and reads it.
class IPhysicsAttachmentManager {
public:
    virtual ~IPhysicsAttachmentManager() = default;
    virtual int32_t GetAttachmentCount() const = 0;
    virtual PhysicsAttachment GetAttachment(int32_t index) const = 0;
    // Keyframed attachments steer their attachees towards the attachers' frames.
    virtual void Update(float dt) = 0;
};

// The behaviour runtime's attachments of the setting, for graphs and game code to attach to.
class BehaviorAttachmentManager final : public IPhysicsAttachmentManager {
public:
    int32_t GetAttachmentCount() const override {
        return static_cast<int32_t>(m_runtime.GetCount());
    }
    PhysicsAttachment GetAttachment(int32_t index) const override;
    void Update(float dt) override { m_runtime.Update(dt); }
    amv::behavior::AttachmentManager& GetRuntime() { return m_runtime; }

private:
    amv::behavior::AttachmentManager m_runtime;
};

// The body an end stands for: the ragdoll's root body when it has a ragdoll.
PhysicsBody* GetAttachmentEndBody(const PhysicsAttachmentEnd& end);

// Steps the setting's attachments and keeps their attachees' "IsAttached" current. Carried
// bodies are made light and calm (a small inverse inertia, no spin) and get their own values
// back when they are let go.
class PhysicsAttachmentTracker final : public ISettingMember, public KRUListener {
public:
    static constexpr float kMinimumStep = 0.0001f;
    static constexpr float kCarriedInverseInertia = 0.1f;

    // The world is not owned; a null step source reads the published world's step. Without a
    // manager the tracker keeps the behaviour runtime's own.
    PhysicsAttachmentTracker(amv::physics::World* world, KRMessageManager* messages,
                             std::unique_ptr<IPhysicsAttachmentManager> manager,
                             PhysicsWorld* stepSource = nullptr);
    ~PhysicsAttachmentTracker() override;

    void Update() override;
    // The entity manager resolves the bodies' owners when it is the setting's registry.
    void SetEntityManager(IEntityManager* entities) override;
    void SetEntityRegistry(IEntityResolver* registry) { m_registry = registry; }
    IPhysicsAttachmentManager& GetAttachmentManager() { return *m_manager; }
    amv::physics::World* GetWorld() const { return m_world; }
    bool FindAttacheeOf(const EntityHandle& attacher, EntityHandle& attachee) const;
    bool FindAttacherOf(const EntityHandle& attachee, EntityHandle& attacher) const;
    bool IsPairAttached(uintptr_t attacherId, uintptr_t attacheeId) const;

    size_t GetTrackedCount() const { return m_entries.size(); }
    const EntityHandle& GetTracked(size_t index) const { return m_entries[index].attachee; }

private:
    struct Entry {
        EntityHandle attachee;
        amv::physics::PhysRef<PhysicsBody> body;
        amv::physics::Vec3 savedInverseInertia;
    };

    void OnMessage(KRMessage* message) override;
    void Synchronise();
    void PrepareAttachedBody(PhysicsBody& body, bool attach, const Entry* entry);
    void SetAttached(Entity& entity, bool attached);
    bool IsTracked(uintptr_t id) const;

    amv::physics::World* m_world;
    std::unique_ptr<IPhysicsAttachmentManager> m_manager;
    PhysicsWorld* m_stepSource;
    IEntityResolver* m_registry = nullptr;
    std::vector<Entry> m_entries;
};
