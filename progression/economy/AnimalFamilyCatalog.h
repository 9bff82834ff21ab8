#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/TokenSortedMap.h"
#include "core/strings/StringToken.h"
#include "progression/economy/FamilyUnlockTracker.h"
#include "properties/IKRPropertyContainer.h"
#include "world/setting/EntityInstancePreparerFactory.h"

#include <cstdint>
#include <memory>
#include <vector>

class AnimalFactSheet;
class FamilyTrackerFactory;
class IFactSheetFactory;
class INameGenerator;
class IResourceRequester;
class KRPropertyVector;
class KRUnicodeString;
class PropertyKeySchema;
class TokenConstants;

// What takes the families' task data: the game-task manager.
class IFamilyTaskDataSink {
public:
    virtual void AddTaskData(IKRPropertyContainer& taskData) = 0;

protected:
    ~IFamilyTaskDataSink() = default;
};

// Hands the task data file of every family manifest that loads, in order, to the sink; run
// once before the catalog loads. Answers how many were handed over.
int32_t LoadFamilyTaskData(const std::vector<KRUnicodeString>& manifestNames,
                           IResourceRequester* resources, IFamilyTaskDataSink& tasks);

// Every animal family of the game, loaded once from the manifests the start-up configuration
// names: each family's data and instance data, the lookups over them, the player's unlock
// state per family with its save, and the gallery fact sheets of one family at a time.
class AnimalFamilyCatalog final : public IAnimalFamilyCatalog, public IFamilyDataLookup {
public:
    // None is owned; all outlive the catalog (any may be null: nothing loads without
    // resources, no names without a generator, no copies without a schema, no prices without
    // constants).
    AnimalFamilyCatalog(IResourceRequester* resources, INameGenerator* names,
                        const PropertyKeySchema* copySchema, const TokenConstants* constants);
    ~AnimalFamilyCatalog() override;
    AnimalFamilyCatalog(const AnimalFamilyCatalog&) = delete;
    AnimalFamilyCatalog& operator=(const AnimalFamilyCatalog&) = delete;

    // Handed in after construction, before Load; not owned.
    void SetTrackerFactory(FamilyTrackerFactory* factory) { m_trackerFactory = factory; }
    void SetFactSheetFactory(IFactSheetFactory* factory) { m_sheetFactory = factory; }

    // Loads the manifests in order (those that do not load, or whose family data does not,
    // are skipped; a later manifest of the same family replaces the earlier one) and starts
    // every family locked. Answers the number of families.
    int32_t Load(const std::vector<KRUnicodeString>& manifestNames);

    KRIntrusivePointer<IKRPropertyContainer> GetFamilyData(const StringToken& family) override;
    KRIntrusivePointer<IKRPropertyContainer> FindFamilyInstanceData(const StringToken& family);
    bool IsKnownFamily(const StringToken& family) const;
    int32_t GetFamilyCount() const { return static_cast<int32_t>(m_records.size()); }
    // In catalog order; empty for an index without a family.
    StringToken GetFamilyIdAt(int32_t index) const {
        return index >= 0 && index < GetFamilyCount() ? m_records[index].id : StringToken();
    }
    StringToken GetAdultInstance(const StringToken& family);
    StringToken GetBabyInstance(const StringToken& family);
    // The price that the family's "TokenCostKey" names; 0 when any part is missing.
    uint32_t GetFamilyTokenCost(const StringToken& family);
    // The property-map file that key of the family's instance data names, or null.
    KRIntrusivePointer<IKRPropertyContainer> LoadInstanceDataFile(const StringToken& family,
                                                                  const StringToken& key);
    KRIntrusivePointer<IKRPropertyContainer> GetAppearanceData(const StringToken& family) override;
    KRIntrusivePointer<IKRPropertyContainer> GetEditorGlobalPatternData(const StringToken& family);
    static KRIntrusivePointer<KRPropertyVector>
    GetGlobalPatternsList(const IKRPropertyContainer& patterns);
    KRIntrusivePointer<IKRPropertyContainer> FindFamilyData(const StringToken& family) override {
        return GetFamilyData(family);
    }

    // The text id under locIdKey as a text reference; out unchanged when there is none.
    void GetFamilyLocText(const StringToken& family, const StringToken& locIdKey,
                          KRUnicodeString& out);
    void GetDisplayNameText(const StringToken& family, KRUnicodeString& out);
    void GetGroupNameText(const StringToken& family, KRUnicodeString& out);
    void GetGalleryBannerText(const StringToken& family, KRUnicodeString& out);
    void GetUnlockMeText(const StringToken& family, KRUnicodeString& out);
    void GetRewardText(const StringToken& family, KRUnicodeString& out);
    void GetNewAnimalHintText(const StringToken& family, KRUnicodeString& out);
    void GetAddToExhibitText(const StringToken& family, KRUnicodeString& out);
    void GetBabyGalleryText(const StringToken& family, KRUnicodeString& out);
    void GetImportTitleText(const StringToken& family, KRUnicodeString& out);
    void GetAwardsTitleText(const StringToken& family, KRUnicodeString& out);
    // A new animal's name from the name generator.
    void GetRandomName(const StringToken& family, KRUnicodeString& out);
    // Appends the family's economy inventory files that load.
    void LoadEconomyInventory(const StringToken& family,
                              std::vector<KRIntrusivePointer<IKRPropertyContainer>>& out);

    // The family the player last chose in the zoo hub (the empty token at start).
    const StringToken& GetCurrentFamily() const { return m_currentFamily; }
    void SetCurrentFamily(const StringToken& family) { m_currentFamily = family; }

    // The tracker of a family, made on first request; null without a tracker factory.
    FamilyUnlockTracker* GetOrCreateFamilyTracker(const StringToken& family);
    const std::vector<std::unique_ptr<FamilyUnlockTracker>>& GetFamilyTrackers() const {
        return m_trackers;
    }
    // "AnimalFamilyList": the trackers, then the states of families this game does not know,
    // which are kept to be written back unchanged.
    void LoadFamilyStates(const IKRPropertyContainer& map, int32_t version);
    void SaveFamilyStates(IKRPropertyContainer& map) const;
    size_t GetPendingStateCount() const { return m_pending.size(); }

    // The family's gallery, built on first request and kept until another family is asked
    // for or the gallery is cleared.
    const std::vector<std::unique_ptr<AnimalFactSheet>>&
    GetInstanceTemplates(const StringToken& family);
    void RebuildInstanceTemplates(const StringToken& family);
    void ClearInstanceTemplates();
    // The data of the cached sheet with that GUID, or null.
    KRIntrusivePointer<IKRPropertyContainer> FindTemplateDataByGuid(uint32_t guid) const;

private:
    struct FamilyRecord {
        StringToken id;
        KRIntrusivePointer<IKRPropertyContainer> data;
        KRIntrusivePointer<IKRPropertyContainer> instanceData;
    };
    const FamilyRecord* FindRecord(const StringToken& family) const;
    StringToken FamilyToken(const StringToken& family, const StringToken& key);

    IResourceRequester* m_resources;
    INameGenerator* m_names;
    const PropertyKeySchema* m_copySchema;
    const TokenConstants* m_constants;
    FamilyTrackerFactory* m_trackerFactory = nullptr;
    IFactSheetFactory* m_sheetFactory = nullptr;
    std::vector<FamilyRecord> m_records;
    std::vector<std::unique_ptr<FamilyUnlockTracker>> m_trackers;
    std::vector<FamilyUnlockState> m_pending;
    StringToken m_currentFamily;
    std::vector<std::unique_ptr<AnimalFactSheet>> m_templates;
    StringToken m_templateFamily;
};
