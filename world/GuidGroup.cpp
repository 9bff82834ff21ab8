/*
 * Keeps the entities of a spawn as GUIDs rather than pointers, so an entity may die without the
 * group being told. Each use looks the GUID up again through the resolver and skips those that
 * find nothing.
 */
#include "world/GuidGroup.h"

#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/spawn/EntityBuildServices.h"

#include <algorithm>

void GuidGroup::ForEachEntity(const std::function<void(Entity&)>& operation,
                              IEntityBuildServices& resolver) const {
    // This walks the member list itself, so the operation must not add or erase GUIDs of this
    // group.
    for (const uint32_t guid : m_guids) {
        if (Entity* entity = resolver.FindEntity(guid)) {
            operation(*entity);
        }
    }
}

void GuidGroup::DeleteEntities(IEntityBuildServices& resolver) {
    // A deletion may tell listeners at once, and they may look at this group: work on a copy
    // of the list.
    const std::vector<uint32_t> guids = std::move(m_guids);
    // The group is already empty when the first deletion runs; a GUID added by a listener
    // meanwhile stays in the group and is not deleted here.
    m_guids.clear();
    for (const uint32_t guid : guids) {
        if (Entity* entity = resolver.FindEntity(guid)) {
            resolver.DeleteEntity(entity);
        }
    }
}

bool GuidGroup::Contains(uint32_t guid) const {
    return std::find(m_guids.begin(), m_guids.end(), guid) != m_guids.end();
}

bool GuidGroup::EraseFirstValue(uint32_t guid) {
    auto found = std::find(m_guids.begin(), m_guids.end(), guid);
    if (found == m_guids.end()) {
        return false;
    }
    m_guids.erase(found);
    return true;
}

void GuidGroup::AddCollection(IEntityCollection& collection) {
    Reserve(collection.Count());
    for (Entity* entity = collection.First(); entity != nullptr; entity = collection.Next()) {
        m_guids.push_back(entity->GetGUID());
    }
}
