/*
 * Tests how an exhibit's animal slots are filled from setting data and how animals move between
 * the exhibit and the gallery through them. The fixture supplies a table of in-memory files and a
 * store with two instances, the exhibit and the gallery. Tests first set the maximum count and add
 * animals, then call Load, and only then assign or clear slots. The results are checked on both
 * sides, in the slot and in the store, along with the mark for new items.
 */
#include "EditorTestSupport.h"

#include "progression/economy/NewItemTracker.h"
#include "progression/exhibit/ExhibitAnimalSlots.h"
#include "ui/UIItemInfoProvider.h"
#include "world/setting/InstanceDataStore.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const StringToken kExhibit("Lions_Exhibit");

class SlotsFixture : public ::testing::Test {
protected:
    SlotsFixture()
        : store(InstanceDataStore::Services{}), info(nullptr, nullptr),
          slots(&files, &store, &info, &newItems) {
        // The lookup runs in a chain: the instance names the setting file, whose definition names
        // the slot list file through AnimalSlotResource. The keys used in the file table below
        // have to match these paths.
        store.AddInstance(kExhibit, UnicodeStringToken(u"settings/lions.xml"));
        store.AddInstance(InstanceDataStore::GetGalleryRepositoryName(), UnicodeStringToken());
        definition = TokenMap({{"AnimalFamily", "Lion"}});
        KRPropertyMap::SetSharedObject(*definition, StringToken("AnimalSlotResource"),
                                       UnicodeStringToken(u"settings/lionslots.xml"));
        // The table shares the map with the definition member, so a test can change the maximum
        // count there and the next Load sees it.
        files.maps["settings/lions.xml"] = definition;
        SetSlotList(6);
        auto node = std::make_unique<NewItemNode>();
        // Slot1 is marked as new so that tests can tell whether filling that slot clears the mark.
        node->id = StringToken("Slot1");
        newItems.InsertNode(std::move(node));
        newItems.MarkNew(StringToken("Slot1"));
    }

    // Makes the ids Slot0 up to Slot(count - 1), so six gives Slot0 to Slot5, and replaces the
    // slot list file for the next Load.
    void SetSlotList(int count) {
        KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        for (int i = 0; i < count; ++i) {
            const std::string id = "Slot" + std::to_string(i);
            AppendListMap(*list, TokenMap({{"UnlockableID", id.c_str()}}).Get());
        }
        KRIntrusivePointer<IKRPropertyContainer> resource = NewDataMap();
        SetList(*resource, "AnimalSlotList", list);
        files.maps["settings/lionslots.xml"] = resource;
    }

    // A negative index leaves SlotIndex out altogether, as for an animal that sits in no slot, and
    // never reaches the cast to unsigned.
    void AddAnimal(const StringToken& where, uint32_t guid, int slotIndex) {
        KRIntrusivePointer<IKRPropertyContainer> animal = NewDataMap();
        KRPropertyMap::SetUnsignedIntValue(*animal, StringToken("GUID"), guid);
        if (slotIndex >= 0) {
            KRPropertyMap::SetUnsignedIntValue(*animal, StringToken("SlotIndex"),
                                               static_cast<uint32_t>(slotIndex));
        }
        store.AddEntityInstanceWithGUID(where, animal, false);
    }

    // These four come before slots because its constructor takes their addresses.
    FileTable files;
    InstanceDataStore store;
    UIItemInfoProvider info;
    NewItemTracker newItems;
    ExhibitAnimalSlots slots;
    KRIntrusivePointer<IKRPropertyContainer> definition;
};

TEST_F(SlotsFixture, TheCountIsTheSmallerOfListAndMaximumAndNoMaximumGivesNone) {
    // The definition has no maximum yet, so the count is 0 although the list holds six. The family
    // is read all the same.
    slots.Load(kExhibit);
    EXPECT_EQ(slots.GetCount(), 0);
    EXPECT_EQ(std::string(slots.GetFamily().CStr()), "Lion");

    KRPropertyMap::SetInt(*definition, StringToken("SettingMaxAnimalSlotCount"), 4);
    slots.Load(kExhibit);
    // The smaller of 6 listed and 4 allowed is 4. Indexes start at 0, so the last slot is Slot3
    // and index 4 gives null.
    ASSERT_EQ(slots.GetCount(), 4);
    EXPECT_EQ(std::string(slots.GetAt(3)->GetUnlockableID().CStr()), "Slot3");
    EXPECT_EQ(slots.GetAt(4), nullptr);
    std::vector<StringToken> ids;
    slots.GetSlotUnlockIds(ids);
    EXPECT_EQ(ids.size(), 4u);

    // A maximum above the list length adds no slots: the smaller of 6 and 9 is 6.
    KRPropertyMap::SetInt(*definition, StringToken("SettingMaxAnimalSlotCount"), 9);
    slots.Load(kExhibit);
    EXPECT_EQ(slots.GetCount(), 6);

    // A missing slot list keeps the slots there were.
    files.maps.erase("settings/lionslots.xml");
    slots.Load(kExhibit);
    EXPECT_EQ(slots.GetCount(), 6);
    // An unknown exhibit changes nothing.
    slots.Load(StringToken("Nowhere"));
    EXPECT_EQ(std::string(slots.GetSettingInstance().CStr()), "Lions_Exhibit");
}

