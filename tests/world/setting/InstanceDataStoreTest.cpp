/*
 * Takes the instance store through the life of a game: a starting file or a save fills it, animals
 * are added, moved and removed, and saving writes it out again. The helpers build maps shaped like
 * a save, with a list of instances and a list of blocks that refer to them by name. Thumbnails and
 * binary records are filed by GUID apart from the animal maps, so many tests check that they
 * follow a GUID when it changes or goes. The fixture hands out fresh GUIDs from 1000 upward while
 * the maps come with smaller ones, so an expected list shows which animals were renumbered.
 */
#include "world/setting/InstanceDataStore.h"

#include "core/strings/KRString.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/RuleDescription.h"
#include "properties/schema/PropertyKeySchema.h"
#include "tests/world/setting/StoreDoubles.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/setting/BinaryMapSerializer.h"
#include "world/setting/SaveStream.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

using Map = KRIntrusivePointer<IKRPropertyContainer>;
using List = KRIntrusivePointer<KRPropertyVector>;

const StringToken kExhibit("Exhibit_A");
const StringToken kPen("Pen_B");
const StringToken kNowhere("Nowhere");
const StringToken kInstanceName("InstanceName");
const StringToken kGUID("GUID");
const StringToken kTag("Tag");
const StringToken kFamily("AnimalFamily");
const StringToken kThumbnail("Thumbnail");
const StringToken kEntities("Entities");
const StringToken kBuilt("InExhibitBuildingEntityInstances");
const StringToken kInstances("SettingInstances");
const StringToken kBlocks("SettingEntityInstances");
// LoadStartingInstances asks for this path. Tests that want a new game file a map under it, and
// the one that leaves it out sees the load fail.
const char16_t* const kStartingFile = u"Config/Game/GameStartingInstancesConfig.xml";

Map NewMap() {
    return Map(new KRPropertyMap());
}

// Without a family the key is left out, which the thumbnail test needs: an animal of no known
// family is not treated as one of another family.
Map Animal(uint32_t guid, const char* family = nullptr) {
    Map map = NewMap();
    KRPropertyMap::SetUnsignedIntValue(*map, kGUID, guid);
    if (family != nullptr) {
        KRPropertyMap::SetStringToken(*map, kFamily, StringToken(family));
    }
    return map;
}

// The entries refer to the maps passed in rather than to copies, so a test can keep a pointer such
// as listed and see later whether the store changed it.
List ListOf(std::initializer_list<Map> maps) {
    List list(new KRPropertyVector());
    for (const Map& map : maps) {
        list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(map.Get()));
    }
    return list;
}

// SaveOnExit is written only to switch it off; an instance map without the key is saved.
Map InstanceMap(const StringToken& name, bool saveOnExit = true) {
    Map map = NewMap();
    KRPropertyMap::SetStringToken(*map, kInstanceName, name);
    if (!saveOnExit) {
        KRPropertyMap::SetBool(*map, StringToken("SaveOnExit"), false);
    }
    return map;
}

// A null list leaves its key out, while an empty list is written as an empty one. The build option
// test relies on the difference between Block(name, nullptr) and Block(name, ListOf({})).
Map Block(const StringToken& name, List entities, List built = nullptr) {
    Map block = NewMap();
    KRPropertyMap::SetStringToken(*block, kInstanceName, name);
    if (entities != nullptr) {
        block->Set(kEntities, MakeRefCountedValue(entities.Get()));
    }
    if (built != nullptr) {
        block->Set(kBuilt, MakeRefCountedValue(built.Get()));
    }
    return block;
}

// The two lists are tied by InstanceName and not by position: a block whose name no instance map
// carries is passed over on load.
Map SaveMap(List instances, List blocks) {
    Map save = NewMap();
    save->Set(kInstances, MakeRefCountedValue(instances.Get()));
    save->Set(kBlocks, MakeRefCountedValue(blocks.Get()));
    return save;
}

List ReadList(const IKRPropertyContainer& map, const StringToken& key) {
    return rule_description::ReadVector(map, key);
}

IKRPropertyContainer* At(const KRPropertyVector& list, int32_t index) {
    return rule_description::HeldMap(list.HolderAt(index));
}

class StoreTest : public ::testing::Test {
protected:
    StoreTest() { store = MakeStore(nullptr); }

    // With a null factory the store still keeps build records of its own; a test passes a factory
    // when it wants to see the calls made on them. No record serializer is set, so stores made
    // here keep no binary records.
    std::unique_ptr<InstanceDataStore> MakeStore(IBuildRecordSetFactory* records) {
        InstanceDataStore::Services services;
        services.resources = &resources;
        services.guids = &guids;
        services.messages = &bus;
        services.buildRecords = records;
        return std::make_unique<InstanceDataStore>(services);
    }

    // The GUIDs come out in list order, so expectations built on this also fix the place of an
    // animal in its instance.
    std::vector<uint32_t> Guids(const StringToken& name) const {
        std::vector<uint32_t> out;
        store->CollectEntityGUIDs(name, out);
        return out;
    }

    KRIntrusivePointer<KRURefCounted> Image() {
        return KRIntrusivePointer<KRURefCounted>(new TestImage());
    }

    KRMessageManager bus;
    TableResources resources;
    CountingGuids guids{1000};
    // Declared last so that it is destroyed before the bus, the resources and the GUID source it
    // points to.
    std::unique_ptr<InstanceDataStore> store;
};

