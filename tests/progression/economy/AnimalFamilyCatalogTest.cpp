// The animal family catalog: loading, lookups, unlock states and the gallery fact sheets.
#include "EconomyTestSupport.h"

#include "app/services/TokenConstants.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "progression/economy/AnimalFactSheet.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/FamilyUnlockTracker.h"
#include "progression/economy/NameGenerator.h"
#include "progression/economy/NewItemTracker.h"
#include "progression/economy/ProgressionData.h"
#include "progression/economy/UnlockRegistry.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyValueMakers.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeySchema.h"
#include "properties/util/IdGenerator.h"
#include "world/setting/InstanceDataStore.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Converts for comparison with plain literals and for readable failure messages. The returned
// std::string copies the characters, since the local KRString is gone after the return.
std::string Narrow(const KRUnicodeString& text) {
    KRString narrow;
    narrow.AssignWide(text.CStr());
    return narrow.CStr();
}

// The picture table: which GUIDs have a picture, from which file.
class PictureTable final : public IInstanceThumbnails {
public:
    // No image is ever held here. The table records only which GUID was given which file name,
    // which is all the tests ask about.
    KRIntrusivePointer<KRURefCounted> GetThumbnail(uint32_t) override { return nullptr; }
    bool HasThumbnail(uint32_t guid) override { return pictures.count(guid) != 0; }
    void SetThumbnail(uint32_t, KRIntrusivePointer<KRURefCounted>) override {}
    void DropThumbnail(uint32_t guid) override { pictures.erase(guid); }
    void DropThumbnailsOfOtherFamilies(const StringToken&) override {}
    void DropThumbnailsExceptInstance(const StringToken&) override {}
    void ClearThumbnails() override { pictures.clear(); }
    void TakeThumbnailFromMap(IKRPropertyContainer&) override {}
    void LoadThumbnailFile(const UnicodeStringToken& fileName,
                           const IKRPropertyContainer& map) override {
        // The GUID comes from the map handed in, so it must be stored there before the picture is
        // loaded. Without one the file lands under key 0, where a lookup by the sheet's GUID would
        // miss it.
        const uint32_t* guid = map.GetValueOrDefault<uint32_t>("GUID", nullptr);
        KRString narrow;
        narrow.AssignWide(fileName.CStr());
        pictures[guid != nullptr ? *guid : 0] = narrow.CStr();
    }
    void ReleaseThumbnails() override {}

    std::map<uint32_t, std::string> pictures;
};

