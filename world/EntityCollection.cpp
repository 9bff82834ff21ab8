/*
 * Holds entities in order, finds them by name, GUID, physics kind or description, and writes them
 * out. EntityCollection keeps plain pointers in three structures that must change together: the
 * entities, their name tokens at the same indexes, and an index by GUID. It relies on the deletion
 * message, heard through the base class, to drop an entity before its pointer goes stale.
 * CompositeEntityCollection holds no entities but asks its members in the order they were added.
 * First and Next share one cursor in a collection, while Select and ForEach go by index.
 */
#include "world/EntityCollection.h"

#include "core/strings/GlobalTokens.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/PropertyVisitors.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/IPredicate.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/WorldKeys.h"

#include <algorithm>

namespace {

constexpr int32_t kPropertyMapTypeCode = 16;
constexpr int32_t kPropertyVectorTypeCode = 18;

} // namespace

bool EntityManagerVisitor::Visit(Entity* entity) {
    if (m_manager != nullptr) {
        m_manager->PutInGraveyard(entity);
    }
    return true;
}

// By place, not by the shared cursor: a visit or a test may walk the collection itself (an
// operator that teleports an entity by name selects it), which would end this walk. An entity
// removed meanwhile before the place moves the rest down, as with the cursor.
void IEntityCollection::Select(IPredicate& predicate, std::vector<Entity*>& out) {
    // Count is asked in each pass, so entities added at the end during the walk are reached too.
    // Matches are appended; out is not cleared.
    for (uint32_t i = 0; i < Count(); ++i) {
        Entity* entity = At(i);
        if (entity != nullptr && predicate.Evaluate(*entity)) {
            out.push_back(entity);
        }
    }
}

void IEntityCollection::ForEach(EntityVisitor& visitor) {
    for (uint32_t i = 0; i < Count(); ++i) {
        if (Entity* entity = At(i)) {
            // The visitor's answer is ignored, so returning false does not end the walk. A visitor
            // that takes out the entity at place 1 moves the one at 2 down to 1, and the walk goes
            // on at 2 without seeing it.
            visitor.Visit(entity);
        }
    }
}

EntityCollectionBase::EntityCollectionBase(KRMessageManager* messages)
    : m_listener(messages, *this), m_messages(messages) {
    // Without a message manager no deletion is heard, and entities must be taken out by hand
    // before they are destroyed.
    if (m_messages != nullptr) {
        m_messages->Subscribe(MsgType::EntityDeleting, &m_listener);
    }
}

EntityCollectionBase::~EntityCollectionBase() {
    // The listener is a member of this object, so the manager must let go of it here and must
    // itself still exist.
    if (m_messages != nullptr) {
        m_messages->Unsubscribe(MsgType::EntityDeleting, &m_listener);
    }
}

void EntityCollectionBase::DeletionListener::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::EntityDeleting) {
        return;
    }
    const auto* named = dynamic_cast<const EntityHandleMessage*>(message);
    if (named == nullptr) {
        return;
    }
    const EntityHandle handle = named->GetEntityHandle();
    // The handle may no longer resolve, but its id is still the GUID, so both are passed on. The
    // GUID has 32 bits, so the cast loses nothing.
    m_owner.OnEntityDeleting(handle.Get(), static_cast<uint32_t>(handle.GetId()));
}

EntityCollection::EntityCollection(KRMessageManager* messages) : EntityCollectionBase(messages) {}

EntityCollection::~EntityCollection() = default;

void EntityCollection::OnEntityDeleting(Entity* entity, uint32_t guid) {
    // By the entity itself where the handle still finds it: with two entities of one GUID, the
    // GUID alone would name the wrong one and leave the deleted one behind.
    if (entity != nullptr) {
        Remove(entity);
    } else {
        RemoveByGUID(guid);
    }
}

