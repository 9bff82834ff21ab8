/*
 * Keeps the animal places of one exhibit in step with the instance store. Load builds the slots
 * from the setting's definition and then marks which stored animals sit in them; from there
 * AssignAnimal and Clear move animals between the exhibit, the gallery and other setting
 * instances. A slot holds just the GUID of its occupant and looks the instance up in the store
 * when it needs it. The slots share one owner record inside the list, so a change to it, such as a
 * new exhibit name or info provider, reaches all of them at once.
 */
#include "progression/exhibit/ExhibitAnimalSlots.h"

#include "progression/economy/NewItemTracker.h"
#include "progression/economy/ProgressionData.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "ui/UIItemInfoProvider.h"
#include "world/setting/InstanceDataStore.h"

#include <algorithm>

namespace {

const StringToken& KeySlotIndex() {
    static const StringToken key("SlotIndex");
    return key;
}

const StringToken& KeyGuid() {
    static const StringToken key("GUID");
    return key;
}

} // namespace

AnimalSlotItem::AnimalSlotItem(int32_t index, const StringToken& unlockableId, bool locked,
                               const AnimalSlotOwner* owner)
    : m_index(index), m_unlockableId(unlockableId), m_locked(locked), m_owner(owner) {}

KRIntrusivePointer<IKRPropertyContainer> AnimalSlotItem::GetInstance() const {
    if (m_owner == nullptr || m_owner->instances == nullptr) {
        return nullptr;
    }
    return m_owner->instances->FindEntityInstance(m_owner->settingInstance, m_guid);
}

void AnimalSlotItem::GetItemInfo(UIItemInfo& out) const {
    if (m_owner != nullptr && m_owner->itemInfo != nullptr) {
        m_owner->itemInfo->GetItemInfo(m_unlockableId, out);
    }
}

void AnimalSlotItem::Clear() {
    if (IsEmpty()) {
        return;
    }
    if (m_owner != nullptr && m_owner->instances != nullptr) {
        // Fetched before the move, because the lookup searches the exhibit the animal is about to
        // leave. The pointer held here is also what the family is written through afterwards.
        KRIntrusivePointer<IKRPropertyContainer> leaving = GetInstance();
        // An occupant the store cannot find is not moved, and its slot is simply emptied. When a
        // move is refused, the GUID stays and the slot remains occupied.
        if (leaving != nullptr &&
            !m_owner->instances->MoveEntityInstance(
                m_owner->settingInstance, InstanceDataStore::GetGalleryRepositoryName(), m_guid)) {
            return;
        }
        static const StringToken familyKey("AnimalFamily");
        // A family the animal already names is kept; the exhibit's own fills in just when the key
        // is absent.
        if (leaving != nullptr && !m_owner->family.IsEmpty() &&
            leaving->GetValueOrDefault<StringToken>(familyKey, nullptr) == nullptr) {
            KRPropertyMap::SetStringToken(*leaving, familyKey, m_owner->family);
        }
    }
    m_guid = 0;
}

void AnimalSlotItem::AssignAnimal(uint32_t guid) {
    if (guid == m_guid || m_owner == nullptr || m_owner->instances == nullptr) {
        return;
    }
    InstanceDataStore& store = *m_owner->instances;
    const StringToken from = store.FindInstanceOfEntity(guid);
    // An animal the store does not hold cannot come in: the occupant stays rather than going
    // to the gallery for nothing.
    if (from.IsEmpty() || from == m_owner->settingInstance) {
        return;
    }
    Clear();
    if (!store.MoveEntityInstance(from, m_owner->settingInstance, guid)) {
        return;
    }
    m_guid = guid;
    // The lookup goes by m_guid, so the new GUID has to be in place first.
    KRIntrusivePointer<IKRPropertyContainer> moved = GetInstance();
    if (moved != nullptr) {
        // This stored index is what Load reads to seat the animal again: one assigned to slot 2 is
        // saved with SlotIndex 2 and returns to slot 2.
        KRPropertyMap::SetUnsignedIntValue(*moved, KeySlotIndex(), static_cast<uint32_t>(m_index));
        KRPropertyMap::SetBool(*moved, StringToken("AnimalNewlyAddedToExhibit"), true);
    }
    if (m_owner->newItems != nullptr) {
        m_owner->newItems->ClearNew(m_unlockableId);
    }
}

