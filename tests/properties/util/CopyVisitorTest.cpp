/*
 * Checks copying of property containers entry by entry: whole copies through CopyProperties, a
 * visitor driven by hand, and the two filtering visitors for missing and listed keys. Tests fill a
 * source with the KRPropertyMap setters, copy it against the fixture's type table and read the
 * result back through small lookup helpers. Object addresses tell a rebuilt container from a
 * shared one, and equal entries tell that the content came along. Where a visitor is used, its
 * exclusions are set first, and then VisitEntries on the source feeds it the entries.
 */
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyPairValue.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeySchema.h"
#include "properties/util/PropertyCopyFilters.h"
#include "properties/util/PropertyCopyVisitor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using MapPtr = KRIntrusivePointer<IKRPropertyContainer>;
using VectorPtr = KRIntrusivePointer<KRPropertyVector>;

const StringToken kCount("Count");
const StringToken kNested("Nested");
const StringToken kInner("Inner");
const StringToken kDeeper("Deeper");
const StringToken kItems("Items");
const StringToken kPair("Pair");
// Left out of the fixture's table, as are kInner, kDeeper, kGUID, kA and kB, so that only the
// stored value can decide how entries under these keys are copied.
const StringToken kUnlisted("CopyTestUnlisted");
const StringToken kShallow("Shallow");
const StringToken kForced("Forced");
const StringToken kGUID("GUID");
const StringToken kA("A");
const StringToken kB("B");

// The factory is needed for the call alone; the map lives on through the returned pointer.
KRIntrusivePointer<KRPropertyMap> NewMap() {
    PropertyMapFactory factory;
    return KRIntrusivePointer<KRPropertyMap>(factory.CreateWithPropertyMapName(0));
}

// Gives back a raw holder without an owner, so callers pass it straight into a vector or a pair.
KRPropertyValueRef* IntHolder(int32_t value) {
    return KRPropertyValueRef::Make(new IntPropertyValue(value));
}

// A missing key gives the null default and so -9999, which makes absence comparable with
// EXPECT_EQ. No test may store -9999 as a real value.
int32_t IntAt(const IKRPropertyContainer& map, const StringToken& key) {
    const int32_t* payload = map.GetValueOrDefault<int32_t>(key, nullptr);
    return payload != nullptr ? *payload : -9999;
}

// A value of another class fails the cast and gives null, so a non-null answer also proves the
// stored type. The pointer is borrowed: it takes no reference and is good only while the container
// keeps the value.
IKRPropertyContainer* MapAt(const IKRPropertyContainer& map, const StringToken& key) {
    const auto* value = dynamic_cast<const MapPropertyValue*>(map.Get(key)->GetValue());
    return value != nullptr ? value->Get() : nullptr;
}

KRPropertyVector* VectorAt(const IKRPropertyContainer& map, const StringToken& key) {
    const auto* value = dynamic_cast<const VectorPropertyValue*>(map.Get(key)->GetValue());
    return value != nullptr ? value->Get() : nullptr;
}

PropertyPairValue* PairAt(const IKRPropertyContainer& map, const StringToken& key) {
    const auto* value = dynamic_cast<const PairPropertyValue*>(map.Get(key)->GetValue());
    return value != nullptr ? value->Get() : nullptr;
}

// Reads vector elements and pair halves, which are reached by holder and not by key. A null
// holder, an empty one and one of another class all give -9999.
int32_t HeldInt(const KRPropertyValueRef* holder) {
    const auto* value =
        holder != nullptr ? dynamic_cast<const IntPropertyValue*>(holder->GetValue()) : nullptr;
    return value != nullptr ? value->Payload() : -9999;
}

// A type table like the schema's: "Nested" a map, "Items" a vector, "Pair" a pair; "Shallow"
// an int and "Forced" a map whatever they hold.
class PropertyCopy : public ::testing::Test {
protected:
    // Runs anew for each test, since the framework makes a fresh fixture object every time, so
    // registrations in one test cannot affect the next.
    PropertyCopy() {
        m_table.Register(kNested, KRPropertyType::PropertyMap);
        m_table.Register(kItems, KRPropertyType::PropertyVector);
        m_table.Register(kPair, KRPropertyType::PropertyPair);
        m_table.Register(kShallow, KRPropertyType::Int);
        m_table.Register(kForced, KRPropertyType::PropertyMap);
        m_table.Register(kCount, KRPropertyType::Int);
    }

