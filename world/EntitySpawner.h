#pragma once

#include "app/flow/SettingWorld.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "properties/rules/SpawnedEntityRecord.h"
#include "world/DestinationRegistry.h"
#include "world/RandomSource.h"
#include "world/spawn/SpawnPointPlacement.h"

#include <cstdint>
#include <vector>

class EntityManager;
class IEntityCollection;
class IKRPropertyContainer;
class IMemoryReportSink;
class IPredicate;
class IResourceRequester;
class InstanceCapPool;
class KRMessage;
class KRMessageManager;
class KRPropertyVector;

// What the spawner asks of the setting's entities.
class ISpawnerEntities {
public:
    virtual ~ISpawnerEntities() = default;
    // Built with the empty view name and parent id 0; null when nothing was built.
    virtual Entity* CreateEntity(IKRPropertyContainer& description) = 0;
    virtual void PutInGraveyard(Entity* entity) = 0;
    virtual Entity* FindByGUID(uint32_t guid) = 0;
    virtual void CollectEntities(IPredicate& predicate, std::vector<Entity*>& out) = 0;
    virtual IEntityCollection& GetCollection() = 0;
};

// The setting's entity manager as the spawner sees it.
class ManagerSpawnerEntities final : public ISpawnerEntities {
public:
    explicit ManagerSpawnerEntities(EntityManager& manager) : m_manager(manager) {}
    Entity* CreateEntity(IKRPropertyContainer& description) override;
    void PutInGraveyard(Entity* entity) override;
    Entity* FindByGUID(uint32_t guid) override;
    void CollectEntities(IPredicate& predicate, std::vector<Entity*>& out) override;
    IEntityCollection& GetCollection() override;

private:
    EntityManager& m_manager;
};

// The setting's entities as the world of spawned entity records. A record's description is
// the wide path of its entity description (a `KRUnicodeString`): the entity is built from
// that path under the record's "Name", and deleting it puts it in the graveyard.
class SpawnerRecordWorld final : public ISpawnWorld {
public:
    explicit SpawnerRecordWorld(ISpawnerEntities& entities) : m_entities(entities) {}
    EntityHandle CreateEntity(const void* description, IKRPropertyContainer& properties) override;
    void DeleteEntity(Entity* entity) override;
    WeakRefTarget* GetAnchor(Entity* entity) override;
    ISpawnerEntities& GetEntities() const { return m_entities; }

private:
    ISpawnerEntities& m_entities;
};

// Places animals at spawn points, its other places being the registered destinations that
// still exist, each used once, in registration order. With a log it writes where each animal
// went.
class DestinationPlacer final : public ISpawnPointPlacer {
public:
    DestinationPlacer(const DestinationRegistry& destinations, IMemoryReportSink* log)
        : m_destinations(destinations), m_log(log) {}

    void Place(Entity& entity, Entity& point) override;
    void Stand(Entity& entity) override;
    void SendBehaviorEvent(Entity& entity, const StringToken& event) override;
    int32_t CountFreeOtherPlaces() override;
    void PlaceOther(Entity& entity) override;

private:
    void MoveTo(Entity& entity, const Matrix44& transform, const char* where);

    const DestinationRegistry& m_destinations;
    IMemoryReportSink* m_log;
    // By destination index; grown as destinations are seen.
    std::vector<bool> m_used;
};

// The most entities "SpawnEntity" and "SpawnEntityWithOperators" keep alive in one setting:
// spawned entities that spawn others would otherwise multiply without end. Each costs the
// frame's drawing about 0.13 ms: 128 keep a frame of the park under 100 ms.
inline constexpr uint32_t kMaxLiveSpawnedEntities = 128;

struct EntitySpawnerServices {
    KRMessageManager* messages = nullptr;
    ISpawnerEntities* entities = nullptr;
    // Capped spawns, replacements and the tool well's remove-all go nowhere without it.
    InstanceCapPool* pool = nullptr;
    // The placement file.
    IResourceRequester* resources = nullptr;
    RandomSource* random = nullptr;
    // Where animals were placed; none without it.
    IMemoryReportSink* log = nullptr;
    uint32_t maxLiveSpawned = kMaxLiveSpawnedEntities;
};

// Creates and removes entities on request: spawns, spawns through the setting's instance
// caps, replacements and removals, and places the setting's animals at spawn points for
// challenges and exhibit resets. None of the services is owned.
class EntitySpawner final : public ISpawner, public KRUListener {
public:
    explicit EntitySpawner(const EntitySpawnerServices& services);
    ~EntitySpawner() override;

    // Null without a description, when the build fails, or while the entities spawned here
    // that still live number the most the setting may hold (reported once, and again only
    // after they have fallen to half).
    Entity* Spawn(IKRPropertyContainer* description);
    // Spawned entities not known to be gone yet.
    size_t CountLiveSpawned();
    // Into the graveyard; nothing for null.
    void Remove(Entity* entity);
    // Every entity that is not placed at interaction points and names a "DestinationString"
    // becomes a destination of that name.
    void RegisterDestinations(const std::vector<Entity*>& entities);
    void PlaceNewEntities(const std::vector<Entity*>& entities) override {
        RegisterDestinations(entities);
    }

    void OnMessage(KRMessage* message) override;
    const DestinationRegistry& GetDestinations() const { return m_destinations; }

private:
    // The request's entries: one group of "Descriptions" at random with "IsRandom" (null for
    // an empty list), else the request itself.
    struct ChosenEntries {
        KRIntrusivePointer<KRPropertyVector> group;
        bool useRequest = false;
    };
    ChosenEntries ChooseEntries(IKRPropertyContainer& request);
    Entity* SpawnCapped(IKRPropertyContainer& entry, const Matrix44* transform);
    void SpawnCappedWithOperators(IKRPropertyContainer& request);
    void SpawnWithOperators(IKRPropertyContainer& request);
    void Replace(IKRPropertyContainer& request);
    void PlaceAnimals(ISpawnPlacementOperation& operation);
    void OnChallenge(const IKRPropertyContainer& payload);
    void OnExhibitReset(bool useEntityVariables);
    bool HasRoomToSpawn();

    EntitySpawnerServices m_services;
    DestinationRegistry m_destinations;
    // What Spawn made; handles of deleted entities are dropped when the count is needed.
    std::vector<EntityHandle> m_spawned;
    bool m_spawnCapReported = false;
};
