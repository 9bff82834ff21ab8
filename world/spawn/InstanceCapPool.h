#pragma once

#include "app/flow/SettingWorld.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "world/spawn/EntityTrackerList.h"

#include <cstdint>
#include <map>
#include <memory>

class Entity;
class FrameClock;
class IEntityBuildServices;
class IKRPropertyContainer;
class KRMessageManager;
class KRPropertyMapMessage;
class KRPropertyVector;

// Caps what is spawned at run time: each kind has its own capacity of spawn groups, and all
// kinds share a total. A spawn that finds no room removes the oldest group first. Every change
// of the counts is told as "InstanceCountChanged" ("Identifier", "IntValue" = the kind's free
// places, "TotalQuantity" = the total's).
class InstanceCapPool final : public IInstanceCapPool {
public:
    static constexpr int32_t kDefaultTotal = 20;

    // Nothing but the effect is owned (one reference); the effect, when given, is run on a
    // group before it is removed to make room.
    InstanceCapPool(KRMessageManager* messages, IEntityBuildServices* builder,
                    const FrameClock* clock, ISpawnGroupOperation* removalEffect);
    ~InstanceCapPool() override;

    InstanceCapPool(const InstanceCapPool&) = delete;
    InstanceCapPool& operator=(const InstanceCapPool&) = delete;

    // Registers, changes or (capacity -1) removes a kind; -1 for an unknown kind does nothing.
    void SetKind(const StringToken& key, const StringToken& identifier, int32_t value,
                 int32_t capacity);
    // The total's free places = total - the groups of every kind.
    void SetTotal(int32_t total);
    // Null for an unknown kind, or when the kind's tracker still refuses after making room.
    Entity* Spawn(const StringToken& key, IKRPropertyContainer& spawnMap);
    // The first kind (in key order) whose key names the description spawns the entries as one
    // group; false when none does.
    bool TrySpawnGroup(const UnicodeStringToken& descriptionName, KRPropertyVector& entries);
    // The group holding the GUID goes (its effect runs), then the candidates are spawned as
    // one group of the entity's description. A GUID in no group changes nothing; false then,
    // or when no kind took the candidates.
    bool Replace(uint32_t guid, KRPropertyVector& candidates);
    void ClearAll();

    // The setting's view: an item template is a kind, its unlockable id the identifier.
    void SetTotalCap(int32_t cap) override { SetTotal(cap); }
    void RegisterItem(const StringToken& itemTemplate, const StringToken& unlockableId,
                      int32_t category, int32_t cap) override {
        SetKind(itemTemplate, unlockableId, category, cap);
    }

    int32_t GetTotalFree() const { return m_totalFree; }
    // Null for an unknown kind.
    const EntityTrackerList* FindTracker(const StringToken& key) const;
    int32_t GetKindCount() const { return static_cast<int32_t>(m_kinds.size()); }

private:
    class Kind;

    // Runs the effect on the group and removes it from its tracker.
    void Evict(EntityTrackerList& tracker, const SpawnGroupKey& key);
    // The oldest group of every kind, kinds in key order; false without groups.
    bool FindOldestOverall(EntityTrackerList*& tracker, SpawnGroupKey& key) const;

    std::map<StringToken, std::unique_ptr<Kind>> m_kinds;
    int32_t m_totalFree = kDefaultTotal;
    KRMessageManager* m_messages;
    IEntityBuildServices* m_builder;
    const FrameClock* m_clock;
    KRIntrusivePointer<KRPropertyMapMessage> m_countMessage;
    KRIntrusivePointer<ISpawnGroupOperation> m_removalEffect;
};
