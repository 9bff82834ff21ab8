#pragma once

#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "world/GuidGroup.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Entity;
class FrameClock;
class IEntityBuildServices;
class IKRPropertyContainer;
class KRMessage;
class KRMessageManager;
class KRPropertyVector;
class Matrix44;
struct Vector3;

// Told of every change of a tracker's groups.
class ISpawnCountObserver {
public:
    virtual ~ISpawnCountObserver() = default;
    // freePlaces = capacity - groups (negative while a lowered capacity leaves surplus groups);
    // change is the change of the free places.
    virtual void OnSpawnCountChanged(int32_t freePlaces, int32_t change) = 0;
};

// Something done to a whole spawn group, with the builder that resolves its GUIDs.
class ISpawnGroupOperation : public KRURefCounted {
public:
    ~ISpawnGroupOperation() override = default;
    virtual void Run(GuidGroup& group, IEntityBuildServices& builder) = 0;
};

// Spawns entities through the builder and remembers each spawn as a group of GUIDs, at most
// capacity groups. A group goes once its last entity has left the world, or when removed.
class EntityTrackerList final : public KRUListener {
public:
    // Room for this many groups is made at once; more as they come.
    static constexpr int32_t kGroupsReservedUpFront = 64;

    // Nothing is owned; all must outlive the tracker.
    EntityTrackerList(KRMessageManager* messages, IEntityBuildServices* builder,
                      const FrameClock* clock, int32_t capacity);
    ~EntityTrackerList() override;

    EntityTrackerList(const EntityTrackerList&) = delete;
    EntityTrackerList& operator=(const EntityTrackerList&) = delete;

    // The root entity built from the map (with the transform written as its "Transform" when
    // given), or null when the tracker is full or nothing was built.
    Entity* Spawn(IKRPropertyContainer& map, const Matrix44* transform);
    void OnMessage(KRMessage* message) override;
    // Drops the GUID from the groups that hold it, in order, until one is left empty: that
    // group goes and the walk ends.
    void RemoveGUID(uint32_t guid);
    // Takes the group's live entities out of the world and forgets the group.
    void RemoveGroup(const SpawnGroupKey& key);
    // Takes every group's live entities out of the world and forgets the groups.
    void Clear();
    void ApplyToGroup(const SpawnGroupKey& key, ISpawnGroupOperation& operation);
    void ForEachGroup(const std::function<void(const SpawnGroupKey&)>& visitor) const;
    // Existing groups stay, also beyond the new capacity.
    void SetCapacity(int32_t capacity);
    int32_t GetCapacity() const { return m_capacity; }
    void AddObserver(ISpawnCountObserver* observer) { m_observers.push_back(observer); }
    int32_t Count() const { return static_cast<int32_t>(m_groups.size()); }
    size_t GetReservedGroups() const { return m_groups.capacity(); }
    void NotifyObservers(int32_t change);
    // The entries spawned as one group (GroupSpawner::SpawnAll); false when the tracker is full
    // or nothing was built.
    bool SpawnGroup(const UnicodeStringToken& descriptionName, KRPropertyVector& entries);

    // The oldest group (earliest spawn time, the first on equal times); false without groups.
    bool FindOldest(SpawnGroupKey& out) const;

private:
    size_t IndexOf(const SpawnGroupKey& key) const;

    IEntityBuildServices* m_builder;
    const FrameClock* m_clock;
    std::vector<std::unique_ptr<GuidGroup>> m_groups;
    int32_t m_capacity;
    std::vector<ISpawnCountObserver*> m_observers;
};

// What a group spawner hands a list of entries to: something that may take spawns of some
// descriptions as one group.
class IGroupSpawnTarget {
public:
    virtual ~IGroupSpawnTarget() = default;
    virtual bool Accepts(const UnicodeStringToken& descriptionName) = 0;
    // False when the target refused or nothing was built.
    virtual bool SpawnGroup(const UnicodeStringToken& descriptionName,
                            KRPropertyVector& entries) = 0;
};

// Spawns the entries of a list, each at its own transform offset by the description's, as one
// group.
class GroupSpawner {
public:
    // Targets are not owned.
    void AddTarget(IGroupSpawnTarget* target) { m_targets.push_back(target); }
    // The first target that accepts the name spawns the list; false when none accepts.
    bool TrySpawn(const UnicodeStringToken& descriptionName, KRPropertyVector& entries);

    // Builds every entry map of the list with "Transform" = the description's offset applied
    // to the entry's own "Transform" (identity when it has none), and records the GUIDs built
    // in the group. Nothing is built without the description.
    static void SpawnAll(IEntityBuildServices& builder, KRMessageManager* messages,
                         const UnicodeStringToken& descriptionName, KRPropertyVector& entries,
                         GuidGroup& group);

private:
    std::vector<IGroupSpawnTarget*> m_targets;
};

// The distance from a point to a sphere carried on one bone of an entity.
class EntityDistanceQuery {
public:
    static constexpr float kNoDistance = 99.0f;

    EntityDistanceQuery(const StringToken& bone, float radius) : m_bone(bone), m_radius(radius) {}

    // The radius times the entity's "EntityScale" (1 when it has none).
    float ScaledRadius(const Entity& entity) const;
    // 99 when the entity lacks the bone or the point is unset (x = -1000); otherwise the
    // distance to the scaled sphere's surface, 0 inside it.
    float DistanceToEntity(Entity& entity, const Vector3& point) const;

private:
    StringToken m_bone;
    float m_radius;
};
