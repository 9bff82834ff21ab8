/*
 * Runs the adapters that join the animal editor, the exhibit hub, the family gallery and the zoo's
 * progress to their data, and checks what they leave in it. Most tests share a fixture with one
 * instance store holding a lion exhibit, a gallery and a viewing pen; slots, query, capacity and
 * panel all work on that store, so a move made through one shows up in the others. Animals are
 * known by GUID, with 0 meaning none. Adapters get their parts through Connect, and several tests
 * call one before that, or with parts left out, to pin down its empty answer.
 */
#include "../../progression/editor/EditorTestSupport.h"
#include "../../progression/photos/PhotoTestSupport.h"
#include "../../ui/screens/ScreenTestSupport.h"
#include "TempFolder.h"

#include "app/flow/SettingServices.h"
#include "boot/progression/AnimalEditorBoot.h"
#include "boot/ui/AnimalEditorBoot.h"
#include "boot/ui/ExhibitScreensBoot.h"
#include "boot/ui/HubScreensBoot.h"
#include "core/util/IIdSource.h"
#include "messages/KRMessageManager.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/NewItemTracker.h"
#include "progression/economy/UnlockRegistry.h"
#include "progression/exhibit/ExhibitAnimalSlots.h"
#include "progression/userfiles/AnimalFiles.h"
#include "properties/KRPropertyMap.h"
#include "properties/schema/PropertyKeySchema.h"
#include "properties/util/IdGenerator.h"
#include "ui/AnimalScreenServices.h"
#include "ui/AnimalSlotPanel.h"
#include "ui/FamilyAnimalQuery.h"
#include "ui/ISaveSlots.h"
#include "ui/UIItemInfoProvider.h"
#include "world/setting/InstanceDataStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// The saved animals, the animal ids, the exhibit hub's slots and the family's gallery over the
// setting instance store, and the zoo's progress over the save slots and the unlocks.
namespace {

// The exhibit's instance name in the store, which is not the family name: animals and setting
// files carry "Lion".
const StringToken kLions("Lions_Exhibit");

// Gives 0 when no GUID is read, the same value the adapters use for no animal.
uint32_t GalleryGuidOf(const IKRPropertyContainer& map) {
    uint32_t guid = 0;
    KRPropertyMap::GetGuid(map, StringToken("GUID"), guid);
    return guid;
}

// The list's calls whose names start with the prefix, arguments aside.
size_t GalleryCallCount(const screen_test::Journal& journal, const std::string& name) {
    // A line counts when it is the bare call or the name followed by a space. The space keeps a
    // longer call name that merely begins the same way from being counted.
    return static_cast<size_t>(
        std::count_if(journal.lines.begin(), journal.lines.end(), [&](const std::string& line) {
            return line == "call " + name || line.rfind("call " + name + " ", 0) == 0;
        }));
}

class GalleryAdapters : public ::testing::Test {
protected:
    GalleryAdapters()
        : store(InstanceDataStore::Services{}), editor(EditorServices()), info(nullptr, nullptr),
          slots(&files, &store, &info, &newItems), filters(nullptr), query(&store, &filters),
          capacity(&manager, &store), panel(PanelServices()) {
        // Only the exhibit names a setting file. The gallery and the pen are plain holders of
        // animals.
        store.AddInstance(kLions, UnicodeStringToken(u"settings/lions.xml"));
        store.AddInstance(InstanceDataStore::GetGalleryRepositoryName(), UnicodeStringToken());
        store.AddInstance(InstanceDataStore::GetViewingPenName(), UnicodeStringToken());
        // The slots are reached in two steps: the exhibit's setting file names its family and a
        // slot resource, and that resource holds the slot list. Both files are keyed in the table
        // by the same paths used here.
        KRIntrusivePointer<IKRPropertyContainer> definition = TokenMap({{"AnimalFamily", "Lion"}});
        KRPropertyMap::SetSharedObject(*definition, StringToken("AnimalSlotResource"),
                                       UnicodeStringToken(u"settings/lionslots.xml"));
        KRPropertyMap::SetInt(*definition, StringToken("SettingMaxAnimalSlotCount"), 3);
        files.maps["settings/lions.xml"] = definition;
        KRIntrusivePointer<IKRPropertyContainer> slotList = Map();
        // Three entries, in step with the maximum of 3 set above, which is why the hub later
        // reports three slots.
        SetList(
            *slotList, "AnimalSlotList",
            MapList({TokenMap({{"UnlockableID", "Slot0"}}), TokenMap({{"UnlockableID", "Slot1"}}),
                     TokenMap({{"UnlockableID", "Slot2"}})}));
        files.maps["settings/lionslots.xml"] = slotList;

        // The lion being edited in the pen: it names its family and carries its name.
        edited = TokenMap({{"AnimalFamily", "Lion"}});
        KRPropertyMap::SetUnsignedIntValue(*edited, StringToken("GUID"), 900);
        KRPropertyMap::SetUnicodeString(*edited, StringToken("AnimalDisplayName"),
                                        KRUnicodeString(u"Leo"));
        // The same map goes into the pen and into the editor's model, so GUID 900 is both a lion
        // in the store and the animal being edited. The tests rely on it never turning up among
        // the saved animals.
        store.AddEntityInstanceWithGUID(InstanceDataStore::GetViewingPenName(), edited, false);
        editor.model.SetDescription(edited.Get());
        AnimalEditorBoot::Connections connections;
        connections.editor = &editor;
        connections.messages = &manager;
        connections.instances = &store;
        connections.guids = &guids;
        boot.Connect(connections);
    }

