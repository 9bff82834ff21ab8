#pragma once

#include "ui/AnimalScreenServices.h"

#include <vector>

class AnimalFamilyCatalog;
class TokenEconomy;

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

// What the animal screens are given at boot besides the editor's services: the economy's
// unlocks and the catalog's fact sheets.
struct AnimalScreensBoot {
    AnimalScreensBoot(TokenEconomy* economy, AnimalFamilyCatalog* catalog)
        : unlocks(economy), sheets(catalog) {}

    EconomyAnimalUnlocks unlocks;
    CatalogFactSheets sheets;
};
