#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "ui/AwardScreenServices.h"
#include "ui/EditorHubOperations.h"

#include <cstdint>
#include <vector>

class IKRPropertyContainer;
class IResourceRequester;
class InstanceDataStore;
class NewItemTracker;
class UIItemInfoProvider;
struct UIItemInfo;

// What every slot of one exhibit shares: where the animals are kept and who is told.
struct AnimalSlotOwner {
    IResourceRequester* resources = nullptr;
    StringToken settingInstance;
    InstanceDataStore* instances = nullptr;
    const UIItemInfoProvider* itemInfo = nullptr;
    NewItemTracker* newItems = nullptr;
    // The exhibit's family: an animal leaving for the gallery is listed there by it.
    StringToken family;
};

// One place for an animal in an exhibit: the unlockable that opens it and the GUID of the
// animal in it (0 when empty).
class AnimalSlotItem : public IAnimalSlotItem {
public:
    AnimalSlotItem(int32_t index, const StringToken& unlockableId, bool locked,
                   const AnimalSlotOwner* owner);
    ~AnimalSlotItem() override = default;

    bool IsEmpty() const { return m_guid == 0; }
    bool IsLocked() const { return m_locked; }
    uint32_t GetGUID() const { return m_guid; }
    int32_t GetIndex() const { return m_index; }
    const StringToken& GetUnlockableID() const { return m_unlockableId; }
    // The occupant's entity instance in the exhibit; null when there is none.
    KRIntrusivePointer<IKRPropertyContainer> GetInstance() const;
    void GetItemInfo(UIItemInfo& out) const;
    // The occupant goes to the gallery, named by the exhibit's family when it names none, so
    // that the gallery lists it and it can come back; an occupant the gallery cannot take
    // stays.
    void Clear() override;
    // The animal moves into this exhibit and this slot; one already in the exhibit stays put.
    void AssignAnimal(uint32_t guid);

    void SetGUID(uint32_t guid) { m_guid = guid; }

private:
    int32_t m_index;
    StringToken m_unlockableId;
    bool m_locked;
    uint32_t m_guid = 0;
    const AnimalSlotOwner* m_owner;
};

// The animal places of one exhibit setting instance, from its definition's slot list, with
// the stored animals that occupy them.
class ExhibitAnimalSlots final : public IAnimalSlotList {
public:
    // None is owned; all outlive the slots.
    ExhibitAnimalSlots(IResourceRequester* resources, InstanceDataStore* instances,
                       const UIItemInfoProvider* itemInfo, NewItemTracker* newItems);
    ExhibitAnimalSlots(const ExhibitAnimalSlots&) = delete;
    ExhibitAnimalSlots& operator=(const ExhibitAnimalSlots&) = delete;

    // The provider may come later than the slots (the screen registry makes it).
    void SetItemInfo(const UIItemInfoProvider* itemInfo) { m_owner.itemInfo = itemInfo; }
    void Load(const StringToken& settingInstance);
    int32_t GetCount() const { return static_cast<int32_t>(m_slots.size()); }
    // Null outside the list.
    AnimalSlotItem* GetAt(int32_t index);
    const StringToken& GetFamily() const { return m_family; }
    const StringToken& GetSettingInstance() const { return m_owner.settingInstance; }

    void GetSlotUnlockIds(std::vector<StringToken>& out) const override;

private:
    AnimalSlotOwner m_owner;
    StringToken m_family;
    std::vector<AnimalSlotItem> m_slots;
};
