/*
 * Moves animals to spawn points and sends them a first behaviour, and holds a few smaller
 * operations on spawned entities. A point set is filled once from an entity collection and then
 * consumed: taking a point sets its used flag, so the order in which animals are placed over one
 * set decides what is left for later ones. The placement policy and the performance operator
 * choose from that set and leave the actual moving and event sending to the placer interface.
 * Randomness comes from an optional source, and without one the draws come out as 0, which makes
 * the outcome repeatable.
 */
#include "world/spawn/SpawnPointPlacement.h"

#include "core/math/Vector3.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/RandomSource.h"

#include <algorithm>

namespace {

using rule_description::HeldMap;
using rule_description::ReadBool;
using rule_description::ReadInt;
using rule_description::ReadMap;
using rule_description::ReadToken;
using rule_description::ReadVector;

AMV_RULE_KEY(PlacementKeySpawnPoint, "SpawnPoint")
AMV_RULE_KEY(PlacementKeyGeneric, "IncludePointInGenericPlacement")
AMV_RULE_KEY(PlacementKeyTypeList, "PerceptionInfoTypeList")
AMV_RULE_KEY(PlacementKeyInfoType, "PerceptionInfoType")
AMV_RULE_KEY(PlacementKeyObjectParameters, "ObjectParameters")
AMV_RULE_KEY(PlacementKeyPerformanceType, "PerformanceType")
AMV_RULE_KEY(PlacementKeyPerformanceEvent, "PerformanceEvent")
AMV_RULE_KEY(PlacementKeyNeedsBias, "NeedsBiasSpawnPercentage")
AMV_RULE_KEY(PlacementKeyInfoEvents, "PerceptionInfoEvents")
AMV_RULE_KEY(PlacementKeyEventToSend, "EventToSend")
AMV_RULE_KEY(PlacementKeyNewlyAdded, "AnimalNewlyAddedToExhibit")
AMV_RULE_KEY(PlacementKeyNeeds, "PersonalityNeeds")
AMV_RULE_KEY(PlacementKeyEntityVariables, "EntityVariables")
AMV_RULE_KEY(PlacementKeyInitialBehavior, "InitialBehavior")
AMV_RULE_KEY(PlacementKeyIdle, "Idle")
AMV_RULE_KEY(PlacementKeyGUID, "GUID")
AMV_RULE_KEY(PlacementKeyImpulse, "Impulse")

struct PlacementCandidate {
    // Index into both m_points and m_flags, so the choice can be marked used and returned.
    size_t point;
    // Kept per candidate because the event belongs to the list element that qualified, and the
    // draw is made only after all points were searched.
    StringToken event;
};

// The first element of the point's list that qualifies, if any.
bool QualifyingElement(const IKRPropertyContainer& point, int32_t type, const int32_t* filter,
                       StringToken& event) {
    KRIntrusivePointer<KRPropertyVector> list = ReadVector(point, PlacementKeyTypeList());
    if (list == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        // Elements that hold no map are passed over. A missing type reads as -1, which matches
        // none of the point types declared in SpawnPointSet.
        const IKRPropertyContainer* element = HeldMap(list->HolderAt(i));
        if (element == nullptr || ReadInt(*element, PlacementKeyInfoType(), -1) != type) {
            continue;
        }
        // Unfiltered, the type alone decides. The event is cleared so that nothing the caller had
        // in it is taken for this element's.
        if (filter == nullptr) {
            event = StringToken();
            return true;
        }
        KRIntrusivePointer<IKRPropertyContainer> parameters =
            ReadMap(*element, PlacementKeyObjectParameters());
        // The presence test keeps an element without "PerformanceType" from matching a filter of
        // -1, the default of the read. An element that fails here does not end the search: a point
        // listing performance types 0 and 4 still qualifies for 4 through its second element.
        if (parameters != nullptr &&
            rule_description::Has(*parameters, PlacementKeyPerformanceType()) &&
            ReadInt(*parameters, PlacementKeyPerformanceType(), -1) == *filter) {
            event = ReadToken(*parameters, PlacementKeyPerformanceEvent(), StringToken());
            return true;
        }
    }
    return false;
}

} // namespace

