/*
 * Exercises animal selection and display against a small in-memory store: rows become property
 * maps, the query collects them by family and setting, the filter sorts and splits them, and the
 * capacity counts what still fits. The slot panel then turns those results into movie calls. Fakes
 * stand in for the unlock, catalog and slot services, and in the panel tests they write to the
 * same journal as the recording movie, so one list of lines shows both calls and notifications.
 * Reading the journal through the fixture also empties it, so an expectation covers what happened
 * since the previous read.
 */
#include "ScreenTestSupport.h"

#include "core/refs/KRURefCounted.h"
#include "core/util/IIdSource.h"
#include "ui/AnimalScreenServices.h"
#include "ui/AnimalSlotPanel.h"
#include "ui/FamilyAnimalQuery.h"
#include "ui/ScreenProgressServices.h"
#include "ui/ToolWellServices.h"
#include "ui/UIItemInfoProvider.h"
#include "ui/UIStateMachine.h"
#include "ui/screens/AnimalInfoScreen.h"
#include "ui/screens/AnimalScreens.h"
#include "ui/screens/ExhibitPauseScreen.h"
#include "world/setting/InstanceDataStore.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace animal_screens_test {

using screen_test::Journal;

// kMeadow doubles as the current setting: the Exhibit fake reports it and the gallery tests pass
// it to FillGallery, so animals in kRiver count as being somewhere else.
const StringToken kGallery("Gallery_Repository");
const StringToken kMeadow("Meadow_Exhibit");
const StringToken kRiver("River_Exhibit");

// Describes one animal in a test. Rows are written with designated initializers, which must follow
// the declaration order, so a new field has to go where existing rows still list their fields in
// order.
struct AnimalRow {
    uint32_t guid = 0;
    // A null family means the map gets no AnimalFamily key at all; rows that don't mention a
    // family are lions.
    const char* family = "Lion";
    bool star = false;
    bool baby = false;
    const char* personality = "";
    int alwaysActive = -1; // -1 absent
    const char* unlock = "";
    const char* name = "";
    int32_t hearts = 0;
};

// Turns a row into the property map the code under test reads. Family and AlwaysActive may be
// missing from the map; the other keys are written for each row, even with their default values.
KRIntrusivePointer<IKRPropertyContainer> MakeAnimal(const AnimalRow& row) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), row.guid);
    if (row.family != nullptr) {
        KRPropertyMap::SetStringToken(*map, StringToken("AnimalFamily"), StringToken(row.family));
    }
    KRPropertyMap::SetBool(*map, StringToken("IsStarAnimal"), row.star);
    KRPropertyMap::SetBool(*map, StringToken("IsBabyAnimal"), row.baby);
    KRPropertyMap::SetStringToken(*map, StringToken("Personality"), StringToken(row.personality));
    // Absent and false have to stay distinct: the query drops an animal whose AlwaysActive is
    // false but keeps one without the key.
    if (row.alwaysActive >= 0) {
        KRPropertyMap::SetBool(*map, StringToken("AlwaysActive"), row.alwaysActive != 0);
    }
    KRPropertyMap::SetStringToken(*map, StringToken("UnlockableID"), StringToken(row.unlock));
    // Widens char by char to UTF-16, which is correct for ASCII names only.
    std::u16string name(row.name, row.name + std::char_traits<char>::length(row.name));
    KRPropertyMap::SetUnicodeString(*map, StringToken("AnimalDisplayName"),
                                    KRUnicodeString(name.c_str()));
    KRPropertyMap::SetInt(*map, StringToken("HeartsTotal"), row.hearts);
    return KRIntrusivePointer<IKRPropertyContainer>(map.Get());
}

// Hands out ids from 9000 upwards, clear of the small GUIDs the tests give to the animals they add
// to a store.
class Counter final : public IIdSource {
public:
    uint32_t NextId() override { return next++; }
    uint32_t next = 9000;
};

