/*
 * Exercises the services that the animal editor's screens call, with a real editor model beneath
 * them and property maps in place of files. The fixture builds a layout and a baby animal that
 * refers to it by path; Edit makes that animal the current one, after which the adapter's reads
 * come from the layout and its writes land in the animal's own map. Tests that leave out Edit see
 * the empty answers. Two further tests stand apart from the fixture: one filters a family's
 * favourite candidates by age, the other turns an exhibit's stored animals into slot cards.
 */
#include "../../progression/editor/EditorTestSupport.h"

#include "boot/progression/AnimalEditorBoot.h"
#include "boot/ui/AnimalEditorBoot.h"
#include "messages/KRMessageManager.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/NewItemTracker.h"
#include "progression/exhibit/ExhibitAnimalSlots.h"
#include "properties/KRPropertyMap.h"
#include "resources/images/PhotoEncoding.h"
#include "ui/UIItemInfoProvider.h"
#include "world/SurfaceTypeTable.h"
#include "world/setting/EntityGroupReader.h"
#include "world/setting/InstanceDataStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

// The editor screens' services over the progression side's editor: what the screens read of
// the edited animal's layout, selections and colours, and what their writes leave in it.
namespace {

// Keeps the order of the entries, so comparing the result also checks the order in which the grid
// shows them.
std::vector<std::string> Names(const std::vector<EditorGridEntry>& entries) {
    std::vector<std::string> names;
    for (const EditorGridEntry& entry : entries) {
        names.emplace_back(entry.name.CStr());
    }
    return names;
}

// Holds one layout with a single category, "Body", and one baby animal with a selection for it.
// Several fields are left out or out of range on purpose, so that the tests can see defaults and
// clamping.
class EditorAdapters : public ::testing::Test {
protected:
    EditorAdapters() : editor(Services()) {
        KRIntrusivePointer<IKRPropertyContainer> body =
            Category("Body",
                     {Part("Sleek"), Part("Tufted", "BodyTuft", 0.7f, "", {"BabyDisable"}),
                      Part("Spiked", "BodySpikes", 1.0f)},
                     {Group("Plain", {{"Base", "Coat"}}), Group("Patched", {{"Patch", "Coat"}})});
        SetToken(*body, "EditorIcon", "IconBody");
        KRPropertyMap::SetUnicodeString(*body, StringToken("EditorCategoryDisplayName"),
                                        KRUnicodeString(u"The body"));
        SetToken(*body, "CameraViewName", "BodyView");
        // The chance for parts is set and the one for textures is not, so the category test sees
        // 20 from the layout and 50 as the default.
        KRPropertyMap::SetInt(*body, StringToken("RandomChanceParts"), 20);
        // The spiked part is offered only with its unlockable and never drawn at random.
        IKRPropertyContainer* spiked =
            ListMapAt(*ReadList(*body, StringToken("EditorPartList")), 2);
        // The map comes from inside the category's part list, so these writes change the layout
        // itself. Index 2 is the third part, "Spiked".
        SetList(*spiked, "UnlockableIDList", TokenList({"SpikesUnlock"}));
        KRPropertyMap::SetBool(*spiked, StringToken("UseRandom"), false);
        KRIntrusivePointer<IKRPropertyContainer> palette = Map();
        // The first colour has fractions that need rounding, the second has channels above 1 and
        // below 0 that need clamping.
        SetList(*palette, "EditorColorList",
                ColorList({Vector3(0.8f, 0.5f, 0.1f), Vector3(1.5f, -0.2f, 1.0f)}));
        KRIntrusivePointer<IKRPropertyContainer> voice =
            TokenMap({{"EditorUIVoiceSoundSwitch", "LionVoice"}});
        KRIntrusivePointer<IKRPropertyContainer> performance = TokenMap(
            {{"EditorVoiceResponseBehaviorName", "Roar"}, {"EditorVoiceUISoundName", "UiRoar"}});
        KRIntrusivePointer<IKRPropertyContainer> option = Map();
        // Performances are grouped by option type. With type 2 alone present, asking for type 3
        // has to give an empty list.
        KRPropertyMap::SetInt(*option, StringToken("EditorVoiceOptionType"), 2);
        SetList(*option, "EditorVoiceOptionPerformanceList", MapList({performance}));
        SetList(*voice, "EditorVocalPerformanceSoundList", MapList({option}));
        KRIntrusivePointer<IKRPropertyContainer> layout = Map();
        SetList(*layout, "EditorCategoryList", MapList({body}));
        SetList(*layout, "EditorColorPaletteList", MapList({palette}));
        SetMap(*layout, "EditorVocalPerformanceData", voice);
        // The key must equal the path in the animal's "EditorLayoutData" below, as that is how the
        // editor finds the layout.
        files.maps["editor/lion.xml"] = layout;

        animal = Map();
        KRPropertyMap::SetUnsignedIntValue(*animal, StringToken("GUID"), 77);
        KRPropertyMap::SetSharedObject(*animal, StringToken("EditorLayoutData"),
                                       UnicodeStringToken(u"editor/lion.xml"));
        // Makes the animal a baby, which hides the part that carries "BabyDisable".
        KRPropertyMap::SetBool(*animal, StringToken("IsBabyAnimal"), true);
        SetList(*animal, "AnimalPartSelectionList", MapList({Selection("Body", "Sleek", "Plain")}));
        SetList(*animal, "TextureColorIDList",
                ColorList({Vector3(0.1f, 0.2f, 0.3f), Vector3(0.4f, 0.5f, 0.6f)}));
        // Names the keys that an instance copy keeps. The part selections are not among them, so
        // CopyInstanceData has to drop them.
        SetList(*animal, "SaveToInstanceData", TokenList({"GUID", "TextureColorIDList"}));
        // Connecting comes last, when the editor and the other members exist. The animal is not
        // yet the edited one; that takes a call to Edit.
        boot.Connect(Connections());
    }