    EditorModelBoot::Services EditorServices() {
        EditorModelBoot::Services services;
        services.messages = &manager;
        services.resources = &files;
        return services;
    }
    AnimalSlotPanel::Services PanelServices() {
        AnimalSlotPanel::Services services;
        services.store = &store;
        services.query = &query;
        services.capacity = &capacity;
        return services;
    }
    // Adds an animal straight to the store, past the adapters under test. A star animal also gets
    // the "GoldenLion" unlockable that the gallery reads back.
    void AddAnimal(const StringToken& where, uint32_t guid, const char* family, int slot = -1,
                   bool star = false) {
        KRIntrusivePointer<IKRPropertyContainer> animal = TokenMap({{"AnimalFamily", family}});
        KRPropertyMap::SetUnsignedIntValue(*animal, StringToken("GUID"), guid);
        // The default of -1 means no slot and must not be written: as an unsigned value it would
        // become 4294967295.
        if (slot >= 0) {
            KRPropertyMap::SetUnsignedIntValue(*animal, StringToken("SlotIndex"),
                                               static_cast<uint32_t>(slot));
        }
        if (star) {
            KRPropertyMap::SetBool(*animal, StringToken("IsStarAnimal"), true);
            KRPropertyMap::SetStringToken(*animal, StringToken("UnlockableID"),
                                          StringToken("GoldenLion"));
        }
        store.AddEntityInstanceWithGUID(where, animal, false);
    }
    // The editor's copy of the edited animal as it saves it.
    KRIntrusivePointer<IKRPropertyContainer> SavedCopy(uint32_t guid, float scale) {
        // Holds only a GUID and a scale. What else a stored animal has, such as its family or
        // slot, must therefore come from the edited animal or from the entry already in the store.
        KRIntrusivePointer<IKRPropertyContainer> copy = Map();
        KRPropertyMap::SetUnsignedIntValue(*copy, StringToken("GUID"), guid);
        KRPropertyMap::SetFloat(*copy, StringToken("EntityScale"), scale);
        return copy;
    }

