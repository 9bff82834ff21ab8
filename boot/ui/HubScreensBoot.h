#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/util/RandomGenerator.h"
#include "ui/ChallengeMedalRecord.h"
#include "ui/HubScreenServices.h"
#include "ui/screens/TallyScreen.h"

#include <string>
#include <vector>

class AnimalEditorSession;

class AnimalFamilyCatalog;
class AnimalSlotPanel;
class ExhibitAnimalSlots;
class FamilyAnimalQuery;
class GameTaskManager;
class IAnimalPreviewControl;
class IAnimalScreenEditor;
class IExportedAnimalStore;
class IKRPropertyContainer;
class InstanceDataStore;
class IResourceRequester;
class SaveSlotSet;
class TokenEconomy;
class ZooRecord;

// The family catalog and the economy as the hubs list and unlock families.
class CatalogHubFamilies final : public IHubFamilyCatalog {
public:
    // Neither is owned; either may be null.
    CatalogHubFamilies(AnimalFamilyCatalog* catalog, TokenEconomy* economy)
        : m_catalog(catalog), m_economy(economy) {}
    int32_t GetFamilyCount() override;
    bool GetFamilyAt(int32_t index, HubFamily& out) override;
    bool IsKnownFamily(const StringToken& family) override;
    StringToken GetCurrentFamily() override;
    void SetCurrentFamily(const StringToken& family) override;
    bool IsFamilyUnlocked(const StringToken& family) override;
    bool UnlockFamily(const StringToken& family, bool pay) override;
    uint32_t GetTokenBalance() override;
    KRUnicodeString GetAdultDisplayName(const StringToken& family) override;
    KRUnicodeString GetRewardText(const StringToken& family) override;
    StringToken GetFamilyInstance(const StringToken& family, bool babies) override;
    // The "SettingID" of the family's exhibit's setting file.
    StringToken GetRankSetting(const StringToken& family) override;
    // Neither is owned; without them every family is its own rank setting.
    void Connect(InstanceDataStore* store, IResourceRequester* resources) {
        m_store = store;
        m_resources = resources;
    }

private:
    AnimalFamilyCatalog* m_catalog;
    TokenEconomy* m_economy;
    InstanceDataStore* m_store = nullptr;
    IResourceRequester* m_resources = nullptr;
};

// The current save slot and the zoo's record.
class SlotHubSaveData final : public IHubSaveData {
public:
    // Neither is owned; either may be null (nothing is saved, the name is kept here).
    SlotHubSaveData(SaveSlotSet* slots, ZooRecord* zoo) : m_slots(slots), m_zoo(zoo) {}
    bool SaveNow() override;
    KRUnicodeString GetZooName() override;
    void SetZooName(const KRUnicodeString& name) override;
    uint32_t GetCurrentSlot() override;

private:
    SaveSlotSet* m_slots;
    ZooRecord* m_zoo;
    KRUnicodeString m_name;
};

// The animal editor's session as the hubs steer it: entering a family makes it the session's
// family and points the viewing pen at the family's editor setting; leaving the family takes
// the edited animal out. Without a session nothing happens.
class SessionHubEditor final : public IHubEditorSession {
public:
    explicit SessionHubEditor(AnimalEditorSession* session) : m_session(session) {}
    void EnterFamily(const StringToken& family) override;
    void DropAttachments() override;

private:
    AnimalEditorSession* m_session;
};

// Until the photo album lands: no photographs, nothing to export.
class NullPhotoBrowserAlbum final : public IPhotoBrowserAlbum {
public:
    int32_t Count() const override { return 0; }
    const IPhotoListItem* At(int32_t) const override { return nullptr; }
    int32_t GetExhibitPhotoLimit() override { return 0; }
    int32_t GetGalleryPhotoMax() override { return 0; }
    bool IsExportAvailable() override { return true; }
    bool Export(int32_t) override { return false; }
    bool OpenExportFolder(std::string& folder) override {
        folder.clear();
        return false;
    }
};

// The exhibit hub's slots over the exhibit's animal slots, and the family's animals that may
// fill them. The hub names a family instance: a setting instance of that name is the exhibit
// itself; otherwise the family whose adult or baby instance it is gives the first setting
// instance of that family.
class SlotsHubExhibit final : public IExhibitSlotStore {
public:
    // Not owned; null names no family by its instances.
    explicit SlotsHubExhibit(AnimalFamilyCatalog* catalog) : m_catalog(catalog) {}
    // None is owned; without the slots there are no slots, without the query no candidates,
    // without the preview no pen is refreshed.
    void Connect(ExhibitAnimalSlots* slots, const FamilyAnimalQuery* query,
                 InstanceDataStore* store, IAnimalPreviewControl* preview = nullptr,
                 IAnimalScreenEditor* editor = nullptr) {
        m_slots = slots;
        m_query = query;
        m_store = store;
        m_preview = preview;
        m_editor = editor;
    }
    int32_t GetSlotCount() override;
    uint32_t GetSlotAnimal(int32_t slot) override;
    // 0 takes the slot's animal out to the gallery.
    void SetSlotAnimal(int32_t slot, uint32_t animal) override;
    // Also loads the exhibit's slots; the family's unlocked animals, regular ones first.
    void LoadCandidates(const StringToken& familyInstance, std::vector<uint32_t>& out) override;
    // The viewing pen's preview of the edited animal.
    void RefreshPreview() override;
    // The pen's animal takes the stored animal's looks, as the info screen shows an animal.
    void PreviewAnimal(uint32_t animal) override;
    StringToken GetExhibitInstance() override { return m_exhibit; }

private:
    StringToken ExhibitOf(const StringToken& familyInstance, StringToken& family) const;
    // The slots are shared with the pause menu's cards: they are loaded again when another
    // exhibit took them meanwhile. False without an exhibit.
    bool HoldExhibit();

