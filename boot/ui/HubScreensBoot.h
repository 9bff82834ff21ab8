#pragma once

#include "core/util/RandomGenerator.h"
#include "ui/ChallengeMedalRecord.h"
#include "ui/HubScreenServices.h"
#include "ui/screens/TallyScreen.h"

#include <string>
#include <vector>

class AnimalEditorSession;

class AnimalFamilyCatalog;
class GameTaskManager;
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

private:
    AnimalFamilyCatalog* m_catalog;
    TokenEconomy* m_economy;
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
    void OpenExportFolder() override {}
};

// Until the exhibit's animal slots land: no slots, no animals.
class NullExhibitSlots final : public IExhibitSlotStore {
public:
    int32_t GetSlotCount() override { return 0; }
    uint32_t GetSlotAnimal(int32_t) override { return 0; }
    void SetSlotAnimal(int32_t, uint32_t) override {}
    void LoadCandidates(const StringToken&, std::vector<uint32_t>& out) override { out.clear(); }
    void RefreshPreview() override {}
};

// Until the family's animal lists land: an empty gallery.
class NullGalleryAnimals final : public IGalleryAnimals {
public:
    StringToken GetAdultInstance(const StringToken&) override { return StringToken(); }
    StringToken GetBabyInstance(const StringToken&) override { return StringToken(); }
    KRUnicodeString GetBannerText(const StringToken&, bool) override { return KRUnicodeString(); }
    KRUnicodeString GetNewAnimalText(const StringToken&) override { return KRUnicodeString(); }
    void FillList(GUILayout*, const StringToken&, bool, uint32_t) override {}
    uint32_t GetAnimalAt(int32_t) override { return 0; }
    bool IsStarAnimal(uint32_t) override { return false; }
    StringToken GetUnlockableAt(int32_t) override { return StringToken(); }
    bool TryUnlock(const StringToken&) override { return false; }
    bool IsImportAvailable() override { return false; }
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
        : families(catalog, economy), save(slots, zoo), editor(session), medals(tasks) {}
    // The stand-ins, for the start-up log.
    static std::vector<std::string> StandInNames();

    CatalogHubFamilies families;
    SlotHubSaveData save;
    SessionHubEditor editor;
    NullPhotoBrowserAlbum album;
    TaskMedalRecords medals;
    NullExhibitSlots exhibitSlots;
    NullGalleryAnimals galleryAnimals;
    RandomGenerator random;
};
