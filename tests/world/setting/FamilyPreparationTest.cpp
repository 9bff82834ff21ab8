/*
 * Covers two steps that turn configuration into data for entities. The group reader makes a record
 * of description names and flags from one map entry, and the mapper keeps these records by group
 * id. The preparer factory combines a saved instance with the data and the appearance of its
 * animal family, and marks the result so that it is not prepared a second time. The fixture gives
 * the two family maps one key in common and one key each of their own, so a value read back tells
 * which map it came from.
 */
#include "world/setting/EntityGroupReader.h"
#include "world/setting/EntityInstancePreparerFactory.h"

#include "properties/LayeredPropertyMap.h"
#include "properties/PropertyMapFactory.h"
#include "properties/rules/RuleDescription.h"
#include "properties/schema/PropertyKeySchema.h"
#include "tests/world/setting/SetLoadDoubles.h"
#include "world/SurfaceTypeTable.h"

#include <gtest/gtest.h>

namespace {

// A null argument leaves its key out, which is a different case from an empty name list.
KRIntrusivePointer<KRPropertyMap> GroupEntry(const char* id,
                                             KRIntrusivePointer<KRPropertyVector> names) {
    KRIntrusivePointer<KRPropertyMap> entry = NewLoadMap();
    if (id != nullptr) {
        KRPropertyMap::SetStringToken(*entry, StringToken("EntityGroupID"), StringToken(id));
    }
    if (names != nullptr) {
        SetLoadList(*entry, "EntityDescriptionNameList", names);
    }
    return entry;
}

TEST(EntityGroupReader, ReadsTheNamesInOrderWithTheFlags) {
    EntityGroupReader reader;
    KRIntrusivePointer<KRPropertyMap> entry =
        GroupEntry("Birds", LoadNames({u"Objects/Owl.dsc", u"Objects/Finch.dsc"}));
    // Only one flag is set, so the check below also shows that a missing flag reads as false.
    KRPropertyMap::SetBool(*entry, StringToken("BabyDisable"), true);
    StringToken id;
    std::unique_ptr<EntityGroupRecord> record = reader.Read(*entry, id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(id, StringToken("Birds"));
    ASSERT_EQ(record->descriptionNames.size(), 2u);
    EXPECT_EQ(NarrowLoadName(record->descriptionNames[0].CStr()), "Objects/Owl.dsc");
    EXPECT_EQ(NarrowLoadName(record->descriptionNames[1].CStr()), "Objects/Finch.dsc");
    EXPECT_FALSE(record->adultDisable);
    EXPECT_TRUE(record->babyDisable);
}

TEST(EntityGroupReader, AnEntryWithoutNamesGivesNoRecordButItsIdIsStillWritten) {
    EntityGroupReader reader;
    struct Case {
        const char* id;
        KRIntrusivePointer<KRPropertyVector> names;
        const char* expectedId;
    };
    const Case cases[] = {
        {"Empty", LoadNames({}), "Empty"},
        {"Missing", nullptr, "Missing"},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        // Starts with a value that must not survive: the id is written even when no record comes
        // back, and an entry without an id empties it.
        StringToken id("stale");
        EXPECT_EQ(reader.Read(*GroupEntry(c.id, c.names), id), nullptr);
        // The text of an empty token may be null, and a std::string must not be constructed from a
        // null pointer.
        EXPECT_EQ(std::string(id.CStr() != nullptr ? id.CStr() : ""), c.expectedId);
    }
}

TEST(EntityGroupReader, TheMapperKeepsTheRecordsItReads) {
    KRIntrusivePointer<KRPropertyMap> configuration = NewLoadMap();
    KRIntrusivePointer<KRPropertyMap> water = GroupEntry("Water", LoadNames({u"Pond.dsc"}));
    KRIntrusivePointer<KRPropertyMap> none = GroupEntry("None", LoadNames({}));
    SetLoadList(*configuration, "EntityGroupIDToDescMap", LoadMapList({water.Get(), none.Get()}));
    // The mapper owns the reader from here on and calls it for each entry of the configuration
    // list.
    EntityGroupIDMapper mapper(nullptr, std::make_unique<EntityGroupReader>());
    mapper.Read(*configuration);
    // The entry with the empty name list gave no record, so only Water is stored.
    EXPECT_EQ(mapper.Count(), 1);
    auto* record = dynamic_cast<EntityGroupRecord*>(mapper.Find(StringToken("Water")));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->descriptionNames.size(), 1u);
    EXPECT_EQ(mapper.Find(StringToken("None")), nullptr);
}

struct FamilyFixture {
    FamilyFixture() {
        KRIntrusivePointer<KRPropertyMap> data = NewLoadMap();
        KRPropertyMap::SetInt(*data, StringToken("Legs"), 4);
        // "Shared" is 1 in the data and 2 in the appearance, "Legs" is only in the data and
        // "Stripes" only in the appearance.
        KRPropertyMap::SetInt(*data, StringToken("Shared"), 1);
        KRIntrusivePointer<KRPropertyMap> appearance = NewLoadMap();
        KRPropertyMap::SetInt(*appearance, StringToken("Shared"), 2);
        KRPropertyMap::SetInt(*appearance, StringToken("Stripes"), 9);
        catalog.data["Zebra"] = KRIntrusivePointer<IKRPropertyContainer>(data.Get());
        catalog.appearance["Zebra"] = KRIntrusivePointer<IKRPropertyContainer>(appearance.Get());
    }
    static int32_t Int(const IKRPropertyContainer& map, const char* key) {
        // An absent key reads as -1, a value none of the maps holds, so it cannot be mistaken for
        // a real one.
        return rule_description::ReadInt(map, StringToken(key), -1);
    }
    static bool Flag(const IKRPropertyContainer& map, const char* key) {
        return story_data::ReadBool(map, StringToken(key), false);
    }
    TableFamilyCatalog catalog;
    PropertyKeySchema schema;
    PropertyMapFactory maps;
    // Declared last because it is given pointers to the members above.
    EntityInstancePreparerFactory factory{&maps, &schema, &catalog};
};

TEST(EntityInstancePreparerFactory, AFamilyInstanceHoldsTheDataThenTheAppearanceWhereDataIsSilent) {
    FamilyFixture f;
    KRIntrusivePointer<IKRPropertyContainer> zebra =
        f.factory.MakeFamilyInstance(StringToken("Zebra"));
    ASSERT_NE(zebra, nullptr);
    EXPECT_EQ(FamilyFixture::Int(*zebra, "Legs"), 4);
    EXPECT_EQ(FamilyFixture::Int(*zebra, "Shared"), 1);
    EXPECT_EQ(FamilyFixture::Int(*zebra, "Stripes"), 9);
    EXPECT_TRUE(FamilyFixture::Flag(*zebra, "DoNotDupeEntityInstance"));

    KRIntrusivePointer<IKRPropertyContainer> unknown =
        f.factory.MakeFamilyInstance(StringToken("Unicorn"));
    // A family that the catalogue does not know still gives a map and not null, but with a single
    // entry and no family values.
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->Count(), 1);
}

