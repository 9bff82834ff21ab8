#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <vector>

class IKRPropertyContainer;

// What the screens read of the player's progress. The progression side implements these; the
// screens only read, except where a method says otherwise.

// A setting's keeper progress: the current rank, its star and heart counters, and the data of
// the ranks up to the current one.
class IRankProgressView {
public:
    virtual ~IRankProgressView() = default;
    // The counters: the step each needs at the current rank, and what it holds so far.
    virtual uint32_t GetHeartStep() const = 0;
    virtual uint32_t GetHeartsAccumulated() const = 0;
    virtual uint32_t GetStarStep() const = 0;
    virtual uint32_t GetStarsAccumulated() const = 0;
    virtual int32_t GetCurrentRankIndex() const = 0;
    virtual int32_t GetRankCount() const = 0;
    // The data map of the rank at index, from 0 (the first) to the current index; null beyond.
    virtual const IKRPropertyContainer* GetRankData(int32_t index) const = 0;
};

// The economy as the header shows it.
class IHeaderEconomy {
public:
    virtual ~IHeaderEconomy() = default;
    virtual uint32_t GetTokenBalance() = 0;
    // Null when there is no progress to show; valid until the next call.
    virtual const IRankProgressView* GetCurrentSettingStats() = 0;
    virtual const IRankProgressView* GetSettingStats(const StringToken& setting) = 0;
};

// The animal families as the screens use them.
class IScreenFamilyCatalog {
public:
    virtual ~IScreenFamilyCatalog() = default;
    // The family the player last chose in the zoo hub; empty at start.
    virtual StringToken GetCurrentFamily() = 0;
    virtual KRIntrusivePointer<IKRPropertyContainer> GetFamilyData(const StringToken& family) = 0;
    // Appends the family's economy inventory files that load.
    virtual void
    LoadEconomyInventory(const StringToken& family,
                         std::vector<KRIntrusivePointer<IKRPropertyContainer>>& out) = 0;
    // Counts one more new animal in the family's tracker (made on first use).
    virtual void AddNewChild(const StringToken& family) = 0;
    // The title of the family's awards; empty when the catalog has none.
    virtual void GetAwardsTitle(const StringToken& /*family*/, KRUnicodeString& out) {
        out = KRUnicodeString();
    }
};

// One unlockable as the lists see it; an unknown id is unlocked and free.
struct UnlockView {
    bool unlocked = true;
    uint32_t cost = 0;
    StringToken requirement;
};

// The unlock registry and the "new" marks.
class IUnlockState {
public:
    virtual ~IUnlockState() = default;
    virtual UnlockView FindUnlock(const StringToken& id) const = 0;
    virtual bool IsNew(const StringToken& id) const = 0;
    // The ids a completed task has just unlocked, in the order they were added.
    virtual void FindNew(const StringToken& /*requirement*/, std::vector<StringToken>& out) const {
        out.clear();
    }
};

// The global game tasks: the title text id of a task by its id.
class ITaskTitleLookup {
public:
    virtual ~ITaskTitleLookup() = default;
    // False when there is no such task.
    virtual bool FindTaskTitle(const StringToken& task, StringToken& title) const = 0;
};

// The developer-mode flag of the save data.
class IDeveloperModeFlag {
public:
    virtual ~IDeveloperModeFlag() = default;
    virtual bool IsDeveloperMode() const = 0;
    // A flag that is not saved ignores this.
    virtual void SetDeveloperMode(bool /*on*/) {}
};

// The sound system's master volume, 0 to 1.
class IMasterVolume {
public:
    virtual ~IMasterVolume() = default;
    virtual float GetGlobalVolume() const = 0;
    virtual void SetGlobalVolume(float volume) = 0;
};

// The item map of an object within one economy inventory file.
class IInventoryItemLookup {
public:
    virtual ~IInventoryItemLookup() = default;
    // Null when the file holds no item of that id.
    virtual KRIntrusivePointer<IKRPropertyContainer> FindItem(const IKRPropertyContainer& inventory,
                                                              const StringToken& object) = 0;
};

// The animal the player has selected.
class ICurrentAnimalSelection {
public:
    virtual ~ICurrentAnimalSelection() = default;
    virtual StringToken GetCurrentAnimal() const = 0;
};

// The setting instances by name: their data and display names.
class IInstanceDirectory {
public:
    virtual ~IInstanceDirectory() = default;
    // Null for a name the store does not hold.
    virtual KRIntrusivePointer<IKRPropertyContainer> GetInstanceData(const StringToken& name) = 0;
    virtual KRUnicodeString GetInstanceDisplayName(const StringToken& name) = 0;
};
