#pragma once

#include "core/math/Matrix44.h"
#include "physics/PhysicsAttachTarget.h"
#include "physics/PhysicsBodies.h"
#include "physics/scene/AntiGravityAction.h"
#include "platform/physics/Constraint.h"
#include "platform/physics/PhysRef.h"
#include "world/IPhysicsComponent.h"

#include <memory>
#include <vector>

class PhysicsWorld;

// Holds a target's bodies to a moving point whose matrix another object owns (read again at
// every use).
class AttachAttachment {
public:
    virtual ~AttachAttachment() = default;
    virtual void Attach(IPhysicsAttachTarget& target) = 0;
    virtual void Detach() = 0;
    // One physics step's worth of following.
    virtual void Update() = 0;
    // The same kind, matrix and settings, attached to nothing.
    virtual std::unique_ptr<AttachAttachment> Clone() const = 0;
};

// A soft ragdoll joint between the target's reference body and a keyframed anchor that
// follows the point; the anchor stops at what lies between, and a target left too far behind
// tries to catch up.
class ConstraintAttachment final : public AttachAttachment {
public:
    static constexpr float kAnchorRadius = 0.1f;
    static constexpr uint32_t kAnchorFilterInfo = 18;
    static constexpr float kAnchorMass = 0.1f;
    static constexpr float kConeAngle = 2.5132742f;
    static constexpr float kStrength = 0.15f;
    static constexpr float kFriction = 5.0f;
    static constexpr float kMaxStretch = 0.16666667f;

    ConstraintAttachment(amv::physics::World* world, const Matrix44* matrix);
    ~ConstraintAttachment() override;

    void Attach(IPhysicsAttachTarget& target) override;
    void Detach() override;
    void Update() override;
    std::unique_ptr<AttachAttachment> Clone() const override;

    PhysicsBody* GetAnchor() const { return m_anchor.Get(); }
    amv::physics::Constraint* GetJoint() const { return m_joint.Get(); }
    PhysicsBody* GetTargetBody() const { return m_body.Get(); }

private:
    amv::physics::World* m_world;
    const Matrix44* m_matrix;
    amv::physics::PhysRef<PhysicsBody> m_anchor;
    amv::physics::PhysRef<amv::physics::Constraint> m_joint;
    amv::physics::PhysRef<PhysicsBody> m_body;
    IPhysicsAttachTarget* m_target = nullptr;
    uint32_t m_filterInfo = 0;
};

// Keyframes the target's reference body towards the point every step, out of gravity's reach.
class KeyframeAttachment final : public AttachAttachment {
public:
    static constexpr float kMinimumStep = 0.0055f;
    static constexpr float kLimit = 1000000.0f;

    // The factory is not owned.
    KeyframeAttachment(const AntiGravityActionFactory& factory, const Matrix44* matrix);
    ~KeyframeAttachment() override;

    void Attach(IPhysicsAttachTarget& target) override;
    void Detach() override;
    void Update() override;
    std::unique_ptr<AttachAttachment> Clone() const override;

    PhysicsBody* GetBody() const { return m_body.Get(); }
    const AntiGravityAction* GetAction() const { return m_action.get(); }

private:
    const AntiGravityActionFactory& m_factory;
    const Matrix44* m_matrix;
    std::unique_ptr<AntiGravityAction> m_action;
    amv::physics::PhysRef<PhysicsBody> m_body;
    float m_strength = 0.0f;
};

// The attachments made for the targets it was given. As a registration target of physics
// components it attaches each object they hand it and lets all go when they unregister.
class AttachBinder final : public IPhysicsRegistrationTarget {
public:
    explicit AttachBinder(std::unique_ptr<AttachAttachment> prototype)
        : m_prototype(std::move(prototype)) {}
    ~AttachBinder() override;
    AttachBinder(const AttachBinder&) = delete;
    AttachBinder& operator=(const AttachBinder&) = delete;

    void UpdateAll();
    void Attach(IPhysicsAttachTarget& target);
    void DetachAll();
    void RegisterObject(IPhysicsObject* object) override;
    void UnregisterComponent(const IPhysicsComponent* component) override;

    size_t GetAttachmentCount() const { return m_attachments.size(); }
    AttachAttachment* GetAttachment(size_t index) const { return m_attachments[index].get(); }

private:
    std::vector<std::unique_ptr<AttachAttachment>> m_attachments;
    std::unique_ptr<AttachAttachment> m_prototype;
};

// Makes binders over the one physics world; kept for the whole run.
class AttachBinderFactory {
public:
    explicit AttachBinderFactory(PhysicsWorld* world);
    virtual ~AttachBinderFactory() = default;
    AttachBinderFactory(const AttachBinderFactory&) = delete;
    AttachBinderFactory& operator=(const AttachBinderFactory&) = delete;

    // The matrix is the caller's and must outlive the binder.
    virtual std::unique_ptr<AttachBinder> MakeConstraintBinder(const Matrix44* matrix);
    virtual std::unique_ptr<AttachBinder> MakeKeyframeBinder(const Matrix44* matrix);

private:
    PhysicsWorld* m_world;
    AntiGravityActionFactory m_antiGravity;
};
