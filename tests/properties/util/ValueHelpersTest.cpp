/*
 * Exercises the visitors and helpers that read property containers, and the operator list that is
 * applied to a property map. The tests build small containers, pass them to the code under test,
 * then compare contents, holder identity and reference counts. The counts are exact, so another
 * holder added to a test changes the expected figure. For the list tests TracingOperator writes to
 * a log and to the map, and its side effect lets a test drop references in the middle of Apply.
 */
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/util/PropertyMapOperatorList.h"
#include "properties/util/PropertyValueHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const StringToken kGUID("GUID");
const StringToken kName("Name");
const StringToken kNested("Nested");
const StringToken kTag("Tag");
const StringToken kTrace("Trace");

// The returned pointer is the new map's sole holder. The CopyOut test relies on this: it reads a
// count of 2 once a second pointer exists.
KRIntrusivePointer<KRPropertyMap> NewMap() {
    PropertyMapFactory factory;
    return KRIntrusivePointer<KRPropertyMap>(factory.CreateWithPropertyMapName(0));
}

// Answers -9999 when the lookup falls back to its null default, so a missing entry shows up as a
// failed comparison instead of a null dereference.
int32_t IntAt(const IKRPropertyContainer& map, const StringToken& key) {
    const int32_t* payload = map.GetValueOrDefault<int32_t>(key, nullptr);
    return payload != nullptr ? *payload : -9999;
}

TEST(ExcludingCopyVisitor, CopiesEverythingButTheExcludedKeysShallowly) {
    const auto nested = NewMap();
    const auto source = NewMap();
    KRPropertyMap::SetInt(*source, kGUID, 1);
    KRPropertyMap::SetInt(*source, kName, 2);
    KRPropertyMap::SetMapValue(*source, kNested, nested.Get());

    const auto destination = NewMap();
    ExcludingCopyVisitor visitor(*destination);
    visitor.Exclude(kGUID);
    source->VisitEntries(visitor);

    // Three source entries less kGUID leave two. Looking up the absent key gives the shared
    // NullValue holder, not a null pointer, which is why a Find result can be dereferenced without
    // a check.
    EXPECT_EQ(destination->Count(), 2);
    EXPECT_EQ(destination->Find(kGUID), KRPropertyMap::NullValue());
    EXPECT_EQ(IntAt(*destination, kName), 2);
    // The int compares equal but sits in a holder of its own, so the two maps do not share the
    // entry.
    EXPECT_NE(destination->Get(kName), source->Get(kName));
    // The clone of a map value shares the map.
    const auto* copied =
        dynamic_cast<const MapPropertyValue*>(destination->Get(kNested)->GetValue());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->Get(), nested.Get());
}

TEST(ExcludingCopyVisitor, PassesTheTypeCodeOnToAVector) {
    KRPropertyVector source;
    // The type code is stored next to the value, so copying the payload 4 alone would not be
    // enough.
    source.AppendValue(KRPropertyType::UnsignedInt,
                       KRPropertyValueRef::Make(new UnsignedIntPropertyValue(4)));
    KRPropertyVector destination;
    ExcludingCopyVisitor visitor(destination);
    source.Visit(visitor);
    ASSERT_EQ(destination.Count(), 1);
    EXPECT_EQ(destination.ElementAt(0)->typeCode, KRPropertyType::UnsignedInt);
    EXPECT_NE(destination.HolderAt(0), source.HolderAt(0));
}

