/*
 * Lets the hub, gallery and tally screens reach the family catalog, the economy, the save slots,
 * the editor session and the stored animals through their own small interfaces. The objects hold
 * bare pointers, and a missing one mostly turns a call into an empty answer or no action. Connect
 * hands over the services that are made later. Two calls set state that later ones read:
 * LoadCandidates picks the exhibit the slot calls work on, and FillList records which animal
 * stands in which place. The exhibit hub and the gallery share one set of animal slots.
 */
#include "boot/ui/HubScreensBoot.h"

#include "app/flow/StoryDataReads.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/FamilyUnlockTracker.h"
#include "progression/economy/ProgressionData.h"
#include "progression/economy/TokenEconomy.h"
#include "progression/editor/AnimalEditorSession.h"
#include "progression/exhibit/ExhibitAnimalSlots.h"
#include "progression/tasks/GameTaskManager.h"
#include "progression/userfiles/SaveSections.h"
#include "progression/userfiles/SaveSlots.h"
#include "properties/IKRPropertyContainer.h"
#include "ui/AnimalEditorServices.h"
#include "ui/AnimalScreenServices.h"
#include "ui/AnimalSlotPanel.h"
#include "ui/EditorHubOperations.h"
#include "ui/FamilyAnimalQuery.h"
#include "world/setting/InstanceDataStore.h"

namespace {

// The first setting instance that holds the family's animals, other than the gallery, the
// viewing pen and the awards' room; empty for none.
StringToken FamilyExhibit(InstanceDataStore* store, const StringToken& family) {
    // An empty family must not reach the search, where it would match an instance that reports no
    // family.
    if (store == nullptr || family.IsEmpty()) {
        return StringToken();
    }
    std::vector<StringToken> names;
    store->GetInstanceNames(names);
    // The order of GetInstanceNames decides: if two exhibits hold the family, the one listed
    // earlier is taken.
    for (const StringToken& name : names) {
        if (name != InstanceDataStore::GetGalleryRepositoryName() &&
            name != InstanceDataStore::GetViewingPenName() &&
            name != InstanceDataStore::GetAchievementBrowserName() &&
            store->GetInstanceAnimalFamily(name) == family) {
            return name;
        }
    }
    return StringToken();
}

} // namespace

int32_t CatalogHubFamilies::GetFamilyCount() {
    return m_catalog != nullptr ? m_catalog->GetFamilyCount() : 0;
}

bool CatalogHubFamilies::GetFamilyAt(int32_t index, HubFamily& out) {
    // A refused index leaves the caller's entry untouched.
    if (m_catalog == nullptr || index < 0 || index >= m_catalog->GetFamilyCount()) {
        return false;
    }
    // Reset first, because a caller may reuse one entry for several families: a family without
    // data would otherwise keep the icon of the one before.
    out = HubFamily();
    out.id = m_catalog->GetFamilyIdAt(index);
    m_catalog->GetGroupNameText(out.id, out.groupText);
    m_catalog->GetUnlockMeText(out.id, out.unlockText);
    m_catalog->GetRewardText(out.id, out.rewardText);
    if (KRIntrusivePointer<IKRPropertyContainer> data = m_catalog->GetFamilyData(out.id)) {
        out.icon =
            KRString(story_data::ReadToken(*data, StringToken("IconName"), StringToken()).CStr());
    }
    out.unlocked = IsFamilyUnlocked(out.id);
    out.cost = m_catalog->GetFamilyTokenCost(out.id);
    return true;
}

bool CatalogHubFamilies::IsKnownFamily(const StringToken& family) {
    return m_catalog != nullptr && m_catalog->IsKnownFamily(family);
}

StringToken CatalogHubFamilies::GetCurrentFamily() {
    return m_catalog != nullptr ? m_catalog->GetCurrentFamily() : StringToken();
}

void CatalogHubFamilies::SetCurrentFamily(const StringToken& family) {
    if (m_catalog != nullptr) {
        m_catalog->SetCurrentFamily(family);
    }
}

bool CatalogHubFamilies::IsFamilyUnlocked(const StringToken& family) {
    // A family without a tracker counts as locked.
    FamilyUnlockTracker* tracker =
        m_catalog != nullptr ? m_catalog->GetOrCreateFamilyTracker(family) : nullptr;
    return tracker != nullptr && tracker->IsUnlocked();
}