// A store with the gallery, two exhibits, the viewing pen and the award browser.
class Store {
public:
    // Registers each setting that the tests later add animals to. The services carry the address
    // of ids, so a Store must stay where it was built, and ids is declared before store so that it
    // is destroyed after it.
    Store() {
        InstanceDataStore::Services services;
        services.guids = &ids;
        store = std::make_unique<InstanceDataStore>(services);
        for (const StringToken& name :
             {kGallery, kMeadow, kRiver, InstanceDataStore::GetViewingPenName(),
              InstanceDataStore::GetAchievementBrowserName()}) {
            store->AddInstance(name, UnicodeStringToken(u"Settings/Any.xml"));
        }
    }
    void Add(const StringToken& setting, const AnimalRow& row) {
        store->AddEntityInstanceWithGUID(setting, MakeAnimal(row), false);
    }
    void Thumbnail(uint32_t guid) {
        store->SetThumbnail(guid, KRIntrusivePointer<KRURefCounted>(new KRURefCounted()));
    }

    Counter ids;
    std::unique_ptr<InstanceDataStore> store;
};

// Reduces maps to their GUIDs in list order, so that one comparison checks both content and
// sorting. A map without a GUID reads as 0, and entries must not be null.
std::vector<uint32_t> Guids(const AnimalMapList& maps) {
    std::vector<uint32_t> guids;
    const uint32_t zero = 0;
    for (const auto& map : maps) {
        guids.push_back(*map->GetValueOrDefault<uint32_t>(StringToken("GUID"), &zero));
    }
    return guids;
}

// Locks the ids it holds; prices and "new" marks by id.
class Unlocks final : public IUnlockState {
public:
    // Lock and price are independent: an id can be locked without a price, and an id the test
    // never mentions comes back unlocked at cost 0.
    UnlockView FindUnlock(const StringToken& id) const override {
        UnlockView view;
        view.unlocked = locked.count(id.CStr()) == 0;
        const auto price = prices.find(id.CStr());
        view.cost = price != prices.end() ? price->second : 0u;
        return view;
    }
    bool IsNew(const StringToken& id) const override { return fresh.count(id.CStr()) != 0; }
    std::set<std::string> locked;
    std::set<std::string> fresh;
    std::map<std::string, uint32_t> prices;
};

// Of the seven animals only 5 and 8 are lions that may be collected: 7 is switched off by
// AlwaysActive, 9 has no family, and 10 and 11 sit in the viewing pen and the award browser.
TEST(FamilyAnimalQuery, CollectsByFamilyRulesAndSettings) {
    Store s;
    s.Add(kGallery, {.guid = 5, .family = "Lion"});
    s.Add(kGallery, {.guid = 6, .family = "Zebra"});
    s.Add(kMeadow, {.guid = 7, .family = "Lion", .alwaysActive = 0});
    s.Add(kMeadow, {.guid = 8, .family = "Lion", .alwaysActive = 1});
    s.Add(kMeadow, {.guid = 9, .family = nullptr});
    s.Add(InstanceDataStore::GetViewingPenName(), {.guid = 10, .family = "Lion"});
    s.Add(InstanceDataStore::GetAchievementBrowserName(), {.guid = 11, .family = "Lion"});
    FamilyFilterSet filters(nullptr);
    FamilyAnimalQuery query(s.store.get(), &filters);

    // One pair per setting with a match (the store's order is its own).
    std::map<std::string, std::vector<uint32_t>> lions;
    for (const auto& pair : query.Collect(StringToken("Lion"))) {
        lions[pair.second.CStr()] = Guids(pair.first);
    }
    EXPECT_EQ(lions, (std::map<std::string, std::vector<uint32_t>>{{"Gallery_Repository", {5}},
                                                                   {"Meadow_Exhibit", {8}}}));
    // No family: every family, still not the pen, the browser or a map without a family.
    EXPECT_EQ(Guids(query.ApplyFilter(query.Collect(StringToken()), 2)),
              (std::vector<uint32_t>{5, 6, 8}));
    // An exhibit map without a FamiliesForExhibit list places no limit on the family, just like
    // the empty token above.
    KRPropertyMap exhibit;
    EXPECT_EQ(Guids(query.ApplyFilter(query.Collect(exhibit), 2)),
              (std::vector<uint32_t>{5, 6, 8}));
    // A family without animals gives no pairs at all, rather than settings paired with empty
    // lists.
    EXPECT_TRUE(query.Collect(StringToken("Okapi")).empty());
}