TEST_F(StoreTest, KeptGuidsReplaceTheirOlderMapAndNewGuidsTakeTheThumbnailAlong) {
    store->AddInstance(kExhibit, u"Settings/Exhibit.xml");
    store->SetThumbnail(7, Image());

    Map first = Animal(7);
    Map second = Animal(7);
    store->AddEntityInstanceWithGUID(kExhibit, first, false);
    store->AddEntityInstanceWithGUID(kExhibit, second, false);
    // The cast holds because NewMap makes nothing but KRPropertyMap objects. Storing the map
    // already listed under 7 leaves one entry and does not touch the thumbnail.
    store->StoreInstance(
        kExhibit, KRIntrusivePointer<KRPropertyMap>(static_cast<KRPropertyMap*>(second.Get())));
    EXPECT_EQ(Guids(kExhibit), std::vector<uint32_t>({7}));
    EXPECT_EQ(store->FindEntityInstance(kExhibit, 7).Get(), second.Get());
    EXPECT_TRUE(store->HasThumbnail(7));

    Map renewed = Animal(7);
    store->AddEntityInstanceWithGUID(kExhibit, renewed, true);
    Map unnamed = NewMap();
    store->AddEntityInstanceWithGUID(kExhibit, unnamed, false);
    // Asking for a fresh GUID turns renewed from 7 into 1000 and takes the picture along, while
    // second stays listed under 7. The unnamed map gets 1001 although no fresh GUID was asked for,
    // since it had none to keep.
    EXPECT_EQ(Guids(kExhibit), std::vector<uint32_t>({7, 1000, 1001}));
    EXPECT_FALSE(store->HasThumbnail(7));
    EXPECT_TRUE(store->HasThumbnail(1000));

    // A map that brings its own thumbnail leaves it in the repository.
    KRIntrusivePointer<KRURefCounted> picture = Image();
    Map pictured = Animal(9);
    pictured->Set(kThumbnail, MakeTextureRefValue(picture.Get()));
    store->AddEntityInstanceWithGUID(kExhibit, pictured, false);
    EXPECT_EQ(store->GetThumbnail(9).Get(), picture.Get());
    EXPECT_FALSE(pictured->Get(kThumbnail)->HasValue());
}

TEST_F(StoreTest, StartingInstancesAreCopiedWithFreshGuidsEveryTime) {
    KRIntrusivePointer<KRURefCounted> picture = Image();
    Map listed = Animal(7);
    listed->Set(kThumbnail, MakeTextureRefValue(picture.Get()));
    // kPen is listed but has no block, and kNowhere has a block but is not listed, so one file
    // covers both kinds of mismatch.
    Map file = SaveMap(ListOf({InstanceMap(kExhibit), InstanceMap(kPen)}),
                       ListOf({Block(kExhibit, ListOf({listed, Animal(8)})),
                               Block(kNowhere, ListOf({Animal(9)}))}));
    resources.AddMap(kStartingFile, file);
    store->AddInstance(kNowhere, UnicodeStringToken());

    ASSERT_TRUE(store->LoadStartingInstances());
    EXPECT_EQ(Guids(kExhibit), std::vector<uint32_t>({1000, 1001}));
    // The thumbnail the file gave under 7 belongs to the instance's new GUID.
    EXPECT_EQ(store->GetThumbnail(1000).Get(), picture.Get());
    EXPECT_FALSE(store->HasThumbnail(7));
    // The store held before is gone, and a block of an instance the file does not list too.
    EXPECT_EQ(store->GetInstanceData(kNowhere), nullptr);
    EXPECT_EQ(store->FindEntityInstanceAnywhere(9), nullptr);
    // An instance without a block has no entity list yet.
    EXPECT_NE(store->GetInstanceData(kPen), nullptr);
    EXPECT_EQ(store->GetEntityInstances(kPen), nullptr);

    // The file's own maps are untouched, so a second new game starts from the same file.
    EXPECT_EQ(rule_description::ReadUnsigned(*listed, kGUID, 0), 7u);
    ASSERT_TRUE(store->LoadStartingInstances());
    // Each load draws two numbers: 7 and 8 become 1000 and 1001, then 1002 and 1003. The 9 in the
    // passed-over block draws none, or the second pair would start at 1003.
    EXPECT_EQ(Guids(kExhibit), std::vector<uint32_t>({1002, 1003}));

    // Nor does a game played and saved leave its flags in the file's instance maps.
    CompositeEntityCollection noEntities;
    // An empty collection is enough here: the call marks the instance as run even when there is
    // nothing to place.
    store->PlaceBuildRecords(kExhibit, noEntities, nullptr);
    Map save = NewMap();
    store->Save(*save);
    ASSERT_TRUE(store->LoadStartingInstances());
    EXPECT_FALSE(store->HasBeenRun(kExhibit));
}

TEST_F(StoreTest, AStartingFileThatDoesNotLoadLeavesTheStoreAsItWas) {
    store->AddInstance(kExhibit, u"Settings/Exhibit.xml");
    store->AddEntityInstanceWithGUID(kExhibit, Animal(5), false);

    // No file is registered, so the one request finds nothing. The old contents may only be
    // dropped once a file has arrived, otherwise 5 would be gone.
    EXPECT_FALSE(store->LoadStartingInstances());
    EXPECT_EQ(resources.mapRequests, 1);
    EXPECT_EQ(Guids(kExhibit), std::vector<uint32_t>({5}));
}