class CatalogFixture : public ::testing::Test {
protected:
    // Builds a small world of in-memory files with deliberate gaps, fills the unlock registry,
    // connects the factories and loads the catalog last. Tests that edit the file maps afterwards
    // change only what is read from then on.
    CatalogFixture() {
        // A family's data names a price by key, and the number itself is found here: Lion's
        // TokenCostKey is LionPrice, which gives 7.
        KRIntrusivePointer<IKRPropertyContainer> prices = Map();
        KRPropertyMap::SetInt(*prices, "LionPrice", 7);
        KRPropertyMap::SetInt(*prices, "OwlPrice", -2);
        constants.SetMap(prices.Get());

        AddFamily("Lion", "Lion.data", "Lion.instances");
        // No map is stored under Owl.missing, so this family's instance data cannot be loaded.
        AddFamily("Owl", "Owl.data", "Owl.missing");
        files.maps["Lion.data"] = TokenMap({{"AnimalFamily", "Lion"},
                                            {"AdultInstance", "LionAdult"},
                                            {"TokenCostKey", "LionPrice"},
                                            {"AnimalFamilyDisplayNameLocID", "LION_NAME"},
                                            {"AnimalFamilyRewardTextLocID", "LION_REWARD"},
                                            {"NewAnimalsID", "NewLions"},
                                            {"FamilyUnlockedID", "LionUnlocked"}});
        // Missing.inv has no map behind it and stands between two that do, so a reader has to skip
        // it and carry on to reach Toy.inv.
        KRPropertyMap::SetObject(*files.maps["Lion.data"], "EconomyInventoryDataList",
                                 TokenList({"Food.inv", "Missing.inv", "Toy.inv"}).Get());
        files.maps["Food.inv"] = TokenMap({{"Item", "Food"}});
        files.maps["Toy.inv"] = TokenMap({{"Item", "Toy"}});
        // The later Owl manifest replaces the earlier one.
        files.maps["Owl.data"] = TokenMap({{"AnimalFamily", "Owl"}, {"TokenCostKey", "OwlPrice"}});
        files.maps["Owl2.data"] = TokenMap({{"AnimalFamily", "Owl"}, {"BabyInstance", "Owlet"}});
        // This manifest names no instance data, and the family data it points to has no
        // TokenCostKey. Both gaps show up in the answers for Owl.
        files.maps["Owl2.manifest"] = TokenMap({{"AnimalFamilyData", "Owl2.data"}});
        // The manifest itself loads, but the data file it names does not exist, so it adds no
        // family.
        files.maps["NoData.manifest"] = TokenMap({{"AnimalFamilyData", "Nothing"}});

        files.maps["Lion.instances"] = TokenMap(
            {{"AppearanceData", "Lion.look"}, {"GalleryInstanceTemplateData", "Lion.gallery"}});
        files.maps["Lion.look"] = TokenMap({{"Mane", "Gold"}});
        KRIntrusivePointer<IKRPropertyContainer> withPicture =
            TokenMap({{"GalleryInstanceTemplateData", "LionAdult.inst"},
                      {"DefaultImage", "lion.png"},
                      {"UnlockableID", "LionAdult"}});
        // Both flags are set to the opposite of what a sheet reports when they are absent, so the
        // test can tell a value that was read from a default.
        KRPropertyMap::SetBool(*withPicture, "UseRandom", false);
        KRPropertyMap::SetBool(*withPicture, "BoolValue", true);
        KRIntrusivePointer<IKRPropertyContainer> gallery = Map();
        // Three templates, of which the middle one points to a file that does not exist. Two
        // sheets should result, in the order of the list.
        KRPropertyMap::SetObject(
            *gallery, "AnimalInstanceTemplateList",
            MapList({withPicture, TokenMap({{"GalleryInstanceTemplateData", "Missing.inst"}}),
                     TokenMap({{"GalleryInstanceTemplateData", "LionCub.inst"}})})
                .Get());
        files.maps["Lion.gallery"] = gallery;
        files.maps["LionAdult.inst"] = TokenMap({{"Age", "Adult"}});
        files.maps["LionCub.inst"] = TokenMap({{"Age", "Cub"}});

        // The unlock data ties two ids of Lion.data together: NewLions, its NewAnimalsID, requires
        // LionUnlocked, its FamilyUnlockedID. Changing either id in one place only would break the
        // unlock test.
        KRIntrusivePointer<IKRPropertyContainer> unlocks = Map();
        // PropertyKeys lists the keys under which the item lists are stored; here that is the
        // single key Items.
        KRPropertyMap::SetObject(*unlocks, "PropertyKeys", TokenList({"Items"}).Get());
        KRPropertyMap::SetObject(*unlocks, "Items",
                                 MapList({TokenMap({{"UnlockableID", "NewLions"},
                                                    {"UnlockRequirement", "LionUnlocked"}})})
                                     .Get());
        UnlockDataReader::ReadMap(*unlocks, registry, newItems);

        // The catalog and the tracker factory point at each other, so one direction cannot be
        // given in a constructor and is set here.
        catalog.SetTrackerFactory(&trackers);
        catalog.SetFactSheetFactory(&sheets);
        // Five manifests give a count of 2: Gone does not exist, NoData leads to no data, and Owl
        // and Owl2 describe the same family.
        loaded =
            catalog.Load({KRUnicodeString(u"Lion.manifest"), KRUnicodeString(u"Gone"),
                          KRUnicodeString(u"Owl.manifest"), KRUnicodeString(u"NoData.manifest"),
                          KRUnicodeString(u"Owl2.manifest")});
    }

