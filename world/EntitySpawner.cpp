/*
 * Turns messages about spawning, replacing, removing and placing into calls on the entity manager,
 * the instance pool and the placement operations. OnMessage sorts them by type: plain spawns pass
 * through Spawn, which tracks them in m_spawned and holds them to a limit, while capped ones go to
 * the pool. RegisterDestinations must have collected the named places before a challenge or reset
 * message can use them as other places. The small adapter classes here let the spawner and the
 * record world reach the manager through narrow interfaces.
 */
#include "world/EntitySpawner.h"

#include "app/flow/StoryDataReads.h"
#include "core/math/Matrix44.h"
#include "core/memory/IMemoryReportSink.h"
#include "core/refs/EntityHandle.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleObjectValues.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/RandomSource.h"
#include "world/SpawnPlacement.h"
#include "world/WorldKeys.h"
#include "world/spawn/InstanceCapPool.h"

#include <cstdio>

namespace {

using rule_description::HeldMap;
using rule_description::ReadBool;
using rule_description::ReadInt;
using rule_description::ReadToken;
using rule_description::ReadVector;

AMV_RULE_KEY(SpawnerKeyDescription, "Description")
AMV_RULE_KEY(SpawnerKeyDescriptions, "Descriptions")
AMV_RULE_KEY(SpawnerKeyIsRandom, "IsRandom")
AMV_RULE_KEY(SpawnerKeyPropagateTransform, "PropagateTransform")
AMV_RULE_KEY(SpawnerKeyOperators, "PropertyMapOperators")
AMV_RULE_KEY(SpawnerKeyGUID, "GUID")
AMV_RULE_KEY(SpawnerKeyPerformanceType, "PerformanceType")
AMV_RULE_KEY(SpawnerKeyAnimalFlag, "AnimalFlag")
AMV_RULE_KEY(SpawnerKeyInteractionPoint, "CanSpawnAtInteractionPoint")
AMV_RULE_KEY(SpawnerKeyDestination, "DestinationString")
AMV_RULE_KEY(SpawnerKeyJustTeleported, "JustTeleported")

StringToken NarrowName(const char16_t* text) {
    KRString narrow;
    narrow.AssignWide(text);
    return StringToken(narrow);
}

// The entry's "Description" as a group name, whichever text kind data wrote it in.
StringToken DescriptionOf(const IKRPropertyContainer& entry) {
    // A missing value, or one of none of the four text kinds, gives an empty token, which
    // SpawnCapped takes as nothing to spawn.
    const KRPropertyValueRef* holder = entry.Get(SpawnerKeyDescription());
    KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    if (value == nullptr) {
        return StringToken();
    }
    if (const StringToken* token = PayloadAs<StringTokenValue>(value)) {
        return *token;
    }
    if (const UnicodeStringToken* wide = PayloadAs<UnicodeStringTokenPropertyValue>(value)) {
        return NarrowName(wide->CStr());
    }
    if (const KRUnicodeString* text = PayloadAs<UnicodeStringValue>(value)) {
        return NarrowName(text->CStr());
    }
    if (const KRString* text = PayloadAs<StringPropertyValue>(value)) {
        return StringToken(*text);
    }
    return StringToken();
}

// Returns a plain pointer owned by the request's value. Callers take a reference of their own
// before they apply it, since an operator may change the request.
IPropertyMapOperator* OperatorsOf(const IKRPropertyContainer& request) {
    const KRPropertyValueRef* holder = request.Get(SpawnerKeyOperators());
    const auto* value =
        PayloadAs<OperatorObjectValue>(holder != nullptr ? holder->GetValue() : nullptr);
    return value != nullptr ? value->Get() : nullptr;
}

class TrueFlagPredicate final : public IPredicate {
public:
    explicit TrueFlagPredicate(const StringToken& key) : m_key(key) {}
    // An entity without the flag counts as false and is not selected.
    bool Evaluate(IKRPropertyContainer& map) override { return ReadBool(map, m_key, false); }

private:
    StringToken m_key;
};

const char* NameText(Entity& entity) {
    const char* name = entity.GetName().CStr();
    return name != nullptr ? name : "";
}

} // namespace

Entity* ManagerSpawnerEntities::CreateEntity(IKRPropertyContainer& description) {
    static const StringToken kNoView;
    const uint32_t noParent = 0;
    EntityHandle made;
    // Passes an empty view name and parent id 0 as given values, where the manager's own
    // one-argument CreateEntity passes null pointers for both.
    m_manager.CreateEntity(made, description, &kNoView, &noParent);
    return made.Get();
}