TEST_F(StoreTest, RemovingAnInstanceMovesItsAnimalsIntoTheGalleryWhichStays) {
    const StringToken& gallery = InstanceDataStore::GetGalleryRepositoryName();
    store->AddInstance(kExhibit, u"Settings/Exhibit.xml");
    store->AddEntityInstanceWithGUID(kExhibit, Animal(5), false);
    store->AddEntityInstanceWithGUID(kExhibit, Animal(6), false);
    store->SetThumbnail(5, Image());
    ASSERT_EQ(store->GetInstanceData(gallery), nullptr);

    // Without a gallery yet, one is made rather than the animals lost.
    EXPECT_TRUE(store->RemoveSettingInstance(kExhibit));
    EXPECT_EQ(store->GetInstanceData(kExhibit), nullptr);
    EXPECT_EQ(Guids(gallery), std::vector<uint32_t>({5, 6}));
    EXPECT_TRUE(store->HasThumbnail(5));
    EXPECT_EQ(store->FindInstanceOfEntity(6), gallery);

    // The gallery is where removed instances leave their animals, so it cannot be removed itself;
    // an unknown name is refused with the same false.
    EXPECT_FALSE(store->RemoveSettingInstance(gallery));
    EXPECT_FALSE(store->RemoveSettingInstance(kNowhere));
    EXPECT_EQ(Guids(gallery), std::vector<uint32_t>({5, 6}));

    // An animal placed in another exhibit keeps its GUID and its thumbnail.
    store->AddInstance(kPen, u"Settings/Pen.xml");
    EXPECT_TRUE(store->MoveEntityInstance(gallery, kPen, 5));
    EXPECT_EQ(store->FindInstanceOfEntity(5), kPen);
    EXPECT_TRUE(store->HasThumbnail(5));
    struct Counter final : IEntityVisitor {
        void Visit(IKRPropertyContainer& /*instance*/) override { ++visited; }
        int visited = 0;
    } counter;
    store->VisitAllEntityInstances(counter);
    EXPECT_EQ(counter.visited, 2);
}

TEST_F(StoreTest, AnAnimalWhoseGuidTheGalleryHoldsComesIntoItWithAFreshGuid) {
    const StringToken& gallery = InstanceDataStore::GetGalleryRepositoryName();
    // A save listing GUID 5 both in the gallery and in an exhibit.
    Map kept = Animal(5, "Okapi");
    Map incoming = Animal(5, "Tapir");
    Map save = SaveMap(
        ListOf({InstanceMap(gallery), InstanceMap(kExhibit)}),
        ListOf({Block(gallery, ListOf({kept})), Block(kExhibit, ListOf({incoming, Animal(6)}))}));
    // Loading accepts one GUID in two instances and keeps both maps, which is the state the
    // removal then has to deal with.
    store->Load(*save, InstanceDataStore::kFirstVersionWithInstances);
    ASSERT_EQ(Guids(kExhibit), std::vector<uint32_t>({5, 6}));
    store->SetThumbnail(5, Image());

    EXPECT_TRUE(store->RemoveSettingInstance(kExhibit));
    // The gallery's own 5 stays in front. The Tapir clashes with it and becomes 1000, and the 6
    // clashes with nothing and keeps its number, so only the clash costs a GUID.
    EXPECT_EQ(Guids(gallery), std::vector<uint32_t>({5, 1000, 6}));
    EXPECT_EQ(
        rule_description::ReadToken(*store->FindEntityInstance(gallery, 5), kFamily, StringToken()),
        StringToken("Okapi"));
    EXPECT_EQ(rule_description::ReadToken(*store->FindEntityInstance(gallery, 1000), kFamily,
                                          StringToken()),
              StringToken("Tapir"));
    EXPECT_TRUE(store->HasThumbnail(5));

    // Without a GUID source the exhibit stays whole rather than lose one of them.
    InstanceDataStore::Services bare;
    bare.resources = &resources;
    InstanceDataStore plain(bare);
    plain.Load(*SaveMap(ListOf({InstanceMap(gallery), InstanceMap(kExhibit)}),
                        ListOf({Block(gallery, ListOf({Animal(5)})),
                                Block(kExhibit, ListOf({Animal(5)}))})),
               InstanceDataStore::kFirstVersionWithInstances);
    EXPECT_FALSE(plain.RemoveSettingInstance(kExhibit));
    EXPECT_NE(plain.FindEntityInstance(kExhibit, 5), nullptr);
    EXPECT_NE(plain.FindEntityInstance(gallery, 5), nullptr);
}

