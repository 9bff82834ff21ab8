#include "world/spawn/EntityTrackerList.h"

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/util/FrameClock.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyVisitors.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/SpawnPlacement.h"
#include "world/spawn/EntityBuildServices.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace {

const StringToken& TrackerTransformKey() {
    static const StringToken key("Transform");
    return key;
}

const StringToken& TrackerGuidKey() {
    static const StringToken key("GUID");
    return key;
}

// The GUID a removal names: the handle's id, or a map's "GUID".
bool RemovedGuid(KRMessage& message, uint32_t& guid) {
    if (auto* handleMessage = dynamic_cast<EntityHandleMessage*>(&message)) {
        guid = static_cast<uint32_t>(handleMessage->GetEntityHandle().GetId());
        return guid != 0;
    }
    if (auto* mapMessage = dynamic_cast<KRPropertyMapMessage*>(&message)) {
        const uint32_t* value =
            KRPropertyMap::FindValue<uint32_t>(*mapMessage->GetPayload(), TrackerGuidKey());
        if (value != nullptr) {
            guid = *value;
            return true;
        }
        const int32_t* signedValue =
            KRPropertyMap::FindValue<int32_t>(*mapMessage->GetPayload(), TrackerGuidKey());
        if (signedValue != nullptr) {
            guid = static_cast<uint32_t>(*signedValue);
            return true;
        }
    }
    return false;
}

// The entries of the entry's own layer, in a new map; null when the entry cannot be walked.
KRIntrusivePointer<IKRPropertyContainer> CopyOfEntry(IKRPropertyContainer& entry) {
    auto* visitable = dynamic_cast<IKRPropertyVisitable*>(&entry);
    if (visitable == nullptr) {
        return nullptr;
    }
    class Copier final : public IKRPropertyVisitor {
    public:
        explicit Copier(IKRPropertyContainer& target) : m_target(target) {}
        void Visit(const StringToken& key, int32_t, KRPropertyValueRef* holder) override {
            if (holder != nullptr && holder->HasValue()) {
                m_target.Set(key, KRPropertyValueRef::Clone(holder));
            }
        }

    private:
        IKRPropertyContainer& m_target;
    };
    KRIntrusivePointer<IKRPropertyContainer> copy(new KRPropertyMap());
    if (copy != nullptr) {
        Copier copier(*copy);
        visitable->VisitEntries(copier);
    }
    return copy;
}

} // namespace

EntityTrackerList::EntityTrackerList(KRMessageManager* messages, IEntityBuildServices* builder,
                                     const FrameClock* clock, int32_t capacity)
    : KRUListener(messages), m_builder(builder), m_clock(clock), m_capacity(capacity) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::EntityRemovedFromWorld, this);
    }
    // The capacity comes from data ("MaxDrops") and may be anything up to INT32_MAX: only a
    // small start is reserved, the list grows as groups come.
    if (capacity > 0) {
        m_groups.reserve(static_cast<size_t>(std::min(capacity, kGroupsReservedUpFront)));
    }
}

EntityTrackerList::~EntityTrackerList() = default;

Entity* EntityTrackerList::Spawn(IKRPropertyContainer& map, const Matrix44* transform) {
    if (Count() >= m_capacity || m_builder == nullptr) {
        return nullptr;
    }
    if (transform != nullptr) {
        KRPropertyMap::SetTransform(map, TrackerTransformKey(), *transform);
    }
    EntityCollection built(GetManager());
    EntityHandle root;
    m_builder->Build(root, map, StringToken(), built, 0);
    // A build that made nothing leaves no group behind: it could never empty, and would
    // hold a place for good.
    if (built.Count() == 0) {
        return nullptr;
    }
    auto group = std::make_unique<GuidGroup>(m_clock != nullptr ? m_clock->GetTime() : 0.0f);
    group->AddCollection(built);
    m_groups.push_back(std::move(group));
    NotifyObservers(-1);
    return root.Get();
}

bool EntityTrackerList::SpawnGroup(const UnicodeStringToken& descriptionName,
                                   KRPropertyVector& entries) {
    if (Count() >= m_capacity || m_builder == nullptr) {
        return false;
    }
    auto group = std::make_unique<GuidGroup>(m_clock != nullptr ? m_clock->GetTime() : 0.0f);
    GroupSpawner::SpawnAll(*m_builder, GetManager(), descriptionName, entries, *group);
    if (group->IsEmpty()) {
        return false;
    }
    m_groups.push_back(std::move(group));
    NotifyObservers(-1);
    return true;
}

void EntityTrackerList::OnMessage(KRMessage* message) {
    uint32_t guid = 0;
    if (message != nullptr && message->GetTypeId() == MsgType::EntityRemovedFromWorld &&
        RemovedGuid(*message, guid)) {
        RemoveGUID(guid);
    }
}

void EntityTrackerList::RemoveGUID(uint32_t guid) {
    for (size_t i = 0; i < m_groups.size(); ++i) {
        GuidGroup& group = *m_groups[i];
        if (!group.EraseFirstValue(guid) || !group.IsEmpty()) {
            continue;
        }
        m_groups.erase(m_groups.begin() + static_cast<std::ptrdiff_t>(i));
        NotifyObservers(+1);
        return;
    }
}

size_t EntityTrackerList::IndexOf(const SpawnGroupKey& key) const {
    for (size_t i = 0; i < m_groups.size(); ++i) {
        if (m_groups[i].get() == key.group) {
            return i;
        }
    }
    return m_groups.size();
}

