/*
 * Keeps a setting's live entities from creation to deletion. A description goes to the builder,
 * which fills a collection; each new entity is then recorded with the attachment resolver, put
 * into the world and announced, and attachments are joined once the whole batch is in. Deletion
 * has two stages: PutInGraveyard queues handles, with m_queued as an index by address that stops
 * double queueing, and a later flush takes each entity out of the world and drops the manager's
 * reference. Receivers and listeners run in the middle of these steps and may change the same
 * lists, so the order of steps matters throughout.
 */
#include "world/EntityManager.h"

#include "core/util/IFrameTimeSource.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "world/Entity.h"
#include "world/EntityWorldServices.h"
#include "world/IEntityInstanceStore.h"
#include "world/IPhysicsComponent.h"
#include "world/QuitRequest.h"
#include "world/WorldKeys.h"

#include <algorithm>
#include <cstdio>

namespace {

// Attachment types the resolver handles, in the order they are registered.
constexpr int32_t kAttachmentTypeIds[] = {4, 3, 5};

// Without a bus nothing is sent, so callers need no check of their own. The message lives in this
// stack frame and ends when the function returns.
void SendHandle(KRMessageManager* messages, int32_t type, const EntityHandle& handle) {
    if (messages == nullptr) {
        return;
    }
    EntityHandleMessage message(type, handle);
    messages->Send(&message);
}

// Whether the entity's "SaveToInstanceData" list is present and not empty.
bool HasSaveList(const IKRPropertyContainer& entity) {
    KRIntrusivePointer<KRPropertyVector> list;
    entity.GetVectorOr(list, kWorldKeySaveToInstanceData, nullptr);
    return list != nullptr && list->Count() > 0;
}

// An entity queued by handle that still resolves to it.
bool HandleNames(const EntityHandle& handle, const Entity* entity) {
    // Both tests are needed. If an entity of GUID 7 dies and one of GUID 9 is made at the same
    // address, the queued handle's 7 differs from 9 and the new entity doesn't count as queued.
    // The pointer test covers another entity that shares the GUID.
    return handle.GetId() == entity->GetEntityId() && handle.Get() == entity;
}

// Keeps the entity the collection walk is on, which may be deleted by the visitor.
class SetEntityVisitor final : public EntityVisitor {
public:
    explicit SetEntityVisitor(IEntityVisitor& inner) : m_inner(inner) {}
    bool Visit(Entity* entity) override {
        m_inner.Visit(*entity);
        return true;
    }

private:
    IEntityVisitor& m_inner;
};

} // namespace

EntityManager::EntityManager(const EntityManagerServices& services)
    : m_services(services), m_entities(services.messages) {
    // With no attachment settings a null resolver stands in, so the creation path can call Record,
    // AttachAll and Release without testing for one.
    m_resolver.reset(m_services.attachments != nullptr ? m_services.attachments->CreateResolver()
                                                       : new NullAttachmentResolver());
    // With no type source each id is still registered, with a null handler.
    for (int32_t id : kAttachmentTypeIds) {
        m_resolver->RegisterHandler(id, m_services.attachmentTypes != nullptr
                                            ? m_services.attachmentTypes->GetHandler(id)
                                            : nullptr);
    }
    // The manager's own entities are one member of the composite, so lookups through m_collections
    // cover them together with whatever members are added through GetCollections.
    m_collections.AddMember(&m_entities);
}

// The deletions run in the destructor's body, while the members and the anchor still exist,
// because they send handles that resolve through this manager. With finish set, neither the clock
// nor a quit request ends the pass early.
EntityManager::~EntityManager() {
    ProcessDeletions(true);
    m_resolver.reset();
}

EntityHandle EntityManager::HandleOf(Entity* entity) {
    return EntityHandle(entity, this);
}

void EntityManager::WriteEntities(IKRPropertySettable& writer) {
    m_collections.WriteEntities(writer);
}

