/*
 * Limits how many spawn groups exist, per kind and over all kinds together. Each kind owns a
 * tracker and observes it, so a group added or removed there adjusts the shared m_totalFree and
 * sends a count message. Spawn first evicts the oldest groups until there is room, then builds
 * through the kind's own tracker. Replace evicts the group holding a GUID and hands the candidates
 * to the first kind that accepts the old entity's description name.
 */
#include "world/spawn/InstanceCapPool.h"

#include "core/math/Matrix44.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/spawn/EntityBuildServices.h"

namespace {

const StringToken& PoolKeyIdentifier() {
    static const StringToken key("Identifier");
    return key;
}
const StringToken& PoolKeyIntValue() {
    static const StringToken key("IntValue");
    return key;
}
const StringToken& PoolKeyTotalQuantity() {
    static const StringToken key("TotalQuantity");
    return key;
}

// Whether a kind key names a description: the same text, the wide one narrowed.
bool KeyNamesDescription(const StringToken& key, const UnicodeStringToken& name) {
    const char* text = key.CStr();
    const char16_t* wide = name.CStr();
    if (text == nullptr || wide == nullptr) {
        return false;
    }
    size_t i = 0;
    for (; text[i] != 0 && wide[i] != 0; ++i) {
        // The step through unsigned char keeps high bytes positive: 0xE9 widens to 0x00E9, where a
        // signed char would give 0xFFE9 and not match.
        if (static_cast<char16_t>(static_cast<unsigned char>(text[i])) != wide[i]) {
            return false;
        }
    }
    // Both texts must end together, or "Cat" would match "Cats".
    return text[i] == 0 && wide[i] == 0;
}

} // namespace

// One kind: its tracker, and the observer that reports the tracker's changes.
class InstanceCapPool::Kind final : public ISpawnCountObserver, public IGroupSpawnTarget {
public:
    Kind(InstanceCapPool& pool, const StringToken& key, const StringToken& identifier,
         int32_t value, int32_t capacity)
        : tracker(pool.m_messages, pool.m_builder, pool.m_clock, capacity), m_pool(pool),
          m_key(key), m_identifier(identifier), m_value(value) {
        // The tracker keeps this raw pointer, so a Kind must not move in memory; the map holds it
        // by unique_ptr for that.
        tracker.AddObserver(this);
    }

    bool Accepts(const UnicodeStringToken& descriptionName) override {
        return KeyNamesDescription(m_key, descriptionName);
    }
    bool SpawnGroup(const UnicodeStringToken& descriptionName, KRPropertyVector& entries) override {
        return tracker.SpawnGroup(descriptionName, entries);
    }

    void OnSpawnCountChanged(int32_t freePlaces, int32_t change) override {
        // One message object serves all kinds, so its three values are overwritten on each change
        // before it is sent.
        KRPropertyMap* map = m_pool.m_countMessage->GetPayload();
        KRPropertyMap::SetStringToken(*map, PoolKeyIdentifier(), m_identifier);
        KRPropertyMap::SetInt(*map, PoolKeyIntValue(), freePlaces);
        // Added before the total is written, so the message carries the new figure: with 5 places
        // free, a new group (change -1) reports 4.
        m_pool.m_totalFree += change;
        KRPropertyMap::SetInt(*map, PoolKeyTotalQuantity(), m_pool.m_totalFree);
        if (m_pool.m_messages != nullptr) {
            m_pool.m_messages->Send(m_pool.m_countMessage.Get());
        }
    }

    void SetValue(int32_t value) { m_value = value; }
    int32_t GetValue() const { return m_value; }

    EntityTrackerList tracker;

private:
    InstanceCapPool& m_pool;
    StringToken m_key;
    StringToken m_identifier;
    int32_t m_value;
};

InstanceCapPool::InstanceCapPool(KRMessageManager* messages, IEntityBuildServices* builder,
                                 const FrameClock* clock, ISpawnGroupOperation* removalEffect)
    : m_messages(messages), m_builder(builder), m_clock(clock),
      m_countMessage(new KRPropertyMapMessage(MsgType::InstanceCountChanged)),
      m_removalEffect(removalEffect) {}

// Defined here because destroying the map of kinds needs the complete Kind type.
InstanceCapPool::~InstanceCapPool() = default;

// A capacity of -1 removes the kind, or does nothing for an unknown key. An existing kind takes
// the new value and capacity but keeps its identifier.
void InstanceCapPool::SetKind(const StringToken& key, const StringToken& identifier, int32_t value,
                              int32_t capacity) {
    auto found = m_kinds.find(key);
    if (found == m_kinds.end()) {
        if (capacity != -1) {
            m_kinds.emplace(key, std::make_unique<Kind>(*this, key, identifier, value, capacity));
        }
        return;
    }
    if (capacity == -1) {
        // Its groups give their places back to the total as the kind goes.
        m_totalFree += found->second->tracker.Count();
        // Erased last, since the count is read from the tracker above. The tracker's destructor
        // tells no observer, so the total had to be corrected by hand.
        m_kinds.erase(found);
        return;
    }
    found->second->SetValue(value);
    found->second->tracker.SetCapacity(capacity);
}

