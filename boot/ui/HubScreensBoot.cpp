#include "boot/ui/HubScreensBoot.h"

#include "app/flow/StoryDataReads.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/FamilyUnlockTracker.h"
#include "progression/economy/TokenEconomy.h"
#include "progression/editor/AnimalEditorSession.h"
#include "progression/tasks/GameTaskManager.h"
#include "progression/userfiles/SaveSections.h"
#include "progression/userfiles/SaveSlots.h"
#include "properties/IKRPropertyContainer.h"

int32_t CatalogHubFamilies::GetFamilyCount() {
    return m_catalog != nullptr ? m_catalog->GetFamilyCount() : 0;
}

bool CatalogHubFamilies::GetFamilyAt(int32_t index, HubFamily& out) {
    if (m_catalog == nullptr || index < 0 || index >= m_catalog->GetFamilyCount()) {
        return false;
    }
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

bool SlotHubSaveData::SaveNow() {
    if (m_slots == nullptr) {
        return false;
    }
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

std::vector<std::string> HubScreensBoot::StandInNames() {
    return {"PhotoBrowserAlbum", "ExhibitAnimalSlots", "GalleryAnimals"};
}
