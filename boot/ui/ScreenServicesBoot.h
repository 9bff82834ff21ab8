#pragma once

#include "ui/InventoryItemLister.h"
#include "ui/ScreenProgressServices.h"
#include "ui/ToolWellServices.h"

#include <memory>
#include <string>
#include <vector>

class AnimalFamilyCatalog;
class IResourceRequester;
class SettingManager;
class ISettingStats;
class InstanceDataStore;
class TokenEconomy;

// A setting's keeper progress as the header reads it.
class SettingStatsView final : public IRankProgressView {
public:
    void Reset(const ISettingStats* stats) { m_stats = stats; }
    uint32_t GetHeartStep() const override;
    uint32_t GetHeartsAccumulated() const override;
    uint32_t GetStarStep() const override;
    uint32_t GetStarsAccumulated() const override;
    int32_t GetCurrentRankIndex() const override;
    int32_t GetRankCount() const override;
    const IKRPropertyContainer* GetRankData(int32_t index) const override;

private:
    const ISettingStats* m_stats = nullptr;
};

// The token economy as the header and the lists read it.
class EconomyScreenView final : public IHeaderEconomy, public IUnlockState {
public:
    explicit EconomyScreenView(TokenEconomy* economy) : m_economy(economy) {}
    uint32_t GetTokenBalance() override;
    const IRankProgressView* GetCurrentSettingStats() override;
    const IRankProgressView* GetSettingStats(const StringToken& setting) override;
    UnlockView FindUnlock(const StringToken& id) const override;
    bool IsNew(const StringToken& id) const override;
    void FindNew(const StringToken& requirement, std::vector<StringToken>& out) const override;

private:
    TokenEconomy* m_economy;
    SettingStatsView m_view;
};

class CatalogScreenView final : public IScreenFamilyCatalog {
public:
    explicit CatalogScreenView(AnimalFamilyCatalog* catalog) : m_catalog(catalog) {}
    StringToken GetCurrentFamily() override;
    KRIntrusivePointer<IKRPropertyContainer> GetFamilyData(const StringToken& family) override;
    void LoadEconomyInventory(const StringToken& family,
                              std::vector<KRIntrusivePointer<IKRPropertyContainer>>& out) override;
    void AddNewChild(const StringToken& family) override;
    void GetAwardsTitle(const StringToken& family, KRUnicodeString& out) override;

private:
    AnimalFamilyCatalog* m_catalog;
};

class StoreInstanceDirectory final : public IInstanceDirectory {
public:
    explicit StoreInstanceDirectory(InstanceDataStore* store) : m_store(store) {}
    KRIntrusivePointer<IKRPropertyContainer> GetInstanceData(const StringToken& name) override;
    KRUnicodeString GetInstanceDisplayName(const StringToken& name) override;

private:
    InstanceDataStore* m_store;
};

// Until the global game tasks land: no task has a title.
class NullGameTaskTitles final : public ITaskTitleLookup {
public:
    bool FindTaskTitle(const StringToken&, StringToken&) const override { return false; }
};

// Until the save slots land: the developer mode is off.
class NullDeveloperMode final : public IDeveloperModeFlag {
public:
    bool IsDeveloperMode() const override { return false; }
};

// The current setting as the exhibit-play screens see it.
class SettingExhibitContext final : public IExhibitContext {
public:
    // The manager is read through its place at each use; null before it exists.
    SettingExhibitContext(SettingManager* const* settings, IResourceRequester* resources)
        : m_settings(settings), m_resources(resources) {}
    IKRPropertyContainer* GetExhibitMap() override;
    bool IsNursery() override;
    KRIntrusivePointer<IKRPropertyContainer>
    RequestExhibitResource(const StringToken& key) override;
    KRUnicodeString GetDisplayName() override;
    StringToken GetCurrentSettingName() override;

private:
    SettingManager* const* m_settings;
    IResourceRequester* m_resources;
};

// Until the photo album lands: no photographs and no slots.
class NullPhotoAlbumCounts final : public IPhotoAlbumCounts {
public:
    int32_t GetPhotoCount() const override { return 0; }
    int32_t GetSlotCount() const override { return 0; }
};

// Until the exhibit screens land: no animal is selected.
class NullAnimalSelection final : public ICurrentAnimalSelection {
public:
    StringToken GetCurrentAnimal() const override { return StringToken(); }
};

// What the shared screen objects are given: the real progress where it exists, named
// stand-ins for the rest.
struct ScreenServicesBoot {
    ScreenServicesBoot(TokenEconomy* economy, AnimalFamilyCatalog* catalog,
                       InstanceDataStore* instances);
    ~ScreenServicesBoot();

    // The stand-ins, for the start-up log.
    static const std::vector<std::string>& StandInNames();

    std::unique_ptr<EconomyScreenView> economy;
    std::unique_ptr<CatalogScreenView> catalog;
    std::unique_ptr<StoreInstanceDirectory> instances;
    NullGameTaskTitles tasks;
    NullDeveloperMode developerMode;
    InventoryGroupItemLookup inventoryItems;
    NullPhotoAlbumCounts album;
    NullAnimalSelection animalSelection;
};
