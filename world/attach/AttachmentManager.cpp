/*
 * Keeps two views of the same records: each parent's component owns them, while the manager's
 * update list only borrows pointers to walk once a frame. Attach makes a record through the
 * factory and hands it to the parent's component; removal goes through that component, and the
 * record's destructor queues its departure from the list. Because departures wait for a flush, the
 * list can hold pointers to deleted records, and the searches here check for that before touching
 * one. A message that an attached child left the world ends its record the same way.
 */
#include "world/attach/AttachmentManager.h"

#include "app/flow/StoryDataReads.h"
#include "core/math/Matrix44.h"
#include "core/strings/StringToken.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/EntityComponents.h"
#include "world/WorldKeys.h"
#include "world/attach/IAttachment.h"

#include <algorithm>

AttachmentComponent::~AttachmentComponent() {
    RemoveAll();
}

// Returns the earliest added match, or null when no record has that kind.
IAttachment* AttachmentComponent::FindFirstOfKind(int32_t kind) const {
    for (IAttachment* attachment : m_attachments) {
        if (attachment->GetKind() == kind) {
            return attachment;
        }
    }
    return nullptr;
}

IAttachment* AttachmentComponent::FindByName(const StringToken& name) const {
    for (IAttachment* attachment : m_attachments) {
        if (attachment->GetName() == name) {
            return attachment;
        }
    }
    return nullptr;
}

// The component owns the record from here on. Duplicates are not filtered, so a record must be
// added only once or RemoveAll would delete it twice.
void AttachmentComponent::Add(IAttachment* attachment) {
    if (attachment != nullptr) {
        m_attachments.push_back(attachment);
    }
}

// Sound and event records are refused even when destroy is true; only RemoveAll deletes those.
// Membership is not a condition for deletion, so the caller must pass a record that belongs to
// this component.
bool AttachmentComponent::Remove(IAttachment* attachment, bool destroy) {
    if (attachment == nullptr) {
        return false;
    }
    const int32_t kind = attachment->GetKind();
    if (kind != IAttachment::kKindEntity && kind != IAttachment::kKindParticle) {
        return false;
    }
    auto found = std::find(m_attachments.begin(), m_attachments.end(), attachment);
    // Taken out of the vector before deletion, so the record's destructor cannot meet its own
    // pointer here.
    if (found != m_attachments.end()) {
        m_attachments.erase(found);
    }
    if (destroy) {
        delete attachment;
    }
    return true;
}

// The vector is walked directly, so a record must not add or remove attachments on this component
// from the callback; that would invalidate the iteration.
void AttachmentComponent::NotifyBuildComplete() {
    for (IAttachment* attachment : m_attachments) {
        attachment->NotifyBuildComplete();
    }
}

void AttachmentComponent::NotifyRemovedFromWorld() {
    for (IAttachment* attachment : m_attachments) {
        attachment->NotifyRemovedFromWorld();
    }
}

void AttachmentComponent::RemoveAll() {
    // A record's destructor may reach back into this component.
    std::vector<IAttachment*> records;
    // With the member already empty, a nested RemoveAll finds nothing and no record is deleted
    // twice.
    records.swap(m_attachments);
    for (IAttachment* attachment : records) {
        delete attachment;
    }
}

// Appends to the output without clearing it, so a caller can gather the children of several
// parents in one vector.
void AttachmentComponent::GetAttachedEntities(std::vector<EntityHandle>& out) {
    for (IAttachment* attachment : m_attachments) {
        if (attachment->GetKind() == IAttachment::kKindEntity) {
            out.push_back(attachment->GetChildHandle());
        }
    }
}

AttachmentComponent* FindOwnAttachmentComponent(Entity* entity) {
    return entity != nullptr ? dynamic_cast<AttachmentComponent*>(FindAttachmentComponent(*entity))
                             : nullptr;
}

// Without a factory the built-in null one is used, so m_factory can be called without a check.
// SetEntityAttachmentFactory has no such fallback and must be given a real one.
AttachmentManager::AttachmentManager(KRMessageManager* messages,
                                     IEntityAttachmentFactory* entityAttachments)
    : KRUListener(messages), m_messages(messages), m_list(new AttachmentUpdateList()),
      m_factory(entityAttachments != nullptr ? entityAttachments : &m_noFactory) {
    if (m_messages != nullptr) {
        m_messages->Subscribe(MsgType::EntityRemovedFromWorld, this);
    }
}

// The update list goes with the manager, while records keep a plain pointer to it and use it in
// their destructors. Components must therefore have deleted their records before the manager is
// destroyed.
AttachmentManager::~AttachmentManager() {
    if (m_messages != nullptr) {
        m_messages->Unsubscribe(MsgType::EntityRemovedFromWorld, this);
    }
}

void AttachmentManager::Update() {
    m_list->Flush();
    const std::vector<IAttachment*>& active = m_list->GetActiveList();
    // A record's update may delete another record (removing all of its parent's
    // attachments): the deleted one is only queued for removal, so it is skipped here rather
    // than called after it was freed.
    for (size_t i = 0; i < active.size(); ++i) {
        IAttachment* attachment = active[i];
        // The pending check compares addresses only and must come before the call. If the first
        // record deletes the second during its update, the second is still in the vector but its
        // memory is gone.
        if (m_list->GetPendingRemovalCount() == 0 || !m_list->IsPendingRemoval(attachment)) {
            attachment->Update();
        }
    }
    m_list->Flush();
}

