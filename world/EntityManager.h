#pragma once

#include "app/flow/SettingWorld.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/WeakRef.h"
#include "core/strings/StringToken.h"
#include "world/EntityCollection.h"
#include "world/setting/IEntityCollectionSource.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class IAttachmentResolver;
class IAttachmentSettings;
class IAttachmentTypeSource;
class IEntityInstanceStore;
class IEntityLog;
class IEntityNavigationService;
class IFrameTimeSource;
class IInstanceRecordWriter;
class IKRPropertyContainer;
class IPhysicsVolumeSet;
class IQuitRequest;
class KRMessageManager;

// Builds an entity and its children from a description map into a collection.
class IEntityInstanceBuilder {
public:
    virtual ~IEntityInstanceBuilder() = default;
    // The top entity, or null when the description was rejected (children already made stay
    // in the collection). Every entity added to the collection carries one reference, which
    // the caller adopts. view names the render view; parentId is written to "ParentGUID".
    virtual Entity* BuildEntity(IKRPropertyContainer& description, const StringToken* view,
                                IEntityCollection& collection, const uint32_t* parentId,
                                IEntityResolver* resolver) = 0;
    virtual void SetNurseryMode(bool nursery) = 0;
};

// Told of every entity the manager puts into the world, after the world's message.
class IEntityAddedListener {
public:
    virtual ~IEntityAddedListener() = default;
    virtual void OnEntityAdded(Entity& entity) = 0;
};

// The services an entity manager is made with; none owned.
struct EntityManagerServices {
    KRMessageManager* messages = nullptr;
    IEntityInstanceBuilder* builder = nullptr;
    IAttachmentSettings* attachments = nullptr;
    IAttachmentTypeSource* attachmentTypes = nullptr;
    IEntityInstanceStore* store = nullptr;
    IInstanceRecordWriter* recordWriter = nullptr;
    StringToken settingName;
    // Read at each use: the service may come later than the manager.
    IEntityNavigationService* const* navigation = nullptr;
    IPhysicsVolumeSet* volumes = nullptr;
    // The platform's millisecond clock that paces ProcessDeletions.
    IFrameTimeSource* clock = nullptr;
    IEntityLog* log = nullptr;
    // Asked between deletions during play; none never ends a pass early.
    const IQuitRequest* quit = nullptr;
};

// The registry of a setting's live entities: creates them through the builder and puts them
// into the world, resolves handles, takes them out, queues them in the graveyard and deletes
// them, and saves the persistent ones. Every change is announced at once on the bus. Main
// thread only.
class EntityManager final : public IEntityManager,
                            public IEntityResolver,
                            public IEntityGraveyard,
                            public IEntityCollectionSource {
public:
    static constexpr uint32_t kDeletionSliceMilliseconds = 85;

    explicit EntityManager(const EntityManagerServices& services);
    // Deletes every entity at once; handles that resolved through it yield null afterwards.
    ~EntityManager() override;
    EntityManager(const EntityManager&) = delete;
    EntityManager& operator=(const EntityManager&) = delete;

    void WriteEntities(IKRPropertySettable& writer);
    void AddEntityToWorld(Entity& entity);
    void RemoveEntityFromWorld(Entity& entity);
    Entity* ResolveHandle(const EntityHandle& handle) override;
    void ForEachEntity(EntityVisitor& visitor);
    void CollectEntities(IPredicate& predicate, std::vector<Entity*>& out);
    // Deletes what was queued before the call; what a deletion queues waits for the next. A
    // quit asked for meanwhile ends the flush: the rest stay queued.
    void FlushGraveyard() override;
    // The top entity's handle; empty when the builder rejected the description.
    void CreateEntity(EntityHandle& out, IKRPropertyContainer& description, const StringToken* view,
                      const uint32_t* parentId);
    void CreateEntityInCollection(EntityHandle& out, IKRPropertyContainer& description,
                                  const StringToken* view, IEntityCollection& collection,
                                  const uint32_t* parentId);
    void ReleaseNavigation(const EntityHandle& handle);
    // A new listener first hears of every entity already in the world, in collection order.
    // It must be removed before it is destroyed; adding it twice changes nothing.
    void AddEntityAddedListener(IEntityAddedListener* listener);
    void RemoveEntityAddedListener(IEntityAddedListener* listener);
    // Queues once; the entities attached to it follow, also when it was queued before.
    void PutInGraveyard(Entity* entity) override;
    EntityHandle FindEntityByName(const StringToken& name);
    // Flushes the graveyard, then deletes every entity: unless finishing, for one slice of
    // time, or until a quit is asked for (false while entities are left).
    bool ProcessDeletions(bool finish) override;
    void SaveEntities() override;
    CompositeEntityCollection& GetCollections() { return m_collections; }

    // The setting's view of it.
    Entity* CreateEntity(IKRPropertyContainer& entityMap) override;
    void VisitEntities(IEntityVisitor& visitor) override;

    IEntityIdentity* FindEntity(const EntityHandle& handle) override;
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }

    EntityHandle HandleOf(Entity* entity);
    size_t GraveyardSize() const { return m_graveyard.size(); }
    EntityCollection& GetEntities() { return m_entities; }
    // The instance store places saved build records on these.
    IEntityCollection& GetEntityCollection() override { return m_entities; }

private:
    void DeleteEntity(const EntityHandle& handle);
    // The whole graveyard unless a quit may end it early (false then).
    bool Flush(bool mayStopForQuit);
    void LogFlushed(size_t deleted);
    bool QuitRequested() const;
    void PutInGraveyardOnce(Entity* entity, std::vector<const Entity*>& parents);
    bool IsQueued(const Entity* entity) const;
    void LogEntity(const char* what, Entity& entity);

    // First, so that it goes last: handles see null only once everything else is gone.
    WeakRefTarget m_anchor{static_cast<IEntityResolver*>(this)};
    EntityManagerServices m_services;
    std::unique_ptr<IAttachmentResolver> m_resolver;
    EntityCollection m_entities;
    CompositeEntityCollection m_collections;
    std::vector<EntityHandle> m_graveyard;
    // Every queued entity, until its deletion is over, with its queued handle: a put need not
    // resolve the whole graveyard. The handle tells a new entity at a dead one's address apart.
    std::unordered_map<const Entity*, EntityHandle> m_queued;
    std::vector<IEntityAddedListener*> m_addedListeners;
};