void EntityCollection::WriteEntities(IKRPropertySettable& writer) {
    KRIntrusivePointer<KRPropertyVector> list(new (std::nothrow) KRPropertyVector());
    if (list == nullptr) {
        return;
    }
    for (Entity* entity : m_entities) {
        const KRUnicodeString* fileName =
            KRPropertyMap::FindValue<KRUnicodeString>(*entity, kTokenXMLRefFileName);
        KRIntrusivePointer<IKRPropertyContainer> properties;
        entity->StoreTransform(properties);
        list->Append(0, kPropertyMapTypeCode, MakeRefObjectValue(properties.Get()),
                     fileName != nullptr ? *fileName : KRUnicodeString());
    }
    KRPropertyValueRef* holder = MakeRefCountedValue(list.Get());
    writer.Set(kWorldKeyEntities, kPropertyVectorTypeCode, holder);
}

// Compares token entries by address, not text. Among entities of one name the first added is
// found, whereas FindByGUID gives the latest.
Entity* EntityCollection::FindByName(const StringToken& name) {
    const StringTokenEntry* wanted = name.GetEntry();
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == wanted) {
            return m_entities[i];
        }
    }
    return nullptr;
}

void EntityCollection::Add(Entity* entity) {
    if (entity == nullptr) {
        return;
    }
    // The name and GUID members are fixed when the entity is constructed, so the copies kept here
    // stay right. An entity added twice is listed and counted twice.
    m_entities.push_back(entity);
    m_names.push_back(entity->GetName().GetEntry());
    GuidEntry& entry = m_byGUID[entity->GetGUID()];
    entry.latest = entity;
    ++entry.count;
}

void EntityCollection::Remove(Entity* entity) {
    if (entity == nullptr) {
        return;
    }
    // Every held entity has its GUID's entry: without one there is nothing to search.
    if (m_byGUID.find(entity->GetGUID()) == m_byGUID.end()) {
        return;
    }
    auto found = std::find(m_entities.begin(), m_entities.end(), entity);
    if (found != m_entities.end()) {
        // The list goes first: EraseIndexEntry searches it for another entity of this GUID and
        // must not find the one being removed.
        EraseAt(static_cast<size_t>(found - m_entities.begin()));
        EraseIndexEntry(entity->GetGUID(), entity);
    }
}

void EntityCollection::RemoveByGUID(uint32_t guid) {
    // Takes the first added entity with this GUID, which need not be the one FindByGUID returns.
    auto found = std::find_if(m_entities.begin(), m_entities.end(),
                              [guid](const Entity* entity) { return entity->GetGUID() == guid; });
    if (found == m_entities.end()) {
        return;
    }
    const Entity* removed = *found;
    EraseAt(static_cast<size_t>(found - m_entities.begin()));
    EraseIndexEntry(guid, removed);
}

void EntityCollection::EraseAt(size_t index) {
    m_entities.erase(m_entities.begin() + static_cast<ptrdiff_t>(index));
    m_names.erase(m_names.begin() + static_cast<ptrdiff_t>(index));
}

void EntityCollection::EraseIndexEntry(uint32_t guid, const Entity* entity) {
    auto entry = m_byGUID.find(guid);
    if (entry == m_byGUID.end()) {
        return;
    }
    // If A and then B were added under GUID 7, the entry holds B with count 2. Removing B leaves
    // count 1 and the search from the back finds A; removing A leaves B as it is.
    if (--entry->second.count == 0) {
        m_byGUID.erase(entry);
        return;
    }
    if (entry->second.latest != entity) {
        return;
    }
    // Another entity of the GUID still here becomes the one found: the latest added.
    auto other = std::find_if(m_entities.rbegin(), m_entities.rend(),
                              [guid](const Entity* held) { return held->GetGUID() == guid; });
    entry->second.latest = other != m_entities.rend() ? *other : nullptr;
}

Entity* EntityCollection::First() {
    m_cursor = 0;
    return m_entities.empty() ? nullptr : m_entities[0];
}

Entity* EntityCollection::Next() {
    // Moves before it looks, so a walk starts with First, and a second walk of the same collection
    // resets the first.
    ++m_cursor;
    return m_cursor < m_entities.size() ? m_entities[m_cursor] : nullptr;
}

Entity* EntityCollection::FindByPhysicsKind(int32_t kind) {
    for (Entity* entity : m_entities) {
        // Held while asked: a query may let go of the entity's own reference.
        KRIntrusivePointer<IPhysicsComponent> physics(entity->GetPhysicsComponent());
        if (physics != nullptr && !physics->AnyObjectQuery() && physics->HasObjectOfKind(kind)) {
            return entity;
        }
    }
    return nullptr;
}

