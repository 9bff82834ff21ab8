/*
 * Builds small physics models and a scene in which a component can be created from them. ToyModel
 * holds shared template bodies, joints, tags and perhaps a ragdoll; ToyComponent clones the
 * ragdoll or system, so each entity moves bodies of its own. ToyScene supplies world, messages and
 * entities, and its Make ties them together. An entity has to be placed before Make, because the
 * clones are set in its frame. Stepping the scene moves bodies only; tests sync the entity
 * themselves.
 */
#pragma once

#include "PhysicsTestWorld.h"

#include "physics/PhysicsSystemComponent.h"
#include "physics/PhysicsWorld.h"
#include "platform/physics/Constraint.h"
#include "platform/physics/World.h"
#include "world/IPhysicsComponent.h"

#include <string>
#include <vector>

using amv::physics::Constraint;
using amv::physics::JointDesc;
using amv::physics::JointKind;
using amv::physics::PhysicsSystem;
using amv::physics::Quat;
using amv::physics::Transform;

// Used both for the step the world reports and for the step ToyScene takes, so the two agree.
inline constexpr float kToyStep = 1.0f / 30.0f;

// A model of template bodies, joints and tags (and perhaps a ragdoll) as a physics resource.
class ToyModel final : public IPhysicsData, public IPhysicsBodyContainer {
public:
    // The returned pointer is borrowed. It stays good while the list grows, since the list holds
    // references and not the bodies themselves. The order of calls sets the index that tags and
    // GetBody use.
    Body* Add(PhysRef<Shape> shape, const Vec3& at, MotionType motion = MotionType::Dynamic,
              float mass = 1.0f, uint32_t filterInfo = 1) {
        BodyDesc desc;
        desc.shape = std::move(shape);
        desc.transform = TranslationOf(at);
        desc.motion = motion;
        desc.mass = mass;
        desc.filterInfo = filterInfo;
        bodies.push_back(Body::Create(desc));
        return bodies.back().Get();
    }
    // Pivots are in each body's own space; nothing here checks that they meet. A joint to a fixed
    // body is accepted too, and tests use one to see it left out.
    Constraint* Join(Body* first, Body* second, const Vec3& pivotFirst, const Vec3& pivotSecond) {
        JointDesc desc;
        desc.kind = JointKind::BallAndSocket;
        desc.first = first;
        desc.second = second;
        desc.pivotFirst = pivotFirst;
        desc.pivotSecond = pivotSecond;
        joints.push_back(Constraint::Create(desc));
        return joints.back().Get();
    }

    // The interface asks a const model for a container that can be changed. The cast holds because
    // the toys are created as non-const objects.
    IPhysicsBodyContainer* GetBodyContainer() const override { return const_cast<ToyModel*>(this); }
    // The model's own address, so two living models never share a data area.
    const void* GetDataArea() const override { return this; }
    uint32_t GetDataValue() const override { return 3; }
    int32_t GetBodyCount() const override { return static_cast<int32_t>(bodies.size()); }
    // Unchecked: the index must lie between 0 and GetBodyCount() - 1, and a negative one would
    // become a huge size_t.
    Body* GetBody(int32_t index) const override { return bodies[static_cast<size_t>(index)].Get(); }
    int32_t GetTagCount() const override { return static_cast<int32_t>(tags.size()); }
    PhysicsModelTag GetTag(int32_t index) const override {
        return tags[static_cast<size_t>(index)];
    }
    float GetTotalVolume() const override { return 1.0f; }
    // No nodes here: the answer is always false and the matrix stays untouched.
    bool GetNodeTransform(const StringToken&, Matrix44&) const override { return false; }
    void SetPoseSource(IPhysicsPoseSource*) override {}
    int32_t GetJointCount() const override { return static_cast<int32_t>(joints.size()); }
    Constraint* GetJoint(int32_t index) const override {
        return joints[static_cast<size_t>(index)].Get();
    }
    // Null unless a test has set a ragdoll.
    IPhysicsRagdoll* GetRagdoll() const override { return ragdoll.Get(); }

    std::vector<PhysRef<Body>> bodies;
    std::vector<PhysRef<Constraint>> joints;
    std::vector<PhysicsModelTag> tags;
    KRIntrusivePointer<IPhysicsRagdoll> ragdoll;
};

// A ragdoll over a kit system: one bone per body, the first body the root's.
class ToyRagdoll final : public IPhysicsRagdoll {
public:
    explicit ToyRagdoll(PhysRef<PhysicsSystem> system) : m_system(std::move(system)) {}
    int32_t GetBoneCount() const override { return GetBodyCount(); }
    int32_t GetBodyCount() const override {
        return static_cast<int32_t>(m_system->GetBodies().size());
    }
    Body* GetBody(int32_t index) const override {
        return m_system->GetBodies()[static_cast<size_t>(index)].Get();
    }
    Body* GetRootBody() const override { return GetBodyCount() > 0 ? GetBody(0) : nullptr; }
    int32_t GetJointCount() const override {
        return static_cast<int32_t>(m_system->GetConstraints().size());
    }
    Constraint* GetJoint(int32_t index) const override {
        return m_system->GetConstraints()[static_cast<size_t>(index)].Get();
    }
    // The world is remembered because RemoveFromWorld gets no argument.
    bool AddToWorld(amv::physics::World& world, bool) override {
        m_world = &world;
        return m_system->AddToWorld(world);
    }
    // Does nothing if the ragdoll was never added or has already been removed.
    void RemoveFromWorld() override {
        if (m_world != nullptr) {
            m_system->RemoveFromWorld(*m_world);
        }
        m_world = nullptr;
    }
    // The copy starts outside any world, even when the source is in one, because m_world is not
    // carried over.
    KRIntrusivePointer<IPhysicsRagdoll> Clone() const override {
        return KRIntrusivePointer<IPhysicsRagdoll>(new ToyRagdoll(m_system->Clone()));
    }
    // Writes world positions only, unchanged from the bodies, so tests can compare them exactly.
    // Rotations are left as they are in the output.
    void GetPose(std::vector<RagdollBoneTransform>& out) const override {
        out.resize(static_cast<size_t>(GetBodyCount()));
        for (int32_t i = 0; i < GetBodyCount(); ++i) {
            const Vec3 at = GetBody(i)->GetPosition();
            out[static_cast<size_t>(i)].translation[0] = at.x;
            out[static_cast<size_t>(i)].translation[1] = at.y;
            out[static_cast<size_t>(i)].translation[2] = at.z;
        }
    }

private:
    PhysRef<PhysicsSystem> m_system;
    // Borrowed: the world must live until RemoveFromWorld.
    amv::physics::World* m_world = nullptr;
};

