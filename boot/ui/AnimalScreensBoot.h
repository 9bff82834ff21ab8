#pragma once

#include "ui/AnimalScreenServices.h"

#include <string>
#include <vector>

class AnimalFamilyCatalog;
class TokenEconomy;

// Until the exhibit's animal slots land: an exhibit without slots.
class NullExhibitSlotList final : public IExhibitSlotList {
public:
    void Rebuild(const StringToken&) override {}
    int32_t GetSlotCount() const override { return 0; }
    bool GetSlot(int32_t, ExhibitSlotView&) const override { return false; }
};

// Until the exported animal files land: nothing to import.
class NullAnimalImportList final : public IAnimalImportList {
public:
    void FillItems(const StringToken&, std::vector<AnimalImportItem>& out) override { out.clear(); }
    void ReleaseItems(std::vector<AnimalImportItem>& items) override { items.clear(); }
    void OpenExportFolder() override {}
};

// Until the editor model lands: the catalog's current family, and no edited animal.
class NullAnimalScreenEditor final : public IAnimalScreenEditor {
public:
    explicit NullAnimalScreenEditor(AnimalFamilyCatalog* catalog) : m_catalog(catalog) {}
    StringToken GetCurrentFamily() override;
    void PrepareSession() override {}
    void RefreshPreview() override {}
    void ApplyDescription(const IKRPropertyContainer&, bool, bool) override {}
    void RebuildCategoryLists() override {}
    void ApplyEntityScale() override {}
    void SendToEditedAnimal(KRMessage&) override {}

private:
    AnimalFamilyCatalog* m_catalog;
};

// The economy's unlocks as the animal screens buy and badge them.
class EconomyAnimalUnlocks final : public ITokenUnlocker, public IUnlockNotifier {
public:
    explicit EconomyAnimalUnlocks(TokenEconomy* economy) : m_economy(economy) {}
    bool TryUnlock(const StringToken& id) override;
    void MarkNew(const StringToken& id) override;

private:
    TokenEconomy* m_economy;
};

// The families' fact sheets, display names and import titles from the catalog.
class CatalogFactSheets final : public IFamilyFactSheets {
public:
    explicit CatalogFactSheets(AnimalFamilyCatalog* catalog) : m_catalog(catalog) {}
    void GetFactSheets(const StringToken& family, std::vector<FactSheetView>& out) override;
    void GetDisplayName(const StringToken& family, KRUnicodeString& out) override;
    void GetImportTitle(const StringToken& family, KRUnicodeString& out) override;

private:
    AnimalFamilyCatalog* m_catalog;
};

// What the animal screens are given at boot: the real economy and catalog, and the stand-ins
// of what has not landed.
struct AnimalScreensBoot {
    AnimalScreensBoot(TokenEconomy* economy, AnimalFamilyCatalog* catalog)
        : unlocks(economy), sheets(catalog), screenEditor(catalog) {}

    // The stand-ins, for the start-up log.
    static std::vector<std::string> StandInNames() {
        return {"ExhibitSlotList", "AnimalImportList", "AnimalScreenEditor"};
    }

    EconomyAnimalUnlocks unlocks;
    CatalogFactSheets sheets;
    NullExhibitSlotList slots;
    NullAnimalImportList imports;
    NullAnimalScreenEditor screenEditor;
};