    // Stores only the manifest, under the name plus ".manifest". The files it refers to are added
    // separately, or left out to test a missing one.
    void AddFamily(const char* name, const char* data, const char* instances) {
        files.maps[std::string(name) + ".manifest"] =
            TokenMap({{"AnimalFamilyData", data}, {"AnimalFamilyInstanceData", instances}});
    }

    // Members are built in this order, and each initializer takes the addresses of members
    // declared above it. Keep a new member below the ones it points to.
    KRMessageManager manager;
    FileTable files;
    TokenConstants constants;
    PropertyKeySchema schema;
    AdjectiveNameGenerator names;
    UnlockRegistry registry{&manager, &constants};
    NewItemTracker newItems;
    PictureTable pictures;
    // Starts at the largest signed 32-bit value, so the GUIDs handed out lie above it. Code that
    // kept them in an int32_t would see negative numbers.
    IdGenerator guids{0x7fffffff};
    FactSheetFactory sheets{&pictures, &guids};
    AnimalFamilyCatalog catalog{&files, &names, &schema, &constants};
    FamilyTrackerFactory trackers{&registry, &newItems, &catalog};
    int32_t loaded = 0;
};

TEST_F(CatalogFixture, LoadsEachFamilyOnceAndAnswersItsData) {
    EXPECT_EQ(loaded, 2);
    EXPECT_TRUE(catalog.IsKnownFamily(StringToken("Lion")));
    EXPECT_FALSE(catalog.IsKnownFamily(StringToken("Nothing")));
    // Owlet is known only from Owl2.data, so the later manifest won.
    EXPECT_EQ(catalog.GetBabyInstance(StringToken("Owl")), StringToken("Owlet"));
    EXPECT_EQ(catalog.GetAdultInstance(StringToken("Lion")), StringToken("LionAdult"));
    EXPECT_EQ(catalog.GetAdultInstance(StringToken("Owl")), StringToken());
    EXPECT_EQ(catalog.GetFamilyTokenCost(StringToken("Lion")), 7u);
    // The earlier Owl.data did name OwlPrice, but the data is replaced as a whole and not merged
    // key by key, so that key is gone.
    EXPECT_EQ(catalog.GetFamilyTokenCost(StringToken("Owl")), 0u) << "no TokenCostKey";
    EXPECT_EQ(catalog.GetFamilyTokenCost(StringToken("Unknown")), 0u);
    EXPECT_EQ(catalog.FindFamilyInstanceData(StringToken("Owl")), nullptr);
    EXPECT_EQ(catalog.GetAppearanceData(StringToken("Owl")), nullptr);
    KRIntrusivePointer<IKRPropertyContainer> look = catalog.GetAppearanceData(StringToken("Lion"));
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(ReadToken(*look, "Mane"), StringToken("Gold"));
    // Both calls must return the same object, not two equal copies.
    EXPECT_EQ(catalog.FindFamilyData(StringToken("Lion")), catalog.GetFamilyData("Lion"));

    std::vector<KRIntrusivePointer<IKRPropertyContainer>> inventory;
    catalog.LoadEconomyInventory(StringToken("Lion"), inventory);
    // Missing.inv is skipped without leaving an empty slot, so Toy moves up to index 1.
    ASSERT_EQ(inventory.size(), 2u);
    EXPECT_EQ(ReadToken(*inventory[1], "Item"), StringToken("Toy"));
    // Owl lists no inventory. The call adds nothing and leaves the two Lion entries already in the
    // vector alone.
    catalog.LoadEconomyInventory(StringToken("Owl"), inventory);
    EXPECT_EQ(inventory.size(), 2u);
}

