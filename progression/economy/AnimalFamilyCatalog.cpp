/*
 * Loads animal families from manifests and answers questions about them by family id, from texts
 * and prices to data files, unlock states and gallery templates. Load fills a list of records
 * sorted by id, which the lookups then search, and gives each family a fresh unlock tracker state.
 * Saved states are therefore to be read after Load; those without a tracker are held aside and
 * written out again on saving. Gallery sheets are built on demand and kept for one family at a
 * time, and they go back through the sheet factory when another family is asked for or the catalog
 * is destroyed.
 */
#include "progression/economy/AnimalFamilyCatalog.h"

#include "core/strings/KRUnicodeString.h"
#include "messages/KRGUIMessage.h"
#include "progression/economy/AnimalFactSheet.h"
#include "progression/economy/NameGenerator.h"
#include "progression/economy/ProgressionData.h"
#include "progression/economy/UnlockRegistry.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/util/PropertyCopyVisitor.h"

#include <algorithm>

namespace {

const StringToken kFamilyDataFile("AnimalFamilyData");
const StringToken kInstanceDataFile("AnimalFamilyInstanceData");
const StringToken kTaskData("AnimalFamilyTaskData");
const StringToken kAnimalFamily("AnimalFamily");
const StringToken kAdultInstance("AdultInstance");
const StringToken kBabyInstance("BabyInstance");
const StringToken kTokenCostKey("TokenCostKey");
const StringToken kInventoryList("EconomyInventoryDataList");
const StringToken kAppearanceData("AppearanceData");
const StringToken kPatternData("EditorGlobalPatternData");
const StringToken kPatternsList("AnimalGlobalPatternsList");
const StringToken kGalleryList("GalleryInstanceTemplateData");
const StringToken kTemplateList("AnimalInstanceTemplateList");
const StringToken kFamilyList("AnimalFamilyList");
const StringToken kDisplayName("AnimalFamilyDisplayNameLocID");

// Saves with a lower version number are not searched for a family list at all.
constexpr int32_t kFirstVersionWithFamilyStates = 7;

// The one order used both to sort the records and to search them; the two must agree or the binary
// search misses families.
bool TokenBefore(const StringToken& a, const StringToken& b) {
    return std::less<StringToken>()(a, b);
}

} // namespace

// Follows two steps for each name: the manifest is requested, then the task data file it refers
// to. If either fails the family is skipped, so the result can be smaller than the number of
// names.
int32_t LoadFamilyTaskData(const std::vector<KRUnicodeString>& manifestNames,
                           IResourceRequester* resources, IFamilyTaskDataSink& tasks) {
    int32_t handed = 0;
    for (const KRUnicodeString& name : manifestNames) {
        KRIntrusivePointer<IKRPropertyContainer> manifest =
            RequestDataFile(resources, UnicodeStringToken(name));
        KRIntrusivePointer<IKRPropertyContainer> taskData =
            manifest != nullptr ? RequestDataFile(resources, ReadResourceName(*manifest, kTaskData))
                                : nullptr;
        if (taskData != nullptr) {
            tasks.AddTaskData(*taskData);
            ++handed;
        }
    }
    return handed;
}

AnimalFamilyCatalog::AnimalFamilyCatalog(IResourceRequester* resources, INameGenerator* names,
                                         const PropertyKeySchema* copySchema,
                                         const TokenConstants* constants)
    : m_resources(resources), m_names(names), m_copySchema(copySchema), m_constants(constants) {}

AnimalFamilyCatalog::~AnimalFamilyCatalog() {
    // Releases the sheets through the factory, which must therefore still be alive when the
    // catalog goes.
    ClearInstanceTemplates();
}