// Runs the same exhibit map twice, first without and then with the prohibition. Only 2, an adult
// that isn't brave, drops out; 3 has no personality set and stays because it is a baby.
TEST(FamilyAnimalQuery, AdultsProhibitedKeepsBabiesAndTheBrave) {
    Store s;
    s.Add(kMeadow, {.guid = 1, .family = "Lion", .personality = "PersonalityBrave"});
    s.Add(kMeadow, {.guid = 2, .family = "Lion", .personality = "PersonalityShy"});
    s.Add(kMeadow, {.guid = 3, .family = "Lion", .baby = true});
    s.Add(kMeadow, {.guid = 4, .family = "Zebra", .baby = true});
    // The query has no filter set here, and ApplyFilter must still return the merged animals.
    FamilyAnimalQuery query(s.store.get(), nullptr);
    KRPropertyMap exhibit;
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    // Lion is listed twice on purpose: the animals must come back once, as 1, 2, 3, not repeated
    // for the second entry. Zebra isn't listed, so 4 stays out although it is a baby.
    for (const char* family : {"Lion", "Lion"}) {
        list->AppendValue(KRPropertyType::StringToken,
                          KRPropertyValueRef::Make(new StringTokenValue(StringToken(family))));
    }
    KRPropertyMap::SetObject(exhibit, StringToken("FamiliesForExhibit"), list.Get());
    EXPECT_EQ(Guids(query.ApplyFilter(query.Collect(exhibit), 2)),
              (std::vector<uint32_t>{1, 2, 3}));
    KRPropertyMap::SetBool(exhibit, StringToken("AdultsProhibitedFromExhibit"), true);
    EXPECT_EQ(Guids(query.ApplyFilter(query.Collect(exhibit), 2)), (std::vector<uint32_t>{1, 3}));
}

// Covers the filter modes: 0 gives the unlocked regular animals followed by the stars, 1 the
// stars, 2 the regular animals including locked ones, and 3 nothing. Regular animals and stars are
// sorted separately, which is why star 0 comes after 0x80000000 in mode 0.
TEST(FamilyFilterSet, OrdersByUnsignedGuidStablyAndSplitsStars) {
    Unlocks unlocks;
    unlocks.locked.insert("Closed");
    FamilyFilterSet filters(&unlocks);
    AnimalMapList animals;
    // 0x80000000 would be negative as a signed number and sort first; compared unsigned it comes
    // after 1 and 2.
    for (const AnimalRow& row :
         std::vector<AnimalRow>{{.guid = 0x80000000u, .name = "big"},
                                {.guid = 3, .star = true, .name = "star"},
                                {.guid = 2, .name = "first"},
                                {.guid = 2, .name = "second"},
                                {.guid = 1, .unlock = "Closed", .name = "locked"},
                                {.guid = 0, .star = true, .name = "zero star"}}) {
        animals.push_back(MakeAnimal(row));
    }
    // A null entry must be skipped, not read; it shows up in none of the results.
    animals.push_back(nullptr);
    EXPECT_EQ(Guids(filters.Apply(animals, 0)), (std::vector<uint32_t>{2, 2, 0x80000000u, 0, 3}));
    const auto regular = filters.Apply(animals, 2);
    EXPECT_EQ(Guids(regular), (std::vector<uint32_t>{1, 2, 2, 0x80000000u}));
    // Equal GUIDs keep their order.
    const KRUnicodeString* second =
        regular[2]->GetValueOrDefault<KRUnicodeString>(StringToken("AnimalDisplayName"), nullptr);
    // ASSERT rather than EXPECT, since the next line dereferences the pointer.
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::u16string(second->CStr()), u"second");
    EXPECT_EQ(Guids(filters.Apply(animals, 1)), (std::vector<uint32_t>{0, 3}));
    EXPECT_TRUE(filters.Apply(regular, 1).empty());
    EXPECT_TRUE(filters.Apply(animals, 3).empty());
}