void InstanceCapPool::SetTotal(int32_t total) {
    int32_t groups = 0;
    for (const auto& kind : m_kinds) {
        groups += kind.second->tracker.Count();
    }
    // Recounted from the groups that exist: a total of 10 with kinds of 4 and 3 groups leaves 3, a
    // total of 5 leaves -2. No message is sent.
    m_totalFree = total - groups;
}

void InstanceCapPool::Evict(EntityTrackerList& tracker, const SpawnGroupKey& key) {
    // The effect runs while the group is still listed; after RemoveGroup its key would find
    // nothing.
    if (m_removalEffect != nullptr) {
        tracker.ApplyToGroup(key, *m_removalEffect);
    }
    tracker.RemoveGroup(key);
}

bool InstanceCapPool::FindOldestOverall(EntityTrackerList*& tracker, SpawnGroupKey& key) const {
    bool found = false;
    for (const auto& kind : m_kinds) {
        SpawnGroupKey oldest;
        // The strict comparison keeps the first kind met when spawn times are equal. The outputs
        // are written only when a group is found.
        if (kind.second->tracker.FindOldest(oldest) &&
            (!found || oldest.spawnTime < key.spawnTime)) {
            key = oldest;
            tracker = &kind.second->tracker;
            found = true;
        }
    }
    return found;
}

// Room is made before the build, so groups evicted here stay gone even when nothing is built.
Entity* InstanceCapPool::Spawn(const StringToken& key, IKRPropertyContainer& spawnMap) {
    auto found = m_kinds.find(key);
    if (found == m_kinds.end()) {
        return nullptr;
    }
    EntityTrackerList& own = found->second->tracker;
    SpawnGroupKey oldest;
    // With capacity 3 and 3 groups the oldest goes and one place is free. With no groups there is
    // nothing to evict.
    if (own.Count() >= own.GetCapacity() && own.FindOldest(oldest)) {
        Evict(own, oldest);
    }
    // A lowered total may leave it below zero: make room until there is a free place.
    while (m_totalFree <= 0) {
        EntityTrackerList* tracker = nullptr;
        if (!FindOldestOverall(tracker, oldest)) {
            break;
        }
        const int32_t before = tracker->Count();
        // RemoveGroup notifies the kind with +1, which is what raises m_totalFree: from -2 it
        // takes three evictions to reach 1 and end the loop.
        Evict(*tracker, oldest);
        // If the count did not drop, another pass could go on forever.
        if (tracker->Count() == before) {
            break;
        }
    }
    static const StringToken kSpawnTransformKey("Transform");
    const Matrix44* transform = KRPropertyMap::FindValue<Matrix44>(spawnMap, kSpawnTransformKey);
    // The tracker writes the transform back into the map: hand it a copy.
    if (transform != nullptr) {
        const Matrix44 copy = *transform;
        return own.Spawn(spawnMap, &copy);
    }
    return own.Spawn(spawnMap, nullptr);
}

// Evicts nothing. True means that a kind accepted the name, even when its tracker was full or
// built nothing.
bool InstanceCapPool::TrySpawnGroup(const UnicodeStringToken& descriptionName,
                                    KRPropertyVector& entries) {
    GroupSpawner spawner;
    for (auto& kind : m_kinds) {
        spawner.AddTarget(kind.second.get());
    }
    return spawner.TrySpawn(descriptionName, entries);
}

bool InstanceCapPool::Replace(uint32_t guid, KRPropertyVector& candidates) {
    EntityTrackerList* holder = nullptr;
    SpawnGroupKey held;
    for (auto& kind : m_kinds) {
        kind.second->tracker.ForEachGroup([&](const SpawnGroupKey& key) {
            // ForEachGroup cannot be stopped early, so the null test on holder keeps the first
            // match.
            if (holder == nullptr && key.group != nullptr && key.group->Contains(guid)) {
                held = key;
                holder = &kind.second->tracker;
            }
        });
        if (holder != nullptr) {
            break;
        }
    }
    if (holder == nullptr) {
        return false;
    }
    // The name is read before the entity goes with its group.
    UnicodeStringToken descriptionName;
    if (Entity* entity = m_builder != nullptr ? m_builder->FindEntity(guid) : nullptr) {
        descriptionName = UnicodeStringToken(entity->GetDescriptionName());
    }
    // The whole group goes, not just the entity named by the GUID. This comes before the respawn
    // so that its place is free for the new group.
    Evict(*holder, held);
    // When the entity was not found the name is empty: the group is still gone, and the result is
    // false.
    return !descriptionName.IsEmpty() && TrySpawnGroup(descriptionName, candidates);
}

void InstanceCapPool::ClearAll() {
    for (auto& kind : m_kinds) {
        // A tracker that had groups reports once with their number, so 3 groups add 3 to the
        // total. The kinds themselves stay.
        kind.second->tracker.Clear();
    }
}

const EntityTrackerList* InstanceCapPool::FindTracker(const StringToken& key) const {
    auto found = m_kinds.find(key);
    // The pointer holds until SetKind removes the kind.
    return found != m_kinds.end() ? &found->second->tracker : nullptr;
}