int32_t AnimalFamilyCatalog::Load(const std::vector<KRUnicodeString>& manifestNames) {
    m_records.reserve(m_records.size() + manifestNames.size());
    for (const KRUnicodeString& name : manifestNames) {
        KRIntrusivePointer<IKRPropertyContainer> manifest =
            RequestDataFile(m_resources, UnicodeStringToken(name));
        if (manifest == nullptr) {
            continue;
        }
        FamilyRecord record;
        record.data = RequestDataFile(m_resources, ReadResourceName(*manifest, kFamilyDataFile));
        record.instanceData =
            RequestDataFile(m_resources, ReadResourceName(*manifest, kInstanceDataFile));
        // Without its data the family has no id to be found by.
        record.id = record.data != nullptr ? ReadToken(*record.data, kAnimalFamily) : StringToken();
        if (record.id.IsEmpty()) {
            continue;
        }
        // A linear search, because the records are unsorted until the loop is over. A family named
        // by a later manifest replaces the earlier record instead of appearing twice.
        auto same = std::find_if(m_records.begin(), m_records.end(),
                                 [&record](const FamilyRecord& r) { return r.id == record.id; });
        if (same != m_records.end()) {
            *same = record;
        } else {
            m_records.push_back(record);
        }
        // Puts the family's tracker back to a blank state, also when it already existed from an
        // earlier Load. Without a tracker factory the record is still kept, only without a
        // tracker.
        if (FamilyUnlockTracker* tracker = GetOrCreateFamilyTracker(record.id)) {
            tracker->CopyFrom(FamilyUnlockState(record.id));
        }
    }
    // Restores the order FindRecord depends on; until this point new records simply sit at the
    // end.
    std::sort(m_records.begin(), m_records.end(),
              [](const FamilyRecord& a, const FamilyRecord& b) { return TokenBefore(a.id, b.id); });
    return GetFamilyCount();
}

const AnimalFamilyCatalog::FamilyRecord*
AnimalFamilyCatalog::FindRecord(const StringToken& family) const {
    auto found = std::lower_bound(m_records.begin(), m_records.end(), family,
                                  [](const FamilyRecord& record, const StringToken& id) {
                                      return TokenBefore(record.id, id);
                                  });
    // lower_bound gives the first record not ordered before the id, which for an unknown family is
    // some other record or the end, hence both tests. The pointer leads into m_records and is
    // invalid once Load changes the list.
    return found != m_records.end() && found->id == family ? &*found : nullptr;
}

KRIntrusivePointer<IKRPropertyContainer>
AnimalFamilyCatalog::GetFamilyData(const StringToken& family) {
    const FamilyRecord* record = FindRecord(family);
    return record != nullptr ? record->data : nullptr;
}

KRIntrusivePointer<IKRPropertyContainer>
AnimalFamilyCatalog::FindFamilyInstanceData(const StringToken& family) {
    const FamilyRecord* record = FindRecord(family);
    return record != nullptr ? record->instanceData : nullptr;
}

bool AnimalFamilyCatalog::IsKnownFamily(const StringToken& family) const {
    return FindRecord(family) != nullptr;
}

// An unknown family and one without data both give an empty token, so the callers need no check of
// their own.
StringToken AnimalFamilyCatalog::FamilyToken(const StringToken& family, const StringToken& key) {
    const FamilyRecord* record = FindRecord(family);
    return record != nullptr && record->data != nullptr ? ReadToken(*record->data, key)
                                                        : StringToken();
}

StringToken AnimalFamilyCatalog::GetAdultInstance(const StringToken& family) {
    return FamilyToken(family, kAdultInstance);
}

StringToken AnimalFamilyCatalog::GetBabyInstance(const StringToken& family) {
    return FamilyToken(family, kBabyInstance);
}

uint32_t AnimalFamilyCatalog::GetFamilyTokenCost(const StringToken& family) {
    // The family data holds a token rather than a number; TokenPrice turns it into the price with
    // the help of the constants.
    return TokenPrice(m_constants, FamilyToken(family, kTokenCostKey));
}

