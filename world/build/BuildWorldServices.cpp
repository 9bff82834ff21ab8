/*
 * Answers build mode's questions about entities, descriptions and build records by passing each
 * call on to the service that knows. The entity manager, controller manager and instance store are
 * fetched again from the setting manager on each call and not kept, so a setting change between
 * two calls needs no extra step here. The attachment manager, entity view, log and description
 * registry are held as plain pointers instead. Where a needed service is null, a call does nothing
 * or gives null, false or an empty handle, so callers check the result and not the services.
 */
#include "world/build/BuildWorldServices.h"

#include "app/flow/SettingContent.h"
#include "app/flow/SettingInterfaces.h"
#include "core/math/Matrix44.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/RuleDescription.h"
#include "render/entity/EntityView.h"
#include "resources/registry/EntityDescriptionRegistry.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/EntityManager.h"
#include "world/EntityWorldServices.h"
#include "world/attach/AttachmentManager.h"
#include "world/attach/IAttachment.h"
#include "world/build/BuildOptionNode.h"
#include "world/controllers/ControllerManager.h"
#include "world/setting/InstanceDataStore.h"

namespace {

// The only attachment kind FindAttachedByName accepts; it rejects other kinds before it asks for a
// child handle.
constexpr int32_t kEntityAttachment = 1;

// Keeps references to the caller's key and vector, so it must not outlive them. CollectWithKey
// makes it on the stack for a single pass.
class KeyCollector final : public EntityVisitor {
public:
    KeyCollector(const StringToken& key, std::vector<Entity*>& out) : m_key(key), m_out(out) {}
    bool Visit(Entity* entity) override {
        if (entity != nullptr && rule_description::Has(*entity, m_key)) {
            m_out.push_back(entity);
        }
        // The same answer for a match, a miss and a null entity, so that the walk goes on to the
        // remaining entities.
        return true;
    }

private:
    const StringToken& m_key;
    std::vector<Entity*>& m_out;
};

// The cast gives null both for a missing store and for one of another type, so callers need a
// single null test.
InstanceDataStore* StoreOf(ISettingManager* settings) {
    return settings != nullptr ? dynamic_cast<InstanceDataStore*>(settings->GetInstanceDataStore())
                               : nullptr;
}

} // namespace

// Follows setting manager, setting content, entity manager, and stops with null at the first gap.
// Use the result within the current call only, since the next call may find another setting.
EntityManager* SettingBuildWorld::Entities() const {
    SettingContent* content = m_settings != nullptr ? m_settings->GetSettingContent() : nullptr;
    return content != nullptr ? dynamic_cast<EntityManager*>(content->GetEntityManager()) : nullptr;
}

// The content hands out its controller manager through the entity deletion interface, so the cast
// is what makes CreateController reachable.
ControllerManager* SettingBuildWorld::Controllers() const {
    SettingContent* content = m_settings != nullptr ? m_settings->GetSettingContent() : nullptr;
    return content != nullptr ? dynamic_cast<ControllerManager*>(content->GetEntityDeletion())
                              : nullptr;
}

Entity* SettingBuildWorld::Resolve(const EntityHandle& handle) {
    EntityManager* entities = Entities();
    return entities != nullptr ? entities->ResolveHandle(handle) : nullptr;
}

Entity* SettingBuildWorld::FindByGuid(uint32_t guid) {
    EntityManager* entities = Entities();
    // Zero means no entity and is turned away before a handle is made from it.
    if (entities == nullptr || guid == 0) {
        return nullptr;
    }
    EntityHandle handle;
    // Ties the bare GUID to the current manager; ResolveHandle then decides whether an entity
    // stands behind it.
    handle.Assign(guid, entities);
    return entities->ResolveHandle(handle);
}

EntityHandle SettingBuildWorld::HandleOf(Entity* entity) {
    EntityManager* entities = Entities();
    return entities != nullptr && entity != nullptr ? entities->HandleOf(entity) : EntityHandle();
}

void SettingBuildWorld::CollectWithKey(const StringToken& key, std::vector<Entity*>& out) {
    // Cleared before the manager is looked up, so that without a setting a reused vector comes
    // back empty and not with the entities of the last search.
    out.clear();
    if (EntityManager* entities = Entities()) {
        KeyCollector collector(key, out);
        entities->ForEachEntity(collector);
    }
}

// The manager reports through the handle passed in. It starts empty and stays so when there is no
// manager.
EntityHandle SettingBuildWorld::CreateEntity(IKRPropertyContainer& instanceMap) {
    EntityHandle handle;
    if (EntityManager* entities = Entities()) {
        // Both are passed by address, so they must be named locals that live through the call.
        const StringToken view;
        const uint32_t parent = 0;
        entities->CreateEntity(handle, instanceMap, &view, &parent);
    }
    return handle;
}