// Points and flags are appended together, so one index serves both vectors. The generic flag is
// read here once; changing the property on the entity later has no effect on this set.
SpawnPointSet::SpawnPointSet(IEntityCollection& entities, RandomSource* random) : m_random(random) {
    for (Entity* entity = entities.First(); entity != nullptr; entity = entities.Next()) {
        if (ReadBool(*entity, PlacementKeySpawnPoint(), false)) {
            m_points.emplace_back(entity);
            PointFlags flags;
            flags.generic = ReadBool(*entity, PlacementKeyGeneric(), false);
            m_flags.push_back(flags);
        }
    }
}

SpawnPointSet::~SpawnPointSet() = default;

// Callers make sure that count is above zero before they draw.
int32_t SpawnPointSet::RandomIndex(int32_t count) {
    return m_random != nullptr ? m_random->RandomIndex(count) : 0;
}

int32_t SpawnPointSet::CountFreeGenericPoints() const {
    return static_cast<int32_t>(
        std::count_if(m_flags.begin(), m_flags.end(),
                      [](const PointFlags& flags) { return !flags.used && flags.generic; }));
}

// Here k counts only free generic points and is not an index into the vectors. With point 0 used,
// point 1 not generic and points 2 and 3 free and generic, k = 1 skips the first two, passes point
// 2 as number 0 and takes point 3.
bool SpawnPointSet::PlaceAtGenericPoint(Entity& entity, int32_t k, ISpawnPointPlacer& placer) {
    int32_t seen = 0;
    for (size_t i = 0; i < m_flags.size(); ++i) {
        if (m_flags[i].used || !m_flags[i].generic) {
            continue;
        }
        if (seen++ == k) {
            m_flags[i].used = true;
            placer.Place(entity, *m_points[i]);
            return true;
        }
    }
    return false;
}

// Each place has one share in the draw, whichever side it belongs to. With 3 free generic points
// and 2 other places the total is 5: draws 0 to 2 take the generic point of that number, 3 and 4
// go to the placer, which picks its own place since the number is not passed on. With a total of 0
// the entity stays where it is.
void SpawnPointSet::PlaceRandomGeneric(Entity& entity, ISpawnPointPlacer& placer) {
    const int32_t generic = CountFreeGenericPoints();
    const int32_t total = generic + placer.CountFreeOtherPlaces();
    if (total <= 0) {
        return;
    }
    const int32_t drawn = RandomIndex(total);
    if (drawn < generic && PlaceAtGenericPoint(entity, drawn, placer)) {
        return;
    }
    placer.PlaceOther(entity);
}

// Works in two passes: every unused qualifying point is collected, then one is drawn. A point
// enters once however many of its elements match, so a longer list does not raise its chance.
Entity* SpawnPointSet::FindPointOfType(int32_t type, const int32_t* performanceFilter,
                                       StringToken& event) {
    std::vector<PlacementCandidate> candidates;
    for (size_t i = 0; i < m_points.size(); ++i) {
        StringToken found;
        if (!m_flags[i].used && QualifyingElement(*m_points[i], type, performanceFilter, found)) {
            candidates.push_back(PlacementCandidate{i, found});
        }
    }
    // Leaving here keeps the draw from being asked for one of zero and keeps the upper bound of
    // the clamp below from becoming -1.
    if (candidates.empty()) {
        return nullptr;
    }
    const int32_t picked = RandomIndex(static_cast<int32_t>(candidates.size()));
    // The draw is bounded by the count, but a source of our own need not be.
    const PlacementCandidate& chosen = candidates[static_cast<size_t>(
        std::clamp<int32_t>(picked, 0, static_cast<int32_t>(candidates.size()) - 1))];
    // The point is spent from here on, whether or not the caller then places anything at it; no
    // method gives it back.
    m_flags[chosen.point].used = true;
    event = chosen.event;
    // The set keeps its reference, so the returned pointer is borrowed.
    return m_points[chosen.point].Get();
}