void EntityTrackerList::RemoveGroup(const SpawnGroupKey& key) {
    const size_t index = IndexOf(key);
    if (index == m_groups.size()) {
        return;
    }
    // Unlisted before its entities go: their removal messages may arrive at once and must
    // not find the group again.
    std::unique_ptr<GuidGroup> group = std::move(m_groups[index]);
    m_groups.erase(m_groups.begin() + static_cast<std::ptrdiff_t>(index));
    if (m_builder != nullptr) {
        group->DeleteEntities(*m_builder);
    }
    group.reset();
    NotifyObservers(+1);
}

void EntityTrackerList::Clear() {
    // As RemoveGroup for every group: the entities leave the world with their groups, or they
    // would stay there uncounted. All are unlisted first, for the removal messages.
    std::vector<std::unique_ptr<GuidGroup>> groups;
    groups.swap(m_groups);
    m_groups.reserve(groups.capacity());
    const auto removed = static_cast<int32_t>(groups.size());
    if (m_builder != nullptr) {
        for (const std::unique_ptr<GuidGroup>& group : groups) {
            group->DeleteEntities(*m_builder);
        }
    }
    groups.clear();
    if (removed > 0) {
        NotifyObservers(removed);
    }
}

void EntityTrackerList::ApplyToGroup(const SpawnGroupKey& key, ISpawnGroupOperation& operation) {
    const size_t index = IndexOf(key);
    if (index < m_groups.size() && m_builder != nullptr) {
        operation.Run(*m_groups[index], *m_builder);
    }
}

void EntityTrackerList::ForEachGroup(
    const std::function<void(const SpawnGroupKey&)>& visitor) const {
    for (const auto& group : m_groups) {
        visitor(group->Key());
    }
}

bool EntityTrackerList::FindOldest(SpawnGroupKey& out) const {
    bool found = false;
    ForEachGroup([&](const SpawnGroupKey& key) {
        if (!found || key.spawnTime < out.spawnTime) {
            out = key;
            found = true;
        }
    });
    return found;
}

void EntityTrackerList::SetCapacity(int32_t capacity) {
    m_capacity = capacity;
    // The capacity comes from data ("MaxDrops") and may be anything up to INT32_MAX: only a
    // small start is reserved, the list grows as groups come.
    if (capacity > 0) {
        m_groups.reserve(static_cast<size_t>(std::min(capacity, kGroupsReservedUpFront)));
    }
}

void EntityTrackerList::NotifyObservers(int32_t change) {
    const int32_t freePlaces = m_capacity - Count();
    // An observer may add another while it is told.
    for (size_t i = 0; i < m_observers.size(); ++i) {
        m_observers[i]->OnSpawnCountChanged(freePlaces, change);
    }
}

bool GroupSpawner::TrySpawn(const UnicodeStringToken& descriptionName, KRPropertyVector& entries) {
    for (IGroupSpawnTarget* target : m_targets) {
        if (target->Accepts(descriptionName)) {
            target->SpawnGroup(descriptionName, entries);
            return true;
        }
    }
    return false;
}

void GroupSpawner::SpawnAll(IEntityBuildServices& builder, KRMessageManager* messages,
                            const UnicodeStringToken& descriptionName, KRPropertyVector& entries,
                            GuidGroup& group) {
    KRIntrusivePointer<IKRPropertyContainer> description = builder.GetDescription(descriptionName);
    if (description == nullptr) {
        return;
    }
    group.Reserve(static_cast<size_t>(entries.Count()));
    for (int32_t i = 0; i < entries.Count(); ++i) {
        IKRPropertyContainer* entry = rule_description::HeldMap(entries.HolderAt(i));
        if (entry == nullptr) {
            continue;
        }
        const Matrix44* own = KRPropertyMap::FindValue<Matrix44>(*entry, TrackerTransformKey());
        Matrix44 placed;
        ApplyOffsetTransform(description.Get(), own != nullptr ? *own : Matrix44::Identity(),
                             placed);
        // The list is the caller's and may be spawned again: the placed transform goes into a
        // copy of the entry, so that a second spawn is not moved by the offset once more.
        KRIntrusivePointer<IKRPropertyContainer> spawned = CopyOfEntry(*entry);
        IKRPropertyContainer& target = spawned != nullptr ? *spawned : *entry;
        KRPropertyMap::SetTransform(target, TrackerTransformKey(), placed);
        EntityCollection built(messages);
        EntityHandle root;
        builder.Build(root, target, StringToken(), built, 0);
        group.AddCollection(built);
    }
    builder.ReleaseDescription(description);
}

float EntityDistanceQuery::ScaledRadius(const Entity& entity) const {
    static const float kUnitScale = 1.0f;
    static const StringToken kScaleKey("EntityScale");
    return m_radius * *entity.GetValueOrDefault<float>(kScaleKey, &kUnitScale);
}

float EntityDistanceQuery::DistanceToEntity(Entity& entity, const Vector3& point) const {
    Matrix44 bone;
    if (!entity.GetBoneTransformByName(m_bone, bone)) {
        return kNoDistance;
    }
    // x = -1000 marks a point nobody set.
    if (std::fabs(point.x + 1000.0f) <= 0.0055f) {
        return kNoDistance;
    }
    const Vector3 centre(bone.At(3, 0), bone.At(3, 1), bone.At(3, 2));
    const float distance = Vector3Distance(point, centre) - ScaledRadius(entity);
    return distance > 0.0f ? distance : 0.0f;
}