bool CatalogHubFamilies::UnlockFamily(const StringToken& family, bool pay) {
    return m_economy != nullptr && m_economy->UnlockFamily(family, pay);
}

uint32_t CatalogHubFamilies::GetTokenBalance() {
    return m_economy != nullptr ? m_economy->GetTokenBalance() : 0;
}

KRUnicodeString CatalogHubFamilies::GetAdultDisplayName(const StringToken& family) {
    KRUnicodeString name;
    if (m_catalog != nullptr) {
        m_catalog->GetDisplayNameText(family, name);
    }
    return name;
}

KRUnicodeString CatalogHubFamilies::GetRewardText(const StringToken& family) {
    KRUnicodeString text;
    if (m_catalog != nullptr) {
        m_catalog->GetRewardText(family, text);
    }
    return text;
}

StringToken CatalogHubFamilies::GetFamilyInstance(const StringToken& family, bool babies) {
    if (m_catalog == nullptr) {
        return StringToken();
    }
    return babies ? m_catalog->GetBabyInstance(family) : m_catalog->GetAdultInstance(family);
}

StringToken CatalogHubFamilies::GetRankSetting(const StringToken& family) {
    // Follows a chain: family, its first exhibit, that exhibit's data, the file named under
    // "Setting", the "SettingID" in it. A link that comes back empty or null leads to an empty id,
    // and the family itself is returned. The store needs no test of its own below, since without
    // it the exhibit is empty.
    const StringToken exhibit = FamilyExhibit(m_store, family);
    const KRIntrusivePointer<IKRPropertyContainer> instance =
        exhibit.IsEmpty() ? nullptr : m_store->GetInstanceData(exhibit);
    const KRIntrusivePointer<IKRPropertyContainer> setting =
        instance != nullptr
            ? RequestDataFile(m_resources, ReadResourceName(*instance, StringToken("Setting")))
            : nullptr;
    const StringToken id =
        setting != nullptr ? ReadToken(*setting, StringToken("SettingID")) : StringToken();
    return id.IsEmpty() ? family : id;
}

bool SlotHubSaveData::SaveNow() {
    if (m_slots == nullptr) {
        return false;
    }
    // The true that follows says that the slots were told to save; it carries no result of the
    // saving.
    m_slots->SaveNow();
    return true;
}

KRUnicodeString SlotHubSaveData::GetZooName() {
    return m_zoo != nullptr ? m_zoo->GetName() : m_name;
}

void SlotHubSaveData::SetZooName(const KRUnicodeString& name) {
    if (m_zoo != nullptr) {
        m_zoo->SetName(name);
    } else {
        m_name = name;
    }
}

uint32_t SlotHubSaveData::GetCurrentSlot() {
    return m_slots != nullptr ? static_cast<uint32_t>(m_slots->GetCurrentSlot()) : 0u;
}

ChallengeMedalRecord& TaskMedalRecords::FindRecord(const StringToken& stateId) {
    // The caller gets a reference it can write through. Without a task manager all state ids share
    // the one fallback record, so a change made under one id shows under the others.
    return m_tasks != nullptr ? m_tasks->GetGalleryItems().Find(stateId) : m_fallback;
}

void SessionHubEditor::EnterFamily(const StringToken& family) {
    if (m_session != nullptr) {
        m_session->SetCurrentFamily(family);
        m_session->SelectEditorSetting(family);
    }
}

void SessionHubEditor::DropAttachments() {
    if (m_session != nullptr) {
        m_session->DespawnEditedAnimal();
    }
}

bool SlotsHubExhibit::HoldExhibit() {
    if (m_slots == nullptr || m_exhibit.IsEmpty()) {
        return false;
    }
    // Loads again only if the slots moved on. If the hub chose exhibit A and the pause menu has
    // since loaded B, A is loaded back before a slot is read or changed.
    if (m_slots->GetSettingInstance() != m_exhibit) {
        m_slots->Load(m_exhibit);
    }
    // Compared again because a load that fails leaves the other exhibit's slots in place. False
    // then keeps the callers from reading or changing them.
    return m_slots->GetSettingInstance() == m_exhibit;
}

void SlotsHubExhibit::RefreshPreview() {
    if (m_preview != nullptr) {
        EditorHubOperations::RefreshPreview(*m_preview);
    }
}

