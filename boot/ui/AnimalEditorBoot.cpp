#include "boot/ui/AnimalEditorBoot.h"

#include "progression/economy/AnimalFactSheet.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "properties/KRPropertyVector.h"
#include "ui/GuiProperties.h"
#include "ui/InventoryItemLister.h"

#include <set>
#include <string>

void CatalogEditorFamilyData::GetInstanceTemplates(const StringToken& family,
                                                   std::vector<EditorTemplate>& out) {
    out.clear();
    if (catalog == nullptr || family.IsEmpty()) {
        return;
    }
    for (const std::unique_ptr<AnimalFactSheet>& sheet : catalog->GetInstanceTemplates(family)) {
        if (sheet == nullptr) {
            continue;
        }
        EditorTemplate entry;
        entry.description = sheet->GetData();
        entry.guid = sheet->GetGuid();
        entry.unlockableId = sheet->GetUnlockableID();
        entry.useRandom = sheet->UsesRandom();
        out.push_back(entry);
    }
}

KRIntrusivePointer<IKRPropertyContainer>
CatalogEditorFamilyData::FindTemplateDataByGuid(uint32_t guid) {
    return catalog != nullptr ? catalog->FindTemplateDataByGuid(guid)
                              : KRIntrusivePointer<IKRPropertyContainer>();
}

void CatalogEditorFamilyData::ReleaseTemplates() {
    if (catalog != nullptr) {
        catalog->ClearInstanceTemplates();
    }
}

void CatalogEditorFamilyData::GetPatternSets(const StringToken& family,
                                             std::vector<EditorPatternSet>& out) {
    out.clear();
    if (catalog == nullptr || family.IsEmpty()) {
        return;
    }
    const KRIntrusivePointer<IKRPropertyContainer> patterns =
        catalog->GetEditorGlobalPatternData(family);
    if (patterns.Get() == nullptr) {
        return;
    }
    const KRIntrusivePointer<KRPropertyVector> list =
        AnimalFamilyCatalog::GetGlobalPatternsList(*patterns);
    for (int32_t i = 0; list.Get() != nullptr && i < list->Count(); ++i) {
        const IKRPropertyContainer* set = gui_props::MapOf(list->HolderAt(i));
        if (set == nullptr) {
            continue;
        }
        EditorPatternSet entry;
        std::string text;
        if (gui_props::GetNarrow(*set, "AnimalGlobalPatternNameLocID", text)) {
            entry.nameLocId = StringToken(text.c_str());
        }
        entry.unlockableId = gui_props::GetToken(*set, "UnlockableID");
        const KRIntrusivePointer<KRPropertyVector> pairs =
            gui_props::GetVector(*set, "AnimalPartSelectionList");
        for (int32_t j = 0; pairs.Get() != nullptr && j < pairs->Count(); ++j) {
            const IKRPropertyContainer* pair = gui_props::MapOf(pairs->HolderAt(j));
            if (pair != nullptr) {
                entry.selections.emplace_back(
                    gui_props::GetToken(*pair, "AnimalPartSelectionBodyPart"),
                    gui_props::GetToken(*pair, "AnimalPartSelectionTexturePackage"));
            }
        }
        out.push_back(entry);
    }
}

void CatalogEditorFamilyData::GetDisplayNameText(const StringToken& family, KRUnicodeString& out) {
    if (catalog != nullptr) {
        catalog->GetDisplayNameText(family, out);
    }
}

void CatalogEditorFamilyData::GetFavoriteCandidates(const StringToken& family, bool /*baby*/,
                                                    std::vector<StringToken>& out) {
    out.clear();
    if (catalog == nullptr || family.IsEmpty()) {
        return;
    }
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> inventory;
    catalog->LoadEconomyInventory(family, inventory);
    std::set<StringToken> groups;
    InventoryItemLister::CollectGroupIds(nullptr, inventory, groups, false, false, false);
    out.assign(groups.begin(), groups.end());
}

AnimalEditorScreen::Services AnimalEditorBoot::MakeServices(IEditorThumbnails* thumbnails) {
    AnimalEditorScreen::Services services;
    services.families = &families;
    services.session = &session;
    services.snapshots = &snapshots;
    services.random = &random;
    services.voice = &voice;
    services.thumbnails = thumbnails;
    services.saved = &saved;
    services.exported = &exported;
    services.ids = &ids;
    return services;
}
