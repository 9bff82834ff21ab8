#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/rules/IPredicate.h"
#include "world/RandomSource.h"
#include "world/build/BuildChoosers.h"

#include <cstdint>
#include <map>
#include <vector>

class Entity;
class IEntityCollection;
class IKRPropertyContainer;
class IResourceRequester;
class KRMessageManager;
class KRPropertyMap;
struct Vector3;

// How an animal is moved to a place and told to settle there.
class ISpawnPointPlacer {
public:
    virtual ~ISpawnPointPlacer() = default;
    // At the point's transform.
    virtual void Place(Entity& entity, Entity& point) = 0;
    // "Stand", then "SAT_TransitionStand".
    virtual void Stand(Entity& entity) = 0;
    // Nothing for the empty event.
    virtual void SendBehaviorEvent(Entity& entity, const StringToken& event) = 0;
    // The places of its own besides the spawn points, and the use of one of them.
    virtual int32_t CountFreeOtherPlaces() = 0;
    virtual void PlaceOther(Entity& entity) = 0;
};

// The spawn points of one setting ("SpawnPoint" true), in collection order. Each point is
// handed out once per set.
class SpawnPointSet {
public:
    static constexpr int32_t kGrazePoint = 14;
    static constexpr int32_t kDrinkPoint = 15;
    static constexpr int32_t kSleepPoint = 16;
    static constexpr int32_t kPerformancePoint = 18;
    static constexpr int32_t kStageFront = 0;
    static constexpr int32_t kPlay = 4;

    // The random source is not owned; null always picks the first candidate.
    SpawnPointSet(IEntityCollection& entities, RandomSource* random);
    ~SpawnPointSet();
    SpawnPointSet(const SpawnPointSet&) = delete;
    SpawnPointSet& operator=(const SpawnPointSet&) = delete;

    int32_t Count() const { return static_cast<int32_t>(m_points.size()); }
    // Unused points with "IncludePointInGenericPlacement".
    int32_t CountFreeGenericPoints() const;
    // The k-th (from 0) free generic point; false when there are not k + 1 of them.
    bool PlaceAtGenericPoint(Entity& entity, int32_t k, ISpawnPointPlacer& placer);
    // One draw over the free generic points and the placer's other places together; nothing
    // when there are none.
    void PlaceRandomGeneric(Entity& entity, ISpawnPointPlacer& placer);
    // An unused point listing the perception type, chosen at random among the candidates and
    // marked used; with a performance filter only list elements of that performance type
    // count, and event gets the element's "PerformanceEvent" (the empty token unfiltered).
    // Null, with event left alone, when no point qualifies.
    Entity* FindPointOfType(int32_t type, const int32_t* performanceFilter, StringToken& event);
    Entity* FindPerformancePoint(int32_t performanceType, StringToken& event) {
        return FindPointOfType(kPerformancePoint, &performanceType, event);
    }
    Entity* FindPointOfTypeUnfiltered(int32_t type) {
        StringToken none;
        return FindPointOfType(type, nullptr, none);
    }
    bool IsUsed(int32_t index) const { return m_flags[static_cast<size_t>(index)].used; }

private:
    struct PointFlags {
        bool used = false;
        bool generic = false;
    };
    int32_t RandomIndex(int32_t count);

    std::vector<KRIntrusivePointer<Entity>> m_points;
    std::vector<PointFlags> m_flags;
    RandomSource* m_random;
};

// What places one animal over a spawn point set.
class ISpawnPlacementOperation {
public:
    virtual ~ISpawnPlacementOperation() = default;
    virtual bool Apply(Entity& animal, SpawnPointSet& points) = 0;
};

// The placement policy of a setting's animals: a newly added animal to the stage front, then
// by the roll against the needs bias a point that suits its needs, else a generic place and
// "Idle". Its numbers come from the placement file.
class EntityPlacement final : public ISpawnPlacementOperation {
public:
    static constexpr const char16_t* kPlacementPath =
        u"Actors/Animal/Data/EntityPlacementDefault.xml";
    static constexpr int32_t kDefaultNeedsBias = 100;

    // None is owned. Without the file the defaults hold (every animal tries its needs, no
    // initial events) and the error sink is told.
    EntityPlacement(ISpawnPointPlacer& placer, IResourceRequester* resources,
                    KRMessageManager* dispatcher, bool useEntityVariables, RandomSource* random);

    // Always true.
    bool PlaceAnimal(Entity& animal, SpawnPointSet& points);
    bool Apply(Entity& animal, SpawnPointSet& points) override {
        return PlaceAnimal(animal, points);
    }

    int32_t GetNeedsBias() const { return m_needsBias; }
    const std::map<int32_t, StringToken>& GetInitialEvents() const { return m_initialEvents; }

private:
    void ReadPlacementFile(const IKRPropertyContainer& file);
    void SetInitialBehavior(Entity& animal, const StringToken& event);
    bool PlaceByNeeds(Entity& animal, SpawnPointSet& points);

    ISpawnPointPlacer& m_placer;
    int32_t m_needsBias = kDefaultNeedsBias;
    std::map<int32_t, StringToken> m_initialEvents;
    bool m_useEntityVariables;
    KRMessageManager* m_dispatcher;
    RandomSource* m_random;
};

// Puts an animal at a free performance point of one performance type for a challenge.
class PerformancePlacementOperator final : public ISpawnPlacementOperation {
public:
    PerformancePlacementOperator(ISpawnPointPlacer& placer, int32_t performanceType,
                                 KRMessageManager* dispatcher)
        : m_placer(placer), m_performanceType(performanceType), m_dispatcher(dispatcher) {}
    // False when no such point is free.
    bool Apply(Entity& animal, SpawnPointSet& points) override;

private:
    ISpawnPointPlacer& m_placer;
    int32_t m_performanceType;
    KRMessageManager* m_dispatcher;
};

// Whether a spawned entity may be built on: a building point that can build an item of the
// tag, unless the item already in it carries the tag.
class BuildingPointSpawnPredicate final : public IPredicate {
public:
    // Neither is owned; without an evaluator nothing passes.
    BuildingPointSpawnPredicate(BuildingPointPredicate* evaluator, IBuildWorld* world,
                                const StringToken& tag);
    bool Evaluate(IKRPropertyContainer& map) override;

private:
    BuildingPointPredicate* m_evaluator;
    StringToken m_tag;
    BuildingTagTest m_tagTest;
};

// Lets go of whatever holds an entity, pushing it by the impulse, and removes it.
class ReleaseAndRemoveOperator final : public KRURefCounted {
public:
    explicit ReleaseAndRemoveOperator(KRMessageManager* messages);
    ~ReleaseAndRemoveOperator() override;
    // "ReleaseAttachments" with "GUID" and "Impulse", then "RemoveSpawnedEntity".
    void Apply(Entity& entity, const Vector3& impulse);

private:
    KRMessageManager* m_messages;
    KRIntrusivePointer<KRPropertyMap> m_payload;
};

// "EnableAllBehaviorEvents" to the entity alone, at once.
void EnableAllBehaviorEvents(KRMessageManager* dispatcher, Entity& entity);