    // Runs in the constructor's initialiser list, before the editor and the boot object are built.
    // It may therefore use just the members declared ahead of them, the manager and the files.
    EditorModelBoot::Services Services() {
        EditorModelBoot::Services services;
        services.messages = &manager;
        services.resources = &files;
        return services;
    }
    // Supplies the editor and the messages but no exporter and no exhibit slots, so those services
    // have to answer as unavailable or empty.
    AnimalEditorBoot::Connections Connections() {
        AnimalEditorBoot::Connections connections;
        connections.editor = &editor;
        connections.messages = &manager;
        return connections;
    }
    // Passes the fixture's own map, not a copy, so that tests can look for the adapter's writes in
    // the animal directly.
    void Edit() { editor.model.SetDescription(animal.Get()); }

    // The order matters: the editor is constructed with pointers to the manager and the files, so
    // both must be built before it and destroyed after it.
    KRMessageManager manager;
    FileTable files;
    EditorModelBoot editor;
    AnimalEditorBoot boot;
    KRIntrusivePointer<IKRPropertyContainer> animal;
};

// Edit is not called, so the adapter is connected to an editor without a description. Reads must
// give empty lists, null or zero, and writes must be harmless.
TEST_F(EditorAdapters, WithoutAnAnimalEveryAnswerIsEmpty) {
    EditorModelAdapter& model = boot.model;
    std::vector<EditorCategory> categories;
    std::vector<EditorGridEntry> parts;
    std::vector<std::array<int32_t, 3>> palette;
    std::vector<EditorColor> colours;
    model.GetCategoryList(categories);
    // A false result and an empty vector go together here, so a caller can rely on either.
    EXPECT_FALSE(model.GetPartList(StringToken("Body"), parts));
    model.GetColorPalette(palette);
    model.GetTextureColorIDList(colours);
    EXPECT_TRUE(categories.empty() && parts.empty() && palette.empty() && colours.empty());
    EXPECT_EQ(model.GetAnimal(), nullptr);
    EXPECT_EQ(model.GetAnimalTargetKey(), 0);
    EXPECT_EQ(model.CaptureAppearance(), nullptr);
    EXPECT_EQ(model.CopyInstanceData(), nullptr);
    EXPECT_FALSE(
        model.ChangePart(StringToken("Body"), StringToken("Sleek"), StringToken("Tufted")));
    // Writes without an animal change nothing and do not fail.
    model.SetPartMorphPackage(StringToken("Body"), StringToken("Tufted"), 1.0f);
    // There is no result to check; the call just has to return without an animal to write to.
    model.SetFavorites({StringToken("Ball")});
    EXPECT_EQ(boot.snapshots.Snapshot(true), nullptr);
    EXPECT_FALSE(boot.exported.IsExportAvailable());
    EXPECT_EQ(boot.slots.GetSlotCount(), 0);
}

// Walks through what the screens read from the layout, including values that the layout leaves out
// and names that it does not know.
TEST_F(EditorAdapters, TheLayoutBecomesTheScreensCategoriesGridsPaletteAndVoice) {
    Edit();
    EditorModelAdapter& model = boot.model;
    // The key is the GUID of the edited animal. Without an animal it is 0.
    EXPECT_EQ(model.GetAnimalTargetKey(), 77);
    std::vector<EditorCategory> categories;
    model.GetCategoryList(categories);
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(std::string(categories[0].name.CStr()), "Body");
    EXPECT_EQ(std::string(categories[0].icon.CStr()), "IconBody");
    EXPECT_EQ(categories[0].displayName.Compare(u"The body"), 0);
    EXPECT_EQ(std::string(categories[0].cameraView.CStr()), "BodyView");
    EXPECT_EQ(categories[0].randomChanceParts, 20);
    // The layout gives no value for textures, so this is the default and not a copy of the 20 set
    // for parts.
    EXPECT_EQ(categories[0].randomChanceTextures, 50);

    // The baby is not offered the tufted body; the spiked one keeps its unlock list.
    std::vector<EditorGridEntry> parts;
    ASSERT_TRUE(model.GetPartList(StringToken("Body"), parts));
    // "Tufted" is dropped because the animal is a baby and that part carries "BabyDisable". The
    // remaining parts keep the layout's order.
    EXPECT_EQ(Names(parts), (std::vector<std::string>{"Sleek", "Spiked"}));
    EXPECT_TRUE(parts[0].morphName.IsEmpty());
    // A missing unlock list and a present one are told apart by this flag, so a part without a
    // list is not taken for one with an empty list.
    EXPECT_FALSE(parts[0].hasUnlockList);
    EXPECT_TRUE(parts[0].useRandom);
    EXPECT_EQ(std::string(parts[1].morphName.CStr()), "BodySpikes");
    EXPECT_TRUE(parts[1].hasUnlockList);
    ASSERT_EQ(parts[1].unlockIds.size(), 1u);
    EXPECT_EQ(std::string(parts[1].unlockIds[0].CStr()), "SpikesUnlock");
    EXPECT_FALSE(parts[1].useRandom);
    std::vector<EditorGridEntry> groups;
    ASSERT_TRUE(model.GetTextureGroupList(StringToken("Body"), groups));
    EXPECT_EQ(Names(groups), (std::vector<std::string>{"Plain", "Patched"}));
    // The vector still holds the two body parts from above. An unknown category must return false
    // and also clear it, or the old grid would remain.
    EXPECT_FALSE(model.GetPartList(StringToken("Tail"), parts));
    EXPECT_TRUE(parts.empty());

    // Colours of 0 ... 1 become whole channels of 0 ... 255, clamped.
    std::vector<std::array<int32_t, 3>> palette;
    model.GetColorPalette(palette);
    // 0.8 * 255 is 204, 0.5 * 255 is 127.5 and becomes 128, and 0.1 * 255 is 25.5 and becomes 26.
    // In the second colour 1.5 is held at 255 and -0.2 at 0.
    EXPECT_EQ(palette, (std::vector<std::array<int32_t, 3>>{{204, 128, 26}, {255, 0, 255}}));

    EXPECT_EQ(std::string(model.GetVoiceSoundSwitch().CStr()), "LionVoice");
    std::vector<EditorVoicePerformance> voice;
    model.GetVoicePerformances(2, voice);
    ASSERT_EQ(voice.size(), 1u);
    EXPECT_EQ(std::string(voice[0].behaviourName.CStr()), "Roar");
    EXPECT_EQ(std::string(voice[0].uiSoundName.CStr()), "UiRoar");
    // The performance map has no delay, so the one second is the default.
    EXPECT_FLOAT_EQ(voice[0].delayAfterSound, 1.0f);
    // The vector is reused with an entry still in it, so the call has to clear it when no option
    // has the requested type.
    model.GetVoicePerformances(3, voice);
    EXPECT_TRUE(voice.empty());
}

// Covers reading a selection, asking for a missing one, and writing to a body part that has no
// entry yet.
TEST_F(EditorAdapters, SelectionsAreReadAndMadeWhereTheAnimalLacksThem) {
    Edit();
    EditorModelAdapter& model = boot.model;
    EditorPartSelection body = model.GetPartSelection(StringToken("Body"));
    EXPECT_EQ(std::string(body.morphPackage.CStr()), "Sleek");
    EXPECT_EQ(std::string(body.texturePackage.CStr()), "Plain");
    // A body part without a selection is reported by an empty name, which callers can test, and
    // not by an error.
    EXPECT_TRUE(model.GetPartSelection(StringToken("Tail")).bodyPart.IsEmpty());

    // The animal has no entry for "Tail", so this write creates one. The texture write that
    // follows must find the same entry, which is why two selections are expected below and not
    // three.
    model.SetPartMorphPackage(StringToken("Tail"), StringToken("Tuft"), 0.6f);
    model.SetPartTexturePackage(StringToken("Tail"), StringToken("Striped"));
    // Changes the weight of "Body" alone. The 0.6 given to "Tail" has to stay as it is.
    model.SetPartMorphWeight(StringToken("Body"), 0.25f);
    std::vector<EditorPartSelection> all;
    // Reads from the fixture's map directly, which shows that the writes reached the animal. The
    // new entry stands behind the existing one.
    model.GetPartSelectionList(*animal, all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(std::string(all[1].bodyPart.CStr()), "Tail");
    EXPECT_EQ(std::string(all[1].morphPackage.CStr()), "Tuft");
    EXPECT_EQ(std::string(all[1].texturePackage.CStr()), "Striped");
    EXPECT_FLOAT_EQ(all[1].morphWeight, 0.6f);
    EXPECT_FLOAT_EQ(all[0].morphWeight, 0.25f);
}

// The capture is taken first and the edits follow, so a capture that shared data with the animal
// would show the new values.
TEST_F(EditorAdapters, ColoursCapturesAndFavouritesWorkOnTheEditedAnimal) {
    Edit();
    EditorModelAdapter& model = boot.model;
    KRIntrusivePointer<IKRPropertyContainer> captured = model.CaptureAppearance();
    ASSERT_NE(captured, nullptr);

    // Green is not set here and is read back as 0 below, in place of the animal's 0.5. SetColor
    // thus replaces the whole colour and does not merge channels.
    EditorColor red;
    red.red = 1.0f;
    model.SetColor(1, red);
    // An index past the animal's colours changes nothing.
    model.SetColor(5, red);
    std::vector<EditorColor> colours;
    model.GetTextureColorIDList(colours);
    ASSERT_EQ(colours.size(), 2u);
    // The first colour keeps its value, so the write to index 1 touched its own entry and no
    // neighbour.
    EXPECT_FLOAT_EQ(colours[0].red, 0.1f);
    EXPECT_FLOAT_EQ(colours[1].red, 1.0f);
    EXPECT_FLOAT_EQ(colours[1].green, 0.0f);
    model.SetPartMorphPackage(StringToken("Body"), StringToken("Spiked"), 1.0f);

    // The capture is a copy: the later edits leave it as it was.
    Vector3 kept;
    // The second colour had 0.4 as its first channel before red overwrote it, and the capture must
    // still say so.
    ASSERT_TRUE(AnimalDescription::GetColor(*captured, 1, kept));
    EXPECT_FLOAT_EQ(kept.x, 0.4f);
    EXPECT_EQ(
        std::string(AnimalDescription::GetPartMorphPackage(*captured, StringToken("Body")).CStr()),
        "Sleek");

    KRIntrusivePointer<IKRPropertyContainer> copy = model.CopyInstanceData();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ReadCount(*copy, StringToken("GUID"), 0), 77u);
    // "AnimalPartSelectionList" exists on the animal but is not named in "SaveToInstanceData", so
    // the copy lacks it, while the GUID and the colours are carried over.
    EXPECT_EQ(ReadList(*copy, StringToken("AnimalPartSelectionList")), nullptr);
    ASSERT_NE(ReadList(*copy, StringToken("TextureColorIDList")), nullptr);

    // The second call replaces the first. One favourite, "Rope", must remain, where appending
    // would leave three.
    model.SetFavorites({StringToken("Ball"), StringToken("Fish")});
    model.SetFavorites({StringToken("Rope")});
    const KRIntrusivePointer<KRPropertyVector> favourites =
        ReadList(*animal, StringToken("FavoritesList"));
    ASSERT_NE(favourites, nullptr);
    ASSERT_EQ(favourites->Count(), 1);
    // A favourite is stored as a map with the name under "FavoriteObject", not as a bare token in
    // the list.
    EXPECT_EQ(
        std::string(ReadToken(*ListMapAt(*favourites, 0), StringToken("FavoriteObject")).CStr()),
        "Rope");
}

// An animal and an image are both supplied, but the fixture connected no exporter, so writing must
// fail and listing must give nothing.
TEST_F(EditorAdapters, AnExportNeedsAnExporterAndAPicture) {
    Edit();
    // The smallest possible picture, one black pixel. It gives Write a real image, so the refusal
    // cannot be put down to a missing one.
    class Pixels final : public ISnapshotImage {
    public:
        uint32_t GetWidth() const override { return 1; }
        uint32_t GetHeight() const override { return 1; }
        void GetPixel(uint32_t, uint32_t, uint8_t& r, uint8_t& g, uint8_t& b) const override {
            r = g = b = 0;
        }
    };
    KRIntrusivePointer<Pixels> image(new Pixels());
    EXPECT_FALSE(boot.exported.Write(*animal, image.Get()));
    // Starts with one item, so the empty result proves that FillItems clears what the caller
    // passed in.
    std::vector<AnimalImportItem> items(1);
    boot.exported.FillItems(StringToken("Lion"), items);
    EXPECT_TRUE(items.empty());
}

// The favourites' candidates: the groups of the family's toys and food, less those its entity
// groups leave out for the animal's age; without the groups nothing is left out.
TEST(CatalogEditorFamilyData, FavouritesLeaveOutTheGroupsExcludedForTheAnimalsAge) {
    // The files form a chain: the manifest names the family data, the family data names the
    // inventory, and the inventory lists toys and food. The whole chain is in place before the
    // catalogue loads.
    FileTable files;
    files.maps["Lion.manifest"] =
        TokenMap({{"AnimalFamilyData", "Lion.data"}, {"AnimalFamilyInstanceData", "none"}});
    KRIntrusivePointer<IKRPropertyContainer> lion = TokenMap({{"AnimalFamily", "Lion"}});
    SetList(*lion, "EconomyInventoryDataList", TokenList({"Lion.inventory"}));
    files.maps["Lion.data"] = lion;
    KRIntrusivePointer<IKRPropertyContainer> inventory = Map();
    SetList(
        *inventory, "PlayerInventoryToys",
        MapList({TokenMap({{"EntityGroupID", "Ball"}}), TokenMap({{"EntityGroupID", "Rattle"}})}));
    SetList(*inventory, "PlayerInventoryFood",
            MapList({TokenMap({{"EntityGroupID", "Meat"}}), TokenMap({{"EntityGroupID", "Milk"}}),
                     TokenMap({{"EntityGroupID", "Bone"}})}));
    files.maps["Lion.inventory"] = inventory;
    AnimalFamilyCatalog catalog(&files, nullptr, nullptr, nullptr);
    ASSERT_EQ(catalog.Load({KRUnicodeString(u"Lion.manifest")}), 1);
    // The rattle and the milk are no adult's, the meat no baby's, the bone nobody's; the ball
    // is in no group of the map.
    auto group = [](const char* id, bool adult, bool baby) {
        // The two flags are written for every group, false ones included. A set flag excludes the
        // group for that age.
        KRIntrusivePointer<IKRPropertyContainer> entry = TokenMap({{"EntityGroupID", id}});
        SetList(*entry, "EntityDescriptionNameList", TokenList({"Objects/Item.dsc"}));
        KRPropertyMap::SetBool(*entry, StringToken("AdultDisable"), adult);
        KRPropertyMap::SetBool(*entry, StringToken("BabyDisable"), baby);
        return entry;
    };
    KRIntrusivePointer<IKRPropertyContainer> configuration = Map();
    SetList(*configuration, "EntityGroupIDToDescMap",
            MapList({group("Rattle", true, false), group("Milk", true, false),
                     group("Meat", false, true), group("Bone", true, true)}));
    EntityGroupIDMapper mapper(nullptr, std::make_unique<EntityGroupReader>());
    mapper.Read(*configuration);
    // Four groups against five items in the inventory. "Ball" is the one without an entry.
    ASSERT_EQ(mapper.Count(), 4);

    struct Case {
        bool withGroups;
        bool baby;
        std::set<std::string> expected;
    };
    // An adult loses "Rattle", "Milk" and "Bone" and keeps two names. A baby loses "Meat" and
    // "Bone" and keeps three. Without the mapper the flags are unknown, so all five names remain.
    const Case cases[] = {
        {true, false, {"Ball", "Meat"}},
        {true, true, {"Ball", "Milk", "Rattle"}},
        {false, true, {"Ball", "Bone", "Meat", "Milk", "Rattle"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.withGroups ? "groups" : "no groups") +
                     (c.baby ? ", baby" : ", adult"));
        CatalogEditorFamilyData families;
        families.catalog = &catalog;
        // A null mapper is a valid setting and turns the filter off.
        families.groups = c.withGroups ? &mapper : nullptr;
        std::vector<StringToken> candidates;
        families.GetFavoriteCandidates(StringToken("Lion"), c.baby, candidates);
        std::set<std::string> names;
        for (const StringToken& candidate : candidates) {
            names.insert(candidate.CStr());
        }
        EXPECT_EQ(names, c.expected);
        // The set would hide a name that was offered twice, so the raw count is compared as well.
        EXPECT_EQ(candidates.size(), c.expected.size());
    }
}

// The slot cards: the stored occupant, or an empty place with its unlockable; a setting that is
// no exhibit shows no slots, though the list keeps the earlier exhibit's.
TEST(ExhibitSlotsAdapter, CardsShowTheExhibitsPlacesAndNoneForASettingWithout) {
    // Two instances go into the store, an exhibit with a slot resource and a hub whose definition
    // is empty.
    const StringToken exhibit("Lions_Exhibit");
    FileTable files;
    InstanceDataStore store{InstanceDataStore::Services{}};
    UIItemInfoProvider info(nullptr, nullptr);
    NewItemTracker newItems;
    ExhibitAnimalSlots slots(&files, &store, &info, &newItems);
    store.AddInstance(exhibit, UnicodeStringToken(u"settings/lions.xml"));
    store.AddInstance(StringToken("Hub"), UnicodeStringToken(u"settings/hub.xml"));
    KRIntrusivePointer<IKRPropertyContainer> definition = TokenMap({{"AnimalFamily", "Lion"}});
    KRPropertyMap::SetSharedObject(*definition, StringToken("AnimalSlotResource"),
                                   UnicodeStringToken(u"settings/lionslots.xml"));
    // The limit is 2 while the slot resource lists three places, so the test can tell which of the
    // two decides the number of cards.
    KRPropertyMap::SetInt(*definition, StringToken("SettingMaxAnimalSlotCount"), 2);
    files.maps["settings/lions.xml"] = definition;
    files.maps["settings/hub.xml"] = Map();
    KRIntrusivePointer<IKRPropertyContainer> slotList = Map();
    SetList(*slotList, "AnimalSlotList",
            MapList({TokenMap({{"UnlockableID", "Slot0"}}), TokenMap({{"UnlockableID", "Slot1"}}),
                     TokenMap({{"UnlockableID", "Slot2"}})}));
    files.maps["settings/lionslots.xml"] = slotList;
    KRIntrusivePointer<IKRPropertyContainer> lion = Map();
    KRPropertyMap::SetUnsignedIntValue(*lion, StringToken("GUID"), 10);
    // The animal is put in the second place, which leaves the first one empty and shows that cards
    // follow the slot index and not the order of storage.
    KRPropertyMap::SetUnsignedIntValue(*lion, StringToken("SlotIndex"), 1);
    store.AddEntityInstanceWithGUID(exhibit, lion, false);

    ExhibitSlotsAdapter adapter;
    adapter.Connect(&slots, nullptr);
    // The cards are built by this call for the named setting, so it has to come before slots are
    // counted or read.
    adapter.Rebuild(exhibit);
    ASSERT_EQ(adapter.GetSlotCount(), 2);
    ExhibitSlotView view;
    ASSERT_TRUE(adapter.GetSlot(0, view));
    // An empty place still gives a card. It has no animal, but it carries the slot's name, which
    // also serves as its unlockable.
    EXPECT_EQ(view.animal, nullptr);
    EXPECT_EQ(std::string(view.slotId.CStr()), "Slot0");
    EXPECT_EQ(std::string(view.unlockId.CStr()), "Slot0");
    ASSERT_TRUE(adapter.GetSlot(1, view));
    ASSERT_NE(view.animal, nullptr);
    EXPECT_EQ(ReadCount(*view.animal, StringToken("GUID"), 0), 10u);
    // "Slot2" exists in the resource but lies past the limit of 2, so it gets no card.
    EXPECT_FALSE(adapter.GetSlot(2, view));

    // "Hub" is in the store but has no slots; "Nowhere" is not in the store at all. Both must show
    // no cards, although the exhibit was shown just before.
    for (const char* other : {"Hub", "Nowhere"}) {
        adapter.Rebuild(StringToken(other));
        EXPECT_EQ(adapter.GetSlotCount(), 0) << other;
        EXPECT_FALSE(adapter.GetSlot(0, view)) << other;
    }
    // Returning to the exhibit brings its two cards back, so the visits to other settings did no
    // lasting harm.
    adapter.Rebuild(exhibit);
    EXPECT_EQ(adapter.GetSlotCount(), 2);
}

} // namespace