EntityHandle SpawnerRecordWorld::CreateEntity(const void* description,
                                              IKRPropertyContainer& properties) {
    // The untyped pointer must refer to a KRUnicodeString; nothing here can check that, so callers
    // have to keep to it.
    const auto* path = static_cast<const KRUnicodeString*>(description);
    if (path == nullptr) {
        return EntityHandle();
    }
    static const StringToken nameKey("Name");
    // A fresh map holds only the path and, when present, the name. The record's other properties
    // are not handed on to the builder.
    KRIntrusivePointer<KRPropertyMap> request(new KRPropertyMap());
    if (request == nullptr) {
        return EntityHandle();
    }
    // The builder names the description by its wide "Description": the path stands there in
    // place of the record's text, which is the same path as a token.
    KRPropertyMap::SetUnicodeString(*request, SpawnerKeyDescription(), *path);
    if (const StringToken* name = KRPropertyMap::FindValue<StringToken>(properties, nameKey)) {
        KRPropertyMap::SetStringToken(*request, nameKey, *name);
    }
    Entity* entity = m_entities.CreateEntity(*request);
    // Made from the entity pointer without a resolver, since this class has no manager to name.
    return entity != nullptr ? EntityHandle(entity, nullptr) : EntityHandle();
}

// Only queues the entity; it stays alive until the graveyard is flushed.
void SpawnerRecordWorld::DeleteEntity(Entity* entity) {
    if (entity != nullptr) {
        m_entities.PutInGraveyard(entity);
    }
}

WeakRefTarget* SpawnerRecordWorld::GetAnchor(Entity* entity) {
    return entity != nullptr ? &entity->GetWeakRefTarget() : nullptr;
}

void ManagerSpawnerEntities::PutInGraveyard(Entity* entity) {
    m_manager.PutInGraveyard(entity);
}

// Searches the manager's own entities only, whereas CollectEntities covers every collection of the
// composite.
Entity* ManagerSpawnerEntities::FindByGUID(uint32_t guid) {
    return m_manager.GetEntities().FindByGUID(guid);
}

void ManagerSpawnerEntities::CollectEntities(IPredicate& predicate, std::vector<Entity*>& out) {
    m_manager.CollectEntities(predicate, out);
}

IEntityCollection& ManagerSpawnerEntities::GetCollection() {
    return m_manager.GetEntities();
}

void DestinationPlacer::MoveTo(Entity& entity, const Matrix44& transform, const char* where) {
    // Placement is a jump: the animal and its proxy must not walk there.
    KRPropertyMap::SetBool(entity, SpawnerKeyJustTeleported(), true);
    entity.SetWorldMatrix(transform, true);
    if (m_log != nullptr) {
        char line[256];
        // Row 3 of the matrix holds the position. Cutting each name at 100 characters keeps room
        // for it: the text before the first number takes at most 7 + 100 + 4 + 100 + 2 = 213 of
        // the 255 characters.
        std::snprintf(line, sizeof(line), "placed %.100s at %.100s (%.2f, %.2f, %.2f)",
                      NameText(entity), where, static_cast<double>(transform.At(3, 0)),
                      static_cast<double>(transform.At(3, 1)),
                      static_cast<double>(transform.At(3, 2)));
        m_log->Write(line);
        m_log->EndLine();
    }
}

void DestinationPlacer::Place(Entity& entity, Entity& point) {
    // A copy, so that moving the entity can't change the matrix it is being moved to.
    const Matrix44 transform(point.GetWorldMatrix());
    MoveTo(entity, transform, NameText(point));
}

void DestinationPlacer::Stand(Entity& entity) {
    MakeStand(entity);
}

void DestinationPlacer::SendBehaviorEvent(Entity& entity, const StringToken& event) {
    SendNamedEvent(entity, event);
}

// Counts without marking. Places beyond the end of m_used haven't been handed out yet and count as
// free: with four destinations, no marks and one that has no transform, the answer is 3.
int32_t DestinationPlacer::CountFreeOtherPlaces() {
    int32_t free = 0;
    Matrix44 unused;
    for (size_t i = 0; i < m_destinations.Count(); ++i) {
        if ((i >= m_used.size() || !m_used[i]) && m_destinations.TransformAt(i, unused)) {
            ++free;
        }
    }
    return free;
}

