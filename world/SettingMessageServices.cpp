/*
 * Turns messages into work on the setting's entities: a payload becomes a message for one entity
 * found by name, an operator is run over the entities, or a handle list is updated as entities
 * enter and leave the world. The first two reach their entities through Entities(), which reads
 * the manager given to SetEntityManager unless another access was passed at construction. Each
 * listener subscribes in its constructor and unsubscribes in its destructor through the same raw
 * pointer, so the message manager must outlive it. Each OnMessage checks the message's class by
 * cast first and drops what doesn't fit.
 */
#include "world/SettingMessageServices.h"

#include "messages/EntityMessages.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

#include <algorithm>

namespace {

const StringToken kServiceKeyGUID("GUID");
const StringToken kServiceKeyOperator("Operator");

// Data may store a GUID signed or unsigned.
bool ReadEntityGuid(const IKRPropertyContainer& entity, uint32_t& out) {
    if (const uint32_t* value = entity.GetValueOrDefault<uint32_t>(kServiceKeyGUID, nullptr)) {
        out = *value;
        return true;
    }
    // The bits are kept, so a stored -2 comes back as 4294967294. When neither type is found, out
    // is left untouched.
    if (const int32_t* value = entity.GetValueOrDefault<int32_t>(kServiceKeyGUID, nullptr)) {
        out = static_cast<uint32_t>(*value);
        return true;
    }
    return false;
}

} // namespace

// A manager of another class fails the cast and is passed on as null. If an access was given at
// construction, Entities() keeps using that one and this call doesn't change what it reads.
void SettingEntitiesMember::SetEntityManager(IEntityManager* entities) {
    m_manager.SetManager(dynamic_cast<EntityManager*>(entities));
}

DirectedMessageByName::DirectedMessageByName(KRMessageManager* messages,
                                             ISettingEntityAccess* entities,
                                             KRMessageFactory* factory)
    : SettingEntitiesMember(entities), KRUListener(messages), m_messages(messages),
      m_factory(factory) {
    if (m_messages != nullptr) {
        m_messages->Subscribe(MsgType::SendDirectedMessageByEntityName, this);
    }
}

DirectedMessageByName::~DirectedMessageByName() {
    if (m_messages != nullptr) {
        m_messages->Unsubscribe(MsgType::SendDirectedMessageByEntityName, this);
    }
}

void DirectedMessageByName::OnMessage(KRMessage* message) {
    auto* request = dynamic_cast<EntityNameMessage*>(message);
    if (request == nullptr || request->GetPayload() == nullptr || m_factory == nullptr ||
        m_messages == nullptr) {
        return;
    }
    Entity* entity = Entities().FindByName(request->GetEntityName()).Get();
    uint32_t guid = 0;
    // The send below is addressed by GUID, so an entity without one can't be reached and the
    // request is dropped.
    if (entity == nullptr || !ReadEntityGuid(*entity, guid)) {
        return;
    }
    // Counted: a listener may keep the message, else it goes when the send is over.
    KRIntrusivePointer<KRMessage> directed(
        m_factory->CreateFromPropertyMap(*request->GetPayload()));
    // Null when the factory made nothing from the payload; nothing is sent then.
    if (directed) {
        m_messages->SendToTarget(static_cast<int32_t>(guid), directed.Get());
    }
}

OperateOnEntitiesService::OperateOnEntitiesService(KRMessageManager* messages,
                                                   ISettingEntityAccess* entities)
    : SettingEntitiesMember(entities), KRUListener(messages), m_messages(messages) {
    if (m_messages != nullptr) {
        m_messages->Subscribe(MsgType::OperateOnEntities, this);
    }
}

OperateOnEntitiesService::~OperateOnEntitiesService() {
    if (m_messages != nullptr) {
        m_messages->Unsubscribe(MsgType::OperateOnEntities, this);
    }
}

void OperateOnEntitiesService::OnMessage(KRMessage* message) {
    auto* request = dynamic_cast<KRPropertyMapMessage*>(message);
    const KRPropertyMap* payload = request != nullptr ? request->GetPayload() : nullptr;
    IPropertyMapOperator* op =
        payload != nullptr ? OperatorOf(payload->Get(kServiceKeyOperator)) : nullptr;
    // Covers a message of another class, a missing payload and a payload without an operator.
    if (op == nullptr) {
        return;
    }
    // The visitor holds the operator, so an operator that drops the payload's last reference
    // to itself still finishes the walk.
    EntityOperatorVisitor visitor(op);
    Entities().ForEach(visitor);
}

FilteredEntityList::FilteredEntityList(KRMessageManager* messages,
                                       std::unique_ptr<EntityVisitor> test, size_t reserve)
    : KRUListener(messages), m_messages(messages), m_test(std::move(test)) {
    // Only presizes the storage; the list may grow past it.
    m_handles.reserve(reserve);
    if (m_messages != nullptr) {
        m_messages->Subscribe(MsgType::EntityAddedToWorld, this);
        m_messages->Subscribe(MsgType::EntityRemovedFromWorld, this);
    }
}

FilteredEntityList::~FilteredEntityList() {
    if (m_messages != nullptr) {
        m_messages->Unsubscribe(MsgType::EntityAddedToWorld, this);
        m_messages->Unsubscribe(MsgType::EntityRemovedFromWorld, this);
    }
}

void FilteredEntityList::OnMessage(KRMessage* message) {
    auto* named = dynamic_cast<EntityHandleMessage*>(message);
    if (named == nullptr) {
        return;
    }
    const EntityHandle handle = named->GetEntityHandle();
    if (message->GetTypeId() == MsgType::EntityAddedToWorld) {
        Entity* entity = handle.Get();
        // The test runs once, on arrival. An entity whose answer would change later stays listed
        // until it leaves the world.
        if (entity != nullptr && m_test != nullptr && m_test->Visit(entity)) {
            m_handles.push_back(handle);
        }
    } else if (message->GetTypeId() == MsgType::EntityRemovedFromWorld) {
        // Compared by id without resolving the handle, so the entry is found even if the entity is
        // already gone.
        const auto found =
            std::find_if(m_handles.begin(), m_handles.end(), [&handle](const EntityHandle& kept) {
                return kept.GetId() == handle.GetId();
            });
        if (found != m_handles.end()) {
            // Keeps the order of arrival, but later entries move down one, so an index held across
            // a removal may name another entity.
            m_handles.erase(found);
        }
    }
}

EntityHandle FilteredEntityList::At(size_t index) const {
    return index < m_handles.size() ? m_handles[index] : EntityHandle();
}