void SettingBuildWorld::PutInGraveyard(Entity* entity) {
    if (EntityManager* entities = Entities(); entities != nullptr && entity != nullptr) {
        entities->PutInGraveyard(entity);
    }
}

EntityHandle SettingBuildWorld::FindByName(const StringToken& name) {
    EntityManager* entities = Entities();
    return entities != nullptr ? entities->FindEntityByName(name) : EntityHandle();
}

void SettingBuildWorld::Attach(Entity* child, Entity* parent) {
    if (m_attachments != nullptr && child != nullptr && parent != nullptr) {
        Matrix44 offset;
        offset.SetIdentity();
        m_attachments->Attach(child, parent, StringToken(), offset);
    }
}

void SettingBuildWorld::Detach(Entity* parent, Entity* child) {
    if (m_attachments != nullptr && child != nullptr && parent != nullptr) {
        // The match is by name, not by pointer, so children of one parent that share a name are
        // not told apart here.
        m_attachments->DetachByName(parent, child->GetName());
    }
}

void SettingBuildWorld::GetAttached(Entity* entity, std::vector<EntityHandle>& out) {
    // Unlike CollectWithKey this does not clear the vector first, and without an attachment
    // component it leaves the contents untouched. A caller that reuses a vector should clear it
    // before the call.
    if (AttachmentComponent* component = FindOwnAttachmentComponent(entity)) {
        component->GetAttachedEntities(out);
    }
}

Entity* SettingBuildWorld::FindAttachedByName(Entity* entity, const StringToken& name) {
    AttachmentComponent* component = FindOwnAttachmentComponent(entity);
    IAttachment* attachment = component != nullptr ? component->FindByName(name) : nullptr;
    // The kind is tested before the child handle is read, because the result must be an entity.
    // Resolve can still give null when the handle no longer leads to one.
    if (attachment == nullptr || attachment->GetKind() != kEntityAttachment) {
        return nullptr;
    }
    return Resolve(attachment->GetChildHandle());
}

void SettingBuildWorld::CreateController(const EntityHandle& owner,
                                         IKRPropertyContainer& description) {
    if (ControllerManager* controllers = Controllers()) {
        controllers->CreateController(owner, description);
    }
}

bool SettingBuildWorld::IsDrawn(Entity* entity) {
    // Asks only whether the view holds a renderable for the entity; where the camera looks plays
    // no part here.
    return m_views != nullptr && entity != nullptr &&
           m_views->GetView().FindRenderable(*entity) != nullptr;
}

void SettingBuildWorld::Diagnostic(const char* text) {
    if (m_log != nullptr) {
        m_log->Line(text);
    }
}

void RegistryBuildDescriptions::ListDescriptions(IKRPropertyContainer& map) {
    if (m_registry != nullptr) {
        m_registry->ListDescriptions(map);
    }
}

KRIntrusivePointer<IKRPropertyContainer>
RegistryBuildDescriptions::Find(const UnicodeStringToken& name) {
    KRIntrusivePointer<IKRPropertyContainer> description;
    // A name without text never reaches the registry. The pointer starts null and stays null
    // unless Get fills it.
    if (m_registry != nullptr && name.HasText()) {
        m_registry->Get(description, name);
    }
    return description;
}

void SettingBuildRecords::StoreBuildRecord(IBuildRecord& record) {
    if (InstanceDataStore* store = StoreOf(m_settings)) {
        store->StoreBuildRecord(record);
    }
}

void SettingBuildRecords::SettlePreviewRecords() {
    if (InstanceDataStore* store = StoreOf(m_settings)) {
        store->SettlePreviewRecords();
    }
}

IBuildRecord* SettingBuildRecords::FindBuildRecord(uint32_t parentSlotGuid,
                                                   const StringToken& slotName) {
    InstanceDataStore* store = StoreOf(m_settings);
    // Null also stands for having no store, so a caller cannot tell that from a record that was
    // not found.
    return store != nullptr ? store->FindBuildRecord(parentSlotGuid, slotName) : nullptr;
}

void SettingBuildRecords::ForgetEntity(uint32_t slotGuid) {
    if (InstanceDataStore* store = StoreOf(m_settings)) {
        store->ForgetEntity(slotGuid);
    }
}

EntityHandle BuildSlotResolver::ResolveBuildItem(const BuildOptionNode& node) {
    // The lookup uses the node's parent name. A node whose parent name is empty gives an empty
    // handle without a search.
    return m_world != nullptr && !node.GetParentName().IsEmpty()
               ? m_world->FindByName(node.GetParentName())
               : EntityHandle();
}