TEST_F(StoreTest, SaveAndLoadKeepGuidsFlagsAndOnlyWhatIsSavedOnExit) {
    Map pictureless = Animal(31);
    resources.AddMap(kStartingFile,
                     SaveMap(ListOf({InstanceMap(kExhibit), InstanceMap(kPen, false)}),
                             ListOf({Block(kExhibit, ListOf({Animal(30)})),
                                     Block(kPen, ListOf({pictureless}))})));
    ASSERT_TRUE(store->LoadStartingInstances());
    // What the entity manager stores when the setting is left.
    KRIntrusivePointer<KRPropertyMap> saved(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*saved, kGUID, 42);
    KRPropertyMap::SetStringToken(*saved, kTag, StringToken("Crate"));
    store->StoreInstance(kExhibit, saved);
    CompositeEntityCollection noEntities;
    store->PlaceBuildRecords(kExhibit, noEntities, nullptr);
    const std::vector<uint32_t> exhibitGuids = Guids(kExhibit);
    // The file's 30 and 31 were loaded as 1000 and 1001, the second in the pen. StoreInstance
    // keeps 42 as it came, behind the loaded animal.
    ASSERT_EQ(exhibitGuids, std::vector<uint32_t>({1000, 42}));

    Map save = NewMap();
    store->Save(*save);
    List instances = ReadList(*save, kInstances);
    List blocks = ReadList(*save, kBlocks);
    ASSERT_NE(instances, nullptr);
    ASSERT_NE(blocks, nullptr);
    ASSERT_EQ(blocks->Count(), 2);
    // Both lists are read with one index, so the test also relies on Save writing instances and
    // blocks in the same order. Which instance comes first is left open and looked up by name.
    for (int32_t i = 0; i < blocks->Count(); ++i) {
        const IKRPropertyContainer& block = *At(*blocks, i);
        if (rule_description::ReadToken(block, kInstanceName, StringToken()) == kPen) {
            // An instance that is not saved on exit still gets a block, but one that holds its
            // name and nothing else.
            EXPECT_EQ(block.Count(), 1);
        } else {
            EXPECT_NE(ReadList(block, kEntities), nullptr);
            EXPECT_NE(ReadList(block, kBuilt), nullptr);
        }
        const IKRPropertyContainer& data = *At(*instances, i);
        // PlaceBuildRecords was called for the exhibit alone, so only its data map may carry the
        // flag.
        EXPECT_EQ(rule_description::ReadBool(data, StringToken("SettingHasBeenRun"), false),
                  rule_description::ReadToken(data, kInstanceName, StringToken()) == kExhibit);
    }

    auto loaded = MakeStore(nullptr);
    loaded->Load(*save, 11);
    std::vector<uint32_t> reloaded;
    loaded->CollectEntityGUIDs(kExhibit, reloaded);
    EXPECT_EQ(reloaded, exhibitGuids);
    EXPECT_EQ(
        rule_description::ReadToken(*loaded->FindEntityInstance(kExhibit, 42), kTag, StringToken()),
        StringToken("Crate"));
    EXPECT_TRUE(loaded->HasBeenRun(kExhibit));
    EXPECT_FALSE(loaded->HasBeenRun(kPen));
    // A block without an entity list still gives the instance an empty list. The null list of the
    // starting file test belongs to an instance with no block at all.
    ASSERT_NE(loaded->GetEntityInstances(kPen), nullptr);
    EXPECT_EQ(loaded->GetEntityInstances(kPen)->Count(), 0);

    // Saves from before instances were kept give an empty store, whatever they hold.
    loaded->Load(*save, 10);
    std::vector<StringToken> names;
    loaded->GetInstanceNames(names);
    EXPECT_TRUE(names.empty());
}