EntityPlacement::EntityPlacement(ISpawnPointPlacer& placer, IResourceRequester* resources,
                                 KRMessageManager* dispatcher, bool useEntityVariables,
                                 RandomSource* random)
    : m_placer(placer), m_useEntityVariables(useEntityVariables), m_dispatcher(dispatcher),
      m_random(random) {
    KRIntrusivePointer<IKRPropertyContainer> file;
    if (resources != nullptr) {
        // Loaded synchronously because the contents are read before the constructor ends.
        file = resources->RequestPropertyMap(UnicodeStringToken(kPlacementPath),
                                             kResourceLoadSynchronous);
    }
    if (file == nullptr) {
        ReportPropertyError("EntityPlacement: \"Actors/Animal/Data/EntityPlacementDefault.xml\" "
                            "could not be loaded; every animal tries its needs and no initial "
                            "events are sent");
        return;
    }
    ReadPlacementFile(*file);
}

// A file without the bias leaves it at the default of 100. The events become a lookup from
// perception type to event, where a later element of the same type replaces an earlier one.
void EntityPlacement::ReadPlacementFile(const IKRPropertyContainer& file) {
    m_needsBias = ReadInt(file, PlacementKeyNeedsBias(), kDefaultNeedsBias);
    KRIntrusivePointer<KRPropertyVector> events = ReadVector(file, PlacementKeyInfoEvents());
    if (events == nullptr) {
        return;
    }
    for (int32_t i = 0; i < events->Count(); ++i) {
        const IKRPropertyContainer* element = HeldMap(events->HolderAt(i));
        // Without this test an element lacking the type would be filed under type 0.
        if (element != nullptr && rule_description::Has(*element, PlacementKeyInfoType())) {
            m_initialEvents[ReadInt(*element, PlacementKeyInfoType(), 0)] =
                ReadToken(*element, PlacementKeyEventToSend(), StringToken());
        }
    }
}

