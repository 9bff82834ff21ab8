#pragma once

#include "core/math/Matrix44.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/refs/KRUResource.h"
#include "core/refs/WeakRef.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "render/entity/IRenderEntity.h"
#include "world/EntityComponents.h"

#include <cstdint>
#include <vector>

class IPhysicsCaster;
class IPhysicsComponent;

// The five questions attachments ask of an entity: world transforms of its skeleton's bones
// and its model's nodes, each named by text or by a node reference the model resolved.
class IEntityAttachPoints {
public:
    virtual ~IEntityAttachPoints() = default;
    virtual bool GetBoneTransform(const NodeReference& bone, Matrix44& out) = 0;
    virtual bool GetBoneTransformByName(const StringToken& name, Matrix44& out) = 0;
    virtual bool GetNodePosition(const StringToken& name, Vector3& out) = 0;
    virtual bool GetNodeTransform(const NodeReference& node, Matrix44& out) = 0;
    virtual bool GetNodeTransformByName(const StringToken& name, Matrix44& out) = 0;
};

// The game object of the world. All state that others read or write lives in its property
// map, which it exposes as its own container; beside it, it keeps its placement, its name,
// description name and GUID (read once, at construction) and the components it found.
//
// The container's GetName() const is the entity's resource name (w"entity"); the entity's own
// name is the non-const GetName().
class IEntity : public IKRPropertyContainer {
public:
    ~IEntity() override = default;

    virtual const StringToken& GetName() = 0;
    using IKRPropertyContainer::GetName;
    virtual const KRUnicodeString& GetDescriptionName() const = 0;
    // Writes "Transform" and gives out the map with a reference for the caller.
    virtual void StoreTransform(KRIntrusivePointer<IKRPropertyContainer>& out) = 0;
    virtual IKRPropertyContainer* GetPropertyMap() = 0;
    virtual void GetPosition(float& x, float& y, float& z) const = 0;
    virtual void SetPosition(float x, float y, float z) = 0;
    virtual const Matrix44& GetWorldMatrix() const = 0;
    virtual void SetWorldMatrix(const Matrix44& matrix, bool updatePhysics) = 0;
    virtual void ApplyTransformProperties() = 0;
    virtual void ApplyRigidBodyProperties(
        const std::vector<KRIntrusivePointer<IKRPropertyContainer>>& bodyProperties) = 0;
    virtual const Matrix44& GetCachedMatrix() const = 0;
    virtual void SetCachedMatrix(const Matrix44& matrix) = 0;
    virtual void RefreshCachedMatrix() = 0;
    // Moves target's position to where a cast from the entity meets the static world; false
    // when nothing is in the way (or the entity has no physics).
    virtual bool PhysicsCast(IPhysicsCaster& caster, Matrix44& target) = 0;
};

class Entity final : public IEntity,
                     public KRURefCounted,
                     public IEntityIdentity,
                     public IRenderEntity,
                     public IEntityAttachPoints,
                     public IAttachPointProvider {
public:
    // Keeps a reference of its own to the instance map, which must not be null, and fills in
    // the standard properties it lacks.
    explicit Entity(IKRPropertyContainer* properties);
    ~Entity() override;

    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    // Writes the standard properties: the source's value where it has the key, else the
    // default. With no source, every default.
    void InitStandardProperties(const IKRPropertyContainer* source);

    // Resource identity.
    const UnicodeStringToken& GetName() const override { return m_resource.GetName(); }
    int32_t GetType() const override { return m_resource.GetType(); }
    uint32_t GetSize() const override { return 0; }

    // One count: the container's and the shared object's.
    void AddRef() override { KRURefCounted::AddRef(); }
    int32_t Release() override { return KRURefCounted::Release(); }
    int32_t GetRefCount() const override { return KRURefCounted::GetRefCount(); }

    KRPropertyValueRef* Get(const StringToken& key) const override;
    KRPropertyValueRef* Find(const StringToken& key) const override;
    void Set(const StringToken& key, KRPropertyValueRef* holder) override;
    void Remove(const StringToken& key) override;
    bool IsEmpty() const override;
    void Reserve(int32_t count) override;
    int32_t Count() const override;
    void CollectIfPresent(const StringToken& key,
                          std::vector<KRPropertyValueRef*>& holders) const override;

    const StringToken& GetName() override { return m_name; }
    const KRUnicodeString& GetDescriptionName() const override { return m_descriptionName; }
    uint32_t GetGUID() const { return m_guid; }
    void StoreTransform(KRIntrusivePointer<IKRPropertyContainer>& out) override;
    IKRPropertyContainer* GetPropertyMap() override { return m_properties.Get(); }
    void GetPosition(float& x, float& y, float& z) const override;
    void SetPosition(float x, float y, float z) override;
    const Matrix44& GetWorldMatrix() const override { return m_world; }
    void SetWorldMatrix(const Matrix44& matrix, bool updatePhysics) override;
    void ApplyTransformProperties() override;
    void ApplyRigidBodyProperties(
        const std::vector<KRIntrusivePointer<IKRPropertyContainer>>& bodyProperties) override;
    const Matrix44& GetCachedMatrix() const override { return m_cached; }
    void SetCachedMatrix(const Matrix44& matrix) override { m_cached.Copy(matrix); }
    void RefreshCachedMatrix() override { m_cached.Copy(m_world); }
    bool PhysicsCast(IPhysicsCaster& caster, Matrix44& target) override;

    // The components under "ModelComponent" and "AnimationComponent", looked up by the first
    // call and kept (also when absent): later changes of the properties are not seen. The
    // entity keeps its reference; a caller that keeps the component takes its own.
    IModelComponent* GetModelComponent() override;
    IAnimationComponent* GetAnimationComponent();
    // The physics component is looked up at each use; null without one.
    IPhysicsComponent* GetPhysicsComponent() const;

    // Attach points in world space.
    bool GetBoneTransform(const NodeReference& bone, Matrix44& out) override;
    bool GetBoneTransformByName(const StringToken& name, Matrix44& out) override;
    bool GetNodePosition(const StringToken& name, Vector3& out) override;
    bool GetNodeTransform(const NodeReference& node, Matrix44& out) override;
    bool GetNodeTransformByName(const StringToken& name, Matrix44& out) override;

    // Handles find the entity by its GUID.
    uintptr_t GetEntityId() const override { return m_guid; }
    WeakRefTarget& GetWeakRefTarget() override { return m_weakTarget; }

    // As its render helpers see it: its named points are its bones, else its model's nodes.
    IAttachPointProvider* GetAttachPoints() override { return this; }
    bool GetAttachPoint(const StringToken& name, Matrix44& transform) override;
    // Its animation component's current pose, asked at each use: the animation makes the pose
    // only once it knows its skeleton.
    amv::anim::Pose* GetPose() override;

private:
    // Declared first so that it goes last: handles resolve to null once the rest is gone.
    WeakRefTarget m_weakTarget{this};
    Matrix44 m_world;
    KRIntrusivePointer<IModelComponent> m_model;
    KRIntrusivePointer<IAnimationComponent> m_animation;
    bool m_animationResolved = false;
    bool m_modelResolved = false;
    KRIntrusivePointer<IKRPropertyContainer> m_properties;
    // Starts as the world matrix; physics and movement code commit into it.
    Matrix44 m_cached;
    StringToken m_name;
    KRUnicodeString m_descriptionName;
    uint32_t m_guid = 0;
    KRUResource m_resource;
};