// The family's instance data acts as an index: the value under key names a further file, which is
// requested anew on each call. Null when the family is unknown or has no instance data.
KRIntrusivePointer<IKRPropertyContainer>
AnimalFamilyCatalog::LoadInstanceDataFile(const StringToken& family, const StringToken& key) {
    KRIntrusivePointer<IKRPropertyContainer> instanceData = FindFamilyInstanceData(family);
    if (instanceData == nullptr) {
        return nullptr;
    }
    return RequestDataFile(m_resources, ReadResourceName(*instanceData, key));
}

KRIntrusivePointer<IKRPropertyContainer>
AnimalFamilyCatalog::GetAppearanceData(const StringToken& family) {
    return LoadInstanceDataFile(family, kAppearanceData);
}

KRIntrusivePointer<IKRPropertyContainer>
AnimalFamilyCatalog::GetEditorGlobalPatternData(const StringToken& family) {
    return LoadInstanceDataFile(family, kPatternData);
}

KRIntrusivePointer<KRPropertyVector>
AnimalFamilyCatalog::GetGlobalPatternsList(const IKRPropertyContainer& patterns) {
    return ReadList(patterns, kPatternsList);
}

// Shared path of the text getters below, which differ only in their key: the family's token under
// that key is looked up and formatted into out.
void AnimalFamilyCatalog::GetFamilyLocText(const StringToken& family, const StringToken& locIdKey,
                                           KRUnicodeString& out) {
    FormatLocIdText(FamilyToken(family, locIdKey), out);
}

void AnimalFamilyCatalog::GetDisplayNameText(const StringToken& family, KRUnicodeString& out) {
    GetFamilyLocText(family, kDisplayName, out);
}

void AnimalFamilyCatalog::GetGroupNameText(const StringToken& family, KRUnicodeString& out) {
    GetFamilyLocText(family, StringToken("AnimalFamilyGroupNameLocID"), out);
}

void AnimalFamilyCatalog::GetGalleryBannerText(const StringToken& family, KRUnicodeString& out) {
    GetFamilyLocText(family, StringToken("AnimalFamilyGalleryBannerLocID"), out);
}

void AnimalFamilyCatalog::GetUnlockMeText(const StringToken& family, KRUnicodeString& out) {
    GetFamilyLocText(family, StringToken("AnimalFamilyUnlockMeLocID"), out);
}

void AnimalFamilyCatalog::GetRewardText(const StringToken& family, KRUnicodeString& out) {
    GetFamilyLocText(family, StringToken("AnimalFamilyRewardTextLocID"), out);
}

void AnimalFamilyCatalog::GetNewAnimalHintText(const StringToken& family, KRUnicodeString& out) {
    GetFamilyLocText(family, StringToken("AnimalFamilyNewAnimalHintLocID"), out);
}

void AnimalFamilyCatalog::GetAddToExhibitText(const StringToken& family, KRUnicodeString& out) {
    GetFamilyLocText(family, StringToken("AnimalFamilyAddToExhibitLocID"), out);
}

void AnimalFamilyCatalog::GetBabyGalleryText(const StringToken& family, KRUnicodeString& out) {
    GetFamilyLocText(family, StringToken("AnimalFamilyBabyGalleryLocID"), out);
}

void AnimalFamilyCatalog::GetImportTitleText(const StringToken& family, KRUnicodeString& out) {
    GetFamilyLocText(family, StringToken("AnimalFamilyImportTitleLocID"), out);
}

void AnimalFamilyCatalog::GetAwardsTitleText(const StringToken& family, KRUnicodeString& out) {
    GetFamilyLocText(family, StringToken("AnimalFamilyAwardsTitleLocID"), out);
}