// A family has 20 places. The capacity object is made before any animal is added, so the changing
// results show that it counts at the time of the call.
TEST(FamilyCapacity, CountsRegularAnimalsOutsideThePen) {
    KRMessageManager bus;
    Store s;
    FamilyCapacity capacity(&bus, s.store.get());
    EXPECT_EQ(capacity.FreePlaces(StringToken("Lion")), 20);
    // Even GUIDs go to the gallery and odd ones to the meadow, so the 19 lions are summed over
    // settings: 20 - 19 leaves 1. The star, the pen lion and the zebra added next must not change
    // that.
    for (uint32_t guid = 1; guid <= 19; ++guid) {
        s.Add(guid % 2 == 0 ? kGallery : kMeadow, {.guid = guid, .family = "Lion"});
    }
    s.Add(kMeadow, {.guid = 50, .family = "Lion", .star = true});
    s.Add(InstanceDataStore::GetViewingPenName(), {.guid = 51, .family = "Lion"});
    s.Add(kMeadow, {.guid = 52, .family = "Zebra"});
    EXPECT_EQ(capacity.FreePlaces(StringToken("Lion")), 1);
    EXPECT_FALSE(capacity.IsFull(StringToken("Lion")));
    s.Add(kRiver, {.guid = 60, .family = "Lion"});
    s.Add(kRiver, {.guid = 61, .family = "Lion"});
    // 21 lions give 20 - 21 = -1. The result isn't clamped at zero, so callers must treat a
    // negative number as full, as IsFull does.
    EXPECT_EQ(capacity.FreePlaces(StringToken("Lion")), -1);
    EXPECT_TRUE(capacity.IsFull(StringToken("Lion")));
    EXPECT_FALSE(capacity.IsDeveloperMode());
    KRIntrusivePointer<KRMessage> flag(new KRMessage(MsgType::InitializeDeveloperMode));
    // The flag is checked right after Send, so the message has to be handled before Send returns.
    bus.Send(flag.Get());
    EXPECT_TRUE(capacity.IsDeveloperMode());
}

// The family notifier's and the unlock service's side.
class Catalog final : public IScreenFamilyCatalog {
public:
    StringToken GetCurrentFamily() override { return StringToken("Lion"); }
    KRIntrusivePointer<IKRPropertyContainer> GetFamilyData(const StringToken&) override {
        return nullptr;
    }
    void LoadEconomyInventory(const StringToken&,
                              std::vector<KRIntrusivePointer<IKRPropertyContainer>>&) override {}
    void AddNewChild(const StringToken& family) override {
        journal->lines.push_back(std::string("new child ") + family.CStr());
    }
    Journal* journal = nullptr;
};

class Notifier final : public IUnlockNotifier {
public:
    void MarkNew(const StringToken& id) override {
        journal->lines.push_back(std::string("unlock new ") + id.CStr());
    }
    Journal* journal = nullptr;
};

// Serves whatever slots the test puts in. Rebuild only records the setting and doesn't change the
// slots, so a test can fill them beforehand.
class SlotList final : public IExhibitSlotList {
public:
    void Rebuild(const StringToken& setting) override {
        journal->lines.push_back(std::string("rebuild ") + setting.CStr());
    }
    int32_t GetSlotCount() const override { return static_cast<int32_t>(slots.size()); }
    bool GetSlot(int32_t index, ExhibitSlotView& out) const override {
        // The negative check has to come before the cast to size_t, where -1 would turn into a
        // huge index. On failure out keeps its old value.
        if (index < 0 || index >= GetSlotCount()) {
            return false;
        }
        out = slots[static_cast<size_t>(index)];
        return true;
    }
    std::vector<ExhibitSlotView> slots;
    Journal* journal = nullptr;
};