TEST_F(CatalogFixture, TaskDataOfTheManifestsThatLoadGoesToTheTasks) {
    // Stands in for the tasks and notes the Task token of each map it is given, so both the number
    // and the identity of the deliveries can be checked.
    struct Tasks final : IFamilyTaskDataSink {
        void AddTaskData(IKRPropertyContainer& data) override {
            names.push_back(ReadToken(data, "Task"));
        }
        std::vector<StringToken> names;
    } tasks;
    // The manifests are changed after the fixture has loaded the catalog. That works because
    // LoadFamilyTaskData reads them again from the file table.
    KRPropertyMap::SetStringToken(*files.maps["Owl.manifest"], "AnimalFamilyTaskData",
                                  StringToken("Owl.tasks"));
    KRPropertyMap::SetStringToken(*files.maps["Lion.manifest"], "AnimalFamilyTaskData",
                                  StringToken("Missing.tasks"));
    files.maps["Owl.tasks"] = TokenMap({{"Task", "Hoot"}});
    // Only Owl counts: Lion's task file is missing and the Gone manifest does not exist. Neither
    // stops the manifests after it from being read.
    EXPECT_EQ(LoadFamilyTaskData({KRUnicodeString(u"Lion.manifest"), KRUnicodeString(u"Gone"),
                                  KRUnicodeString(u"Owl.manifest")},
                                 &files, tasks),
              1);
    EXPECT_EQ(tasks.names, std::vector<StringToken>{StringToken("Hoot")});
}

TEST_F(CatalogFixture, TextsAreReferencesAndNamesAreAdjectives) {
    // Starts with a text that must disappear, so the first check proves the output was really
    // written.
    KRUnicodeString text(u"before");
    catalog.GetRewardText(StringToken("Lion"), text);
    // The result is a reference by text id, not the wording itself.
    EXPECT_EQ(Narrow(text), "{id:LION_REWARD}");
    // Lion.data gives no group name, and the next call asks for a family that does not exist. In
    // both cases the caller's text has to survive.
    catalog.GetGroupNameText(StringToken("Lion"), text);
    catalog.GetRewardText(StringToken("Unknown"), text);
    EXPECT_EQ(Narrow(text), "{id:LION_REWARD}") << "no text leaves it as it was";
    // The name is drawn at random, so a single draw would prove little about the range.
    for (int32_t i = 0; i < 50; ++i) {
        KRUnicodeString name;
        catalog.GetRandomName(StringToken("Lion"), name);
        const std::string narrow = Narrow(name);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. It is an ASSERT because the next line cuts the text at 11, the length of
        // this prefix, and would throw on a shorter one.
        ASSERT_EQ(narrow.rfind("{id:AN_ADJ_", 0), 0u) << narrow;
        // For example, "{id:AN_ADJ_07}" gives "07" and so 7.
        const int32_t number = std::stoi(narrow.substr(11, 2));
        EXPECT_GE(number, 1);
        EXPECT_LE(number, 99);
    }
}

TEST_F(CatalogFixture, NewChildrenMarkTheFamilyAndNeverGoBelowZero) {
    FamilyUnlockTracker* lion = catalog.GetOrCreateFamilyTracker(StringToken("Lion"));
    ASSERT_NE(lion, nullptr);
    // Only Lion was asked for, yet there is a tracker for each of the two loaded families.
    EXPECT_EQ(catalog.GetFamilyTrackers().size(), 2u);
    EXPECT_FALSE(lion->IsUnlocked());
    // The count goes 1, 2, 1, and one new child is enough to keep the family marked. The mark goes
    // only when the next remove brings the count to 0.
    lion->AddNewChild();
    lion->AddNewChild();
    lion->RemoveNewChild();
    EXPECT_TRUE(newItems.IsNew(StringToken("NewLions")));
    lion->RemoveNewChild();
    EXPECT_FALSE(newItems.IsNew(StringToken("NewLions")));
    // A remove at 0 does nothing, so the next new child is marked again.
    lion->RemoveNewChild();
    EXPECT_EQ(lion->GetNewChildrenCount(), 0);
    lion->AddNewChild();
    EXPECT_TRUE(newItems.IsNew(StringToken("NewLions")));
    // Unlocking releases the family's requirement.
    lion->MarkUnlocked();
    // The tracker reports LionUnlocked, and the registry then unlocks NewLions, the item that
    // required it.
    EXPECT_TRUE(registry.IsUnlocked(StringToken("NewLions")));
}