Entity* EntityCollection::FindByDescriptionName(const UnicodeStringToken& name) {
    for (Entity* entity : m_entities) {
        // Reads the property as it is now, not the copy the entity took at construction.
        const KRUnicodeString* description =
            KRPropertyMap::FindValue<KRUnicodeString>(*entity, kWorldKeyDescriptionName);
        if (description != nullptr && UnicodeStringToken(*description) == name) {
            return entity;
        }
    }
    return nullptr;
}

Entity* EntityCollection::FindByGUID(uint32_t guid) {
    auto entry = m_byGUID.find(guid);
    return entry != m_byGUID.end() ? entry->second.latest : nullptr;
}

// Asks the entity for its GUID, so it must still be alive. The list is searched only when the GUID
// is shared; with a count of 1 the index alone decides.
bool EntityCollection::Holds(const Entity* entity) const {
    if (entity == nullptr) {
        return false;
    }
    auto entry = m_byGUID.find(entity->GetGUID());
    if (entry == m_byGUID.end()) {
        return false;
    }
    if (entry->second.latest == entity) {
        return true;
    }
    return entry->second.count > 1 &&
           std::find(m_entities.begin(), m_entities.end(), entity) != m_entities.end();
}

void CompositeEntityCollection::AddMember(IEntityCollection* member) {
    if (member != nullptr) {
        m_members.push_back(member);
    }
}

void CompositeEntityCollection::WriteEntities(IKRPropertySettable& writer) {
    for (IEntityCollection* member : m_members) {
        member->WriteEntities(writer);
    }
}

namespace {

template <class Ask>
Entity* FirstAnswer(const std::vector<IEntityCollection*>& members, Ask ask) {
    // Member order decides: once one member answers, the later ones are not asked.
    for (IEntityCollection* member : members) {
        if (Entity* found = ask(*member)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

Entity* CompositeEntityCollection::FindByName(const StringToken& name) {
    return FirstAnswer(m_members,
                       [&](IEntityCollection& member) { return member.FindByName(name); });
}

uint32_t CompositeEntityCollection::Count() const {
    uint32_t total = 0;
    for (const IEntityCollection* member : m_members) {
        total += member->Count();
    }
    return total;
}

Entity* CompositeEntityCollection::First() {
    m_cursor = 0;
    if (m_members.empty()) {
        return nullptr;
    }
    if (Entity* first = m_members[0]->First()) {
        return first;
    }
    return Next();
}

Entity* CompositeEntityCollection::Next() {
    if (m_cursor >= m_members.size()) {
        return nullptr;
    }
    if (Entity* next = m_members[m_cursor]->Next()) {
        return next;
    }
    // With members of 2, 0 and 1 entities, the third call of a walk gets here, passes the empty
    // member and returns the last one's First. At the end the cursor equals the member count, so
    // further calls give null.
    while (++m_cursor < m_members.size()) {
        if (Entity* first = m_members[m_cursor]->First()) {
            return first;
        }
    }
    return nullptr;
}

Entity* CompositeEntityCollection::At(uint32_t index) const {
    for (const IEntityCollection* member : m_members) {
        const uint32_t count = member->Count();
        // With members of 3 and 4 entities, index 5 is past the first, becomes 5 - 3 = 2 and goes
        // to the second. An index past the total gives null.
        if (index < count) {
            return member->At(index);
        }
        index -= count;
    }
    return nullptr;
}

Entity* CompositeEntityCollection::FindByPhysicsKind(int32_t kind) {
    return FirstAnswer(m_members,
                       [&](IEntityCollection& member) { return member.FindByPhysicsKind(kind); });
}

Entity* CompositeEntityCollection::FindByDescriptionName(const UnicodeStringToken& name) {
    return FirstAnswer(
        m_members, [&](IEntityCollection& member) { return member.FindByDescriptionName(name); });
}

// The latest added wins only within a member; across members the earlier member's entity is
// returned.
Entity* CompositeEntityCollection::FindByGUID(uint32_t guid) {
    return FirstAnswer(m_members,
                       [&](IEntityCollection& member) { return member.FindByGUID(guid); });
}