TEST_F(StoreTest, BuildOptionsComeBackWithTheirChoicesAndOnlyWithTheirEntities) {
    const StringToken kParent("ParentEntityName");
    const StringToken kOptions("BuildOptions");
    auto option = [](const char* name) {
        Map map = NewMap();
        map->Set(StringToken("StringValue"), NewStringPropertyValue(KRString(name)));
        return map;
    };
    Map fence = NewMap();
    KRPropertyMap::SetStringToken(*fence, kParent, StringToken("Fence"));
    // The choice is an index into the options below: 1 picks "Stone" out of "Wood" and "Stone".
    KRPropertyMap::SetInt(*fence, StringToken("IntValue"), 1);
    fence->Set(kOptions, MakeRefCountedValue(ListOf({option("Wood"), option("Stone")}).Get()));
    // The exhibit's block has a record but no entity list, and the pen's has an entity list that
    // is empty. Being there is enough: the pen's record survives.
    Map save = SaveMap(ListOf({InstanceMap(kExhibit), InstanceMap(kPen)}),
                       ListOf({Block(kExhibit, nullptr, ListOf({NewMap()})),
                               Block(kPen, ListOf({}), ListOf({fence}))}));
    store->Load(*save, 11);
    // Build records are looked up in the current instance, so the pen has to be made current
    // before the search.
    store->SetCurrentInstance(kPen);
    IBuildRecord* found = store->FindBuildRecord(0, StringToken("Fence"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetName(), StringToken("Fence"));
    Map again = NewMap();
    store->Save(*again);

    List blocks = ReadList(*again, kBlocks);
    ASSERT_NE(blocks, nullptr);
    for (int32_t i = 0; i < blocks->Count(); ++i) {
        const IKRPropertyContainer& block = *At(*blocks, i);
        List built = ReadList(block, kBuilt);
        ASSERT_NE(built, nullptr);
        if (rule_description::ReadToken(block, kInstanceName, StringToken()) == kPen) {
            ASSERT_EQ(built->Count(), 1);
            // The choice is saved first, with the index that finds it there.
            const IKRPropertyContainer& node = *At(*built, 0);
            EXPECT_EQ(rule_description::ReadToken(node, kParent, StringToken()),
                      StringToken("Fence"));
            // The default of 9 keeps a missing key from passing as 0. Only the chosen option is
            // written, so index 1 of two becomes index 0 of one.
            EXPECT_EQ(rule_description::ReadInt(node, StringToken("IntValue"), 9), 0);
            List options = ReadList(node, kOptions);
            ASSERT_NE(options, nullptr);
            ASSERT_EQ(options->Count(), 1);
            EXPECT_STREQ(At(*options, 0)
                             ->GetValueOrDefault<KRString>(StringToken("StringValue"), nullptr)
                             ->CStr(),
                         "Stone");
        } else {
            EXPECT_EQ(built->Count(), 0);
        }
    }
}

TEST_F(StoreTest, ALoadedBlockThatListsAGuidTwiceKeepsItsLaterMap) {
    Map earlier = Animal(5);
    KRPropertyMap::SetStringToken(*earlier, kTag, StringToken("Earlier"));
    Map later = Animal(5);
    KRPropertyMap::SetStringToken(*later, kTag, StringToken("Later"));
    store->Load(*SaveMap(ListOf({InstanceMap(kExhibit)}),
                         ListOf({Block(kExhibit, ListOf({earlier, Animal(6), later}))})),
                11);

    // The list grows to 5, 6; then the later map takes the earlier one out and goes to the end,
    // which gives 6, 5.
    EXPECT_EQ(Guids(kExhibit), std::vector<uint32_t>({6, 5}));
    EXPECT_EQ(
        rule_description::ReadToken(*store->FindEntityInstance(kExhibit, 5), kTag, StringToken()),
        StringToken("Later"));
}

// A save may list one GUID in two instances; moving one of them onto the other must not make
// the two animals one.
TEST_F(StoreTest, AMoveOntoAnotherMapOfItsGuidIsRefusedAndBothAnimalsStay) {
    Map fox = Animal(5, "Fox");
    Map owl = Animal(5, "Owl");
    store->Load(
        *SaveMap(ListOf({InstanceMap(kExhibit), InstanceMap(kPen)}),
                 ListOf({Block(kExhibit, ListOf({fox, Animal(6)})), Block(kPen, ListOf({owl}))})),
        11);
    const auto familyIn = [&](const StringToken& name) {
        const Map found = store->FindEntityInstance(name, 5);
        return found != nullptr ? rule_description::ReadToken(*found, kFamily, StringToken())
                                : StringToken();
    };

    // Tried both ways, since the refusal depends on what the target holds. It must come before the
    // animal is taken out of its source, or the lists below would be short.
    EXPECT_FALSE(store->MoveEntityInstance(kExhibit, kPen, 5));
    EXPECT_FALSE(store->MoveEntityInstance(kPen, kExhibit, 5));
    EXPECT_EQ(Guids(kExhibit), std::vector<uint32_t>({5, 6}));
    EXPECT_EQ(Guids(kPen), std::vector<uint32_t>({5}));
    EXPECT_EQ(familyIn(kExhibit), StringToken("Fox"));
    EXPECT_EQ(familyIn(kPen), StringToken("Owl"));

    // A move within one instance, and one whose target holds no such GUID, still go through.
    EXPECT_TRUE(store->MoveEntityInstance(kExhibit, kExhibit, 5));
    // Within one instance the clash is with the animal itself and does not count. It is taken out
    // and added again at the end, so 5, 6 becomes 6, 5.
    EXPECT_EQ(Guids(kExhibit), std::vector<uint32_t>({6, 5}));
    EXPECT_TRUE(store->MoveEntityInstance(kExhibit, kPen, 6));
    EXPECT_EQ(Guids(kExhibit), std::vector<uint32_t>({5}));
    EXPECT_EQ(Guids(kPen), std::vector<uint32_t>({5, 6}));
}

TEST_F(StoreTest, ASaveOfTheWrongShapesLoadsWhatFitsAndSkipsTheRest) {
    // The list starts as a nameless map and the exhibit. The number inserted in front makes the
    // one usable entry the last, so loading has to go on past two bad ones.
    List instances = ListOf({NewMap(), InstanceMap(kExhibit)});
    instances->InsertValue(0, KRPropertyType::Int, NewListPropertyValue({3}));
    Map oddGuid = NewMap();
    oddGuid->Set(kGUID, MakeTokenValue(StringToken("seven")));
    List entities = ListOf({oddGuid, Animal(8)});
    entities->InsertValue(0, KRPropertyType::Int, NewListPropertyValue({5}));
    Map notAList = Block(kExhibit, nullptr);
    notAList->Set(kBuilt, MakeTokenValue(StringToken("records")));
    List blocks = ListOf({Block(kExhibit, entities), Block(kNowhere, ListOf({Animal(9)}))});
    Map save = SaveMap(instances, blocks);

    store->Load(*save, 11);
    std::vector<StringToken> names;
    store->GetInstanceNames(names);
    EXPECT_EQ(names, std::vector<StringToken>({kExhibit}));
    // A "GUID" that is no number counts as none: the instance gets a fresh one.
    EXPECT_EQ(Guids(kExhibit), std::vector<uint32_t>({1000, 8}));

    // Lists that are not lists read as absent.
    Map wrongLists = NewMap();
    wrongLists->Set(kInstances, MakeTokenValue(StringToken("none")));
    wrongLists->Set(kBlocks, MakeRefCountedValue(ListOf({notAList}).Get()));
    store->Load(*wrongLists, 11);
    names.clear();
    store->GetInstanceNames(names);
    EXPECT_TRUE(names.empty());
}

TEST_F(StoreTest, InstancesTheStoreDoesNotHoldGiveNothingAndGetNothing) {
    store->AddInstance(kExhibit, u"Settings/Exhibit.xml");
    store->AddEntityInstanceWithGUID(kExhibit, Animal(5), false);
    store->SetCurrentInstance(kNowhere);
    TestBuildRecord record("Gate", 20);

    EXPECT_EQ(store->GetInstanceData(kNowhere), nullptr);
    EXPECT_EQ(store->GetEntityInstances(kNowhere), nullptr);
    EXPECT_EQ(store->FindEntityInstance(kNowhere, 5), nullptr);
    EXPECT_FALSE(store->AddEntityInstanceWithGUID(kNowhere, Animal(6), false));
    // A move to nowhere keeps the animal where it was.
    EXPECT_FALSE(store->MoveEntityInstance(kExhibit, kNowhere, 5));
    EXPECT_FALSE(store->MoveEntityInstance(kExhibit, kExhibit, 99));
    EXPECT_EQ(Guids(kExhibit), std::vector<uint32_t>({5}));
    EXPECT_TRUE(store->FindInstanceOfEntity(99).IsEmpty());
    EXPECT_TRUE(store->RemoveEntityInstanceAnywhere(99).IsEmpty());
    EXPECT_TRUE(store->GetInstanceAnimalFamily(kNowhere).IsEmpty());
    EXPECT_EQ(store->GetInstanceSettingID(kNowhere), 0u);
    EXPECT_TRUE(store->GetInstanceDisplayName(kNowhere).IsEmpty());
    // Nothing is returned here, so the two lines after it show that the record went nowhere:
    // neither its id 20 nor its name is found.
    store->StoreBuildRecord(record);
    EXPECT_FALSE(store->ForgetEntity(20));
    EXPECT_EQ(store->FindBuildRecord(0, StringToken("Gate")), nullptr);
    // Neither call reports anything; the name list at the end shows that they did not create the
    // instance on the way.
    store->RegisterPreparer(kNowhere, Image());
    store->ApplySavedData(kNowhere, nullptr);

    std::vector<StringToken> names;
    store->GetInstanceNames(names);
    EXPECT_EQ(names, std::vector<StringToken>({kExhibit}));
}

TEST_F(StoreTest, SettingFileQueriesReadTheInstancesSetting) {
    Map setting = NewMap();
    KRPropertyMap::SetStringToken(*setting, kFamily, StringToken("Lemur"));
    KRPropertyMap::SetUnsignedIntValue(*setting, StringToken("SettingID"), 12);
    resources.AddMap(u"Settings/Exhibit.xml", setting);
    store->AddInstance(kExhibit, u"Settings/Exhibit.xml");
    store->AddInstance(kPen, u"Settings/Missing.xml");
    // The display name is put into the instance's data map, whereas family and setting ID come
    // from the setting file. The pen's file is not registered, so its queries fall back to an
    // empty token and 0.
    KRPropertyMap::SetUnicodeString(*store->GetInstanceData(kExhibit), StringToken("DisplayName"),
                                    KRUnicodeString(u"Lemur Hill"));

    EXPECT_EQ(store->GetInstanceAnimalFamily(kExhibit), StringToken("Lemur"));
    EXPECT_EQ(store->GetInstanceSettingID(kExhibit), 12u);
    EXPECT_EQ(store->GetInstanceDisplayName(kExhibit).Compare(u"Lemur Hill"), 0);
    EXPECT_TRUE(store->GetInstanceAnimalFamily(kPen).IsEmpty());
    EXPECT_EQ(store->GetInstanceSettingID(kPen), 0u);
}

TEST_F(StoreTest, ThumbnailsGoWithTheirEntityInstances) {
    store->AddInstance(kExhibit, u"Settings/Exhibit.xml");
    store->AddInstance(kPen, u"Settings/Pen.xml");
    // The exhibit holds a Lemur, an Okapi and an animal without a family, and the pen a second
    // Okapi, so dropping by family and dropping by instance leave different survivors.
    for (Map animal : {Animal(1, "Lemur"), Animal(2, "Okapi"), Animal(3)}) {
        store->AddEntityInstanceWithGUID(kExhibit, animal, false);
    }
    store->AddEntityInstanceWithGUID(kPen, Animal(4, "Okapi"), false);
    // Fills the gaps the last step left, so that a drop can start from all four pictures.
    auto pictureAll = [&] {
        for (uint32_t guid = 1; guid <= 4; ++guid) {
            store->SetThumbnail(guid, Image());
        }
    };
    auto pictured = [&] {
        std::vector<uint32_t> out;
        for (uint32_t guid = 1; guid <= 4; ++guid) {
            if (store->HasThumbnail(guid)) {
                out.push_back(guid);
            }
        }
        return out;
    };

    pictureAll();
    store->ClearThumbnails();
    EXPECT_TRUE(pictured().empty());
    // Clearing does not count as a change to be remembered, in contrast to the drop below, which
    // sets the flag.
    EXPECT_FALSE(store->GetThumbnailRepository().IsChanged());
    pictureAll();
    store->DropThumbnailsOfOtherFamilies(StringToken("Okapi"));
    // 1 is a Lemur and goes. 3 has no family and stays with the two Okapis.
    EXPECT_EQ(pictured(), std::vector<uint32_t>({2, 3, 4}));
    EXPECT_TRUE(store->GetThumbnailRepository().IsChanged());

    pictureAll();
    store->DropThumbnailsExceptInstance(kPen);
    EXPECT_EQ(pictured(), std::vector<uint32_t>({4}));

    pictureAll();
    store->RemoveInstance(kExhibit, 2);
    EXPECT_EQ(pictured(), std::vector<uint32_t>({1, 3, 4}));
    // Empties the instance but leaves it and its list in place, so the count is 0 rather than the
    // list null. The pen's picture is not touched.
    store->ClearEntityInstances(kExhibit);
    EXPECT_EQ(pictured(), std::vector<uint32_t>({4}));
    EXPECT_EQ(store->GetEntityInstances(kExhibit)->Count(), 0);
    EXPECT_EQ(store->RemoveEntityInstanceAnywhere(4), kPen);
    EXPECT_TRUE(pictured().empty());

    KRIntrusivePointer<KRURefCounted> file = Image();
    resources.AddRaw(u"Thumbs/5.jpg", file);
    // The picture is filed under the GUID of the map passed in; 5 need not belong to an instance.
    // The file for 6 is not registered, and then nothing is filed.
    store->LoadThumbnailFile(u"Thumbs/5.jpg", *Animal(5));
    store->LoadThumbnailFile(u"Thumbs/6.jpg", *Animal(6));
    EXPECT_EQ(store->GetThumbnail(5).Get(), file.Get());
    EXPECT_EQ(resources.lastType, 0);
    EXPECT_FALSE(store->HasThumbnail(6));
    store->ReleaseThumbnails();
    EXPECT_FALSE(store->HasThumbnail(5));
}

TEST_F(StoreTest, BuildRecordsFollowTheCurrentInstanceAndPreviewsSettleBeforeSaving) {
    RecordingBuildRecordFactory records;
    store = MakeStore(&records);
    store->AddInstance(kExhibit, u"Settings/Exhibit.xml");
    // The factory makes a set when an instance is added, so the last one made is the exhibit's.
    RecordingBuildRecordSet& set = *records.made.back();
    store->SetCurrentInstance(kExhibit);

    KRIntrusivePointer<TestBuildRecord> preview(new TestBuildRecord("Hut", 10, true));
    KRIntrusivePointer<TestBuildRecord> roof(new TestBuildRecord("Roof", 11));
    preview->children.push_back(roof);
    KRIntrusivePointer<TestBuildRecord> gate(new TestBuildRecord("Gate", 20));
    store->StoreBuildRecord(*preview);
    store->StoreBuildRecord(*gate);

    struct Case {
        uint32_t parent;
        const char* slot;
        IBuildRecord* expected;
    };
    // A parent that is known limits the search to its own children: 10 gives the roof but not the
    // gate. For 0 or the unknown 99 the search covers the top records only, so it finds the gate
    // and not the nested roof.
    for (const Case& c :
         {Case{10, "Roof", roof.Get()}, Case{10, "Gate", nullptr}, Case{0, "Gate", gate.Get()},
          Case{99, "Gate", gate.Get()}, Case{0, "Roof", nullptr}}) {
        EXPECT_EQ(store->FindBuildRecord(c.parent, StringToken(c.slot)), c.expected)
            << c.parent << " " << c.slot;
    }
    EXPECT_TRUE(store->ForgetEntity(11));
    EXPECT_FALSE(store->ForgetEntity(99));

    Map save = NewMap();
    store->Save(*save);
    // Settling must come first, or a record would be written while it is still a preview. Of the
    // two, just the hut was made as a preview, so the gate is left alone.
    EXPECT_EQ(set.log, std::vector<const char*>({"settle", "write"}));
    EXPECT_EQ(preview->settled, 1);
    EXPECT_EQ(gate->settled, 0);
    store->SettlePreviewRecords();
    // The hut stopped being a preview when it was saved, so settling again passes it over.
    EXPECT_EQ(preview->settled, 1);
}

KRIntrusivePointer<Entity> MakeEntity(uint32_t guid, bool buildingPoint) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*map, kGUID, guid);
    if (buildingPoint) {
        KRPropertyMap::SetBool(*map, StringToken("BuildingPoint"), true);
    }
    return KRIntrusivePointer<Entity>(new Entity(map.Get()));
}

