#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "properties/TypedPropertyValue.h"

#include <cstdint>
#include <vector>

class Entity;
class IEntityCollection;
class IKRPropertyContainer;
class KRPropertyMap;
class KRPropertyValueRef;

// What the entity manager and the instance builder ask of the services around them. Those not
// built yet have a named null object here; their owners implement the interface.

// The attachments an entity holds as parent, under its "AttachmentComponent" property.
class IAttachmentComponent : public KRURefCounted {
public:
    ~IAttachmentComponent() override = default;
    virtual void Detach() = 0;
    virtual void NotifyBuildComplete() = 0;
    // The entities attached to it, in its own order.
    virtual void GetAttachedEntities(std::vector<EntityHandle>& out) = 0;
};

class AttachmentComponentValue final
    : public TypedPropertyValue<AttachmentComponentValue, KRIntrusivePointer<IAttachmentComponent>,
                                KRValueFamily::Distinct, true> {
public:
    explicit AttachmentComponentValue(IAttachmentComponent* component = nullptr)
        : TypedPropertyValue(PayloadType(component)) {}
    IAttachmentComponent* Get() const { return m_payload.Get(); }
    static KRPropertyValueRef* MakeHandle(IAttachmentComponent* component);
};

IAttachmentComponent* FindAttachmentComponent(const IKRPropertyContainer& properties);

// One kind of attachment request the resolver can satisfy.
class IAttachmentTypeHandler {
public:
    virtual ~IAttachmentTypeHandler() = default;
};

// The setting's attachment types, by id.
class IAttachmentTypeSource {
public:
    virtual ~IAttachmentTypeSource() = default;
    // Null when the id has no handler.
    virtual IAttachmentTypeHandler* GetHandler(int32_t id) = 0;
};

// Collects the attachment requests of a build's entities and attaches them once the whole
// build is in the world.
class IAttachmentResolver {
public:
    virtual ~IAttachmentResolver() = default;
    virtual void RegisterHandler(int32_t id, IAttachmentTypeHandler* handler) = 0;
    virtual void Record(Entity& entity) = 0;
    virtual void AttachAll(IEntityCollection& build) = 0;
    // Drops the recorded requests.
    virtual void Release() = 0;
};

// What attachments are made with: the settings of new attachment components and resolvers.
class IAttachmentSettings {
public:
    virtual ~IAttachmentSettings() = default;
    // Owned by the caller; never null.
    virtual IAttachmentResolver* CreateResolver() = 0;
    // Null makes the entity go without one.
    virtual KRIntrusivePointer<IAttachmentComponent> CreateComponent(Entity& entity) = 0;
};

// The setting's navigation, as the manager and the builder reach it.
class IEntityNavigationService {
public:
    virtual ~IEntityNavigationService() = default;
    virtual void ReleaseRepresentation(const EntityHandle& parent, const EntityHandle& entity) = 0;
    // Registers a new entity's representation from its model and placement.
    virtual void RegisterEntity(Entity& entity, bool hasTransform, uint32_t parentGuid) = 0;
    virtual void RegisterTree(const EntityHandle& entity) = 0;
};

// The setting's trigger volumes, each owned by an entity id.
class IPhysicsVolumeSet {
public:
    virtual ~IPhysicsVolumeSet() = default;
    virtual void RemoveVolumesOf(uint32_t entityId) = 0;
};

// The saved form of one entity: its "DescriptionName" and the properties its
// "SaveToInstanceData" lists name.
class IInstanceRecordWriter {
public:
    virtual ~IInstanceRecordWriter() = default;
    virtual KRIntrusivePointer<KRPropertyMap> BuildRecord(Entity& entity) = 0;
};

// Where the manager's life lines go (the game's debug log); may be absent.
class IEntityLog {
public:
    virtual ~IEntityLog() = default;
    virtual void Line(const char* text) = 0;
};

class NullAttachmentResolver final : public IAttachmentResolver {
public:
    void RegisterHandler(int32_t, IAttachmentTypeHandler*) override {}
    void Record(Entity&) override {}
    void AttachAll(IEntityCollection&) override {}
    void Release() override {}
};

// Attachments do not exist yet: no component, no resolution.
class NullAttachmentSettings final : public IAttachmentSettings {
public:
    IAttachmentResolver* CreateResolver() override { return new NullAttachmentResolver(); }
    KRIntrusivePointer<IAttachmentComponent> CreateComponent(Entity&) override { return nullptr; }
};

class NullAttachmentTypeSource final : public IAttachmentTypeSource {
public:
    IAttachmentTypeHandler* GetHandler(int32_t) override { return nullptr; }
};

class NullEntityNavigationService final : public IEntityNavigationService {
public:
    void ReleaseRepresentation(const EntityHandle&, const EntityHandle&) override {}
    void RegisterEntity(Entity&, bool, uint32_t) override {}
    void RegisterTree(const EntityHandle&) override {}
};

class NullPhysicsVolumeSet final : public IPhysicsVolumeSet {
public:
    void RemoveVolumesOf(uint32_t) override {}
};