// A ragdoll's kit system: two balls of radius 0.2, one 0.5 above the other, joined halfway.
inline PhysRef<PhysicsSystem> MakeTwoBallRig() {
    PhysRef<PhysicsSystem> rig(new PhysicsSystem());
    BodyDesc desc;
    desc.shape = Shape::MakeSphere(0.2f);
    desc.transform = TranslationOf(Vec3{0, 1, 0});
    // Added first because ToyRagdoll takes body 0 as the root. The description is reused below, so
    // both balls share one shape and differ only in place.
    rig->AddBody(Body::Create(desc));
    desc.transform = TranslationOf(Vec3{0, 0.5f, 0});
    rig->AddBody(Body::Create(desc));
    JointDesc joint;
    joint.kind = JointKind::Ragdoll;
    joint.first = rig->GetBodies()[0];
    joint.second = rig->GetBodies()[1];
    // Both pivots meet at height 0.75: 1 - 0.25 and 0.5 + 0.25. The balls stay 0.1 apart, as their
    // radii add up to 0.4.
    joint.pivotFirst = Vec3{0, -0.25f, 0};
    joint.pivotSecond = Vec3{0, 0.25f, 0};
    rig->AddConstraint(Constraint::Create(joint));
    return rig;
}

// The placement a toy's model subclass gives: the ragdoll or system cloned, prepared and
// owned by the entity.
class ToyComponent final : public PhysicsSystemComponent {
public:
    using PhysicsSystemComponent::PhysicsSystemComponent;
    int hooks = 0;
    int restoreRequests = 0;
    // Counts the request and passes it on, so the real restore still takes place.
    void RequestRestore() override {
        ++restoreRequests;
        PhysicsSystemComponent::RequestRestore();
    }

protected:
    // A ragdoll wins over a plain system. Cloning comes before PrepareBodies, so that preparation
    // changes the entity's copy and not the shared one. The owner mark goes on last, over whatever
    // bodies are then in use; with neither source the component has none.
    void PlaceBodies() override {
        if (GetRagdoll() != nullptr) {
            UseRagdoll(GetRagdoll()->Clone());
            PrepareBodies(nullptr, GetBodyListId());
        } else if (GetSystem() != nullptr) {
            UseSystem(GetSystem()->Clone());
            PrepareBodies(nullptr, 0);
        }
        for (const auto& body : GetBodies()) {
            body->SetPropertyInt(BodyKey::kOwnerGuid, static_cast<int32_t>(GetEntity().GetId()));
        }
    }
    bool PerFrameHook() override {
        ++hooks;
        return false;
    }
};

class ToyWorldAccess final : public IPhysicsWorldAccess {
public:
    explicit ToyWorldAccess(PhysicsWorld* world) : m_world(world) {}
    PhysicsWorld* GetWorld() override { return m_world; }

private:
    PhysicsWorld* m_world;
};

// A physics world whose step size the test sets.
class ToyStepWorld final : public PhysicsWorld {
public:
    using PhysicsWorld::PhysicsWorld;
    float GetStepSize() const override { return step; }
    float step = kToyStep;
};

// The toy setting: a world, entities and the services components are made with.
struct ToyScene {
    // Row 3 of the matrix holds the translation.
    EntityHandle Spawn(uint32_t guid, const Vec3& at = Vec3{}) {
        Entity* entity = registry.Spawn(guid);
        Matrix44 place;
        place.At(3, 0) = at.x;
        place.At(3, 1) = at.y;
        place.At(3, 2) = at.z;
        entity->SetWorldMatrix(place, false);
        return EntityHandle(entity, &registry);
    }
    // Creation reads the entity and the model as they are now, so tags, marks and placement must
    // be set beforehand. The entity's property map then gets a handle to the component.
    KRIntrusivePointer<ToyComponent> Make(ToyModel& model, const EntityHandle& entity,
                                          IPhysicsBodyService* bodies = nullptr) {
        KRIntrusivePointer<ToyComponent> component(new ToyComponent(&messages));
        component->CreateObjects(&messages, &model, entity, 4, bodies, nullptr, &access);
        entity.Get()->GetPropertyMap()->Set(kKeyPhysicsComponent,
                                            PhysicsComponentValue::MakeHandle(component.Get()));
        return component;
    }
    // Steps the inner world directly and not through PhysicsWorld::Step.
    void Step(int steps = 1) {
        for (int i = 0; i < steps; ++i) {
            world().Step(kToyStep);
        }
    }
    amv::physics::World& world() { return *physics.GetHavokWorld(); }

    // The order matters: the world is built from clock and messages, and the access from the
    // world. Members are built from top to bottom and destroyed in reverse.
    KRMessageManager messages;
    SteppedClock clock;
    ToyStepWorld physics{&clock, &messages};
    ToyWorldAccess access{&physics};
    TestRegistry registry;
};