// The entity joins the collection before anything is announced, so a receiver that looks up its
// GUID finds it. Physics copies the entity's state before it joins the simulation. Listeners come
// after the message.
void EntityManager::AddEntityToWorld(Entity& entity) {
    m_entities.Add(&entity);
    if (IPhysicsComponent* physics = entity.GetPhysicsComponent()) {
        physics->SyncPhysicsFromEntity();
        physics->AddToWorld(0);
    }
    SendHandle(m_services.messages, MsgType::EntityAddedToWorld, HandleOf(&entity));
    LogEntity("entity added", entity);
    if (!m_addedListeners.empty()) {
        // A listener may add or remove listeners meanwhile; the new ones saw this entity.
        const std::vector<IEntityAddedListener*> listeners = m_addedListeners;
        // Resolved again before each listener: one of them may cause the entity's deletion, and
        // the rest are then not called.
        const EntityHandle handle = HandleOf(&entity);
        for (IEntityAddedListener* listener : listeners) {
            Entity* live = handle.Get();
            if (live == nullptr) {
                break;
            }
            // A listener removed by an earlier one in this round may already be destroyed, so its
            // pointer is compared with the current list before it is used.
            if (std::find(m_addedListeners.begin(), m_addedListeners.end(), listener) !=
                m_addedListeners.end()) {
                listener->OnEntityAdded(*live);
            }
        }
    }
}

void EntityManager::AddEntityAddedListener(IEntityAddedListener* listener) {
    if (listener == nullptr || std::find(m_addedListeners.begin(), m_addedListeners.end(),
                                         listener) != m_addedListeners.end()) {
        return;
    }
    // Registered before the replay: an entity that enters the world during the calls below is not
    // in the snapshot, and reaches this listener through AddEntityToWorld instead.
    m_addedListeners.push_back(listener);
    class Existing final : public EntityVisitor {
    public:
        explicit Existing(std::vector<EntityHandle>& out, EntityManager& manager)
            : m_out(out), m_manager(manager) {}
        bool Visit(Entity* entity) override {
            m_out.push_back(m_manager.HandleOf(entity));
            return true;
        }

    private:
        std::vector<EntityHandle>& m_out;
        EntityManager& m_manager;
    };
    // Handles, since the listener may take entities out of the world as it hears of them.
    std::vector<EntityHandle> existing;
    Existing visitor(existing, *this);
    m_entities.ForEach(visitor);
    for (const EntityHandle& handle : existing) {
        // The listener may remove itself from within OnEntityAdded and be gone afterwards, so the
        // replay ends as soon as it is no longer listed.
        if (std::find(m_addedListeners.begin(), m_addedListeners.end(), listener) ==
            m_addedListeners.end()) {
            return;
        }
        if (Entity* entity = handle.Get()) {
            listener->OnEntityAdded(*entity);
        }
    }
}

void EntityManager::RemoveEntityAddedListener(IEntityAddedListener* listener) {
    // Notification loops already running notice the removal, since they search the list before
    // each call.
    std::erase(m_addedListeners, listener);
}

// Takes the entity out while it can still be found: attachments are detached and the message goes
// out before the collection lets go of it. No reference is released here; DeleteEntity does that
// after its own messages.
void EntityManager::RemoveEntityFromWorld(Entity& entity) {
    if (IAttachmentComponent* attachments = FindAttachmentComponent(entity)) {
        attachments->Detach();
    }
    SendHandle(m_services.messages, MsgType::EntityRemovedFromWorld, HandleOf(&entity));
    if (m_services.volumes != nullptr) {
        m_services.volumes->RemoveVolumesOf(entity.GetGUID());
    }
    if (IPhysicsComponent* physics = entity.GetPhysicsComponent()) {
        physics->RemoveFromWorld();
    }
    m_entities.Remove(&entity);
}

Entity* EntityManager::ResolveHandle(const EntityHandle& handle) {
    // Id 0 means no entity, so it is answered without a search.
    if (handle.GetId() == 0) {
        return nullptr;
    }
    return m_collections.FindByGUID(static_cast<uint32_t>(handle.GetId()));
}

IEntityIdentity* EntityManager::FindEntity(const EntityHandle& handle) {
    return ResolveHandle(handle);
}

// Walks every member of the composite, not just m_entities; CollectEntities and FindEntityByName
// have the same reach.
void EntityManager::ForEachEntity(EntityVisitor& visitor) {
    m_collections.ForEach(visitor);
}

void EntityManager::CollectEntities(IPredicate& predicate, std::vector<Entity*>& out) {
    m_collections.Select(predicate, out);
}