ExhibitAnimalSlots::ExhibitAnimalSlots(IResourceRequester* resources, InstanceDataStore* instances,
                                       const UIItemInfoProvider* itemInfo,
                                       NewItemTracker* newItems) {
    m_owner.resources = resources;
    m_owner.instances = instances;
    m_owner.itemInfo = itemInfo;
    m_owner.newItems = newItems;
}

void ExhibitAnimalSlots::Load(const StringToken& settingInstance) {
    if (m_owner.instances == nullptr) {
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> instance =
        m_owner.instances->GetInstanceData(settingInstance);
    if (instance == nullptr) {
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> definition =
        RequestDataFile(m_owner.resources, ReadResourceName(*instance, StringToken("Setting")));
    KRIntrusivePointer<IKRPropertyContainer> slotResource =
        definition != nullptr
            ? RequestDataFile(m_owner.resources,
                              ReadResourceName(*definition, StringToken("AnimalSlotResource")))
            : nullptr;
    KRIntrusivePointer<KRPropertyVector> list =
        slotResource != nullptr ? ReadList(*slotResource, StringToken("AnimalSlotList")) : nullptr;
    if (list != nullptr) {
        int32_t maximum = 0;
        // A list exists only if the definition does, so the dereference holds. The smaller number
        // wins: six entries with a maximum of four give four slots, and a definition without a
        // maximum gives none.
        ReadInteger(*definition, StringToken("SettingMaxAnimalSlotCount"), maximum);
        const int32_t count = std::max(0, std::min(list->Count(), maximum));
        m_slots.clear();
        for (int32_t i = 0; i < count; ++i) {
            const IKRPropertyContainer* entry = ListMapAt(*list, i);
            // An entry that is not a map still gets a slot, with an empty id, so that the slots
            // after it keep their list positions.
            const StringToken id =
                entry != nullptr ? ReadToken(*entry, StringToken("UnlockableID")) : StringToken();
            UIItemInfo info;
            if (m_owner.itemInfo != nullptr) {
                m_owner.itemInfo->GetItemInfo(id, info);
            }
            // The lock state is fixed here, so something unlocked later shows after the next Load.
            // The owner's address stays good because it is a member of this object, which cannot
            // be copied.
            m_slots.emplace_back(i, id, info.locked, &m_owner);
        }
    }
    KRIntrusivePointer<KRPropertyVector> animals =
        m_owner.instances->GetEntityInstances(settingInstance);
    for (int32_t i = 0; animals != nullptr && i < animals->Count(); ++i) {
        const IKRPropertyContainer* animal = ListMapAt(*animals, i);
        int32_t slot = 0;
        // With four slots the valid indices are 0 to 3. An animal with no index or one outside
        // that range gets no slot but stays in the store. If two animals carry the same index, the
        // later one in the list is shown.
        if (animal == nullptr || !ReadInteger(*animal, KeySlotIndex(), slot) || slot < 0 ||
            slot >= GetCount()) {
            continue;
        }
        uint32_t guid = 0;
        KRPropertyMap::GetGuid(*animal, KeyGuid(), guid);
        m_slots[static_cast<size_t>(slot)].SetGUID(guid);
    }
    m_owner.settingInstance = settingInstance;
    // Without a definition the family is empty, and Clear then adds none to a leaving animal.
    m_family =
        definition != nullptr ? ReadToken(*definition, StringToken("AnimalFamily")) : StringToken();
    m_owner.family = m_family;
}

// The pointer leads into the slot vector, which Load rebuilds, so it must not be kept across a
// Load.
AnimalSlotItem* ExhibitAnimalSlots::GetAt(int32_t index) {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return &m_slots[static_cast<size_t>(index)];
}

// Gives one id per slot in slot order, locked and empty slots included, so a position in the
// result is also the slot's index.
void ExhibitAnimalSlots::GetSlotUnlockIds(std::vector<StringToken>& out) const {
    out.clear();
    for (const AnimalSlotItem& slot : m_slots) {
        out.push_back(slot.GetUnlockableID());
    }
}