// Gives out the first free place in index order and marks it, so the next entity gets another.
// When none is left the entity stays where it is.
void DestinationPlacer::PlaceOther(Entity& entity) {
    // Keeps the marks already set and adds unmarked entries for destinations registered since.
    m_used.resize(m_destinations.Count(), false);
    Matrix44 transform;
    for (size_t i = 0; i < m_destinations.Count(); ++i) {
        // A destination without a transform is passed over but not marked, so it can be used later
        // if it gains one.
        if (m_used[i] || !m_destinations.TransformAt(i, transform)) {
            continue;
        }
        m_used[i] = true;
        const char* name = m_destinations.NameAt(i).CStr();
        MoveTo(entity, transform, name != nullptr ? name : "");
        return;
    }
}

EntitySpawner::EntitySpawner(const EntitySpawnerServices& services)
    : KRUListener(services.messages), m_services(services) {
    // Each type that OnMessage handles has to be listed here as well, or its branch is not
    // reached.
    if (m_services.messages != nullptr) {
        for (int32_t type :
             {MsgType::SpawnEntity, MsgType::SpawnEntityWithOperators,
              MsgType::SpawnInstanceCappedEntityWithOperators, MsgType::ReplaceEntity,
              MsgType::RemoveSpawnedEntity, MsgType::SetupAnimalsForChallenge,
              MsgType::ExhibitPlayReset, MsgType::ToolWellRemoveAll, MsgType::EatingFood}) {
            m_services.messages->Subscribe(type, this);
        }
    }
}

EntitySpawner::~EntitySpawner() = default;

// Null comes back for a missing description or entity service, when the limit is reached, and when
// the build fails. Only entities made here count towards the limit; those from the pool do not.
Entity* EntitySpawner::Spawn(IKRPropertyContainer* description) {
    if (description == nullptr || m_services.entities == nullptr || !HasRoomToSpawn()) {
        return nullptr;
    }
    Entity* made = m_services.entities->CreateEntity(*description);
    if (made != nullptr) {
        m_spawned.emplace_back(made, nullptr);
    }
    return made;
}

size_t EntitySpawner::CountLiveSpawned() {
    // Drops the handles of deleted entities while counting, so the list's size is the live count
    // afterwards.
    std::erase_if(m_spawned, [](const EntityHandle& handle) { return handle.Get() == nullptr; });
    return m_spawned.size();
}

bool EntitySpawner::HasRoomToSpawn() {
    const size_t cap = m_services.maxLiveSpawned;
    // Counted only near the cap: most spawns cost no walk.
    if (m_spawned.size() < cap && !m_spawnCapReported) {
        return true;
    }
    const size_t live = CountLiveSpawned();
    // The report is armed again only at half the cap, which keeps a setting near its limit from
    // reporting over and over. With a cap of 100, the first refusal at 100 live reports; at 80
    // spawns go through, but filling up again stays silent; at 50 or fewer the next refusal
    // reports anew.
    if (m_spawnCapReported && live <= cap / 2) {
        m_spawnCapReported = false;
    }
    if (live < cap) {
        return true;
    }
    if (!m_spawnCapReported) {
        m_spawnCapReported = true;
        ReportPropertyError("Spawned entities: the setting holds %zu, the most it may; further "
                            "spawns are left out.",
                            cap);
    }
    return false;
}

void EntitySpawner::Remove(Entity* entity) {
    if (entity != nullptr && m_services.entities != nullptr) {
        m_services.entities->PutInGraveyard(entity);
    }
}

void EntitySpawner::RegisterDestinations(const std::vector<Entity*>& entities) {
    for (Entity* entity : entities) {
        // This flag marks the animals that PlaceAnimals moves, so they are not offered as places
        // themselves.
        if (entity == nullptr || ReadBool(*entity, SpawnerKeyInteractionPoint(), false)) {
            continue;
        }
        // A name, as a token or an 8-bit string.
        const StringToken destination =
            story_data::ReadToken(*entity, SpawnerKeyDestination(), StringToken());
        if (!destination.IsEmpty()) {
            m_destinations.Register(*entity, destination);
        }
    }
}