void EntityManager::VisitEntities(IEntityVisitor& visitor) {
    SetEntityVisitor adapter(visitor);
    ForEachEntity(adapter);
}

// With no quit service the answer is no, so a flush or deletion pass isn't cut short by it.
bool EntityManager::QuitRequested() const {
    return m_services.quit != nullptr && m_services.quit->IsQuitRequested();
}

void EntityManager::FlushGraveyard() {
    Flush(true);
}

bool EntityManager::Flush(bool mayStopForQuit) {
    if (m_graveyard.empty()) {
        return true;
    }
    // A deletion's listeners may queue further entities: they wait for the next flush.
    std::vector<EntityHandle> flushing;
    flushing.swap(m_graveyard);
    size_t deleted = 0;
    for (size_t i = 0; i < flushing.size(); ++i) {
        // Needing one deletion first makes every flush progress even while a quit stays requested.
        // With five live entities queued and a quit pending, the first is deleted and the other
        // four go back to the front of the graveyard. Handles that no longer resolve don't count
        // as deletions.
        if (mayStopForQuit && deleted > 0 && QuitRequested()) {
            // Thousands of deletions would keep the main loop from the request; the rest go,
            // ahead of what the deletions queued, at the teardown.
            m_graveyard.insert(m_graveyard.begin(), flushing.begin() + static_cast<ptrdiff_t>(i),
                               flushing.end());
            LogFlushed(deleted);
            return false;
        }
        // Refers into the local list, which stays as it is while the deletion's receivers may grow
        // m_graveyard.
        const EntityHandle& handle = flushing[i];
        const Entity* entity = handle.Get();
        if (entity != nullptr) {
            DeleteEntity(handle);
            ++deleted;
        }
        // Only the address is used: the entity is gone.
        auto queued = m_queued.find(entity);
        // While the deletion ran, a new entity may have been made at this address and queued. Its
        // entry carries another id and has to stay, or the entity could be queued twice.
        if (queued != m_queued.end() && queued->second.GetId() == handle.GetId()) {
            m_queued.erase(queued);
        }
    }
    LogFlushed(deleted);
    return true;
}

void EntityManager::LogFlushed(size_t deleted) {
    if (deleted > 0 && m_services.log != nullptr) {
        char line[64];
        std::snprintf(line, sizeof(line), "graveyard flushed %zu", deleted);
        m_services.log->Line(line);
    }
}

void EntityManager::DeleteEntity(const EntityHandle& handle) {
    Entity* entity = handle.Get();
    if (entity == nullptr) {
        // Deleted already (a listener of an earlier deletion): nothing left to do.
        return;
    }
    // The manager's reference, dropped last.
    KRIntrusivePointer<Entity> held(entity);
    // Another entity of the GUID may be the one the index names: this one is released all
    // the same.
    const bool wasHeld = m_entities.Holds(entity);
    // wasHeld had to be read before this call, which takes the entity out of m_entities and would
    // turn the answer to false.
    RemoveEntityFromWorld(*entity);
    LogEntity("entity deleted", *entity);
    // The view gets the object itself instead of a handle, as the entity has already left
    // m_entities. The local reference keeps it alive through this and the messages after it.
    if (m_services.messages != nullptr) {
        ObjectPointerMessage view(MsgType::RemoveEntityFromView,
                                  static_cast<KRURefCounted*>(entity));
        m_services.messages->Send(&view);
    }
    SendHandle(m_services.messages, MsgType::UnregisterEntityArchetype, handle);
    SendHandle(m_services.messages, MsgType::EntityDeleting, handle);
    // Only the reference taken over at creation is given back. An entity that m_entities didn't
    // hold keeps its count, apart from the local reference, which ends on return.
    if (wasHeld) {
        entity->Release();
    }
}

// Builds into a collection that lasts only for this call; by its end the entities have entered
// m_entities.
void EntityManager::CreateEntity(EntityHandle& out, IKRPropertyContainer& description,
                                 const StringToken* view, const uint32_t* parentId) {
    EntityCollection build(m_services.messages);
    CreateEntityInCollection(out, description, view, build, parentId);
}

Entity* EntityManager::CreateEntity(IKRPropertyContainer& entityMap) {
    EntityHandle handle;
    CreateEntity(handle, entityMap, nullptr, nullptr);
    // Resolved at the end rather than remembered: it is null when the builder rejected the map,
    // and also when a listener had the entity deleted during creation.
    return handle.Get();
}