    ExhibitAnimalSlots* m_slots = nullptr;
    const FamilyAnimalQuery* m_query = nullptr;
    InstanceDataStore* m_store = nullptr;
    IAnimalPreviewControl* m_preview = nullptr;
    IAnimalScreenEditor* m_editor = nullptr;
    AnimalFamilyCatalog* m_catalog;
    // The exhibit the last candidates were loaded for.
    StringToken m_exhibit;
};

// The family's animals as the animal gallery lists them: the slot panel writes the list and
// the places are remembered, so that a chosen place names its animal.
class FamilyGalleryAnimals final : public IGalleryAnimals {
public:
    // Neither is owned; either may be null.
    FamilyGalleryAnimals(AnimalFamilyCatalog* catalog, TokenEconomy* economy)
        : m_catalog(catalog), m_economy(economy) {}
    // None is owned; the registry makes the panel after the hubs' services.
    void Connect(AnimalSlotPanel* panel, InstanceDataStore* store, IExportedAnimalStore* imports,
                 const ExhibitAnimalSlots* exhibit) {
        m_panel = panel;
        m_store = store;
        m_imports = imports;
        m_exhibit = exhibit;
    }
    StringToken GetAdultInstance(const StringToken& family) override;
    StringToken GetBabyInstance(const StringToken& family) override;
    KRUnicodeString GetBannerText(const StringToken& family, bool nursery) override;
    KRUnicodeString GetNewAnimalText(const StringToken& family) override;
    // The animals in the family's exhibit (the one whose slots the exhibit hub last showed) are
    // listed as there and cannot be chosen again.
    void FillList(GUILayout* movie, const StringToken& family, bool starOnly,
                  uint32_t focus) override;
    uint32_t GetAnimalAt(int32_t place) override;
    bool IsStarAnimal(uint32_t animal) override;
    StringToken GetUnlockableAt(int32_t place) override;
    bool TryUnlock(const StringToken& unlockable) override;
    bool IsImportAvailable() override;

private:
    KRIntrusivePointer<IKRPropertyContainer> FindAnimal(uint32_t animal) const;

    AnimalFamilyCatalog* m_catalog;
    TokenEconomy* m_economy;
    AnimalSlotPanel* m_panel = nullptr;
    InstanceDataStore* m_store = nullptr;
    IExportedAnimalStore* m_imports = nullptr;
    const ExhibitAnimalSlots* m_exhibit = nullptr;
    // The GUID in each place of the last list; 0 for an empty place.
    std::vector<uint32_t> m_places;
};

// The challenges' records of the game-task manager; without it one record no score earns a
// medal in.
class TaskMedalRecords final : public IChallengeMedalRecords {
public:
    explicit TaskMedalRecords(GameTaskManager* tasks) : m_tasks(tasks) {}
    ChallengeMedalRecord& FindRecord(const StringToken& stateId) override;

private:
    GameTaskManager* m_tasks;
    ChallengeMedalRecord m_fallback{2147483647, 2147483647, 2147483647};
};

// What the hubs, the photo browser and the tally are given.
struct HubScreensBoot {
    HubScreensBoot(AnimalFamilyCatalog* catalog, TokenEconomy* economy, SaveSlotSet* slots,
                   ZooRecord* zoo, GameTaskManager* tasks, AnimalEditorSession* session)
        : families(catalog, economy), save(slots, zoo), editor(session), medals(tasks),
          exhibitSlots(catalog), galleryAnimals(catalog, economy) {}
    // The stand-ins, for the start-up log.
    static std::vector<std::string> StandInNames();

    struct Connections {
        // Made by the screen registry, after the hubs' services.
        AnimalSlotPanel* panel = nullptr;
        const FamilyAnimalQuery* query = nullptr;
        ExhibitAnimalSlots* slots = nullptr;
        InstanceDataStore* instances = nullptr;
        IExportedAnimalStore* imports = nullptr;
        // The animal editor's preview of the pen's animal.
        IAnimalPreviewControl* preview = nullptr;
        // The pen's animal as the animal screens change it.
        IAnimalScreenEditor* screenEditor = nullptr;
        // Reads the families' exhibits' setting files.
        IResourceRequester* resources = nullptr;
    };
    void Connect(const Connections& connections);

    CatalogHubFamilies families;
    SlotHubSaveData save;
    SessionHubEditor editor;
    NullPhotoBrowserAlbum album;
    TaskMedalRecords medals;
    SlotsHubExhibit exhibitSlots;
    FamilyGalleryAnimals galleryAnimals;
    RandomGenerator random;
};
