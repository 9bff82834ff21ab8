#pragma once

#include "ai/perception/PerceptionSet.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <vector>

class Entity;
class EntityHandle;
class IEntityAddedListener;
class IKRPropertyContainer;
class ISpawnerEntities;
class FrameClock;
struct Vector3;

// The setting's world as an animal's senses use it: entities by GUID, news of entities
// entering the world, and the setting's map.
class IAnimalAIWorld {
public:
    virtual ~IAnimalAIWorld() = default;
    virtual Entity* FindEntityByGUID(uint32_t guid) = 0;
    // Null when the setting has none.
    virtual IKRPropertyContainer* GetSettingMap() = 0;
    // The listener first hears of every entity already in the world.
    virtual void AddEntityAddedListener(IEntityAddedListener* listener) = 0;
    virtual void RemoveEntityAddedListener(IEntityAddedListener* listener) = 0;
};

// Who holds what: an entity's holder (the perception set's question), and the entities a
// holder holds, the first of them being the one it carries.
class IAttachmentQuery : public IPerceivedHolderLookup {
public:
    virtual void CollectHeld(Entity& holder, std::vector<EntityHandle>& out) = 0;
    // The first entity the holder holds, or null.
    Entity* FindHeld(Entity& holder);
    bool IsAttachedTo(const Entity& entity, const Entity& holder) {
        return FindHolder(entity) == &holder;
    }
};

// The setting's poop pool: keeps the number of dropped entities within its cap, the oldest
// giving way.
class IPoopPool {
public:
    virtual ~IPoopPool() = default;
    // The payload holds "Transform"; null when nothing was spawned.
    virtual Entity* Spawn(const StringToken& description, IKRPropertyContainer& payload) = 0;
};

// Drops nothing: the setting gives no pool.
class NullPoopPool final : public IPoopPool {
public:
    Entity* Spawn(const StringToken&, IKRPropertyContainer&) override { return nullptr; }
};

// Spawns an entity from a payload of "Description", "Name" and "Transform".
class IAnimalSpawnService {
public:
    virtual ~IAnimalSpawnService() = default;
    virtual Entity* Spawn(IKRPropertyContainer& payload) = 0;
};

// Spawns straight into the setting's entities.
class EntitiesSpawnService final : public IAnimalSpawnService {
public:
    // Not owned.
    explicit EntitiesSpawnService(ISpawnerEntities* entities) : m_entities(entities) {}
    Entity* Spawn(IKRPropertyContainer& payload) override;

private:
    ISpawnerEntities* m_entities;
};

// The water surface above or below a point.
class IWaterSurfaceFinder {
public:
    virtual ~IWaterSurfaceFinder() = default;
    // False without water within reach.
    virtual bool FindWaterSurface(const Vector3& start, Vector3& surface) = 0;
};

// Makes and deletes an animal's perception records.
class PerceptionInfoFactory {
public:
    // The set gives every record its initial values; it must outlive the factory.
    explicit PerceptionInfoFactory(const PerceptionSet& set) : m_set(set) {}
    PerceptionInfo* Create(const EntityHandle& entity) const;
    // Nothing for null.
    void Destroy(PerceptionInfo* record) const;

private:
    const PerceptionSet& m_set;
};

// Weighted entity descriptions an animal steals, offers or drops.
struct SpawnList {
    struct Entry {
        int32_t weight = 1;
        StringToken description;
    };
    // The sum of the entries' weights, each at least 0.
    int32_t totalWeight = 0;
    std::vector<Entry> entries;

    // From the entity's list of maps under the key ("Description", "IntValue" weight, default
    // 1); negative weights count 0. Empty when absent.
    void Read(const IKRPropertyContainer& entity, const StringToken& key);
    // The entry whose running sum first exceeds the draw (0 <= draw < total), or null.
    const Entry* Choose(int32_t draw) const;
};