TEST(KeyMapCollector, CollectsTheElementMapsThatHoldTheKey) {
    const auto tagged1 = NewMap();
    KRPropertyMap::SetInt(*tagged1, kTag, 1);
    const auto untagged = NewMap();
    KRPropertyMap::SetInt(*untagged, kName, 1);
    const auto tagged2 = NewMap();
    KRPropertyMap::SetInt(*tagged2, kTag, 2);
    const auto emptyTag = NewMap();
    // The key is present here but its holder has no value, and the collector must treat that like
    // a missing key.
    emptyTag->Set(kTag, KRPropertyValueRef::Make(nullptr));

    // Between the two tagged maps sit the elements to pass over: an int, a map without the key, a
    // null map and a map with an empty tag. Six elements give two results, in vector order.
    const KRIntrusivePointer<KRPropertyVector> vector(new KRPropertyVector());
    vector->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(tagged1.Get()));
    vector->AppendValue(KRPropertyType::Int, KRPropertyValueRef::Make(new IntPropertyValue(3)));
    vector->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(untagged.Get()));
    vector->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(nullptr));
    vector->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(emptyTag.Get()));
    vector->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(tagged2.Get()));

    KeyMapCollector::MapList found;
    KeyMapCollector collector(kTag, found);
    // The entry is visited under kNested, not kTag, because the key is looked for inside the
    // element maps. Deleting the holder gives up its own reference to the vector, which the local
    // pointer still keeps alive together with its elements.
    KRPropertyValueRef* holder = MakeRefCountedValue(vector.Get());
    collector.Visit(kNested, KRPropertyType::PropertyVector, holder);
    KRPropertyValueRef::Delete(holder);

    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].Get(), tagged1.Get());
    EXPECT_EQ(found[1].Get(), tagged2.Get());
    // Ours, the vector's element and the list's.
    EXPECT_EQ(tagged1->GetRefCount(), 3);
}

TEST(KeyMapCollector, NullAndNonVectorValuesAddNothing) {
    KeyMapCollector::MapList found;
    KeyMapCollector collector(kTag, found);
    collector.Visit(kNested, KRPropertyType::PropertyVector, KRPropertyMap::NullValue());
    // This holder is a local, so the visit must not take it over.
    KRPropertyValueRef noVector(new VectorPropertyValue(nullptr));
    collector.Visit(kNested, KRPropertyType::PropertyVector, &noVector);
    KRPropertyValueRef notAVector(new IntPropertyValue(1));
    collector.Visit(kNested, KRPropertyType::Int, &notAVector);
    EXPECT_TRUE(found.empty());
}

TEST(CopyOut, HandsOutTheObjectWithAReferenceOfItsOwn) {
    const auto map = NewMap();
    const KRIntrusivePointer<KRPropertyMap> source(map);
    KRPropertyMap* out = nullptr;
    EXPECT_EQ(CopyOut(&out, source), map.Get());
    EXPECT_EQ(out, map.Get());
    // The three references belong to map, source and out. A raw pointer does not give its
    // reference back by itself, hence the explicit Release.
    EXPECT_EQ(map->GetRefCount(), 3);
    out->Release();

    // With nowhere to write, no reference may be taken either, so the count stays at 2.
    EXPECT_EQ(CopyOut<KRPropertyMap>(nullptr, source), nullptr);
    EXPECT_EQ(map->GetRefCount(), 2);

    const KRIntrusivePointer<KRPropertyMap> none;
    // Preset to a live map so that the null written for an empty source is visible. The preset
    // takes no reference, so none has to be released.
    out = map.Get();
    EXPECT_EQ(CopyOut(&out, none), nullptr);
    EXPECT_EQ(out, nullptr);
}

// Logs its name, counts its calls in the applied map's "Trace" and runs an optional side effect.
class TracingOperator final : public IPropertyMapOperator {
public:
    TracingOperator(std::vector<std::string>& log, std::string name)
        : m_log(log), m_name(std::move(name)) {}

    bool Apply(IKRPropertyContainer& container) override {
        m_log.push_back(m_name);
        // The first operator finds no value and starts from 0, storing 1; the second reads 1 and
        // stores 2. Without the HasValue check the first would add one to IntAt's -9999.
        const int32_t count = container.Find(kTrace)->HasValue() ? IntAt(container, kTrace) : 0;
        KRPropertyMap::SetInt(container, kTrace, count + 1);
        // Calling an empty std::function throws, and most operators here have no side effect set.
        if (sideEffect) {
            sideEffect();
        }
        // Still alive after the side effect: it touches its own members.
        m_log.push_back(m_name + " done");
        return true;
    }