TEST_F(StoreTest, BuildingPointsArePlacedOnTheInstancesFirstRunOnly) {
    RecordingBuildRecordFactory records;
    store = MakeStore(&records);
    store->AddInstance(kExhibit, u"Settings/Exhibit.xml");
    RecordingBuildRecordSet& set = *records.made.back();
    PlacementLog log(&bus);
    EntityCollection entities(&bus);
    KRIntrusivePointer<Entity> point = MakeEntity(50, true);
    KRIntrusivePointer<Entity> rock = MakeEntity(51, false);
    entities.Add(point.Get());
    entities.Add(rock.Get());

    store->PlaceBuildRecords(kExhibit, entities, nullptr);
    bus.Update();
    EXPECT_EQ(log.placed, std::vector<uint32_t>({50}));
    EXPECT_TRUE(store->HasBeenRun(kExhibit));

    store->PlaceBuildRecords(kExhibit, entities, nullptr);
    bus.Update();
    EXPECT_EQ(log.placed, std::vector<uint32_t>({50}));
    // The record set is placed on both runs, whereas the building point is announced only on the
    // first. PlaceBuildRecords therefore has to read the run flag before it sets it.
    EXPECT_EQ(set.placed, 2);
    entities.Remove(point.Get());
    entities.Remove(rock.Get());
}

