/*
 * Lists named places and finds where each lies. Register stores an entity as a weak reference and
 * other maps as a counted one, and the lookups use whichever is set, testing the map first. A
 * place whose entity is gone stays in the list, so indexes do not shift; callers keep them below
 * Count.
 */
#include "world/DestinationRegistry.h"

#include "core/math/Matrix44.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/WorldKeys.h"

const IKRPropertyContainer* DestinationRegistry::MapAt(size_t index) const {
    const Destination& destination = m_destinations[index];
    if (destination.map != nullptr) {
        return destination.map.Get();
    }
    return destination.entity.Get<Entity>();
}

void DestinationRegistry::Register(IKRPropertyContainer& map, const StringToken& name) {
    for (size_t i = 0; i < m_destinations.size(); ++i) {
        if (MapAt(i) == &map) {
            m_destinations[i].name = name;
            return;
        }
    }
    Destination destination;
    destination.name = name;
    // An Entity is a property container too, so it is picked out first: a counted reference would
    // keep it alive.
    if (auto* entity = dynamic_cast<Entity*>(&map)) {
        destination.entity.Assign(entity->GetWeakRefTarget().GetProxy());
    } else {
        destination.map.AssignFrom(&map);
    }
    m_destinations.push_back(std::move(destination));
}

bool DestinationRegistry::TransformAt(size_t index, Matrix44& out) const {
    const Destination& destination = m_destinations[index];
    if (destination.map == nullptr) {
        const Entity* entity = destination.entity.Get<Entity>();
        if (entity == nullptr) {
            return false;
        }
        out.Copy(entity->GetWorldMatrix());
        return true;
    }
    const Matrix44* transform =
        KRPropertyMap::FindValue<Matrix44>(*destination.map, kWorldKeyTransform);
    out.Copy(transform != nullptr ? *transform : Matrix44::Identity());
    return true;
}