    PropertyKeySchema m_table;
};

TEST_F(PropertyCopy, RebuildsNestedMapsVectorsAndPairsAndClonesTheRest) {
    // The source is built from the innermost map outwards, and each part stays in a local pointer
    // so that its address can be compared with the copy's later.
    const auto deeper = NewMap();
    KRPropertyMap::SetInt(*deeper, kA, 1);
    const auto nested = NewMap();
    KRPropertyMap::SetInt(*nested, kInner, 7);
    KRPropertyMap::SetMapValue(*nested, kDeeper, deeper.Get());
    const auto element = NewMap();
    KRPropertyMap::SetInt(*element, kA, 2);
    const VectorPtr items(new KRPropertyVector());
    items->AppendValue(KRPropertyType::Int, IntHolder(1));
    // The vector gets one plain value and one map, because the two are copied differently: the int
    // is cloned, the map rebuilt.
    items->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(element.Get()));
    const auto pairMember = NewMap();
    const KRIntrusivePointer<PropertyPairValue> pair(
        new PropertyPairValue(KRPropertyType::Int, IntHolder(3), KRPropertyType::PropertyMap,
                              MakeRefObjectValue(pairMember.Get())));
    const auto unlisted = NewMap();
    KRPropertyMap::SetInt(*unlisted, kB, 4);

    const auto source = NewMap();
    KRPropertyMap::SetInt(*source, kCount, 5);
    KRPropertyMap::SetMapValue(*source, kNested, nested.Get());
    KRPropertyMap::SetObject(*source, kItems, items.Get());
    source->Set(kPair, PropertyPairValue::Wrap(pair.Get()));
    KRPropertyMap::SetMapValue(*source, kUnlisted, unlisted.Get());

    const auto copy = NewMap();
    CopyProperties(m_table, *copy, *source);

    // Five top-level keys: Count, Nested, Items, Pair and CopyTestUnlisted. Entries inside the
    // nested maps do not add to this number.
    EXPECT_EQ(copy->Count(), 5);
    EXPECT_EQ(IntAt(*copy, kCount), 5);
    // Even a plain int gets a holder of its own; a shared one would let a later change on one side
    // reach the other.
    EXPECT_NE(copy->Get(kCount), source->Get(kCount));

    // Maps: new objects all the way down, with equal entries.
    IKRPropertyContainer* copiedNested = MapAt(*copy, kNested);
    ASSERT_NE(copiedNested, nullptr);
    EXPECT_NE(copiedNested, nested.Get());
    EXPECT_EQ(IntAt(*copiedNested, kInner), 7);
    IKRPropertyContainer* copiedDeeper = MapAt(*copiedNested, kDeeper);
    ASSERT_NE(copiedDeeper, nullptr);
    EXPECT_NE(copiedDeeper, deeper.Get());
    EXPECT_EQ(IntAt(*copiedDeeper, kA), 1);
    // Writing into the copy is the real proof of depth: 70 and 10 go into the copied maps, and the
    // source maps must still read 7 and 1.
    KRPropertyMap::SetInt(*copiedNested, kInner, 70);
    KRPropertyMap::SetInt(*copiedDeeper, kA, 10);
    EXPECT_EQ(IntAt(*nested, kInner), 7);
    EXPECT_EQ(IntAt(*deeper, kA), 1);
    // Not in the table, but a map: its class decides.
    IKRPropertyContainer* copiedUnlisted = MapAt(*copy, kUnlisted);
    ASSERT_NE(copiedUnlisted, nullptr);
    EXPECT_NE(copiedUnlisted, unlisted.Get());
    EXPECT_EQ(IntAt(*copiedUnlisted, kB), 4);

    // Vector: a new vector with the element codes kept and its maps rebuilt.
    KRPropertyVector* copiedItems = VectorAt(*copy, kItems);
    ASSERT_NE(copiedItems, nullptr);
    EXPECT_NE(copiedItems, items.Get());
    ASSERT_EQ(copiedItems->Count(), 2);
    // The type code is stored beside each element, so it has to be carried over separately from
    // the value.
    EXPECT_EQ(copiedItems->ElementAt(0)->typeCode, KRPropertyType::Int);
    EXPECT_EQ(HeldInt(copiedItems->HolderAt(0)), 1);
    EXPECT_EQ(copiedItems->ElementAt(1)->typeCode, KRPropertyType::PropertyMap);
    const auto* elementValue =
        dynamic_cast<const MapPropertyValue*>(copiedItems->HolderAt(1)->GetValue());
    ASSERT_NE(elementValue, nullptr);
    EXPECT_NE(elementValue->Get(), element.Get());
    EXPECT_EQ(IntAt(*elementValue->Get(), kA), 2);

    // Pair: a new pair whose members are clones; a map member is shared as its clone shares.
    PropertyPairValue* copiedPair = PairAt(*copy, kPair);
    ASSERT_NE(copiedPair, nullptr);
    EXPECT_NE(copiedPair, pair.Get());
    EXPECT_EQ(*copiedPair->FirstType(), KRPropertyType::Int);
    EXPECT_EQ(*copiedPair->SecondType(), KRPropertyType::PropertyMap);
    // The holder must be a new one although the int in it is the same 3.
    EXPECT_NE(copiedPair->First(), pair->First());
    EXPECT_EQ(HeldInt(copiedPair->First()), 3);
    const auto* member = dynamic_cast<const MapPropertyValue*>(copiedPair->Second()->GetValue());
    ASSERT_NE(member, nullptr);
    // Equality is demanded here, where the map in the vector had to differ. A map reached through
    // a pair is therefore common to source and copy, and a change to it shows in both.
    EXPECT_EQ(member->Get(), pairMember.Get());
}