// The event takes one of two routes, never both: sent at once through the placer, or stored in the
// animal's "EntityVariables" as "InitialBehavior". On the second route an animal without that map
// gets no event.
void EntityPlacement::SetInitialBehavior(Entity& animal, const StringToken& event) {
    if (!m_useEntityVariables) {
        m_placer.SendBehaviorEvent(animal, event);
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> variables =
        ReadMap(animal, PlacementKeyEntityVariables());
    if (variables != nullptr) {
        KRPropertyMap::SetStringToken(*variables, PlacementKeyInitialBehavior(), event);
    }
}

// Need 0 looks for a play performance point, 1 (also the default) for drinking and then grazing, 2
// for sleeping. Other values find nothing and return false, which sends the caller on to generic
// placement.
bool EntityPlacement::PlaceByNeeds(Entity& animal, SpawnPointSet& points) {
    const int32_t needs = ReadInt(animal, PlacementKeyNeeds(), 1);
    if (needs == 0) {
        StringToken event;
        Entity* point = points.FindPerformancePoint(SpawnPointSet::kPlay, event);
        if (point == nullptr) {
            return false;
        }
        m_placer.Place(animal, *point);
        if (!event.IsEmpty()) {
            SetInitialBehavior(animal, event);
        }
        return true;
    }
    // The type has to follow the point actually found, since it selects the initial event below.
    // If no drink point is free but a graze point is, type ends as 14 and the event filed under 14
    // is used, not the one for 15.
    int32_t type = SpawnPointSet::kSleepPoint;
    Entity* point = nullptr;
    if (needs == 1) {
        type = SpawnPointSet::kDrinkPoint;
        point = points.FindPointOfTypeUnfiltered(type);
        if (point == nullptr) {
            type = SpawnPointSet::kGrazePoint;
            point = points.FindPointOfTypeUnfiltered(type);
        }
    } else if (needs == 2) {
        point = points.FindPointOfTypeUnfiltered(type);
    }
    if (point == nullptr) {
        return false;
    }
    m_placer.Place(animal, *point);
    const auto event = m_initialEvents.find(type);
    if (event != m_initialEvents.end()) {
        SetInitialBehavior(animal, event->second);
    }
    return true;
}

// Events are enabled and the animal told to stand before any choice is made, so on each path the
// behaviour event comes after both. A newly added animal that finds no free stage front point goes
// on to the roll like the others.
bool EntityPlacement::PlaceAnimal(Entity& animal, SpawnPointSet& points) {
    const bool newlyAdded = ReadBool(animal, PlacementKeyNewlyAdded(), false);
    EnableAllBehaviorEvents(m_dispatcher, animal);
    m_placer.Stand(animal);
    if (newlyAdded) {
        StringToken event;
        if (Entity* point = points.FindPerformancePoint(SpawnPointSet::kStageFront, event)) {
            m_placer.Place(animal, *point);
            if (!event.IsEmpty()) {
                SetInitialBehavior(animal, event);
            }
            return true;
        }
    }
    // With a bias of 30, rolls 0 to 29 try the needs and 30 or more go straight to a generic
    // place. Without a random source the roll is 0, so the needs are tried whenever the bias is
    // above 0.
    const int32_t roll = m_random != nullptr ? m_random->RandomInt(0, 100) : 0;
    if (roll < m_needsBias && PlaceByNeeds(animal, points)) {
        return true;
    }
    points.PlaceRandomGeneric(animal, m_placer);
    // Sent even if no generic place was free, and directly through the placer, so
    // "InitialBehavior" is not written on this path.
    m_placer.SendBehaviorEvent(animal, PlacementKeyIdle());
    return true;
}

// The point is looked up first, so a failure leaves the animal unmoved and sends it nothing. The
// point's event goes out last, after events are enabled and the animal stands.
bool PerformancePlacementOperator::Apply(Entity& animal, SpawnPointSet& points) {
    StringToken event;
    Entity* point = points.FindPerformancePoint(m_performanceType, event);
    if (point == nullptr) {
        return false;
    }
    m_placer.Place(animal, *point);
    EnableAllBehaviorEvents(m_dispatcher, animal);
    m_placer.Stand(animal);
    if (!event.IsEmpty()) {
        m_placer.SendBehaviorEvent(animal, event);
    }
    return true;
}

// The tag is used twice: as what the evaluator is asked about, and inside the tag test handed to
// it with each call.
BuildingPointSpawnPredicate::BuildingPointSpawnPredicate(BuildingPointPredicate* evaluator,
                                                         IBuildWorld* world, const StringToken& tag)
    : m_evaluator(evaluator), m_tag(tag),
      m_tagTest(world, StringToken("SpawnedEntity"), tag, false) {}

bool BuildingPointSpawnPredicate::Evaluate(IKRPropertyContainer& map) {
    return m_evaluator != nullptr && m_evaluator->Evaluate(map, m_tag, &m_tagTest);
}

// One payload map is made here and reused; each Apply overwrites both of its values before
// sending.
ReleaseAndRemoveOperator::ReleaseAndRemoveOperator(KRMessageManager* messages)
    : m_messages(messages), m_payload(new KRPropertyMap()) {}

ReleaseAndRemoveOperator::~ReleaseAndRemoveOperator() = default;

void ReleaseAndRemoveOperator::Apply(Entity& entity, const Vector3& impulse) {
    if (m_messages == nullptr || m_payload == nullptr) {
        return;
    }
    // Read before anything is sent, so the entity itself is not touched again once handlers have
    // run.
    const uint32_t guid = entity.GetGUID();
    KRPropertyMap::SetUnsignedIntValue(*m_payload, PlacementKeyGUID(), guid);
    KRPropertyMap::SetVector3(*m_payload, PlacementKeyImpulse(), impulse);
    KRIntrusivePointer<KRPropertyMapMessage> release(
        new KRPropertyMapMessage(MsgType::ReleaseAttachments, m_payload.Get()));
    if (release != nullptr) {
        m_messages->Send(release.Get());
    }
    // Removal follows the release, so whatever holds the entity is told to let go first. The GUID
    // is passed as a signed number here, while the payload above stores it unsigned.
    KRIntrusivePointer<GuidMessage> remove(
        new GuidMessage(MsgType::RemoveSpawnedEntity, static_cast<int32_t>(guid)));
    if (remove != nullptr) {
        m_messages->Send(remove.Get());
    }
}

void EnableAllBehaviorEvents(KRMessageManager* dispatcher, Entity& entity) {
    if (dispatcher == nullptr) {
        return;
    }
    KRIntrusivePointer<KRMessage> enable(new KRMessage(MsgType::EnableAllBehaviorEvents));
    if (enable != nullptr) {
        dispatcher->SendToTarget(static_cast<int32_t>(entity.GetGUID()), enable.Get());
    }
}
