#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class Entity;
class IEntityBuildServices;
class IEntityCollection;

class GuidGroup;

// Names one spawn group to its tracker's visitors: the spawn time orders groups by age, the
// group itself tells groups of the same time apart.
struct SpawnGroupKey {
    float spawnTime = 0.0f;
    const GuidGroup* group = nullptr;
};

// The GUIDs of the entities one spawn made, in build order, and when it was made.
class GuidGroup {
public:
    explicit GuidGroup(float spawnTime) : m_spawnTime(spawnTime) {}

    SpawnGroupKey Key() const { return {m_spawnTime, this}; }
    float GetSpawnTime() const { return m_spawnTime; }
    size_t Count() const { return m_guids.size(); }
    bool IsEmpty() const { return m_guids.empty(); }
    const std::vector<uint32_t>& GetGuids() const { return m_guids; }

    // The operation runs on each GUID's entity, in order; GUIDs without a live entity are
    // passed over.
    void ForEachEntity(const std::function<void(Entity&)>& operation,
                       IEntityBuildServices& resolver) const;
    // Asks the resolver to delete every entity of the group that still lives, then forgets
    // every GUID.
    void DeleteEntities(IEntityBuildServices& resolver);

    bool Contains(uint32_t guid) const;
    // Erases the first equal GUID, keeping the order of the others; false when absent.
    bool EraseFirstValue(uint32_t guid);
    void Add(uint32_t guid) { m_guids.push_back(guid); }
    void Reserve(size_t more) { m_guids.reserve(m_guids.size() + more); }
    // Appends the "GUID" of every entity of the collection, in collection order.
    void AddCollection(IEntityCollection& collection);

private:
    std::vector<uint32_t> m_guids;
    float m_spawnTime;
};