// A map that reaches itself (here through a nested map and through a vector) is copied down
// to where it comes round again, and the copy shares it from there instead of copying on until
// the stack runs out.
TEST_F(PropertyCopy, AMapThatReachesItselfIsCopiedOnce) {
    const auto source = NewMap();
    const auto nested = NewMap();
    const VectorPtr items(new KRPropertyVector());
    KRPropertyMap::SetInt(*source, kCount, 3);
    KRPropertyMap::SetMapValue(*source, kNested, nested.Get());
    // Closes the first ring: source holds nested under "Nested", and nested holds source under
    // "Deeper". The vector filled next closes a second one through "Items".
    KRPropertyMap::SetMapValue(*nested, kDeeper, source.Get());
    items->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(source.Get()));
    KRPropertyMap::SetObject(*source, kItems, items.Get());

    const auto copy = NewMap();
    CopyProperties(m_table, *copy, *source);
    EXPECT_EQ(IntAt(*copy, kCount), 3);
    IKRPropertyContainer* copiedNested = MapAt(*copy, kNested);
    ASSERT_NE(copiedNested, nullptr);
    EXPECT_NE(copiedNested, nested.Get());
    // The map found here is the original source, not the new copy. The copied ring thus leads back
    // into the source and keeps it referenced while the copy lives.
    EXPECT_EQ(MapAt(*copiedNested, kDeeper), source.Get());
    KRPropertyVector* copiedItems = VectorAt(*copy, kItems);
    ASSERT_NE(copiedItems, nullptr);
    EXPECT_NE(copiedItems, items.Get());

    // The rings are the test's to break.
    KRPropertyMap::SetMapValue(*nested, kDeeper, nullptr);
    // Overwriting the entry with an int drops the map's reference to the vector. Without both of
    // these steps the counted references in each ring would hold one another and the maps would
    // never be freed.
    KRPropertyMap::SetInt(*source, kItems, 0);
}

TEST_F(PropertyCopy, TheTableDecidesForTheKeysItKnows) {
    const auto nested = NewMap();
    KRPropertyMap::SetInt(*nested, kA, 1);
    const auto source = NewMap();
    // Listed as an int, holding a map: cloned, so the map is shared.
    KRPropertyMap::SetMapValue(*source, kShallow, nested.Get());
    // Listed as a map, holding an int: it cannot be walked as a map and is cloned as it is.
    KRPropertyMap::SetInt(*source, kForced, 9);

    const auto copy = NewMap();
    CopyProperties(m_table, *copy, *source);
    // The same address means the map was not walked. An unlisted map is rebuilt, so it is the
    // table's int entry that makes the difference here.
    EXPECT_EQ(MapAt(*copy, kShallow), nested.Get());
    EXPECT_EQ(IntAt(*copy, kForced), 9);
}

