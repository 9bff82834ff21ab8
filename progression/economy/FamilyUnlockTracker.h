#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <memory>

class IKRPropertyContainer;
class NewItemTracker;
class UnlockRegistry;

// The data map of a family by id, or null.
class IFamilyDataLookup {
public:
    virtual KRIntrusivePointer<IKRPropertyContainer> GetFamilyData(const StringToken& family) = 0;

protected:
    ~IFamilyDataLookup() = default;
};

// What the player has of one family: unlocked or not, and how many of its animals are new.
class FamilyUnlockState {
public:
    FamilyUnlockState() = default;
    explicit FamilyUnlockState(const StringToken& family) : m_family(family) {}
    virtual ~FamilyUnlockState() = default;
    FamilyUnlockState(const FamilyUnlockState&) = default;
    FamilyUnlockState& operator=(const FamilyUnlockState&) = default;

    // Saves before version 8 hold nothing: locked, no new animals, the id kept.
    virtual void Load(const IKRPropertyContainer& map, int32_t version);
    // "AnimalFamily" always; "Unlocked" and "NewChildrenCount" only when not the default.
    virtual void Save(IKRPropertyContainer& map) const;
    virtual const StringToken& GetFamilyId() const { return m_family; }
    virtual bool IsUnlocked() const { return m_unlocked; }
    virtual int32_t GetNewChildrenCount() const { return m_newChildren; }
    virtual void IncrementNewChildren();
    // Never below 0.
    virtual void DecrementNewChildren();
    virtual void MarkUnlocked() { m_unlocked = true; }
    // Takes the other's id only while this one has none; always its flag and count.
    virtual void CopyFrom(const FamilyUnlockState& other);

private:
    StringToken m_family;
    bool m_unlocked = false;
    int32_t m_newChildren = 0;
};

// A family's state with its consequences: unlocking releases the family's requirement in the
// unlock registry, and the family's "new animals" item is new while it has new children.
class FamilyUnlockTracker {
public:
    // None is owned; all outlive the tracker (any may be null).
    FamilyUnlockTracker(UnlockRegistry* registry, NewItemTracker* newItems,
                        IFamilyDataLookup* families);
    virtual ~FamilyUnlockTracker() = default;
    FamilyUnlockTracker(const FamilyUnlockTracker&) = delete;
    FamilyUnlockTracker& operator=(const FamilyUnlockTracker&) = delete;

    virtual void Load(const IKRPropertyContainer& map, int32_t version) {
        m_state.Load(map, version);
    }
    virtual void Save(IKRPropertyContainer& map) const { m_state.Save(map); }
    virtual const StringToken& GetFamilyId() const { return m_state.GetFamilyId(); }
    virtual bool IsUnlocked() const { return m_state.IsUnlocked(); }
    virtual int32_t GetNewChildrenCount() const { return m_state.GetNewChildrenCount(); }
    virtual void AddNewChild();
    virtual void RemoveNewChild();
    virtual void MarkUnlocked();
    virtual void CopyFrom(const FamilyUnlockState& state) { m_state.CopyFrom(state); }

private:
    StringToken FamilyToken(const StringToken& key) const;

    FamilyUnlockState m_state;
    UnlockRegistry* m_registry;
    NewItemTracker* m_newItems;
    IFamilyDataLookup* m_families;
};

// Makes trackers over the economy's unlock registry and new items and the catalog's data.
class FamilyTrackerFactory {
public:
    FamilyTrackerFactory(UnlockRegistry* registry, NewItemTracker* newItems,
                         IFamilyDataLookup* families)
        : m_registry(registry), m_newItems(newItems), m_families(families) {}
    virtual ~FamilyTrackerFactory() = default;
    FamilyTrackerFactory(const FamilyTrackerFactory&) = delete;
    FamilyTrackerFactory& operator=(const FamilyTrackerFactory&) = delete;

    // Without an id, locked, no new children.
    virtual std::unique_ptr<FamilyUnlockTracker> Create();

private:
    UnlockRegistry* m_registry;
    NewItemTracker* m_newItems;
    IFamilyDataLookup* m_families;
};