TEST_F(StoreTest, PreparersStayWithTheirInstanceUntilItsDataIsApplied) {
    store->AddInstance(kExhibit, u"Settings/Exhibit.xml");
    store->RegisterPreparer(kExhibit, Image());
    store->RegisterPreparer(kExhibit, Image());
    EXPECT_EQ(store->GetPreparerCount(kExhibit), 2u);
    // Registering alone does not count as a run; applying the saved data does, and it lets the
    // preparers go in the same call.
    EXPECT_FALSE(store->HasBeenRun(kExhibit));

    store->ApplySavedData(kExhibit, nullptr);
    EXPECT_EQ(store->GetPreparerCount(kExhibit), 0u);
    EXPECT_TRUE(store->HasBeenRun(kExhibit));
}

TEST(ThumbnailRepositoryTest, RemovedGuidsAreRememberedUntilCleared) {
    ThumbnailRepository repository;
    KRIntrusivePointer<KRURefCounted> image(new TestImage());
    repository.SetImage(1, image);
    repository.Rekey(1, 2);
    // Nothing is filed under 8, so moving it to 9 must not leave an empty entry there.
    repository.Rekey(8, 9);
    EXPECT_EQ(repository.Find(2).Get(), image.Get());
    EXPECT_FALSE(repository.Contains(1));
    EXPECT_FALSE(repository.Contains(9));
    EXPECT_TRUE(repository.WasRemoved(1));

    repository.DropImage(2);
    repository.SetImage(3, image);
    // Releasing frees the images yet keeps the memory of what was removed, here 2; Clear forgets
    // both.
    repository.ReleaseAll();
    EXPECT_EQ(repository.GetImageCount(), 0u);
    EXPECT_TRUE(repository.WasRemoved(2));
    EXPECT_TRUE(repository.IsChanged());

    repository.Clear();
    EXPECT_FALSE(repository.WasRemoved(2));
    EXPECT_FALSE(repository.IsChanged());
}