// "GUID" is stored at both levels with different numbers, 10 at the top and 11 in the nested map,
// so the checks can tell which of the two survived.
TEST_F(PropertyCopy, ExclusionsHoldAtTheTopLevelOnly) {
    const auto nested = NewMap();
    KRPropertyMap::SetInt(*nested, kGUID, 11);
    KRPropertyMap::SetInt(*nested, kA, 1);
    const auto source = NewMap();
    KRPropertyMap::SetInt(*source, kGUID, 10);
    KRPropertyMap::SetInt(*source, kCount, 2);
    KRPropertyMap::SetMapValue(*source, kNested, nested.Get());

    const auto copy = NewMap();
    PropertyCopyVisitor visitor(*copy, m_table);
    // Has to come before VisitEntries, because entries are copied as they are visited.
    visitor.Exclude(kGUID);
    source->VisitEntries(visitor);

    // Find answers a missing key with the shared NullValue holder and not with nullptr, so absence
    // is tested against that holder.
    EXPECT_EQ(copy->Find(kGUID), KRPropertyMap::NullValue());
    EXPECT_EQ(IntAt(*copy, kCount), 2);
    IKRPropertyContainer* copiedNested = MapAt(*copy, kNested);
    ASSERT_NE(copiedNested, nullptr);
    // The exclusion does not travel down into nested maps: the inner 11 is copied although the
    // outer 10 was held back.
    EXPECT_EQ(IntAt(*copiedNested, kGUID), 11);
    EXPECT_EQ(IntAt(*copiedNested, kA), 1);
}

TEST_F(PropertyCopy, VectorIntoVectorAppendsDeepCopies) {
    const auto element = NewMap();
    KRPropertyMap::SetInt(*element, kA, 5);
    KRPropertyVector source;
    source.AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(element.Get()));
    source.AppendValue(KRPropertyType::Int, IntHolder(6));
    KRPropertyVector destination;
    destination.AppendValue(KRPropertyType::Int, IntHolder(1));

    CopyProperties(m_table, destination, source);
    // One element was there and two are added. Index 0 keeps the old 1, and the source's map and
    // int follow at 1 and 2 in their own order.
    ASSERT_EQ(destination.Count(), 3);
    EXPECT_EQ(HeldInt(destination.HolderAt(0)), 1);
    const auto* copied = dynamic_cast<const MapPropertyValue*>(destination.HolderAt(1)->GetValue());
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied->Get(), element.Get());
    EXPECT_EQ(IntAt(*copied->Get(), kA), 5);
    EXPECT_EQ(destination.ElementAt(2)->typeCode, KRPropertyType::Int);
    EXPECT_EQ(HeldInt(destination.HolderAt(2)), 6);
}

// The source offers four keys and each has its own outcome: "A" is present in the destination and
// stays 1, "B" is missing and becomes 3, "GUID" is missing but excluded, and "Nested" is missing
// and rebuilt.
TEST_F(PropertyCopy, MissingKeyCopyKeepsWhatTheDestinationHas) {
    const auto nested = NewMap();
    const auto source = NewMap();
    KRPropertyMap::SetInt(*source, kA, 2);
    KRPropertyMap::SetInt(*source, kB, 3);
    KRPropertyMap::SetInt(*source, kGUID, 4);
    KRPropertyMap::SetMapValue(*source, kNested, nested.Get());
    const auto destination = NewMap();
    KRPropertyMap::SetInt(*destination, kA, 1);

    const auto visitor = CreateMissingKeyCopyVisitor(m_table, *destination, MissingKeyLookup::Get);
    ASSERT_NE(visitor, nullptr);
    visitor->Exclude(kGUID);
    source->VisitEntries(*visitor);

    EXPECT_EQ(IntAt(*destination, kA), 1);
    EXPECT_EQ(IntAt(*destination, kB), 3);
    EXPECT_EQ(destination->Find(kGUID), KRPropertyMap::NullValue());
    // Copied keys are copied deeply.
    ASSERT_NE(MapAt(*destination, kNested), nullptr);
    EXPECT_NE(MapAt(*destination, kNested), nested.Get());

    // A stored holder without a value counts as missing; a visited one without a value is
    // skipped.
    destination->Set(kCount, KRPropertyValueRef::Make(nullptr));
    KRPropertyValueRef empty;
    // Visit is called directly, since this pairing of key and empty holder is easier to hand in
    // than to store in a source. "B" must keep its 3.
    visitor->Visit(kB, KRPropertyType::Int, &empty);
    KRPropertyValueRef seven(new IntPropertyValue(7));
    visitor->Visit(kCount, KRPropertyType::Int, &seven);
    EXPECT_EQ(IntAt(*destination, kB), 3);
    EXPECT_EQ(IntAt(*destination, kCount), 7);
}