void EntityManager::CreateEntityInCollection(EntityHandle& out, IKRPropertyContainer& description,
                                             const StringToken* view, IEntityCollection& collection,
                                             const uint32_t* parentId) {
    // The caller's map may be its last reference; it goes only at the end.
    KRIntrusivePointer<IKRPropertyContainer> keep(&description);
    Entity* top = nullptr;
    if (m_services.builder != nullptr) {
        top = m_services.builder->BuildEntity(description, view, collection, parentId, this);
    }
    out = top != nullptr ? HandleOf(top) : EntityHandle();
    // A rejected build still enters what it made, so nothing is left outside the world.
    // A caller's own collection may hold entities of earlier builds: they are in already.
    std::vector<Entity*> built;
    // Gathered before any is added, because adding calls listeners that may walk or change the
    // collections. If the caller's collection holds A and B from an earlier build and C from this
    // one, only C is entered and announced.
    for (Entity* entity = collection.First(); entity != nullptr; entity = collection.Next()) {
        if (!m_entities.Holds(entity)) {
            built.push_back(entity);
        }
    }
    for (Entity* entity : built) {
        // The builder's reference becomes the manager's.
        m_resolver->Record(*entity);
        AddEntityToWorld(*entity);
    }
    // Attachments are joined only after the whole batch is in the world, so an entity may attach
    // to one built after it. Completion is told in a second loop, when all of them are joined.
    m_resolver->AttachAll(collection);
    for (Entity* entity : built) {
        if (IAttachmentComponent* attachments = FindAttachmentComponent(*entity)) {
            attachments->NotifyBuildComplete();
        }
    }
    m_resolver->Release();
}

void EntityManager::ReleaseNavigation(const EntityHandle& handle) {
    Entity* entity = handle.Get();
    if (entity == nullptr) {
        return;
    }
    // An entity without a parent GUID is passed to the navigation service as its own parent.
    EntityHandle parent = handle;
    if (const uint32_t* parentGuid =
            KRPropertyMap::FindValue<uint32_t>(*entity, kWorldKeyParentGUID)) {
        // Copied before the property is cleared, since the pointer leads into the property's own
        // value. With a parent GUID of 12, id keeps 12 while the entity now reads 0.
        const uint32_t id = *parentGuid;
        KRPropertyMap::SetUnsignedIntValue(*entity, kWorldKeyParentGUID, 0);
        parent.Assign(id, this);
    }
    // Without a navigation representation there is nothing to release, but the parent GUID has
    // been cleared all the same.
    if (!entity->Get(kWorldKeyNavRep)->HasValue()) {
        return;
    }
    IEntityNavigationService* navigation =
        m_services.navigation != nullptr ? *m_services.navigation : nullptr;
    if (navigation != nullptr) {
        navigation->ReleaseRepresentation(parent, handle);
    }
}

bool EntityManager::IsQueued(const Entity* entity) const {
    auto found = m_queued.find(entity);
    return found != m_queued.end() && HandleNames(found->second, entity);
}

void EntityManager::PutInGraveyard(Entity* entity) {
    std::vector<const Entity*> parents;
    PutInGraveyardOnce(entity, parents);
}

void EntityManager::PutInGraveyardOnce(Entity* entity, std::vector<const Entity*>& parents) {
    // An attachment cycle would otherwise come back to a parent of this call for ever. Only
    // entities with attachments lead on, so only they are remembered.
    if (entity == nullptr || std::find(parents.begin(), parents.end(), entity) != parents.end()) {
        return;
    }
    // Only the queueing is skipped for an entity already in the graveyard. The walk below still
    // runs, so entities attached to it since then are queued too.
    if (!IsQueued(entity)) {
        const EntityHandle handle = HandleOf(entity);
        ReleaseNavigation(handle);
        m_graveyard.push_back(handle);
        // The graveyard and this index are filled together; IsQueued relies on the index alone.
        m_queued[entity] = handle;
        if (m_services.store != nullptr) {
            // Only an entity with a save list has its stored instance removed, so that it doesn't
            // return with the next load. The store is told to forget every queued entity.
            if (HasSaveList(*entity)) {
                m_services.store->RemoveInstance(m_services.settingName, entity->GetGUID());
            }
            m_services.store->ForgetEntity(entity->GetGUID());
        }
        SendHandle(m_services.messages, MsgType::EntityPutInGraveyard, handle);
    }
    IAttachmentComponent* attachments = FindAttachmentComponent(*entity);
    if (attachments == nullptr) {
        return;
    }
    parents.push_back(entity);
    // Handles, because queueing one child sends messages that may delete another. Such a child
    // resolves to null and the recursive call returns at once.
    std::vector<EntityHandle> attached;
    attachments->GetAttachedEntities(attached);
    for (const EntityHandle& child : attached) {
        PutInGraveyardOnce(child.Get(), parents);
    }
}