TEST_F(CatalogFixture, StatesSaveWhatIsNotDefaultAndRestoreByVersion) {
    FamilyUnlockTracker* lion = catalog.GetOrCreateFamilyTracker(StringToken("Lion"));
    lion->MarkUnlocked();
    lion->AddNewChild();
    KRIntrusivePointer<IKRPropertyContainer> saved = Map();
    catalog.SaveFamilyStates(*saved);
    KRIntrusivePointer<KRPropertyVector> list = ReadList(*saved, "AnimalFamilyList");
    ASSERT_NE(list, nullptr);
    // One entry for each loaded family, even for one that is still entirely in its default state.
    ASSERT_EQ(list->Count(), 2);
    // Lion came first; Owl is locked with no new children: only its id.
    EXPECT_EQ(ListMapAt(*list, 1)->Count(), 1);
    // A family this game does not know, and a negative count, as another build may write.
    KRIntrusivePointer<IKRPropertyContainer> stranger = TokenMap({{"AnimalFamily", "Yeti"}});
    KRPropertyMap::SetBool(*stranger, "Unlocked", true);
    // The stranger becomes the third entry, after Lion and Owl.
    AppendListMap(*list, stranger.Get());
    // Edits the saved list in place, so every restore below meets Owl with a count of -3.
    KRPropertyMap::SetInt(*ListMapAt(*list, 1), "NewChildrenCount", -3);

    // Version 8 restores the entries of known families and holds back only Yeti, 1 pending.
    // Version 7 applies nothing and holds all 3 entries. Version 6 resets Lion to locked with no
    // new children and holds none.
    struct Case {
        int32_t version;
        bool lionUnlocked;
        int32_t lionChildren;
        size_t pending;
    } const cases[] = {{8, true, 1, 1}, {7, false, 0, 3}, {6, false, 0, 0}};
    for (const Case& c : cases) {
        // Start from a state that a restore must replace or keep.
        lion->CopyFrom(FamilyUnlockState());
        lion->MarkUnlocked();
        lion->RemoveNewChild();
        catalog.LoadFamilyStates(*saved, c.version);
        // For version 7 the expected unlock is the one set just above, not the value in the case
        // table.
        const bool kept = c.version == 7;
        EXPECT_EQ(lion->IsUnlocked(), kept || c.lionUnlocked) << c.version;
        EXPECT_EQ(lion->GetNewChildrenCount(), c.lionChildren) << c.version;
        EXPECT_EQ(catalog.GetPendingStateCount(), c.pending) << c.version;
        // The saved -3 must never reach the tracker: Owl ends at 0 in all three rounds.
        EXPECT_EQ(catalog.GetOrCreateFamilyTracker("Owl")->GetNewChildrenCount(), 0);
    }
    // Pending states are written back unchanged.
    catalog.LoadFamilyStates(*saved, 8);
    KRIntrusivePointer<IKRPropertyContainer> again = Map();
    catalog.SaveFamilyStates(*again);
    KRIntrusivePointer<KRPropertyVector> written = ReadList(*again, "AnimalFamilyList");
    // The two known families are written first and the pending entry follows at index 2.
    ASSERT_EQ(written->Count(), 3);
    EXPECT_EQ(ReadToken(*ListMapAt(*written, 2), "AnimalFamily"), StringToken("Yeti"));
    EXPECT_TRUE(ReadBool(*ListMapAt(*written, 2), "Unlocked", false));
}

