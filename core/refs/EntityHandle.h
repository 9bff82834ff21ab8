#pragma once

#include "core/refs/WeakRef.h"

#include <cstdint>

class Entity;
class EntityHandle;

// What an entity offers its handles: its id, and the anchor through which they refer to it.
// The anchor's owner address must be the Entity itself, since handles answer it as Entity*.
class IEntityIdentity {
public:
    virtual ~IEntityIdentity() = default;

    virtual uintptr_t GetEntityId() const = 0;
    virtual WeakRefTarget& GetWeakRefTarget() = 0;
};

// What the entity registry offers handles: finding the entity registered under a handle's
// id, and its own anchor, whose owner address must be this interface
// (static_cast<IEntityResolver*>(this)).
class IEntityResolver {
public:
    virtual ~IEntityResolver() = default;

    // The entity registered under handle's id, or null.
    virtual IEntityIdentity* FindEntity(const EntityHandle& handle) = 0;
    virtual WeakRefTarget& GetWeakRefTarget() = 0;
};

// Names an entity by id, caches it weakly once found, and keeps a weak reference to the
// registry that can find it again. An entity may be deleted at any time; the handle then
// yields null, or the entity the registry has since put under the same id.
class EntityHandle {
public:
    EntityHandle() = default;
    // A null entity gives id 0.
    EntityHandle(IEntityIdentity* entity, IEntityResolver* resolver);

    // The entity is looked up by the next Get.
    void Assign(uintptr_t id, IEntityResolver* resolver);
    void Clear();

    // Cached entity when it still lives; otherwise the registry is asked, unless it is gone
    // or the id is 0. Caching does not change what the handle names, hence const.
    Entity* Get() const {
        if (m_entity.IsValid()) {
            return m_entity.Get<Entity>();
        }
        return Resolve();
    }
    bool IsValid() const { return m_id != 0 && Get() != nullptr; }

    uintptr_t GetId() const { return m_id; }

private:
    Entity* Resolve() const;

    uintptr_t m_id = 0;
    mutable WeakRef m_entity;
    WeakRef m_resolver;
};