    std::function<void()> sideEffect;

private:
    // Belongs to the test, so it has to outlive each Apply.
    std::vector<std::string>& m_log;
    std::string m_name;
};

TEST(PropertyMapOperatorList, AppliesItsOperatorsInOrder) {
    std::vector<std::string> log;
    const KRIntrusivePointer<PropertyMapOperatorList> list(new PropertyMapOperatorList());
    EXPECT_EQ(list->TypeCode(), KRPropertyType::PropertyMapOperatorList);
    const auto map = NewMap();

    // Empty: nothing happens.
    list->Apply(*map);
    EXPECT_TRUE(map->IsEmpty());

    list->Reserve(2);
    // Add takes a reference, so an operator passed straight from new has the list as its sole
    // holder.
    list->Add(new TracingOperator(log, "first"));
    // A null operator is skipped and takes no slot: the count is 2, and index 1 is "second".
    list->Add(nullptr);
    list->Add(new TracingOperator(log, "second"));
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(list->At(1)->TypeCode(), KRPropertyType::PropertyMapOperator);
    EXPECT_EQ(list->At(2), nullptr);
    list->Apply(*map);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "first done", "second", "second done"}));
    EXPECT_EQ(IntAt(*map, kTrace), 2);
}

TEST(PropertyMapOperatorList, AnOperatorDroppingItsLastOutsideReferenceFinishesItsCall) {
    std::vector<std::string> log;
    const KRIntrusivePointer<PropertyMapOperatorList> list(new PropertyMapOperatorList());
    KRIntrusivePointer<TracingOperator> outside(new TracingOperator(log, "op"));
    list->Add(outside.Get());
    // A raw pointer, because outside is emptied during the call. Before the reset there are three
    // references: outside, the list and the running call.
    TracingOperator* op = outside.Get();
    op->sideEffect = [&outside, op] {
        outside.Reset();
        // The list's reference and the one held for the call.
        EXPECT_EQ(op->GetRefCount(), 2);
    };
    const auto map = NewMap();
    list->Apply(*map);
    EXPECT_EQ(log, (std::vector<std::string>{"op", "op done"}));
    EXPECT_EQ(op->GetRefCount(), 1);
}

TEST(PropertyMapOperatorList, AListWhoseLastHolderGoesDuringItsApplyFinishesFirst) {
    std::vector<std::string> log;
    KRIntrusivePointer<PropertyMapOperatorList> holder(new PropertyMapOperatorList());
    // The holder is the list's sole owner and is reset by the first operator, so the list has to
    // keep itself alive until the second one has run. Once Apply returns, this pointer must not be
    // used again.
    PropertyMapOperatorList* list = holder.Get();
    auto* first = new TracingOperator(log, "first");
    first->sideEffect = [&holder] { holder.Reset(); };
    list->Add(first);
    list->Add(new TracingOperator(log, "second"));
    const auto map = NewMap();
    list->Apply(*map);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "first done", "second", "second done"}));
    EXPECT_EQ(holder.Get(), nullptr);
}

TEST(PropertyMapOperatorList, ReleasesItsOperatorsWhenDestroyed) {
    std::vector<std::string> log;
    const KRIntrusivePointer<TracingOperator> op(new TracingOperator(log, "op"));
    {
        const KRIntrusivePointer<PropertyMapOperatorList> list(new PropertyMapOperatorList());
        // Each entry counts separately: the outside pointer plus two entries make 3, and the
        // list's destruction has to give back both.
        list->Add(op.Get());
        list->Add(op.Get());
        EXPECT_EQ(op->GetRefCount(), 3);
    }
    EXPECT_EQ(op->GetRefCount(), 1);
}

} // namespace
