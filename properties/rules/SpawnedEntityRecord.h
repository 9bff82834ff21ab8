#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/refs/WeakRef.h"
#include "core/strings/StringToken.h"

class Entity;
class EntityHandle;
class IKRPropertyContainer;
class KRPropertyMap;

// What the record needs of the world: creating an entity from a description with given
// properties, and deleting it again.
class ISpawnWorld {
public:
    virtual ~ISpawnWorld() = default;
    // The description is the world's own (opaque here). A handle to the new entity, or an
    // empty one when none was made.
    virtual EntityHandle CreateEntity(const void* description,
                                      IKRPropertyContainer& properties) = 0;
    virtual void DeleteEntity(Entity* entity) = 0;
    // The anchor of an entity, for the record's weak reference; null when it has none.
    virtual WeakRefTarget* GetAnchor(Entity* entity) = 0;
};

// Where the record is made known; what it answers is the record's to delete.
class ISpawnRegistration {
public:
    virtual ~ISpawnRegistration() = default;
};

class ISpawnRegistry {
public:
    virtual ~ISpawnRegistry() = default;
    // A new registration for the record's properties (null allowed).
    virtual ISpawnRegistration* Register(IKRPropertyContainer& properties) = 0;
};

// A short-lived entity (a marker, an indicator) made from a description and removed again;
// the entity carries the record's "Name" and "Description". Counted (a new one starts at 0).
class SpawnedEntityRecord final : public KRURefCounted {
public:
    // Neither the world, the registry nor the description is owned.
    SpawnedEntityRecord(ISpawnWorld* world, ISpawnRegistry* registry,
                        const StringToken& descriptionText, const StringToken& name,
                        const void* description);
    ~SpawnedEntityRecord() override;

    // Makes the entity; one already spawned and still alive is kept as it is.
    void Spawn();
    // Deletes the entity when it still exists; otherwise nothing.
    void Despawn();

    Entity* GetEntity() const { return m_entity.IsValid() ? m_entity.Get<Entity>() : nullptr; }
    KRPropertyMap* GetProperties() const { return m_properties.Get(); }

private:
    ISpawnWorld* m_world;
    const void* m_description;
    StringToken m_descriptionText;
    StringToken m_name;
    WeakRef m_entity;
    KRIntrusivePointer<KRPropertyMap> m_properties;
    ISpawnRegistration* m_registration = nullptr;
};