IAttachment* AttachmentManager::MakeEntityAttachment(Entity* child, Entity* parent,
                                                     const StringToken& bone,
                                                     const Matrix44& offset) {
    if (child == nullptr || parent == nullptr) {
        return nullptr;
    }
    // Entities keep "MotionType" as an enum value, descriptions may write a plain int.
    int32_t motion = 0;
    KRPropertyMap::GetInt(*child, kWorldKeyMotionType, motion);
    std::unique_ptr<AttachPointProvider> provider;
    // Only motion types 1 and 2 have a provider. With any other value, such as 0, the provider
    // stays null and CreateAttachment answers null, so the child is not bound.
    if (motion == 1 || motion == 2) {
        provider = std::make_unique<AttachPointProvider>(motion, *parent);
    }
    // The provider lives only until this method returns, so the factory may read it but a record
    // must not keep its address.
    IAttachment* record =
        CreateAttachment(provider.get(), parent, FindModelComponent(*parent), child, bone, offset);
    // A record that cannot initialise is deleted here, and its destructor takes back the place it
    // had queued for on the update list.
    if (record != nullptr && !record->Initialize()) {
        delete record;
        record = nullptr;
    }
    return record;
}

void AttachmentManager::Attach(Entity* child, Entity* parent, const StringToken& bone,
                               const Matrix44& offset) {
    if (child == nullptr || parent == nullptr) {
        return;
    }
    AddToEntity(MakeEntityAttachment(child, parent, bone, offset), parent);
}

// Takes over the record in every case: the parent's component keeps it, or it is deleted when
// there is none. A null record, as from a failed MakeEntityAttachment, is ignored.
void AttachmentManager::AddToEntity(IAttachment* attachment, Entity* entity) {
    if (attachment == nullptr) {
        return;
    }
    if (AttachmentComponent* component = FindOwnAttachmentComponent(entity)) {
        component->Add(attachment);
        return;
    }
    // Nobody would ever delete it.
    delete attachment;
}

IAttachment* AttachmentManager::CreateAttachment(const AttachPointProvider* provider,
                                                 Entity* parent, IModelComponent* model,
                                                 Entity* child, const StringToken& bone,
                                                 const Matrix44& offset) {
    if (provider == nullptr || parent == nullptr || model == nullptr || child == nullptr) {
        return nullptr;
    }
    return m_factory->Create(*m_list, *provider, *parent, *model, *child, bone, offset);
}

// False means the record was not deleted, whatever destroy says: the parent has no component, or
// the component refused it.
bool AttachmentManager::Remove(Entity* parent, IAttachment* attachment, bool destroy) {
    AttachmentComponent* component = FindOwnAttachmentComponent(parent);
    return component != nullptr && component->Remove(attachment, destroy);
}

// An unknown name gives null, which the component's Remove turns into a plain false. With
// duplicate names only the first record found is considered.
void AttachmentManager::DetachByName(Entity* parent, const StringToken& name) {
    if (AttachmentComponent* component = FindOwnAttachmentComponent(parent)) {
        component->Remove(component->FindByName(name), true);
    }
}

void AttachmentManager::RemoveAll(Entity* parent) {
    if (AttachmentComponent* component = FindOwnAttachmentComponent(parent)) {
        component->RemoveAll();
    }
}

IAttachment* AttachmentManager::FindEntityAttachment(const Entity* entity) {
    if (entity == nullptr) {
        return nullptr;
    }
    // Records deleted since the last flush are still listed until the next one.
    for (IAttachment* attachment : m_list->GetActiveList()) {
        // Must stay ahead of GetKind, since a pending pointer may belong to a record already
        // freed.
        if (m_list->IsPendingRemoval(attachment)) {
            continue;
        }
        if (attachment->GetKind() == IAttachment::kKindEntity &&
            attachment->GetChildHandle().Get() == entity) {
            return attachment;
        }
    }
    return nullptr;
}

IAttachment* AttachmentManager::FindByKey(uint32_t key) {
    for (IAttachment* attachment : m_list->GetActiveList()) {
        if (m_list->IsPendingRemoval(attachment)) {
            continue;
        }
        // The kind is tested first, so keys are compared only among sound records.
        if (attachment->GetKind() == IAttachment::kKindSound && attachment->GetKey() == key) {
            return attachment;
        }
    }
    return nullptr;
}

void AttachmentManager::ClearActive() {
    m_list->ClearActive();
}

// The message names the child, but the record belongs to the parent's component. The child's
// attached flag filters out other entities cheaply, its GUID finds the active record, and the
// record names the parent through which it is deleted.
void AttachmentManager::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::EntityRemovedFromWorld) {
        return;
    }
    auto* named = dynamic_cast<EntityHandleMessage*>(message);
    Entity* entity = named != nullptr ? named->GetEntityHandle().Get() : nullptr;
    if (entity == nullptr || !story_data::ReadBool(*entity, kWorldKeyAttached, false)) {
        return;
    }
    IAttachment* record = m_list->FindActive(entity->GetGUID());
    if (record != nullptr && record->GetParent() != nullptr) {
        Remove(record->GetParent(), record, true);
    }
}