// Has three outcomes: the request itself is the entry (not random), one group of entries was
// picked, or neither is set and nothing is to be spawned. Callers must test for the last.
EntitySpawner::ChosenEntries EntitySpawner::ChooseEntries(IKRPropertyContainer& request) {
    ChosenEntries chosen;
    if (!ReadBool(request, SpawnerKeyIsRandom(), false)) {
        chosen.useRequest = true;
        return chosen;
    }
    KRIntrusivePointer<KRPropertyVector> groups = ReadVector(request, SpawnerKeyDescriptions());
    // An empty list has no group to pick: nothing is spawned.
    const int32_t count = groups != nullptr ? groups->Count() : 0;
    if (count == 0) {
        return chosen;
    }
    // Without a random source the first group is taken.
    const int32_t index = m_services.random != nullptr ? m_services.random->RandomIndex(count) : 0;
    if (index < 0 || index >= count) {
        return chosen;
    }
    // Each element of the list is itself a list, and it is chosen whole: index 1 of three groups
    // means that every entry of the second one is used.
    const KRPropertyValueRef* holder = groups->HolderAt(index);
    if (auto* group =
            PayloadAs<VectorPropertyValue>(holder != nullptr ? holder->GetValue() : nullptr)) {
        chosen.group = *group;
    }
    return chosen;
}

Entity* EntitySpawner::SpawnCapped(IKRPropertyContainer& entry, const Matrix44* transform) {
    const StringToken description = DescriptionOf(entry);
    if (description.IsEmpty() || m_services.pool == nullptr) {
        return nullptr;
    }
    if (transform != nullptr) {
        // Written into the entry itself, so it replaces a transform the entry already had and
        // remains there after the spawn.
        KRPropertyMap::SetTransform(entry, kWorldKeyTransform, *transform);
    }
    return m_services.pool->Spawn(description, entry);
}

void EntitySpawner::SpawnCappedWithOperators(IKRPropertyContainer& request) {
    // This call's own list: an operator may send a capped spawn of its own meanwhile.
    std::vector<KRIntrusivePointer<Entity>> spawned;
    const Matrix44* transform = nullptr;
    Matrix44 propagated;
    if (ReadBool(request, SpawnerKeyPropagateTransform(), false)) {
        if (const Matrix44* given =
                KRPropertyMap::FindValue<Matrix44>(request, kWorldKeyTransform)) {
            // Copied, because SpawnCapped may write the transform back into this same request,
            // whose stored value the found pointer refers to.
            propagated.Copy(*given);
            transform = &propagated;
        }
    }
    ChosenEntries chosen = ChooseEntries(request);
    if (chosen.useRequest) {
        if (Entity* entity = SpawnCapped(request, transform)) {
            spawned.emplace_back(entity);
        }
    } else if (chosen.group != nullptr) {
        // The count is read again each round, as a spawn may run code that changes the group.
        for (int32_t i = 0; i < chosen.group->Count(); ++i) {
            IKRPropertyContainer* entry = HeldMap(chosen.group->HolderAt(i));
            if (entry == nullptr) {
                continue;
            }
            if (Entity* entity = SpawnCapped(*entry, transform)) {
                spawned.emplace_back(entity);
            }
        }
    }
    // Operators run after all entries are spawned, so they can rely on the whole group being
    // there. Entries that failed to spawn were not listed.
    if (IPropertyMapOperator* operators = OperatorsOf(request)) {
        KRIntrusivePointer<IPropertyMapOperator> keep(operators);
        for (const KRIntrusivePointer<Entity>& entity : spawned) {
            operators->Apply(*entity);
        }
    }
}

void EntitySpawner::SpawnWithOperators(IKRPropertyContainer& request) {
    // Held by reference, as the operator may remove the entity it works on. When the spawn is
    // refused the operators are not applied.
    KRIntrusivePointer<Entity> entity(Spawn(&request));
    IPropertyMapOperator* operators = OperatorsOf(request);
    if (entity != nullptr && operators != nullptr) {
        KRIntrusivePointer<IPropertyMapOperator> keep(operators);
        operators->Apply(*entity);
    }
}

void EntitySpawner::Replace(IKRPropertyContainer& request) {
    // The GUID must be present; without it there is no instance to replace, and falling back to 0
    // would name a wrong one.
    if (m_services.pool == nullptr || !rule_description::Has(request, SpawnerKeyGUID())) {
        return;
    }
    const uint32_t guid = rule_description::ReadUnsigned(request, SpawnerKeyGUID(), 0);
    KRIntrusivePointer<KRPropertyVector> candidates;
    if (ReadBool(request, SpawnerKeyIsRandom(), false)) {
        // For a random request "Descriptions" is a list of groups, and the picked one supplies the
        // candidates. Otherwise the list holds the candidates directly. An empty random list
        // leaves null, and nothing is replaced.
        candidates = ChooseEntries(request).group;
    } else {
        candidates = ReadVector(request, SpawnerKeyDescriptions());
    }
    if (candidates != nullptr) {
        m_services.pool->Replace(guid, *candidates);
    }
}