TEST_F(SlotsFixture, OccupantsComeBySlotIndexAndOutOfRangeIndexesAreIgnored) {
    KRPropertyMap::SetInt(*definition, StringToken("SettingMaxAnimalSlotCount"), 4);
    // With four slots, only index 1 is usable. Index 7 lies past the end and the third animal has
    // no index, so neither may show up in a slot.
    AddAnimal(kExhibit, 10, 1);
    AddAnimal(kExhibit, 11, 7);
    AddAnimal(kExhibit, 12, -1);
    slots.Load(kExhibit);
    EXPECT_TRUE(slots.GetAt(0)->IsEmpty());
    EXPECT_EQ(slots.GetAt(1)->GetGUID(), 10u);
    ASSERT_NE(slots.GetAt(1)->GetInstance(), nullptr);
    for (int i = 2; i < 4; ++i) {
        EXPECT_TRUE(slots.GetAt(i)->IsEmpty());
    }
}

TEST_F(SlotsFixture, AssigningFromTheGalleryMovesTheOccupantOutAndMarksTheNewcomer) {
    KRPropertyMap::SetInt(*definition, StringToken("SettingMaxAnimalSlotCount"), 4);
    AddAnimal(kExhibit, 10, 1);
    AddAnimal(kExhibit, 20, 2);
    AddAnimal(InstanceDataStore::GetGalleryRepositoryName(), 30, -1);
    slots.Load(kExhibit);
    AnimalSlotItem& slot = *slots.GetAt(1);

    // An animal of this exhibit stays where it is.
    slot.AssignAnimal(20);
    EXPECT_EQ(slot.GetGUID(), 10u);
    EXPECT_EQ(slots.GetAt(2)->GetGUID(), 20u);

    // The refused assignment above must leave the mark in place; the accepted one below clears it.
    EXPECT_TRUE(newItems.IsNew(StringToken("Slot1")));
    slot.AssignAnimal(30);
    EXPECT_EQ(slot.GetGUID(), 30u);
    // Taking in 30 pushes 10 out to the gallery, so the two animals swap instances.
    EXPECT_EQ(store.FindInstanceOfEntity(10), InstanceDataStore::GetGalleryRepositoryName());
    EXPECT_EQ(store.FindInstanceOfEntity(30), kExhibit);
    KRIntrusivePointer<IKRPropertyContainer> moved = slot.GetInstance();
    ASSERT_NE(moved, nullptr);
    // Animal 30 came without a slot index and must now carry this slot's. The fallback of 99 makes
    // a missing index fail the comparison.
    EXPECT_EQ(ReadCount(*moved, StringToken("SlotIndex"), 99), 1u);
    EXPECT_TRUE(BoolOf(*moved, "AnimalNewlyAddedToExhibit"));
    EXPECT_FALSE(newItems.IsNew(StringToken("Slot1")));

    slot.Clear();
    EXPECT_TRUE(slot.IsEmpty());
    EXPECT_EQ(store.FindInstanceOfEntity(30), InstanceDataStore::GetGalleryRepositoryName());
    // Clearing a slot that is already empty must leave it empty.
    slot.Clear();
    EXPECT_TRUE(slot.IsEmpty());
}

// An animal the store does not hold (a stale or made-up GUID, 0) cannot come in, and the
// occupant stays in its place rather than being sent to the gallery for nothing.
TEST_F(SlotsFixture, AssigningAnAnimalTheStoreDoesNotHoldKeepsTheOccupant) {
    KRPropertyMap::SetInt(*definition, StringToken("SettingMaxAnimalSlotCount"), 4);
    AddAnimal(kExhibit, 10, 1);
    slots.Load(kExhibit);
    AnimalSlotItem& slot = *slots.GetAt(1);
    // Neither GUID was added to the store. It is streamed into the assertions so that a failure
    // tells which one broke.
    for (uint32_t unknown : {999u, 0u}) {
        slot.AssignAnimal(unknown);
        EXPECT_EQ(slot.GetGUID(), 10u) << unknown;
        EXPECT_EQ(store.FindInstanceOfEntity(10), kExhibit) << unknown;
    }
    EXPECT_TRUE(newItems.IsNew(StringToken("Slot1")));
}

// The park's own animals are stored without their family: taken out of a slot, one goes to the
// gallery named by the exhibit's family, so that the gallery lists it and it can come back; an
// animal that names its family keeps it.
TEST_F(SlotsFixture, AnAnimalTakenOutIsListedByItsFamilyInTheGallery) {
    KRPropertyMap::SetInt(*definition, StringToken("SettingMaxAnimalSlotCount"), 4);
    AddAnimal(kExhibit, 10, 0);
    AddAnimal(kExhibit, 11, 1);
    // The result is dereferenced unchecked, which relies on animal 11 having been added just
    // above.
    KRPropertyMap::SetStringToken(*store.FindEntityInstance(kExhibit, 11),
                                  StringToken("AnimalFamily"), StringToken("Cub"));
    slots.Load(kExhibit);
    const StringToken gallery = InstanceDataStore::GetGalleryRepositoryName();
    // Animal 10 has no family and must take Lion from the exhibit, while 11 keeps its own Cub.
    const struct {
        int32_t slot;
        uint32_t guid;
        const char* family;
    } cases[] = {{0, 10, "Lion"}, {1, 11, "Cub"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.guid);
        slots.GetAt(c.slot)->Clear();
        EXPECT_TRUE(slots.GetAt(c.slot)->IsEmpty());
        KRIntrusivePointer<IKRPropertyContainer> moved = store.FindEntityInstance(gallery, c.guid);
        ASSERT_NE(moved, nullptr);
        // Passed as the default so that a missing family gives a token to compare.
        const StringToken none;
        EXPECT_STREQ(
            moved->GetValueOrDefault<StringToken>(StringToken("AnimalFamily"), &none)->CStr(),
            c.family);
    }
    // Put back, it is the exhibit's again.
    slots.GetAt(2)->AssignAnimal(10);
    // The animal came back into slot 2, not its old slot 0, so its return does not depend on the
    // place it left.
    EXPECT_EQ(store.FindInstanceOfEntity(10), kExhibit);
}

} // namespace