// The result is a layer over two parents, with the instance first. For "Shared" the instance's 7
// hides the family's 1 and 2. "Legs" is missing from the instance, so the 4 from the family data
// is copied into it, while the 9 for "Stripes" is found only through the second parent.
TEST(EntityInstancePreparerFactory, APreparedInstanceReadsItselfFirstThenItsFamily) {
    FamilyFixture f;
    KRIntrusivePointer<KRPropertyMap> instance = NewLoadMap();
    KRPropertyMap::SetInt(*instance, StringToken("Shared"), 7);
    KRIntrusivePointer<IKRPropertyContainer> prepared =
        f.factory.PrepareInstance(StringToken("Zebra"), *instance);
    auto* layered = dynamic_cast<LayeredPropertyMap*>(prepared.Get());
    ASSERT_NE(layered, nullptr);
    EXPECT_EQ(NarrowLoadName(layered->GetName().CStr()), "Animal Entity");
    ASSERT_EQ(layered->GetParentCount(), 2);
    EXPECT_EQ(layered->GetParent(0), instance.Get());
    // The instance's own value wins; the family data fills the instance; the appearance is
    // read through the layer and never copied into the instance.
    EXPECT_EQ(FamilyFixture::Int(*prepared, "Shared"), 7);
    EXPECT_EQ(FamilyFixture::Int(*instance, "Legs"), 4);
    EXPECT_EQ(FamilyFixture::Int(*prepared, "Stripes"), 9);
    // Find returns a holder even for a key without a value, so it is HasValue that tells the two
    // apart.
    EXPECT_EQ(instance->Find(StringToken("Stripes"))->HasValue(), false);
    EXPECT_TRUE(FamilyFixture::Flag(*prepared, "DoBakeMorphedVertices"));
    EXPECT_TRUE(FamilyFixture::Flag(*prepared, "DoNotDupeEntityInstance"));
    // The stored instance is not marked: the next load prepares it again.
    EXPECT_FALSE(FamilyFixture::Flag(*instance, "DoNotDupeEntityInstance"));

    // Prepared once, never again: the same map comes back, with nothing added.
    const int32_t count = prepared->Count();
    EXPECT_EQ(f.factory.PrepareInstance(StringToken("Zebra"), *prepared), prepared);
    EXPECT_EQ(prepared->Count(), count);
}

// What the setting manager registers with the instance store for a saved animal: a counted
// preparer over the prepared map.
TEST(EntityInstancePreparerFactory, ASavedAnimalsPreparerHoldsItsPreparedMap) {
    FamilyFixture f;
    KRIntrusivePointer<KRPropertyMap> instance = NewLoadMap();
    // Goes through the interface on purpose, since Create is the call used by code that does not
    // know the concrete factory.
    IEntityPreparerFactory& factory = f.factory;
    KRIntrusivePointer<KRURefCounted> preparer = factory.Create(StringToken("Zebra"), *instance);
    const auto* prepared = dynamic_cast<const PreparedEntityInstance*>(preparer.Get());
    ASSERT_NE(prepared, nullptr);
    ASSERT_NE(prepared->GetMap(), nullptr);
    EXPECT_EQ(FamilyFixture::Int(*prepared->GetMap(), "Stripes"), 9);
    // Create fills the stored instance from the family data just as PrepareInstance does, so the
    // caller's map changes here too.
    EXPECT_EQ(FamilyFixture::Int(*instance, "Legs"), 4);
}

TEST(EntityInstancePreparerFactory, AMapMarkedNotToDupeIsReturnedUntouched) {
    FamilyFixture f;
    KRIntrusivePointer<KRPropertyMap> item = NewLoadMap();
    KRPropertyMap::SetBool(*item, StringToken("DoNotDupeEntityInstance"), true);
    KRIntrusivePointer<IKRPropertyContainer> prepared =
        f.factory.PrepareInstance(StringToken("Zebra"), *item);
    EXPECT_EQ(prepared.Get(), item.Get());
    // The one entry is the marker itself: not even the family data was copied in, although Zebra
    // is a known family.
    EXPECT_EQ(item->Count(), 1);
}

} // namespace