void EntitySpawner::PlaceAnimals(ISpawnPlacementOperation& operation) {
    if (m_services.entities == nullptr) {
        return;
    }
    TrueFlagPredicate animals(SpawnerKeyAnimalFlag());
    std::vector<Entity*> found;
    // Collected up front, because placing an animal changes it and may send messages while a walk
    // would still be running.
    m_services.entities->CollectEntities(animals, found);
    SpawnPointSet points(m_services.entities->GetCollection(), m_services.random);
    for (Entity* animal : found) {
        // Both flags are needed: the predicate found the animals, and this one picks those that
        // may be moved to a spawn point.
        if (animal != nullptr && ReadBool(*animal, SpawnerKeyInteractionPoint(), false)) {
            operation.Apply(*animal, points);
        }
    }
}

void EntitySpawner::OnChallenge(const IKRPropertyContainer& payload) {
    if (!rule_description::Has(payload, SpawnerKeyPerformanceType())) {
        return;
    }
    // A new placer for each message starts with no place marked as used, so every destination is
    // free again. The marks last through this one pass, which keeps two animals off the same other
    // place.
    DestinationPlacer placer(m_destinations, m_services.log);
    PerformancePlacementOperator operation(placer, ReadInt(payload, SpawnerKeyPerformanceType(), 0),
                                           m_services.messages);
    PlaceAnimals(operation);
}

void EntitySpawner::OnExhibitReset(bool useEntityVariables) {
    DestinationPlacer placer(m_destinations, m_services.log);
    EntityPlacement operation(placer, m_services.resources, m_services.messages, useEntityVariables,
                              m_services.random);
    PlaceAnimals(operation);
}

void EntitySpawner::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    // This type and the next are handled before the payload test, since they don't need a property
    // map and would be dropped there.
    if (type == MsgType::ExhibitPlayReset) {
        const auto* reset = dynamic_cast<const BoolMessage*>(message);
        // A reset that isn't a BoolMessage still runs, with entity variables off.
        OnExhibitReset(reset != nullptr && reset->GetValue());
        return;
    }
    if (type == MsgType::ToolWellRemoveAll) {
        if (m_services.pool != nullptr) {
            m_services.pool->ClearAll();
        }
        return;
    }
    // The remaining types need a property map; a message of another class or without a payload is
    // ignored.
    auto* carried = dynamic_cast<KRPropertyMapMessage*>(message);
    KRPropertyMap* payload = carried != nullptr ? carried->GetPayload() : nullptr;
    if (payload == nullptr) {
        return;
    }
    // A handler may send on, and a receiver may replace the message's payload.
    KRIntrusivePointer<KRPropertyMap> keep(payload);
    if (type == MsgType::SpawnEntity) {
        Spawn(payload);
    } else if (type == MsgType::SpawnEntityWithOperators) {
        SpawnWithOperators(*payload);
    } else if (type == MsgType::SpawnInstanceCappedEntityWithOperators) {
        SpawnCappedWithOperators(*payload);
    } else if (type == MsgType::ReplaceEntity) {
        Replace(*payload);
    } else if (type == MsgType::RemoveSpawnedEntity) {
        if (rule_description::Has(*payload, SpawnerKeyGUID()) && m_services.entities != nullptr) {
            // An unknown GUID gives null, which Remove ignores.
            Remove(m_services.entities->FindByGUID(
                rule_description::ReadUnsigned(*payload, SpawnerKeyGUID(), 0)));
        }
    } else if (type == MsgType::SetupAnimalsForChallenge) {
        OnChallenge(*payload);
    } else if (type == MsgType::EatingFood) {
        // The food an animal eats is gone from the park.
        static const StringToken eatenKey("SecondEntity");
        const KRPropertyValueRef* holder = payload->Get(eatenKey);
        // The handle is resolved only now. If the food is already gone it gives null and nothing
        // is queued.
        if (const EntityHandle* eaten = PayloadAs<EntityHandlePropertyValue>(
                holder != nullptr ? holder->GetValue() : nullptr)) {
            Remove(eaten->Get());
        }
    }
}