class Exhibit final : public IExhibitContext {
public:
    // Lends a plain pointer; the map stays owned by this object.
    IKRPropertyContainer* GetExhibitMap() override { return map.Get(); }
    bool IsNursery() override { return false; }
    KRIntrusivePointer<IKRPropertyContainer> RequestExhibitResource(const StringToken&) override {
        return nullptr;
    }
    KRUnicodeString GetDisplayName() override { return KRUnicodeString(u"Meadow"); }
    StringToken GetCurrentSettingName() override { return kMeadow; }
    KRIntrusivePointer<KRPropertyMap> map{new KRPropertyMap()};
};

// Wires one panel to all the fakes. Members are built in declaration order, whatever the
// initializer list says, so those that take another's address or pointer come after it. The panel
// is last and is therefore destroyed first, while everything it points to still exists.
class SlotPanelTest : public ::testing::Test {
protected:
    SlotPanelTest()
        : movie("Cards", &journal), itemInfo(&unlocks, nullptr), query(s.store.get(), &filters),
          capacity(nullptr, s.store.get()) {
        catalog.journal = &journal;
        notifier.journal = &journal;
        slots.journal = &journal;
        AnimalSlotPanel::Services services;
        services.store = s.store.get();
        services.unlockNotifier = &notifier;
        services.catalog = &catalog;
        services.query = &query;
        services.itemInfo = &itemInfo;
        services.exhibit = &exhibit;
        services.slots = &slots;
        services.capacity = &capacity;
        panel = std::make_unique<AnimalSlotPanel>(services);
    }
    // Swaps the lines out and leaves the journal empty, so the next call returns only what was
    // recorded in between.
    std::vector<std::string> Take() {
        std::vector<std::string> lines;
        lines.swap(journal.lines);
        return lines;
    }
    int Count(const std::vector<std::string>& lines, const std::string& prefix) {
        int count = 0;
        for (const std::string& line : lines) {
            // Searching backwards from position 0 can match only at the start of the line, which
            // makes this a starts-with test.
            count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    Journal journal;
    screen_test::RecordingMovie movie;
    Store s;
    Unlocks unlocks;
    UIItemInfoProvider itemInfo;
    FamilyFilterSet filters{nullptr};
    FamilyAnimalQuery query;
    FamilyCapacity capacity;
    Catalog catalog;
    Notifier notifier;
    SlotList slots;
    Exhibit exhibit;
    std::unique_ptr<AnimalSlotPanel> panel;
};

// Each free place becomes one empty slot: 18 lions leave 2 and none leave 20. With 21 lions the
// free count is -1, which must draw no empty slots, while all 21 items still appear.
TEST_F(SlotPanelTest, GalleryCountsItemsAndFreePlaces) {
    struct Case {
        uint32_t regular;
        int items;
        int empty;
    };
    for (const Case c : {Case{18, 18, 2}, Case{21, 21, 0}, Case{0, 0, 20}}) {
        Store fresh;
        for (uint32_t guid = 1; guid <= c.regular; ++guid) {
            fresh.Add(kGallery, {.guid = guid, .family = "Lion"});
        }
        FamilyAnimalQuery q(fresh.store.get(), &filters);
        FamilyCapacity places(nullptr, fresh.store.get());
        // Builds its own panel on a fresh store per case, with just the store, query and capacity
        // set, so filling the gallery must work without the other services. The output still
        // reaches the fixture's journal through movie.
        AnimalSlotPanel::Services services;
        services.store = fresh.store.get();
        services.query = &q;
        services.capacity = &places;
        AnimalSlotPanel gallery(services);
        gallery.FillGallery(&movie, StringToken("Lion"), kMeadow, false);
        const auto lines = Take();
        EXPECT_EQ(Count(lines, "call addGalleryItem"), c.items) << c.regular;
        EXPECT_EQ(Count(lines, "call addEmptyGallerySlot"), c.empty) << c.regular;
    }
}

// Counting the entries of an item from 0, entry 3 is locked, 4 new, 5 star, 7 hearts, 9 the place,
// 10 the price, 11 the GUID and 12 disabled. The place is 0 for the gallery, 1 for the current
// setting and 2 for another exhibit, and the animal already in the current setting is disabled.
TEST_F(SlotPanelTest, GalleryItemsShowLocationLocksAndNewStars) {
    // Only animal 2 gets a picture, so the others show an empty image entry.
    s.Thumbnail(2);
    s.Add(kMeadow, {.guid = 4, .name = "Meadow", .hearts = 3});
    s.Add(kGallery, {.guid = 2, .name = "Kept", .hearts = 7});
    s.Add(kRiver, {.guid = 3, .name = "Away"});
    s.Add(kGallery, {.guid = 10, .star = true, .unlock = "StarNoIcon", .name = "Hidden"});
    s.Add(kGallery, {.guid = 11, .star = true, .unlock = "StarIcon", .name = "Priced"});
    s.Add(kGallery, {.guid = 12, .star = true, .unlock = "StarNew", .name = "Fresh"});
    unlocks.locked = {"StarNoIcon", "StarIcon"};
    unlocks.prices["StarIcon"] = 40;
    unlocks.fresh.insert("StarNew");
    panel->FillGallery(&movie, StringToken("Lion"), kMeadow, false);
    const auto lines = Take();
    // Regular animals by GUID, the free places, then the stars; the locked star without an
    // icon is left out. Entries 2 and 8 stay empty.
    std::vector<std::string> items;
    for (const std::string& line : lines) {
        if (line.rfind("call addGalleryItem", 0) == 0) {
            items.push_back(line);
        }
    }
    EXPECT_EQ(items, (std::vector<std::string>{
                         "call addGalleryItem ,img://thumbnail/2,,false,false,false,Kept,7,,0,0,"
                         "2,false",
                         "call addGalleryItem ,,,false,false,false,Away,0,,2,0,3,false",
                         "call addGalleryItem ,,,false,false,false,Meadow,3,,1,0,4,true",
                         "call addGalleryItem ,,,true,false,true,Priced,0,,0,40,11,false",
                         "call addGalleryItem ,,,false,true,true,Fresh,0,,0,0,12,false",
                     }));
    // 20 places less the regular lions 2, 3 and 4; stars take up no place.
    EXPECT_EQ(Count(lines, "call addEmptyGallerySlot"), 17);
    EXPECT_EQ(Count(lines, "new child Lion"), 1);
    EXPECT_EQ(Count(lines, "unlock new StarNew"), 1);
    // An animal already new tells nobody again. The places name the animals as written: the
    // left-out star has none.
    std::vector<uint32_t> places{99};
    panel->FillGallery(&movie, StringToken("Lion"), kMeadow, false, &places);
    const auto again = Take();
    EXPECT_EQ(Count(again, "new child"), 0);
    // The unlock notifier is told again on this second fill, because the fake's fresh set still
    // holds StarNew. Only the new child message is limited to the first time.
    EXPECT_EQ(Count(again, "unlock new StarNew"), 1);
    std::vector<uint32_t> expected{2, 3, 4};
    // Empty slots are written as 0, so an index into places matches the position of the card in
    // the gallery: 3 animals, 17 zeros and 2 stars make 22 entries.
    expected.insert(expected.end(), 17, 0u);
    expected.push_back(11);
    expected.push_back(12);
    EXPECT_EQ(places, expected);
}

// All three animals are in the gallery, not in the current setting, so the disabled flag can come
// only from the adults rule.
TEST_F(SlotPanelTest, AdultsProhibitedDisablesAllButBabiesAndTheBrave) {
    s.Add(kGallery, {.guid = 1, .personality = "PersonalityBrave"});
    s.Add(kGallery, {.guid = 2});
    s.Add(kGallery, {.guid = 3, .baby = true});
    panel->FillGallery(&movie, StringToken("Lion"), kMeadow, true);
    std::vector<std::string> disabled;
    for (const std::string& line : Take()) {
        if (line.rfind("call addGalleryItem", 0) == 0) {
            // Takes the text after the last comma, which is the disabled flag.
            disabled.push_back(line.substr(line.rfind(',') + 1));
        }
    }
    EXPECT_EQ(disabled, (std::vector<std::string>{"false", "true", "false"}));
}

// The slots hold their animals directly, without an entry in the store; only the thumbnail is
// looked up there by GUID. The rebuild line must come first, before the slots are read.
TEST_F(SlotPanelTest, ExhibitSlotsShowCardsAndEmptySlots) {
    s.Thumbnail(7);
    ExhibitSlotView full;
    full.animal = MakeAnimal({.guid = 7, .star = true, .name = "Leo", .hearts = 12});
    full.unlockId = StringToken("SlotOne");
    ExhibitSlotView empty;
    empty.checker = true;
    empty.locked = true;
    empty.infoText = KRUnicodeString(u"Buy me");
    empty.slotId = StringToken("Slot2");
    empty.unlockId = StringToken("SlotTwo");
    slots.slots = {full, empty};
    panel->ShowExhibitSlots(&movie);
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          "rebuild Meadow_Exhibit",
                          "call addExhibitAnimal img://thumbnail/7,Leo,12,7,true",
                          "call addEmptySlot {id:UI_EMPTY_SLOT},,true,true,Buy me,Slot2",
                      }));
    panel->ShowSlotAnimal(&movie, 0);
    // Slot 1 exists but has no animal and slot 5 is out of range; both must send the blank card,
    // so the data of slot 0 doesn't stay on screen.
    panel->ShowSlotAnimal(&movie, 1);
    panel->ShowSlotAnimal(&movie, 5);
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          "call updateCurrentAnimalData img://thumbnail/7,Leo,12,7,true",
                          "call updateCurrentAnimalData ,,0,0,false",
                          "call updateCurrentAnimalData ,,0,0,false",
                      }));
    std::vector<StringToken> ids;
    // The ids come back in slot order, from occupied and empty slots alike.
    panel->GetSlotUnlockIds(ids);
    EXPECT_EQ(ids, (std::vector<StringToken>{StringToken("SlotOne"), StringToken("SlotTwo")}));
    panel->SetFocusOnGalleryItem(&movie, 4);
    EXPECT_EQ(Take(), std::vector<std::string>{"call setFocusOnGalleryItem 4"});
}

