/*
 * Keeps the properties of one entity and spawns or removes that entity on request. The constructor
 * fills the property map and registers it, and Spawn hands the same map to the world. Only a weak
 * reference to the entity is kept, so Spawn and Despawn ask GetEntity first whether it still
 * exists.
 */
#include "properties/rules/SpawnedEntityRecord.h"

#include "core/refs/EntityHandle.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyMapFactory.h"

SpawnedEntityRecord::SpawnedEntityRecord(ISpawnWorld* world, ISpawnRegistry* registry,
                                         const StringToken& descriptionText,
                                         const StringToken& name, const void* description)
    : m_world(world), m_description(description), m_descriptionText(descriptionText), m_name(name),
      m_properties(PropertyMapFactory().CreateWithPropertyMapName(0)) {
    if (m_properties) {
        static const StringToken descriptionKey("Description");
        static const StringToken nameKey("Name");
        KRPropertyMap::SetStringToken(*m_properties, descriptionKey, m_descriptionText);
        KRPropertyMap::SetStringToken(*m_properties, nameKey, m_name);
        // Registered after both keys are set, so the registry sees a filled map.
        if (registry != nullptr) {
            m_registration = registry->Register(*m_properties);
        }
    }
}

SpawnedEntityRecord::~SpawnedEntityRecord() {
    // Runs before the members are destroyed, so the record still holds its map while the
    // registration goes.
    delete m_registration;
}

void SpawnedEntityRecord::Spawn() {
    if (m_world == nullptr || !m_properties || GetEntity() != nullptr) {
        return;
    }
    const EntityHandle handle = m_world->CreateEntity(m_description, *m_properties);
    Entity* entity = handle.Get();
    WeakRefTarget* anchor = entity != nullptr ? m_world->GetAnchor(entity) : nullptr;
    if (anchor != nullptr) {
        m_entity.AssignFrom(anchor);
    } else {
        m_entity.Release();
    }
}

void SpawnedEntityRecord::Despawn() {
    Entity* entity = GetEntity();
    if (entity == nullptr) {
        return;
    }
    // Dropped before the deletion, so GetEntity already answers null while the world deletes the
    // entity; the local pointer carries it there.
    m_entity.Release();
    if (m_world != nullptr) {
        m_world->DeleteEntity(entity);
    }
}