TEST_F(CatalogFixture, FactSheetsAreCachedPerFamilyWithFreshGuidsAndPictures) {
    // This refers to the catalog's own list, which holds the sheets of one family at a time. After
    // the request for Owl below, the Lion sheets reached through it are gone, so the GUID is
    // copied out first.
    const auto& gallery = catalog.GetInstanceTemplates(StringToken("Lion"));
    ASSERT_EQ(gallery.size(), 2u) << "the template whose data is missing is skipped";
    const uint32_t first = gallery[0]->GetGuid();
    EXPECT_GT(first, 0x7fffffffu);
    EXPECT_EQ(ReadToken(*gallery[1]->GetData(), "Age"), StringToken("Cub"));
    EXPECT_FALSE(gallery[0]->UsesRandom());
    EXPECT_TRUE(gallery[0]->GetBoolValue());
    // The cub's template sets neither flag: UseRandom then counts as true and BoolValue as false.
    EXPECT_TRUE(gallery[1]->UsesRandom());
    EXPECT_FALSE(gallery[1]->GetBoolValue());
    EXPECT_EQ(gallery[0]->GetUnlockableID(), StringToken("LionAdult"));
    EXPECT_EQ(gallery[1]->GetFact1LocID(), StringToken());
    // Only the adult's template names a DefaultImage, so the cub gets no picture entry.
    ASSERT_EQ(pictures.pictures.size(), 1u);
    // Finding the file under the sheet's GUID shows that the GUID was in the map before the
    // picture was loaded.
    EXPECT_EQ(pictures.pictures[first], "lion.png");
    // The copy is private: the loaded file does not get the GUID.
    EXPECT_EQ(files.maps["LionAdult.inst"]->GetValueOrDefault<uint32_t>("GUID", nullptr), nullptr);

    // An unchanged GUID means the sheets came from the cache, because building them again would
    // have drawn a new one.
    EXPECT_EQ(catalog.GetInstanceTemplates(StringToken("Lion"))[0]->GetGuid(), first);
    EXPECT_NE(catalog.FindTemplateDataByGuid(first), nullptr);
    // Owl has no gallery, yet asking for it still pushes out the Lion sheets, along with their
    // pictures and the lookup by GUID.
    EXPECT_TRUE(catalog.GetInstanceTemplates(StringToken("Owl")).empty());
    EXPECT_TRUE(pictures.pictures.empty()) << "released with their sheets";
    EXPECT_EQ(catalog.FindTemplateDataByGuid(first), nullptr);
    const auto& rebuilt = catalog.GetInstanceTemplates(StringToken("Lion"));
    ASSERT_EQ(rebuilt.size(), 2u);
    // Coming back to Lion builds new sheets with new GUIDs, so a GUID kept from before never
    // matches one of them.
    EXPECT_GT(rebuilt[0]->GetGuid(), first);
    catalog.ClearInstanceTemplates();
    EXPECT_TRUE(pictures.pictures.empty());
}