    // Members are built in this order, whatever the constructor's list says. Each one that takes
    // the address of another comes after it, so the panel, which uses the store, the query and the
    // capacity, is last.
    KRMessageManager manager;
    FileTable files;
    InstanceDataStore store;
    // The generator steps before it answers, so the first id handed out is 4001.
    IdGenerator guids{4000};
    EditorModelBoot editor;
    AnimalEditorBoot boot;
    KRIntrusivePointer<IKRPropertyContainer> edited;
    UIItemInfoProvider info;
    NewItemTracker newItems;
    ExhibitAnimalSlots slots;
    FamilyFilterSet filters;
    FamilyAnimalQuery query;
    FamilyCapacity capacity;
    AnimalSlotPanel panel;
};

TEST_F(GalleryAdapters, ANewAnimalGoesToTheGalleryWithItsFamilyAndLoadsBackUntilRemoved) {
    ISavedAnimalStore& saved = boot.saved;
    // Taking an id saves nothing: the id has no key and loads as null until StoreAnimal is called
    // with it.
    const uint32_t id = boot.ids.NextAnimalId();
    EXPECT_EQ(id, 4001u);
    EXPECT_EQ(boot.ids.NextAnimalId(), 4002u);
    EXPECT_EQ(saved.GetNewKey(), InstanceDataStore::GetGalleryRepositoryName());
    EXPECT_TRUE(saved.FindKey(id).IsEmpty());
    EXPECT_EQ(saved.LoadAnimal(id), nullptr);

    // The copy names no family, so the "Lion" read back below can only have been filled in from
    // the edited animal while storing.
    saved.StoreAnimal(saved.GetNewKey(), *SavedCopy(id, 1.5f));
    EXPECT_EQ(saved.FindKey(id), InstanceDataStore::GetGalleryRepositoryName());
    KRIntrusivePointer<IKRPropertyContainer> loaded = saved.LoadAnimal(id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(GalleryGuidOf(*loaded), id);
    EXPECT_FLOAT_EQ(*loaded->GetValueOrDefault<float>(StringToken("EntityScale"), nullptr), 1.5f);
    // The family's gallery finds it by the family the edited animal gave it.
    EXPECT_EQ(std::string(ReadToken(*loaded, StringToken("AnimalFamily")).CStr()), "Lion");
    const auto lions = query.Collect(StringToken("Lion"));
    // Just one lion, although the pen holds another of the same family: the query passes over the
    // pen.
    ASSERT_EQ(lions.size(), 1u);
    EXPECT_EQ(lions[0].second, InstanceDataStore::GetGalleryRepositoryName());

    saved.RemoveAnimal(id);
    EXPECT_TRUE(saved.FindKey(id).IsEmpty());
    EXPECT_EQ(saved.LoadAnimal(id), nullptr);
    // Removing it again, or an animal never saved, changes nothing.
    saved.RemoveAnimal(id);
    // Neither call finds its animal, and each must return quietly with the gallery's count still
    // at 0.
    saved.RemoveAnimal(12345);
    EXPECT_EQ(store.GetEntityInstances(InstanceDataStore::GetGalleryRepositoryName())->Count(), 0);
}

TEST_F(GalleryAdapters, AnEditedAnimalIsWrittenBackWhereItLivesAndKeepsWhatTheCopyLacks) {
    // The animal starts out in slot 1 with 12 hearts, two values that SavedCopy does not carry, so
    // they survive only if storing merges into the existing entry.
    AddAnimal(kLions, 77, "Lion", 1);
    KRPropertyMap::SetInt(*store.FindEntityInstance(kLions, 77), StringToken("HeartsTotal"), 12);
    ISavedAnimalStore& saved = boot.saved;
    EXPECT_EQ(saved.FindKey(77), kLions);
    // Using the key found for the animal sends the write back to its exhibit. With GetNewKey it
    // would be addressed to the gallery instead.
    saved.StoreAnimal(saved.FindKey(77), *SavedCopy(77, 0.8f));
    KRIntrusivePointer<IKRPropertyContainer> stored = store.FindEntityInstance(kLions, 77);
    ASSERT_NE(stored, nullptr);
    // Still one entity, so the entry with this GUID was updated and no second one was added.
    EXPECT_EQ(store.GetEntityInstances(kLions)->Count(), 1);
    EXPECT_FLOAT_EQ(*stored->GetValueOrDefault<float>(StringToken("EntityScale"), nullptr), 0.8f);
    // The fallback of 99 tells a lost slot index apart from the kept value of 1.
    EXPECT_EQ(ReadCount(*stored, StringToken("SlotIndex"), 99), 1u);
    int32_t hearts = 0;
    EXPECT_TRUE(ReadInteger(*stored, StringToken("HeartsTotal"), hearts));
    EXPECT_EQ(hearts, 12);

    // The pen's own animal is no saved animal; a copy without a GUID or for the pen is kept
    // nowhere.
    EXPECT_TRUE(saved.FindKey(900).IsEmpty());
    EXPECT_EQ(saved.LoadAnimal(900), nullptr);
    // Finding, loading and removing all pass over the pen, so a remove call with the edited
    // animal's GUID cannot take it out of the store while it is being edited.
    saved.RemoveAnimal(900);
    EXPECT_NE(store.FindEntityInstance(InstanceDataStore::GetViewingPenName(), 900), nullptr);
    saved.StoreAnimal(InstanceDataStore::GetViewingPenName(), *SavedCopy(901, 1.0f));
    // GUID 0 is refused even though the gallery is a valid key, as an entry under it could never
    // be told from no animal.
    saved.StoreAnimal(saved.GetNewKey(), *SavedCopy(0, 1.0f));
    EXPECT_EQ(store.GetEntityInstances(InstanceDataStore::GetGalleryRepositoryName())->Count(), 0);
    EXPECT_TRUE(store.FindInstanceOfEntity(901).IsEmpty());
}

// With every connection left out, the id is 0, storing drops the copy without an error, and the
// lookups come back empty.
TEST_F(GalleryAdapters, WithoutAGuidSourceOrStoreNothingIsSaved) {
    AnimalEditorBoot bare;
    bare.Connect(AnimalEditorBoot::Connections());
    EXPECT_EQ(bare.ids.NextAnimalId(), 0u);
    bare.saved.StoreAnimal(bare.saved.GetNewKey(), *SavedCopy(5, 1.0f));
    EXPECT_EQ(bare.saved.LoadAnimal(5), nullptr);
    EXPECT_TRUE(bare.saved.FindKey(5).IsEmpty());
}

TEST_F(GalleryAdapters, TheExhibitHubsSlotsOfferTheFamilysAnimalsAndMoveThem) {
    AddAnimal(kLions, 20, "Lion", 0);
    AddAnimal(InstanceDataStore::GetGalleryRepositoryName(), 31, "Lion");
    // GUID 31 goes in before 30, so the sorted candidates below show that the order comes from the
    // GUIDs and not from the order of adding.
    AddAnimal(InstanceDataStore::GetGalleryRepositoryName(), 30, "Lion");
    AddAnimal(InstanceDataStore::GetGalleryRepositoryName(), 40, "Tiger");
    SlotsHubExhibit hub(nullptr);
    // A hub that is not connected has no slots and must not touch the parts it lacks.
    EXPECT_EQ(hub.GetSlotCount(), 0);
    hub.Connect(&slots, &query, &store);
    // The leftover 99 shows that LoadCandidates replaces the list's contents and does not append
    // to them.
    std::vector<uint32_t> candidates{99};
    hub.LoadCandidates(kLions, candidates);
    // The lions in the exhibit and in the gallery, by GUID; not the tiger, not the pen's lion.
    EXPECT_EQ(candidates, (std::vector<uint32_t>{20, 30, 31}));
    ASSERT_EQ(hub.GetSlotCount(), 3);
    EXPECT_EQ(hub.GetSlotAnimal(0), 20u);
    EXPECT_EQ(hub.GetSlotAnimal(1), 0u);
    // An index past the three slots reads as 0, just like an empty slot, so callers cannot tell
    // the two apart by this value.
    EXPECT_EQ(hub.GetSlotAnimal(7), 0u);

    // The pause menu's cards may load another exhibit into the shared slots meanwhile.
    store.AddInstance(StringToken("Pride_Exhibit"), UnicodeStringToken(u"settings/lions.xml"));
    // Pride_Exhibit uses the same setting file but holds no animals. Slot 0 would read 0 if the
    // hub trusted whatever was loaded last; it loads its own exhibit again first, which the slots'
    // setting instance confirms.
    slots.Load(StringToken("Pride_Exhibit"));
    EXPECT_EQ(hub.GetSlotAnimal(0), 20u);
    EXPECT_EQ(slots.GetSettingInstance(), kLions);

    // Filling a slot also moves the animal: 30 leaves the gallery and now lives in the exhibit.
    hub.SetSlotAnimal(1, 30);
    EXPECT_EQ(hub.GetSlotAnimal(1), 30u);
    EXPECT_EQ(store.FindInstanceOfEntity(30), kLions);
    // Setting 0 empties the slot and sends the animal that was in it back to the gallery, so it is
    // not lost.
    hub.SetSlotAnimal(0, 0);
    EXPECT_EQ(hub.GetSlotAnimal(0), 0u);
    EXPECT_EQ(store.FindInstanceOfEntity(20), InstanceDataStore::GetGalleryRepositoryName());
    // Slot 9 does not exist, so the call must leave 31 in the gallery and not move it to an
    // exhibit where no slot would show it.
    hub.SetSlotAnimal(9, 31);
    EXPECT_EQ(store.FindInstanceOfEntity(31), InstanceDataStore::GetGalleryRepositoryName());

    // An instance the store does not know, without a catalog to name its family, offers
    // nothing and shows no slots.
    hub.LoadCandidates(StringToken("Nowhere"), candidates);
    EXPECT_TRUE(candidates.empty());
    // The failed load also drops the exhibit held before, so the three lion slots are not shown
    // under another name.
    EXPECT_EQ(hub.GetSlotCount(), 0);
}

// The exhibit hub refreshes the pen's preview as the editor does: the morphs, then the
// textures.
TEST_F(GalleryAdapters, TheExhibitHubRefreshesThePensPreviewWhenItHasOne) {
    // Records the calls by name in one list, so the test checks their order as well as their
    // number.
    class Preview final : public IAnimalPreviewControl {
    public:
        void Refresh() override { calls.emplace_back("Refresh"); }
        void Update() override { calls.emplace_back("Update"); }
        std::vector<std::string> calls;
    } preview;
    SlotsHubExhibit hub(nullptr);
    // No preview is connected yet, so this call has to do nothing.
    hub.RefreshPreview();
    hub.Connect(&slots, &query, &store, &preview);
    hub.RefreshPreview();
    EXPECT_EQ(preview.calls, (std::vector<std::string>{"Refresh", "Update"}));

    // The hubs' connections carry the preview to the exhibit hub's slots.
    HubScreensBoot hubs(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    HubScreensBoot::Connections parts;
    parts.preview = &preview;
    hubs.Connect(parts);
    hubs.exhibitSlots.RefreshPreview();
    // Each refresh makes two calls, so the one through the hubs brings the recorded total from 2
    // to 4.
    EXPECT_EQ(preview.calls.size(), 4u);
}

// The setting files as the instance store reads them, from the fixture's files.
class StoreFiles final : public ISettingResources {
public:
    // Borrows the files, which must outlive it. It answers for property maps alone: other
    // resources come back null, and the load step reports success at once.
    explicit StoreFiles(PropertyMapFiles* files) : m_files(files) {}
    bool RunLoadStep() override { return true; }
    KRIntrusivePointer<IKRPropertyContainer>
    RequestPropertyMap(const UnicodeStringToken& name) override {
        return m_files->RequestPropertyMap(name, 21);
    }
    KRIntrusivePointer<KRURefCounted> RequestResource(const UnicodeStringToken&, int32_t) override {
        return nullptr;
    }
    void ClearEntityDescriptions() override {}
    void PurgeExpired() override {}

private:
    PropertyMapFiles* m_files;
};

// The family hub's keeper rank is kept under the family's exhibit's "SettingID"; a family with
// no exhibit, or without the store and files, is its own.
TEST_F(GalleryAdapters, AFamilysRankIsItsExhibitsSetting) {
    // Changes the map the fixture already placed in the file table, so readers of that path see
    // the new "SettingID".
    KRPropertyMap::SetStringToken(*files.maps["settings/lions.xml"], StringToken("SettingID"),
                                  StringToken("LionPride"));
    StoreFiles settingFiles(&files);
    InstanceDataStore::Services services;
    services.resources = &settingFiles;
    // A store of its own is needed because the fixture's store was made without resources and
    // cannot read setting files.
    InstanceDataStore zoo(services);
    zoo.AddInstance(InstanceDataStore::GetViewingPenName(),
                    UnicodeStringToken(u"settings/lions.xml"));
    zoo.AddInstance(kLions, UnicodeStringToken(u"settings/lions.xml"));
    CatalogHubFamilies families(nullptr, nullptr);
    // Before Connect there is nothing to look the family up in, so the family's own name comes
    // back, the same answer Tiger gets later for having no exhibit.
    EXPECT_EQ(families.GetRankSetting(StringToken("Lion")), StringToken("Lion"));
    families.Connect(&zoo, &files);
    EXPECT_EQ(families.GetRankSetting(StringToken("Lion")), StringToken("LionPride"));
    EXPECT_EQ(families.GetRankSetting(StringToken("Tiger")), StringToken("Tiger"));
}

// A slot's animal shown by the exhibit hub: the pen's animal takes its stored looks; an empty
// slot, or an animal the exhibit does not hold, leaves the pen as it is.
TEST_F(GalleryAdapters, TheExhibitHubsPenTakesTheSlotsAnimal) {
    // Keeps the GUID of each description it is given and checks that both the refresh and the
    // reset of parts are asked for, so nothing of the previous animal's looks is left on the pen.
    class Editor final : public IAnimalScreenEditor {
    public:
        StringToken GetCurrentFamily() override { return StringToken(); }
        void PrepareSession() override {}
        void RefreshPreview() override {}
        void ApplyDescription(const IKRPropertyContainer& description, bool refresh,
                              bool resetParts) override {
            applied.push_back(GalleryGuidOf(description));
            EXPECT_TRUE(refresh);
            EXPECT_TRUE(resetParts);
        }
        void RebuildCategoryLists() override {}
        void ApplyEntityScale() override {}
        void SendToEditedAnimal(KRMessage&) override {}
        std::vector<uint32_t> applied;
    } pen;
    AddAnimal(kLions, 20, "Lion", 0);
    AddAnimal(InstanceDataStore::GetGalleryRepositoryName(), 30, "Lion");
    SlotsHubExhibit hub(nullptr);
    hub.Connect(&slots, &query, &store, nullptr, &pen);
    hub.PreviewAnimal(20);
    EXPECT_TRUE(pen.applied.empty()); // no exhibit loaded yet
    std::vector<uint32_t> candidates;
    hub.LoadCandidates(kLions, candidates);
    // Only 20 lives in the loaded exhibit. 0 is an empty slot, 30 exists but is in the gallery,
    // and 77 is nowhere, so the three leave the recorded list alone.
    for (const uint32_t animal : {20u, 0u, 30u, 77u}) {
        hub.PreviewAnimal(animal);
    }
    EXPECT_EQ(pen.applied, std::vector<uint32_t>{20});
}

TEST_F(GalleryAdapters, TheGalleryListRemembersItsPlacesAndTheirAnimals) {
    AddAnimal(InstanceDataStore::GetGalleryRepositoryName(), 31, "Lion");
    AddAnimal(kLions, 30, "Lion", 0);
    // A star lion with no slot. It is listed after the free places and takes none of them, as the
    // count of 18 below shows.
    AddAnimal(InstanceDataStore::GetGalleryRepositoryName(), 50, "Lion", -1, true);
    AddAnimal(InstanceDataStore::GetGalleryRepositoryName(), 40, "Tiger");
    FamilyGalleryAnimals gallery(nullptr, nullptr);
    gallery.Connect(&panel, &store, nullptr, &slots);
    // The list can be filled with no movie to draw it; the adapter still remembers which animal is
    // at each place.
    gallery.FillList(nullptr, StringToken("Lion"), false, 0);
    // Two regular lions by GUID, the family's 18 free places, then the star lion.
    EXPECT_EQ(gallery.GetAnimalAt(0), 30u);
    EXPECT_EQ(gallery.GetAnimalAt(1), 31u);
    EXPECT_EQ(gallery.GetAnimalAt(2), 0u);
    // Regular lions and free places together cover 20 places, 0 to 19: 2 lions and 18 free. That
    // puts the star lion at 20, and anything past it or below 0 reads as no animal.
    EXPECT_EQ(gallery.GetAnimalAt(19), 0u);
    EXPECT_EQ(gallery.GetAnimalAt(20), 50u);
    EXPECT_EQ(gallery.GetAnimalAt(21), 0u);
    EXPECT_EQ(gallery.GetAnimalAt(-1), 0u);
    EXPECT_TRUE(gallery.IsStarAnimal(50));
    EXPECT_FALSE(gallery.IsStarAnimal(30));
    EXPECT_FALSE(gallery.IsStarAnimal(0));
    EXPECT_EQ(std::string(gallery.GetUnlockableAt(20).CStr()), "GoldenLion");
    // Place 0 holds a regular lion and place 5 is free. Both give an empty token, since only the
    // star lion was stored with an unlockable.
    EXPECT_TRUE(gallery.GetUnlockableAt(0).IsEmpty());
    EXPECT_TRUE(gallery.GetUnlockableAt(5).IsEmpty());
    // The focused animal is named by its place.
    screen_test::Journal journal;
    screen_test::RecordingMovie movie("AnimalGallery", &journal);
    // The last argument is a GUID, while the movie is told a place: 50 is at place 20. The focus
    // call comes last, after the items it refers to have been added.
    gallery.FillList(&movie, StringToken("Lion"), false, 50);
    ASSERT_FALSE(journal.lines.empty());
    EXPECT_EQ(journal.lines.back(), "call setFocusOnGalleryItem 20");
    journal.lines.clear();
    // GUID 40 is the tiger, which this list does not hold, so no focus call is made and the last
    // line is the star lion being added. The counts follow the places: 3 lions, and 20 - 2 = 18
    // empty ones.
    gallery.FillList(&movie, StringToken("Lion"), false, 40);
    EXPECT_EQ(GalleryCallCount(journal, "addGalleryItem"), 3u);
    EXPECT_EQ(GalleryCallCount(journal, "addEmptyGallerySlot"), 18u);
    ASSERT_FALSE(journal.lines.empty());
    EXPECT_EQ(journal.lines.back().rfind("call addGalleryItem", 0), 0u) << journal.lines.back();
    // Without an economy nothing is bought; without an exporter nothing comes in.
    EXPECT_FALSE(gallery.TryUnlock(StringToken("GoldenLion")));
    EXPECT_FALSE(gallery.IsImportAvailable());
    // An unknown family lists no animal and no place.
    gallery.FillList(nullptr, StringToken("Bear"), false, 0);
    EXPECT_EQ(gallery.GetAnimalAt(0), 0u);
    EXPECT_EQ(gallery.GetAnimalAt(19), 0u);
    EXPECT_EQ(gallery.GetAnimalAt(20), 0u);
}

// Any picture that decodes will do: the list only needs one.
class AnyPicture final : public IAnimalImageReader {
public:
    // Decodes the data into a target whose pixels nobody reads and reports how many bytes were
    // used. A count of 0 means the picture did not decode, and gives null.
    KRIntrusivePointer<KRURefCounted> Load(const uint8_t* data, uint32_t size, uint32_t,
                                           uint32_t& consumed) override {
        JpegDecoder decoder;
        photo_test::SizeTarget discard(1, 1);
        JpegMemorySource source(data, size);
        consumed = decoder.Decode(source, discard);
        return consumed != 0 ? KRIntrusivePointer<KRURefCounted>(new KRURefCounted()) : nullptr;
    }
};

// Steps before it answers, so ids start at 501 and never give 0, the value for no animal.
class NextGuid final : public IIdSource {
public:
    uint32_t NextId() override { return ++next; }
    uint32_t next = 500;
};

// The export names the file after the animal in UTF-8; the import list shows the same name.
TEST(ExportedAnimals, TheImportListNamesEachAnimalAsItWasNamed) {
    // Built once and kept for the whole run, so it outlives the exporter that is given a reference
    // to it.
    static const std::unique_ptr<PropertyKeySchema> schema = PropertyKeySchema::Build();
    // Declared before the exporter, so the folder is destroyed after the exporter that works
    // inside it.
    TempFolder folder;
    AnyPicture reader;
    NextGuid guids;
    InstanceDataStore store{InstanceDataStore::Services{}};
    store.AddInstance(kLions, UnicodeStringToken(u"settings/lions.xml"));
    store.SetCurrentInstance(kLions);
    AnimalExporter exporter{folder / "Ambervale Demo", *schema, &reader, &store, &guids};
    ExportedAnimalsAdapter exported;
    exported.Connect(&exporter);
    // The names cover the encoding's different lengths: plain ASCII, letters such as é that take
    // two bytes in UTF-8, and a symbol beyond the 16 bit range that is a surrogate pair in UTF-16
    // and four bytes in UTF-8.
    const std::u16string names[] = {u"Bob", u"Zoé", u"Straße", u"\U0001F981 Leo"};
    KRIntrusivePointer<photo_test::RgbImage> portrait(new photo_test::RgbImage(32, 32, false));
    for (const std::u16string& name : names) {
        KRIntrusivePointer<KRPropertyMap> animal(new KRPropertyMap());
        KRPropertyMap::SetUnicodeString(*animal, StringToken("AnimalDisplayName"),
                                        KRUnicodeString(name.c_str()));
        KRPropertyMap::SetStringToken(*animal, StringToken("AnimalFamily"), StringToken("Lion"));
        ASSERT_TRUE(exported.Write(*animal, portrait.Get()));
    }
    std::vector<AnimalImportItem> items;
    exported.FillItems(StringToken("Lion"), items);
    std::vector<std::u16string> listed;
    for (const AnimalImportItem& item : items) {
        listed.emplace_back(item.displayName.CStr());
    }
    // Both lists are sorted because the test is about the names alone, not the order in which the
    // exported files are listed.
    std::sort(listed.begin(), listed.end());
    std::vector<std::u16string> expected(std::begin(names), std::end(names));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    // The names were copied into their own strings above, so the items can be released while the
    // exporter is still there.
    exported.ReleaseItems(items);
}

// The current slot is a plain public value, so the test can switch zoos without any save data
// behind it.
class FixedZooSlot final : public IZooSlotSelection {
public:
    int32_t GetSlotCount() const override { return 4; }
    int32_t GetCurrentSlot() const override { return current; }
    void SelectSlot(int32_t index) override { current = index; }
    bool IsCurrentSlotEmpty() const override { return false; }
    bool LoadCurrentSlot() override { return true; }
    void DeleteCurrentSlot() override {}
    int32_t current = 0;
};

TEST(ZooProgressSource, TheZooIsTheCurrentSlotAndLockedPartsComeFromEveryFamilysLayout) {
    KRMessageManager manager;
    FileTable files;
    // The layout is found through a chain: the manifest names the family's data, and that data
    // names the layout file. Each key in the file table must match the path written in the step
    // before.
    files.maps["Lion.manifest"] =
        TokenMap({{"AnimalFamilyData", "Lion.data"}, {"AnimalFamilyInstanceData", "none"}});
    KRIntrusivePointer<IKRPropertyContainer> lion = TokenMap({{"AnimalFamily", "Lion"}});
    KRPropertyMap::SetSharedObject(*lion, StringToken("EditorLayoutData"),
                                   UnicodeStringToken(u"editor/lion.xml"));
    files.maps["Lion.data"] = lion;
    // A part behind one unlock, a part free, a coat behind two unlocks.
    KRIntrusivePointer<IKRPropertyContainer> spiked = Part("Spiked", "BodySpikes", 1.0f);
    SetList(*spiked, "UnlockableIDList", TokenList({"Spikes"}));
    KRIntrusivePointer<IKRPropertyContainer> coat = Group("Striped", {{"Stripe", "Coat"}});
    // Two unlocks are listed for one coat, which lets the test tell whether one of them is enough
    // or both are needed.
    SetList(*coat, "UnlockableIDList", TokenList({"Stripes", "AllCoats"}));
    KRIntrusivePointer<IKRPropertyContainer> layout = Map();
    SetList(*layout, "EditorCategoryList",
            MapList({Category("Body", {Part("Sleek"), spiked}, {Group("Plain", {}), coat})}));
    files.maps["editor/lion.xml"] = layout;
    AnimalFamilyCatalog catalog(&files, nullptr, nullptr, nullptr);
    ASSERT_EQ(catalog.Load({KRUnicodeString(u"Lion.manifest")}), 1);
    UnlockRegistry unlocks(&manager, nullptr);
    for (const char* id : {"Spikes", "Stripes", "AllCoats"}) {
        // An entry with the requirement "Never" stays locked until Unlock is called on it, so the
        // counts below change only where the test says so.
        unlocks.AddEntryFromMap(*TokenMap({{"UnlockableID", id}, {"UnlockRequirement", "Never"}}));
    }
    FixedZooSlot zoo;
    SlotZooProgress::Services services;
    services.slots = &zoo;
    services.catalog = &catalog;
    services.unlocks = &unlocks;
    services.resources = &files;
    const SlotZooProgress progress(services);

    EXPECT_EQ(progress.GetCurrentZooIndex(), 0u);
    // The progress object holds a pointer to the slots, not a copy of the index, so the switch is
    // seen at once.
    zoo.current = 2;
    EXPECT_EQ(progress.GetCurrentZooIndex(), 2u);
    // The two are the Spiked part and the Striped coat. Sleek and Plain list no unlocks and so are
    // never locked.
    EXPECT_EQ(progress.GetLockedPartCount(), 2);
    // One of the coat's two unlocks is enough: "Stripes" is still locked, yet the count falls from
    // 2 to 1, leaving just the Spiked part.
    unlocks.Unlock(StringToken("AllCoats"));
    EXPECT_EQ(progress.GetLockedPartCount(), 1);
    unlocks.Unlock(StringToken("Spikes"));
    EXPECT_EQ(progress.GetLockedPartCount(), 0);

    // With no services at all both answers are 0, so callers need not check for the parts
    // themselves.
    const SlotZooProgress empty{SlotZooProgress::Services()};
    EXPECT_EQ(empty.GetCurrentZooIndex(), 0u);
    EXPECT_EQ(empty.GetLockedPartCount(), 0);
}

} // namespace
