/*
 * Passes the animal screens' purchases, new-item marks and family lookups on to the token economy
 * and the family catalog. Each method checks its own pointer first, so without them an unlock is
 * refused, a mark is dropped, and sheets and names come back empty.
 */
#include "boot/ui/AnimalScreensBoot.h"

#include "progression/economy/AnimalFactSheet.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/TokenEconomy.h"

bool EconomyAnimalUnlocks::TryUnlock(const StringToken& id) {
    return m_economy != nullptr && m_economy->TryUnlock(id);
}

void EconomyAnimalUnlocks::MarkNew(const StringToken& id) {
    if (m_economy != nullptr) {
        m_economy->GetNewItemTracker().MarkNew(id);
    }
}

void CatalogFactSheets::GetFactSheets(const StringToken& family, std::vector<FactSheetView>& out) {
    out.clear();
    if (m_catalog == nullptr || family.IsEmpty()) {
        return;
    }
    // Null templates are skipped, so positions in out can differ from the catalog's: if the second
    // of three is null, the third lands at index 1.
    for (const auto& sheet : m_catalog->GetInstanceTemplates(family)) {
        if (sheet == nullptr) {
            continue;
        }
        FactSheetView view;
        view.templateMap = sheet->GetData();
        view.fact1 = sheet->GetFact1LocID();
        view.fact2 = sheet->GetFact2LocID();
        view.population = sheet->GetPopulationLocID();
        view.distributionImage = sheet->GetDistributionImageName();
        view.scaleImage = sheet->GetScaleImageName();
        view.unlockId = sheet->GetUnlockableID();
        view.hidden = sheet->GetBoolValue();
        out.push_back(view);
    }
}

void CatalogFactSheets::GetDisplayName(const StringToken& family, KRUnicodeString& out) {
    // Cleared first, so a reused string cannot keep another family's name when there is no
    // catalog.
    out = KRUnicodeString();
    if (m_catalog != nullptr) {
        m_catalog->GetDisplayNameText(family, out);
    }
}

void CatalogFactSheets::GetImportTitle(const StringToken& family, KRUnicodeString& out) {
    out = KRUnicodeString();
    if (m_catalog != nullptr) {
        m_catalog->GetImportTitleText(family, out);
    }
}