// "A" exists only in the parent. Find looks at the own map, misses it and lets 5 be copied; Get
// sees the parent's 1, so nothing is copied and the own map stays without the key.
TEST_F(PropertyCopy, MissingKeyLookupChoosesWhetherParentsCount) {
    const auto parent = NewMap();
    KRPropertyMap::SetInt(*parent, kA, 1);
    const auto source = NewMap();
    KRPropertyMap::SetInt(*source, kA, 5);

    struct Case {
        MissingKeyLookup lookup;
        int32_t ownValue; // -9999: the own map stays without "A"
    };
    for (const Case& c : {Case{MissingKeyLookup::Find, 5}, Case{MissingKeyLookup::Get, -9999}}) {
        // A new layered map for each case, or the 5 written in the first case would make the key
        // present in the second.
        const KRIntrusivePointer<LayeredPropertyMap> layered(
            new LayeredPropertyMap(UnicodeStringToken(u"layered")));
        layered->AddParent(parent.Get());
        const auto visitor = CreateMissingKeyCopyVisitor(m_table, *layered, c.lookup);
        ASSERT_NE(visitor, nullptr);
        source->VisitEntries(*visitor);
        // Read from the own map, because a lookup through the layered map could be answered by the
        // parent and hide that nothing was copied.
        EXPECT_EQ(IntAt(*layered->GetOwnMap(), kA), c.ownValue);
        // Copying into the layered map must not write through to its parent, whichever lookup is
        // used.
        EXPECT_EQ(IntAt(*parent, kA), 1);
    }
}

TEST_F(PropertyCopy, ListedKeyCopyTakesOnlyTheListedKeys) {
    const auto source = NewMap();
    KRPropertyMap::SetInt(*source, kA, 1);
    KRPropertyMap::SetInt(*source, kB, 2);
    KRPropertyMap::SetInt(*source, kCount, 3);

    const std::vector<StringToken> listed = {kA, kCount};
    const std::vector<StringToken> none;
    struct Case {
        const std::vector<StringToken>* keys;
        bool excludeCount;
        int32_t a, b, count;
    };
    // Each row gives the list, whether "Count" is excluded, and the expected values of A, B and
    // Count. Row two shows that an exclusion beats the list. The last two rows show that an empty
    // list and a null list both copy nothing; null does not mean that every key is wanted.
    const Case cases[] = {
        {&listed, false, 1, -9999, 3},
        {&listed, true, 1, -9999, -9999},
        {&none, false, -9999, -9999, -9999},
        {nullptr, false, -9999, -9999, -9999},
    };
    for (const Case& c : cases) {
        const auto destination = NewMap();
        // The list goes in by pointer, so the vectors above have to outlive the visitor and its
        // visit.
        const auto visitor = CreateListedKeyCopyVisitor(m_table, *destination, c.keys);
        ASSERT_NE(visitor, nullptr);
        if (c.excludeCount) {
            visitor->Exclude(kCount);
        }
        source->VisitEntries(*visitor);
        EXPECT_EQ(IntAt(*destination, kA), c.a);
        EXPECT_EQ(IntAt(*destination, kB), c.b);
        EXPECT_EQ(IntAt(*destination, kCount), c.count);
    }
}

} // namespace
