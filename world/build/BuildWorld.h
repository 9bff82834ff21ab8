#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <vector>

class Entity;
class IBuildRecord;
class IKRPropertyContainer;

// The current setting's entities as build mode uses them: the entity manager, the
// attachments, the controllers and the view of whatever setting is loaded. Every call answers
// for the entities present at that moment; without a setting nothing resolves.
class IBuildWorld {
public:
    virtual ~IBuildWorld() = default;
    virtual Entity* Resolve(const EntityHandle& handle) = 0;
    virtual Entity* FindByGuid(uint32_t guid) = 0;
    virtual EntityHandle HandleOf(Entity* entity) = 0;
    // Every entity that has the key, in collection order.
    virtual void CollectWithKey(const StringToken& key, std::vector<Entity*>& out) = 0;
    // Empty when nothing was built.
    virtual EntityHandle CreateEntity(IKRPropertyContainer& instanceMap) = 0;
    virtual void PutInGraveyard(Entity* entity) = 0;
    virtual EntityHandle FindByName(const StringToken& name) = 0;
    // At the parent's origin, without a bone.
    virtual void Attach(Entity* child, Entity* parent) = 0;
    // Removes and deletes the parent's attachment named after the child.
    virtual void Detach(Entity* parent, Entity* child) = 0;
    virtual void GetAttached(Entity* entity, std::vector<EntityHandle>& out) = 0;
    // The entity held by the entity's entity attachment of that name, or null.
    virtual Entity* FindAttachedByName(Entity* entity, const StringToken& name) = 0;
    virtual void CreateController(const EntityHandle& owner, IKRPropertyContainer& description) = 0;
    // Whether the entity has something on screen.
    virtual bool IsDrawn(Entity* entity) = 0;
    // Developer diagnostics about the data.
    virtual void Diagnostic(const char* /*text*/) {}
};

// Entity descriptions, loaded on demand.
class IBuildDescriptions {
public:
    virtual ~IBuildDescriptions() = default;
    // Stores the held descriptions under "Descriptions".
    virtual void ListDescriptions(IKRPropertyContainer& map) = 0;
    virtual KRIntrusivePointer<IKRPropertyContainer> Find(const UnicodeStringToken& name) = 0;
};

// The current instance's build records.
class IBuildRecordStore {
public:
    virtual ~IBuildRecordStore() = default;
    virtual void StoreBuildRecord(IBuildRecord& record) = 0;
    virtual void SettlePreviewRecords() = 0;
    virtual IBuildRecord* FindBuildRecord(uint32_t parentSlotGuid, const StringToken& slotName) = 0;
    virtual void ForgetEntity(uint32_t slotGuid) = 0;
};