// Checks that opening the pause screen by message makes it draw through the shared slot panel into
// its own movie, which the directory finds by name. That movie writes to the fixture's journal, so
// Take sees its calls.
TEST_F(SlotPanelTest, ThePauseMenuShowsTheExhibitsAnimals) {
    screen_test::RecordingMovie pauseMovie("ExhibitPauseScreen", &journal);
    screen_test::MovieDirectory directory;
    directory.movies["ExhibitPauseScreen"] = &pauseMovie;
    KRMessageManager bus;
    ExhibitPauseScreen::Services services;
    services.gui = &directory;
    services.exhibit = &exhibit;
    services.slotPanel = panel.get();
    ExhibitPauseScreen pause(&bus, services);
    ExhibitSlotView full;
    full.animal = MakeAnimal({.guid = 7, .name = "Leo", .hearts = 12});
    // Filled after the screen was built, so the slots must be read when it opens. The same animal
    // sits in both slots and must give two cards, not one.
    slots.slots = {full, full};
    KRIntrusivePointer<KRMessage> open(new KRMessage(MsgType::ActivateExhibitPauseScreen));
    bus.Send(open.Get());
    EXPECT_EQ(Count(Take(), "call addExhibitAnimal ,Leo,12,7,false"), 2);
}

} // namespace animal_screens_test
