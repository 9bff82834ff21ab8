/*
 * Sets and empties what a handle names, and does the registry lookup that Get falls back on when
 * the cached entity is gone.
 */
#include "core/refs/EntityHandle.h"

EntityHandle::EntityHandle(IEntityIdentity* entity, IEntityResolver* resolver)
    : m_id(entity != nullptr ? entity->GetEntityId() : 0) {
    m_entity.AssignFrom(entity != nullptr ? &entity->GetWeakRefTarget() : nullptr);
    m_resolver.AssignFrom(resolver != nullptr ? &resolver->GetWeakRefTarget() : nullptr);
}

void EntityHandle::Assign(uintptr_t id, IEntityResolver* resolver) {
    m_id = id;
    // Without this, Get would go on answering the former entity for as long as it lives.
    m_entity.Release();
    m_resolver.AssignFrom(resolver != nullptr ? &resolver->GetWeakRefTarget() : nullptr);
}

void EntityHandle::Clear() {
    m_id = 0;
    m_entity.Release();
    m_resolver.Release();
}

Entity* EntityHandle::Resolve() const {
    IEntityResolver* resolver = m_resolver.Get<IEntityResolver>();
    if (resolver == nullptr || m_id == 0) {
        return nullptr;
    }
    IEntityIdentity* found = resolver->FindEntity(*this);
    // A failed lookup empties the cache as well. The answer is read back through the anchor, whose
    // owner address is the Entity itself.
    m_entity.AssignFrom(found != nullptr ? &found->GetWeakRefTarget() : nullptr);
    return m_entity.Get<Entity>();
}