// Catches property errors for as long as it lives. Construction puts it in place of the current
// sink and destruction puts the earlier one back, so several of them must end in the reverse order
// of their creation.
class DataReports final : public IPropertyErrorSink {
public:
    // The list of lines is declared before m_previous and therefore already exists when this
    // initializer makes the sink reachable.
    DataReports() : m_previous(SetPropertyErrorSink(this)) {}
    ~DataReports() override { SetPropertyErrorSink(m_previous); }
    // A copy would put the earlier sink back a second time, possibly while another one is in use.
    DataReports(const DataReports&) = delete;
    DataReports& operator=(const DataReports&) = delete;
    // Stores a copy of the text, so the caller's buffer need not outlive the call.
    void ReportPropertyError(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;

private:
    IPropertyErrorSink* m_previous;
};

// Files are named by string tokens, as the data writes them, or by text of either width; none
// of these is a fault. A value of no string type is reported once and names nothing.
TEST(ResourceNames, AnyStringTypeNamesTheFileWithoutReports) {
    // One map for each form: string token, unicode string token, unicode string and plain string,
    // all spelling the same file name.
    const StringToken key("AnimalFamilyData");
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> maps;
    for (int kind = 0; kind < 4; ++kind) {
        maps.push_back(Map());
    }
    KRPropertyMap::SetStringToken(*maps[0], key, StringToken("Lion.data"));
    maps[1]->Set(key, KRPropertyValueRef::Make(
                          new UnicodeStringTokenPropertyValue(UnicodeStringToken(u"Lion.data"))));
    KRPropertyMap::SetUnicodeString(*maps[2], key, KRUnicodeString(u"Lion.data"));
    KRPropertyMap::SetString(*maps[3], key, KRString("Lion.data"));
    for (size_t i = 0; i < maps.size(); ++i) {
        SCOPED_TRACE(i);
        // A new sink for every form, so a report is blamed on the form that caused it.
        DataReports reports;
        EXPECT_EQ(Narrow(KRUnicodeString(ReadResourceName(*maps[i], key).CStr())), "Lion.data");
        // The message part is evaluated only when the check fails, and then there is a first line
        // to print. Evaluated on an empty list, front() would be undefined.
        EXPECT_TRUE(reports.lines.empty()) << reports.lines.front();
    }
    DataReports reports;
    KRIntrusivePointer<IKRPropertyContainer> wrong = Map();
    KRPropertyMap::SetInt(*wrong, key, 4);
    EXPECT_TRUE(ReadResourceName(*wrong, key).IsEmpty());
    EXPECT_TRUE(ReadResourceName(*Map(), key).IsEmpty());
    // One line for two reads: the number 4 is reported, while a key that is simply absent yields
    // an empty name in silence.
    EXPECT_EQ(reports.lines, std::vector<std::string>{
                                 "Property \"AnimalFamilyData\": stored value has another type"});
}

} // namespace

// Names in the economy's data and saves are read in every text type a file may write them in.
TEST(ProgressionDataReads, NamesAreReadInEveryTextForm) {
    // The table holds functions that make a value, not values, because each form is used twice,
    // once in a map and once in a list. The bytes C3 A9 are the UTF-8 form of U+00E9, so the
    // narrow and the wide rows spell one name and must give equal tokens.
    const struct {
        const char* form;
        KRPropertyValueRef* (*make)();
    } forms[] = {
        {"token", [] { return MakeTokenValue(StringToken("Lion\xC3\xA9")); }},
        {"identifier", [] { return MakeStringTokenValue(StringToken("Lion\xC3\xA9")); }},
        {"property key", [] { return MakePropertyKeyValue(StringToken("Lion\xC3\xA9")); }},
        {"text", [] { return NewStringPropertyValue(KRString("Lion\xC3\xA9")); }},
        {"unicode text",
         [] { return NewUnicodeStringPropertyValue(KRUnicodeString(u"Lion\u00e9")); }},
        {"unicode token",
         [] { return MakeHeldObjectValue(UnicodeStringToken(KRUnicodeString(u"Lion\u00e9"))); }},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.form);
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        map->Set(StringToken("AnimalFamily"), form.make());
        EXPECT_EQ(ReadToken(*map, StringToken("AnimalFamily")), StringToken("Lion\xC3\xA9"));
        KRPropertyVector list;
        // The entry is declared a StringToken whatever form the value has, so the list reader has
        // to cope with a value that differs from the declared type.
        list.AppendValue(KRPropertyType::StringToken, form.make());
        EXPECT_EQ(ListTokenAt(list, 0), StringToken("Lion\xC3\xA9"));
    }
    KRIntrusivePointer<KRPropertyMap> empty(new KRPropertyMap());
    // A number is not a name: the read gives an empty token and does not turn 3 into text.
    KRPropertyMap::SetInt(*empty, StringToken("AnimalFamily"), 3);
    EXPECT_TRUE(ReadToken(*empty, StringToken("AnimalFamily")).IsEmpty());
}