void SlotsHubExhibit::PreviewAnimal(uint32_t animal) {
    // HoldExhibit is tested last because it may load slots; the cheap tests come first.
    if (m_editor == nullptr || m_store == nullptr || animal == 0 || !HoldExhibit()) {
        return;
    }
    // Looks in the held exhibit alone, so an animal stored elsewhere leaves the pen as it is.
    const KRIntrusivePointer<IKRPropertyContainer> stored =
        m_store->FindEntityInstance(m_exhibit, animal);
    if (stored != nullptr) {
        m_editor->ApplyDescription(*stored, true, true);
    }
}

int32_t SlotsHubExhibit::GetSlotCount() {
    return HoldExhibit() ? m_slots->GetCount() : 0;
}

uint32_t SlotsHubExhibit::GetSlotAnimal(int32_t slot) {
    AnimalSlotItem* item = HoldExhibit() ? m_slots->GetAt(slot) : nullptr;
    return item != nullptr ? item->GetGUID() : 0u;
}

void SlotsHubExhibit::SetSlotAnimal(int32_t slot, uint32_t animal) {
    // Holding the exhibit first keeps the change from landing in the slots of another one.
    AnimalSlotItem* item = HoldExhibit() ? m_slots->GetAt(slot) : nullptr;
    if (item == nullptr) {
        return;
    }
    if (animal == 0) {
        item->Clear();
    } else {
        item->AssignAnimal(animal);
    }
}

// Gives the exhibit for a name and, where the catalog was needed, its family. If the name is
// itself a stored instance, it is returned and the family stays empty. Otherwise the catalog is
// searched for the family with that adult or baby instance. The family can be set while the
// returned exhibit is empty, when no exhibit holds it.
StringToken SlotsHubExhibit::ExhibitOf(const StringToken& familyInstance,
                                       StringToken& family) const {
    family = StringToken();
    if (m_store == nullptr || familyInstance.IsEmpty()) {
        return StringToken();
    }
    if (m_store->GetInstanceData(familyInstance) != nullptr) {
        return familyInstance;
    }
    // The catalog is tested in the loop condition, so without one the loop is skipped and the
    // empty family gives an empty exhibit.
    for (int32_t i = 0; m_catalog != nullptr && i < m_catalog->GetFamilyCount(); ++i) {
        const StringToken id = m_catalog->GetFamilyIdAt(i);
        if (m_catalog->GetAdultInstance(id) == familyInstance ||
            m_catalog->GetBabyInstance(id) == familyInstance) {
            family = id;
            break;
        }
    }
    return FamilyExhibit(m_store, family);
}

void SlotsHubExhibit::LoadCandidates(const StringToken& familyInstance,
                                     std::vector<uint32_t>& out) {
    out.clear();
    // Forgotten before the first return, so that after a failed call the slot methods answer 0
    // instead of working on the previous exhibit.
    m_exhibit = StringToken();
    if (m_slots == nullptr) {
        return;
    }
    StringToken family;
    const StringToken exhibit = ExhibitOf(familyInstance, family);
    if (!exhibit.IsEmpty()) {
        m_slots->Load(exhibit);
        // The slots keep an earlier exhibit's places when this one does not load.
        if (m_slots->GetSettingInstance() == exhibit) {
            m_exhibit = exhibit;
            // The slots' own family goes before the one found by name. It is needed when the name
            // was the exhibit itself, as ExhibitOf then leaves the family empty.
            if (!m_slots->GetFamily().IsEmpty()) {
                family = m_slots->GetFamily();
            }
        }
    }
    // No exhibit is needed from here on: a known family still gets its candidates listed when
    // there are no slots to fill.
    if (m_query == nullptr || family.IsEmpty()) {
        return;
    }
    static const StringToken guidKey("GUID");
    const uint32_t none = 0;
    for (const auto& animal :
         m_query->ApplyFilter(m_query->Collect(family), FamilyFilterSet::kUnlocked)) {
        // An animal without a GUID reads as 0 and is left out, since 0 means no animal to
        // SetSlotAnimal.
        const uint32_t guid = *animal->GetValueOrDefault<uint32_t>(guidKey, &none);
        if (guid != 0) {
            out.push_back(guid);
        }
    }
}

StringToken FamilyGalleryAnimals::GetAdultInstance(const StringToken& family) {
    return m_catalog != nullptr ? m_catalog->GetAdultInstance(family) : StringToken();
}

StringToken FamilyGalleryAnimals::GetBabyInstance(const StringToken& family) {
    return m_catalog != nullptr ? m_catalog->GetBabyInstance(family) : StringToken();
}