TEST_F(StoreTest, EntityInstancesStoredInPlayKeepRecordsThatTheSaveSectionCarries) {
    PropertyKeySchema schema;
    schema.Register(kGUID, 1);
    BinaryMapSerializer serializer(schema, nullptr);
    InstanceDataStore::Services services;
    services.guids = &guids;
    services.messages = &bus;
    services.recordSerializer = &serializer;
    InstanceDataStore played(services);
    played.AddInstance(kExhibit, u"Settings/Exhibit.xml");
    InstanceRecordTable& table = played.GetRecordTable();

    played.StoreInstance(
        kExhibit, KRIntrusivePointer<KRPropertyMap>(static_cast<KRPropertyMap*>(Animal(5).Get())));
    played.StoreInstance(
        kExhibit, KRIntrusivePointer<KRPropertyMap>(static_cast<KRPropertyMap*>(Animal(6).Get())));
    EXPECT_TRUE(table.Contains(5));
    EXPECT_TRUE(table.IsModified());
    // A fresh GUID for a known map moves its record along.
    EXPECT_TRUE(played.AddEntityInstanceWithGUID(kExhibit, Animal(6), true));
    std::vector<uint32_t> listed;
    played.CollectEntityGUIDs(kExhibit, listed);
    ASSERT_FALSE(listed.empty());
    // The added animal goes to the end of the list, so its new GUID is read from there rather than
    // assumed.
    const uint32_t fresh = listed.back();
    EXPECT_FALSE(table.Contains(6));
    EXPECT_TRUE(table.Contains(fresh));
    // Forgetting one logs it, so an older section cannot bring it back.
    played.RemoveInstance(kExhibit, 5);
    EXPECT_FALSE(table.Contains(5));

    MemorySaveStream older;
    older.WriteInt32(1);
    older.WriteInt32(5);
    older.WriteInt32(0);
    EXPECT_TRUE(played.LoadRecords(older, InstanceRecordTable::kSectionTag));
    EXPECT_FALSE(table.Contains(5));

    MemorySaveStream section;
    EXPECT_TRUE(played.SaveRecords(section));
    EXPECT_FALSE(table.IsModified());
    InstanceDataStore loaded(services);
    section.Rewind();
    EXPECT_TRUE(loaded.LoadRecords(section, InstanceRecordTable::kSectionTag));
    std::vector<uint32_t> kept;
    loaded.GetRecordTable().CollectGUIDs(kept);
    // 5 was removed and 6 was renumbered, so the fresh GUID is the one record left to save. The
    // new store was given no instances, so records load without them.
    EXPECT_EQ(kept, std::vector<uint32_t>{fresh});
    Map back = loaded.GetRecordTable().Find(fresh);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(rule_description::ReadUnsigned(*back, kGUID, 0), fresh);

    // Without a serializer the store keeps no records.
    store->AddInstance(kExhibit, u"Settings/Exhibit.xml");
    store->StoreInstance(
        kExhibit, KRIntrusivePointer<KRPropertyMap>(static_cast<KRPropertyMap*>(Animal(7).Get())));
    EXPECT_EQ(store->GetRecordTable().Count(), 0u);
}

} // namespace