void AnimalFamilyCatalog::GetRandomName(const StringToken& family, KRUnicodeString& out) {
    if (m_names == nullptr) {
        // Without a generator out keeps whatever the caller had in it.
        return;
    }
    KRUnicodeString familyName;
    // The generator is given the family's display name along with the string to fill, so the name
    // can depend on the family.
    GetDisplayNameText(family, familyName);
    KRUnicodeString name;
    m_names->Generate(name, familyName);
    out = name;
}

// Appends to out without clearing it. Entries whose file can't be had are skipped, so positions in
// out need not match positions in the list.
void AnimalFamilyCatalog::LoadEconomyInventory(
    const StringToken& family, std::vector<KRIntrusivePointer<IKRPropertyContainer>>& out) {
    KRIntrusivePointer<IKRPropertyContainer> data = GetFamilyData(family);
    KRIntrusivePointer<KRPropertyVector> list =
        data != nullptr ? ReadList(*data, kInventoryList) : nullptr;
    if (list == nullptr) {
        return;
    }
    out.reserve(out.size() + static_cast<size_t>(list->Count()));
    for (int32_t i = 0; i < list->Count(); ++i) {
        KRUnicodeString name;
        // List entries are narrow tokens, while a request takes a Unicode name, so each one is
        // converted first.
        name.AssignNarrow(ListTokenAt(*list, i).CStr());
        if (KRIntrusivePointer<IKRPropertyContainer> file =
                RequestDataFile(m_resources, UnicodeStringToken(name))) {
            out.push_back(file);
        }
    }
}

// The trackers are held by unique_ptr, so a returned pointer stays valid when the vector grows.
// Null only when a new tracker is needed and there is no factory or it makes none.
FamilyUnlockTracker* AnimalFamilyCatalog::GetOrCreateFamilyTracker(const StringToken& family) {
    for (const auto& tracker : m_trackers) {
        if (tracker->GetFamilyId() == family) {
            return tracker.get();
        }
    }
    if (m_trackerFactory == nullptr) {
        return nullptr;
    }
    std::unique_ptr<FamilyUnlockTracker> tracker = m_trackerFactory->Create();
    if (tracker == nullptr) {
        return nullptr;
    }
    // The new tracker has no id yet: the state copied in gives it the family's.
    tracker->CopyFrom(FamilyUnlockState(family));
    m_trackers.push_back(std::move(tracker));
    return m_trackers.back().get();
}

void AnimalFamilyCatalog::LoadFamilyStates(const IKRPropertyContainer& map, int32_t version) {
    // Emptied first, even for an old save or one without a list; otherwise states held from an
    // earlier save would be written into the next one.
    m_pending.clear();
    // Version 6 ends here with every tracker given a default state; version 7 is the first to go
    // on to the list.
    if (version < kFirstVersionWithFamilyStates) {
        for (const auto& tracker : m_trackers) {
            tracker->CopyFrom(FamilyUnlockState());
        }
        return;
    }
    KRIntrusivePointer<KRPropertyVector> list = ReadList(map, kFamilyList);
    if (list == nullptr) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        const IKRPropertyContainer* entry = ListMapAt(*list, i);
        if (entry == nullptr) {
            continue;
        }
        FamilyUnlockState state;
        state.Load(*entry, version);
        // Asking for a tracker only after the family is known to be loaded keeps trackers from
        // being made for families without a record.
        FamilyUnlockTracker* tracker = IsKnownFamily(state.GetFamilyId())
                                           ? GetOrCreateFamilyTracker(state.GetFamilyId())
                                           : nullptr;
        if (tracker != nullptr) {
            tracker->CopyFrom(state);
        } else {
            // Kept so that SaveFamilyStates can write it back: the progress of a family that isn't
            // loaded now survives the next save.
            m_pending.push_back(state);
        }
    }
}