KRUnicodeString FamilyGalleryAnimals::GetBannerText(const StringToken& family, bool nursery) {
    KRUnicodeString text;
    if (m_catalog != nullptr) {
        if (nursery) {
            m_catalog->GetBabyGalleryText(family, text);
        } else {
            m_catalog->GetGalleryBannerText(family, text);
        }
    }
    return text;
}

KRUnicodeString FamilyGalleryAnimals::GetNewAnimalText(const StringToken& family) {
    KRUnicodeString text;
    if (m_catalog != nullptr) {
        m_catalog->GetNewAnimalHintText(family, text);
    }
    return text;
}

void FamilyGalleryAnimals::FillList(GUILayout* movie, const StringToken& family, bool,
                                    uint32_t focus) {
    // Cleared before the panel is tested, so that places of an earlier list cannot be chosen after
    // a call that fills nothing.
    m_places.clear();
    if (m_panel == nullptr) {
        return;
    }
    // If the shared slots hold an exhibit of this family, that exhibit is used, even where the
    // family has several. Otherwise the list goes by the family's adult instance.
    const StringToken exhibit = m_exhibit != nullptr && m_exhibit->GetFamily() == family
                                    ? m_exhibit->GetSettingInstance()
                                    : GetAdultInstance(family);
    m_panel->FillGallery(movie, family, exhibit, false, &m_places);
    // 0 has to stop here because empty places hold 0 too. With places 12, 0, 7 a focus of 7
    // selects place 2, while a search for 0 would select the empty place 1.
    if (focus == 0) {
        return;
    }
    for (size_t place = 0; place < m_places.size(); ++place) {
        if (m_places[place] == focus) {
            m_panel->SetFocusOnGalleryItem(movie, static_cast<uint32_t>(place));
            break;
        }
    }
}

// A place outside the last list gives 0, the same as an empty place. FindAnimal answers that with
// null, GetUnlockableAt with an empty id, and TryUnlock refuses the empty id before asking the
// economy.
uint32_t FamilyGalleryAnimals::GetAnimalAt(int32_t place) {
    return place >= 0 && static_cast<size_t>(place) < m_places.size()
               ? m_places[static_cast<size_t>(place)]
               : 0u;
}

KRIntrusivePointer<IKRPropertyContainer> FamilyGalleryAnimals::FindAnimal(uint32_t animal) const {
    return m_store != nullptr && animal != 0 ? m_store->FindEntityInstanceAnywhere(animal)
                                             : nullptr;
}

bool FamilyGalleryAnimals::IsStarAnimal(uint32_t animal) {
    static const StringToken key("IsStarAnimal");
    const bool no = false;
    // Held in a local until the value has been read, because GetValueOrDefault returns a pointer
    // that may lead into the container.
    const KRIntrusivePointer<IKRPropertyContainer> map = FindAnimal(animal);
    return map != nullptr && *map->GetValueOrDefault<bool>(key, &no);
}

StringToken FamilyGalleryAnimals::GetUnlockableAt(int32_t place) {
    static const StringToken key("UnlockableID");
    const StringToken none;
    const KRIntrusivePointer<IKRPropertyContainer> map = FindAnimal(GetAnimalAt(place));
    // The token is copied into the result before the container and the local default go away.
    return map != nullptr ? *map->GetValueOrDefault<StringToken>(key, &none) : StringToken();
}

bool FamilyGalleryAnimals::TryUnlock(const StringToken& unlockable) {
    return m_economy != nullptr && !unlockable.IsEmpty() && m_economy->TryUnlock(unlockable);
}

bool FamilyGalleryAnimals::IsImportAvailable() {
    return m_imports != nullptr && m_imports->IsExportAvailable();
}

// Stores pointers and calls nothing on them, so it can be repeated to replace them. Both the
// exhibit hub and the gallery must get the same slots: that is how FillList sees the exhibit
// LoadCandidates loaded.
void HubScreensBoot::Connect(const Connections& connections) {
    exhibitSlots.Connect(connections.slots, connections.query, connections.instances,
                         connections.preview, connections.screenEditor);
    families.Connect(connections.instances, connections.resources);
    galleryAnimals.Connect(connections.panel, connections.instances, connections.imports,
                           connections.slots);
}

std::vector<std::string> HubScreensBoot::StandInNames() {
    return {"PhotoBrowserAlbum"};
}