EntityHandle EntityManager::FindEntityByName(const StringToken& name) {
    Entity* found = m_collections.FindByName(name);
    return found != nullptr ? HandleOf(found) : EntityHandle();
}

// Returns true once m_entities is empty and what other collections hold has been queued. False
// means call again, and may come even after the last entity went; the next call then finishes.
bool EntityManager::ProcessDeletions(bool finish) {
    if (!Flush(!finish)) {
        return false;
    }
    // Taken after the flush, so the graveyard's time doesn't count against the slice.
    const uint32_t start = m_services.clock != nullptr ? m_services.clock->GetMilliseconds() : 0;
    // Starts from the first entity each time, since a deletion's receivers may add or remove
    // others and a kept position could go stale.
    while (Entity* first = m_entities.First()) {
        DeleteEntity(HandleOf(first));
        if (finish) {
            continue;
        }
        if (QuitRequested()) {
            return false;
        }
        if (m_services.clock != nullptr) {
            const uint32_t elapsed = m_services.clock->GetMilliseconds() - start;
            // Checked after a deletion, so each call that finds an entity deletes at least one.
            // With a start of 1000 the loop goes on at 1085 (85 elapsed) and stops at 1086.
            // Unsigned subtraction keeps the difference right when the clock wraps.
            if (elapsed > kDeletionSliceMilliseconds) {
                return false;
            }
        }
    }
    // m_entities is empty by now, so these belong to other members of the composite. They are
    // listed first, because queueing sends messages that could disturb the walk, and they wait for
    // a later flush.
    std::vector<Entity*> others;
    for (Entity* entity = m_collections.First(); entity != nullptr; entity = m_collections.Next()) {
        others.push_back(entity);
    }
    for (Entity* entity : others) {
        PutInGraveyard(entity);
    }
    return true;
}

void EntityManager::SaveEntities() {
    // Sent first, so receivers can still bring entities up to date before the records are built.
    // It goes out even when there is nowhere to save to.
    if (m_services.messages != nullptr) {
        KRMessage message(MsgType::AboutToSaveEntities);
        m_services.messages->Send(&message);
    }
    if (m_services.recordWriter == nullptr || m_services.store == nullptr) {
        return;
    }
    size_t saved = 0;
    for (Entity* entity = m_entities.First(); entity != nullptr; entity = m_entities.Next()) {
        // One queued for deletion had its stored instance taken out: saving it would bring it
        // back with the next load.
        if (!HasSaveList(*entity) || IsQueued(entity)) {
            continue;
        }
        KRIntrusivePointer<KRPropertyMap> record = m_services.recordWriter->BuildRecord(*entity);
        if (record != nullptr) {
            m_services.store->StoreInstance(m_services.settingName, record);
            ++saved;
        }
    }
    if (m_services.log != nullptr) {
        char line[96];
        // The second number counts all entities in the collection, including those without a save
        // list, so "3 of 40" need not mean that 37 failed.
        std::snprintf(line, sizeof(line), "entities saved %zu of %u", saved, m_entities.Count());
        m_services.log->Line(line);
    }
}

void EntityManager::LogEntity(const char* what, Entity& entity) {
    if (m_services.log == nullptr) {
        return;
    }
    const char* name = entity.GetName().CStr();
    char line[256];
    // A very long name is cut to fit the buffer, and the GUID at the end is then what gets lost.
    std::snprintf(line, sizeof(line), "%s %s GUID %u", what, name != nullptr ? name : "",
                  entity.GetGUID());
    m_services.log->Line(line);
}