// Writes tracked and held states into one list in the same form, so loading treats them alike: 3
// trackers and 2 held states give 5 entries.
void AnimalFamilyCatalog::SaveFamilyStates(IKRPropertyContainer& map) const {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const auto& tracker : m_trackers) {
        KRIntrusivePointer<IKRPropertyContainer> entry = NewDataMap();
        tracker->Save(*entry);
        AppendListMap(*list, entry.Get());
    }
    for (const FamilyUnlockState& state : m_pending) {
        KRIntrusivePointer<IKRPropertyContainer> entry = NewDataMap();
        state.Save(*entry);
        AppendListMap(*list, entry.Get());
    }
    KRPropertyMap::SetObject(map, kFamilyList, list.Get());
}

// Rebuilds only when the family differs from the last one asked for, and an empty result is
// remembered as well. The reference is to the single shared list, so asking for another family
// replaces its contents and ends the sheets a caller may still point to.
const std::vector<std::unique_ptr<AnimalFactSheet>>&
AnimalFamilyCatalog::GetInstanceTemplates(const StringToken& family) {
    if (family != m_templateFamily) {
        RebuildInstanceTemplates(family);
        // Has to follow the rebuild, which clears m_templateFamily on its way; set earlier, it
        // would be lost and every call would build the sheets again.
        m_templateFamily = family;
    }
    return m_templates;
}

void AnimalFamilyCatalog::RebuildInstanceTemplates(const StringToken& family) {
    ClearInstanceTemplates();
    // The same key serves twice: here it names the gallery file in the family's instance data, and
    // in the loop it names the data file of a single template entry.
    KRIntrusivePointer<IKRPropertyContainer> gallery = LoadInstanceDataFile(family, kGalleryList);
    KRIntrusivePointer<KRPropertyVector> list =
        gallery != nullptr ? ReadList(*gallery, kTemplateList) : nullptr;
    if (list == nullptr || m_sheetFactory == nullptr) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        IKRPropertyContainer* entry = ListMapAt(*list, i);
        if (entry == nullptr) {
            continue;
        }
        KRIntrusivePointer<IKRPropertyContainer> loaded =
            RequestDataFile(m_resources, ReadResourceName(*entry, kGalleryList));
        if (loaded == nullptr) {
            continue;
        }
        // A private copy: the sheet writes its own "GUID" into it.
        KRIntrusivePointer<KRPropertyMap> data(new KRPropertyMap());
        auto* source = dynamic_cast<IKRPropertyVisitable*>(loaded.Get());
        // If the source can't be visited or there is no schema, the data stays an empty map and
        // the sheet is made all the same.
        if (source != nullptr && m_copySchema != nullptr) {
            CopyProperties(*m_copySchema, *data, *source);
        }
        // Only real sheets are stored; FindTemplateDataByGuid relies on that, as it uses the
        // elements without a null test.
        if (std::unique_ptr<AnimalFactSheet> sheet =
                m_sheetFactory->CreateFactSheet(entry, data.Get())) {
            m_templates.push_back(std::move(sheet));
        }
    }
}

// Each sheet is handed to the factory because merely destroying it would leave its picture
// registered. The moves leave null pointers behind, which clear then removes; without a factory
// clear destroys the sheets itself.
void AnimalFamilyCatalog::ClearInstanceTemplates() {
    for (auto& sheet : m_templates) {
        if (m_sheetFactory != nullptr) {
            m_sheetFactory->ReleaseFactSheet(std::move(sheet));
        }
    }
    m_templates.clear();
    // Forgetting the family along with its sheets keeps GetInstanceTemplates from taking the
    // emptied list for that family's result.
    m_templateFamily = StringToken();
}

// Searches only the sheets of the family built last, so a GUID from an earlier family gives null.
// A sheet without a GUID reports 0, so asking for 0 can match one of those.
KRIntrusivePointer<IKRPropertyContainer>
AnimalFamilyCatalog::FindTemplateDataByGuid(uint32_t guid) const {
    for (const auto& sheet : m_templates) {
        if (sheet->GetGuid() == guid) {
            return sheet->GetData();
        }
    }
    return nullptr;
}
