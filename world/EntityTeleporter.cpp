/*
 * Turns teleport requests into entity moves. A request comes as a direct call or as a
 * TeleportEntity message, whose payload is resolved to an entity and a destination name; the name
 * leads to a stored matrix, and TeleportEntity flags the entity and applies it. Destinations sit
 * in a vector kept sorted by name because lookup is a binary search, while the configured proxy
 * name is held outside it and so has no index. The constructor subscribes and the destructor
 * unsubscribes, so the message manager must outlive this object.
 */
#include "world/EntityTeleporter.h"

#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "resources/system/ResourceRequests.h"
#include "world/Entity.h"

#include <algorithm>

namespace {

const StringToken kTeleportKeyProxyName("PlayerProxyPointName");
const StringToken kTeleportKeyJustTeleported("JustTeleported");
const StringToken kTeleportKeyDestination("DestinationString");
const StringToken kTeleportKeyEntity("Entity");
const StringToken kTeleportKeyEntityByName("EntityByName");
const StringToken kTeleportKeyName("Name");

const StringToken* TokenAt(const IKRPropertyContainer& map, const StringToken& key) {
    return map.GetValueOrDefault<StringToken>(key, nullptr);
}

// "Entity" may hold the entity itself or a handle to it.
Entity* HeldEntity(const IKRPropertyContainer& payload) {
    const KRPropertyValueRef* holder = payload.Get(kTeleportKeyEntity);
    KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    // The pointer form wins even when the pointer it holds is null; the handle is then not tried,
    // and OnMessage goes on to "EntityByName".
    if (Entity* const* pointer = PayloadAs<EntityPointerPropertyValue>(value)) {
        return *pointer;
    }
    if (const EntityHandle* handle =
            payload.GetValueOrDefault<EntityHandle>(kTeleportKeyEntity, nullptr)) {
        return handle->Get();
    }
    return nullptr;
}

} // namespace

EntityTeleporter::EntityTeleporter(KRMessageManager* messages, ISettingEntityAccess* entities,
                                   const IKRPropertyContainer* configuration)
    : SettingEntitiesMember(entities), KRUListener(messages), m_messages(messages) {
    // Without a configuration or its key the name stays empty, which IsProxyPoint takes as having
    // no proxy point.
    if (configuration != nullptr) {
        if (const StringToken* name = TokenAt(*configuration, kTeleportKeyProxyName)) {
            m_proxyName = *name;
        }
    }
    if (m_messages != nullptr) {
        m_messages->Subscribe(MsgType::TeleportEntity, this);
    }
}

EntityTeleporter::~EntityTeleporter() {
    if (m_messages != nullptr) {
        m_messages->Unsubscribe(MsgType::TeleportEntity, this);
    }
}

bool EntityTeleporter::IsProxyPoint(const StringToken& name) const {
    // Without a configured name no destination is the proxy point: an empty request must
    // not reach a point nobody set.
    return !m_proxyName.IsEmpty() && name == m_proxyName;
}

const EntityTeleporter::Destination* EntityTeleporter::Find(const StringToken& name) const {
    // The search stops at the first name not less than the key, which may be the end or another
    // name, so both are checked. With P and R stored, a Q ordered between them lands on R and
    // gives null. The returned pointer is good only until the next insertion.
    const auto found = std::lower_bound(m_destinations.begin(), m_destinations.end(), name,
                                        [](const Destination& destination, const StringToken& key) {
                                            return destination.name < key;
                                        });
    return found != m_destinations.end() && found->name == name ? &*found : nullptr;
}

void EntityTeleporter::SetDestination(const StringToken& name, const Matrix44& transform) {
    // Tested before the list, so the proxy name never takes a slot or an index there.
    if (IsProxyPoint(name)) {
        m_proxyPoint.Copy(transform);
        m_proxyPointSet = true;
        return;
    }
    if (const Destination* known = Find(name)) {
        // Replacing only the matrix keeps names unique and the order intact, so no sort is needed.
        const_cast<Destination*>(known)->transform.Copy(transform);
        return;
    }
    m_destinations.push_back(Destination{name, transform});
    // Find relies on this order. Indices shift with it: a new name that sorts first moves each
    // existing destination up by one.
    std::sort(m_destinations.begin(), m_destinations.end(),
              [](const Destination& a, const Destination& b) { return a.name < b.name; });
}

void EntityTeleporter::TeleportToDestination(Entity* entity, const StringToken& name) {
    if (entity == nullptr) {
        return;
    }
    if (IsProxyPoint(name)) {
        // A proxy point that is named but not yet set leaves the entity where it is; the list is
        // not searched for it.
        if (m_proxyPointSet) {
            TeleportEntity(entity, m_proxyPoint);
        }
        return;
    }
    if (const Destination* destination = Find(name)) {
        // A copy: the jump may set destinations through the entity's listeners.
        const Matrix44 transform(destination->transform);
        TeleportEntity(entity, transform);
    }
}

void EntityTeleporter::TeleportEntity(Entity* entity, const Matrix44& transform) {
    if (entity == nullptr) {
        return;
    }
    // Set before the matrix, so whatever reacts to the move already finds the flag true. This
    // class does not clear it again.
    KRPropertyMap::SetBool(*entity, kTeleportKeyJustTeleported, true);
    entity->SetWorldMatrix(transform, true);
}

void EntityTeleporter::TeleportToDestinationIndex(Entity* entity, size_t index) {
    if (index < m_destinations.size()) {
        // Copied because a destination added during the jump can reallocate the vector this
        // element lives in.
        const Matrix44 transform(m_destinations[index].transform);
        TeleportEntity(entity, transform);
    }
}

Entity* EntityTeleporter::FindEntityByName(const StringToken& name) {
    // The test owns the expected value and the predicate only borrows the test, so both have to
    // live until Select returns.
    PropertyEqualsTest test(&kTeleportKeyName,
                            KRPropertyValueRef::Make(new StringTokenValue(name)));
    PropertyEqualsPredicate predicate(test);
    std::vector<Entity*> found;
    Entities().Select(predicate, found);
    return found.empty() ? nullptr : found.front();
}

void EntityTeleporter::OnMessage(KRMessage* message) {
    auto* request = dynamic_cast<KRPropertyMapMessage*>(message);
    const KRPropertyMap* payload = request != nullptr ? request->GetPayload() : nullptr;
    // A null message also gives a null payload, so it leaves here before its type is read.
    if (payload == nullptr || message->GetTypeId() != MsgType::TeleportEntity) {
        return;
    }
    const StringToken* destination = TokenAt(*payload, kTeleportKeyDestination);
    if (destination == nullptr) {
        return;
    }
    Entity* entity = HeldEntity(*payload);
    // The name is a fallback for an "Entity" that is absent, null or a handle that no longer
    // resolves. If the search finds nothing either, TeleportToDestination ignores the null.
    if (entity == nullptr) {
        const StringToken* name = TokenAt(*payload, kTeleportKeyEntityByName);
        if (name == nullptr) {
            return;
        }
        entity = FindEntityByName(*name);
    }
    TeleportToDestination(entity, *destination);
}

// Static because the constructor takes the result: load first, then construct. The constructor
// copies the proxy name, so the map need not be kept for the teleporter.
KRIntrusivePointer<IKRPropertyContainer>
EntityTeleporter::LoadConfiguration(ResourceDatabase* database) {
    if (database == nullptr) {
        return nullptr;
    }
    return RequestPropertyMapRef(*database, UnicodeStringToken(kConfigurationPath), true);
}
