/*
 * Checks the conversion of a vector of property maps into a PropCopier, an ordered list of
 * destination and source key pairs. The tests build the maps, wrap the vector in a value ref,
 * convert it and read the pairs back out of the resulting value. Faulty elements are reported
 * through a sink that is shared global state, so a test that installs its own must put the former
 * one back.
 */
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/xml/PropCopier.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class RecordingSink final : public IPropertyErrorSink {
public:
    void ReportPropertyError(const char* text) override { reports.emplace_back(text); }
    std::vector<std::string> reports;
};

// A null argument leaves its key out of the map, which is how a test makes an incomplete element.
// The map comes back as a bare pointer, and the callers wrap it at once with MakeRefObjectValue.
KRPropertyMap* PairMap(const char* dest, const char* source) {
    KRPropertyMap* map = PropertyMapFactory().CreateWithPropertyMapName(0);
    if (dest != nullptr) {
        KRPropertyMap::SetStringToken(*map, StringToken("destKey"), StringToken(dest));
    }
    if (source != nullptr) {
        KRPropertyMap::SetStringToken(*map, StringToken("sourceKey"), StringToken(source));
    }
    return map;
}

} // namespace

TEST(PropCopierConverter, OnePairPerMapElementInOrderAndBadElementsSkipped) {
    RecordingSink sink;
    IPropertyErrorSink* previous = SetPropertyErrorSink(&sink);
    KRIntrusivePointer<KRPropertyVector> elements(new KRPropertyVector());
    elements->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(PairMap("T", "GUID")));
    elements->AppendValue(KRPropertyType::PropertyMap,
                          MakeRefObjectValue(PairMap("Radius", nullptr)));
    elements->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(PairMap("R", "Radius")));
    // Value refs are released through KRPropertyValueRef::Delete, so the smart pointer needs that
    // function as its deleter instead of plain delete.
    std::unique_ptr<KRPropertyValueRef, void (*)(KRPropertyValueRef*)> source(
        MakeRefCountedValue(elements.Get()), &KRPropertyValueRef::Delete);

    std::unique_ptr<KRPropertyValueRef, void (*)(KRPropertyValueRef*)> made(
        ConvertToPropCopier(KRPropertyType::PropertyVector, source.get()),
        &KRPropertyValueRef::Delete);
    // Restored before the first ASSERT, because a failing ASSERT returns from the test and would
    // leave the global sink pointing at a destroyed local.
    SetPropertyErrorSink(previous);

    ASSERT_NE(nullptr, made);
    const auto* value = dynamic_cast<const PropCopierPropertyValue*>(made->GetValue());
    ASSERT_NE(nullptr, value);
    const PropCopier* copier = value->Get<PropCopier>();
    ASSERT_NE(nullptr, copier);
    // Three maps went in and the middle one has no sourceKey, so the pair for R moves up to index
    // 1.
    ASSERT_EQ(2, copier->Count());
    EXPECT_STREQ("T", copier->PairAt(0).destination.CStr());
    EXPECT_STREQ("GUID", copier->PairAt(0).source.CStr());
    EXPECT_STREQ("R", copier->PairAt(1).destination.CStr());
    EXPECT_STREQ("Radius", copier->PairAt(1).source.CStr());
    EXPECT_EQ(1u, sink.reports.size());
}

TEST(PropCopierConverter, EmptyVectorGivesAnEmptyCopierAndOtherSourcesNone) {
    KRIntrusivePointer<KRPropertyVector> elements(new KRPropertyVector());
    std::unique_ptr<KRPropertyValueRef, void (*)(KRPropertyValueRef*)> source(
        MakeRefCountedValue(elements.Get()), &KRPropertyValueRef::Delete);
    std::unique_ptr<KRPropertyValueRef, void (*)(KRPropertyValueRef*)> made(
        ConvertToPropCopier(0, source.get()), &KRPropertyValueRef::Delete);
    ASSERT_NE(nullptr, made);
    const auto* value = dynamic_cast<const PropCopierPropertyValue*>(made->GetValue());
    ASSERT_NE(nullptr, value);
    EXPECT_EQ(0, value->Get<PropCopier>()->Count());

    // No source, or a ref that holds no value, yields null, unlike the empty vector above, which
    // yields a copier with zero pairs.
    EXPECT_EQ(nullptr, ConvertToPropCopier(0, nullptr));
    KRPropertyValueRef empty;
    EXPECT_EQ(nullptr, ConvertToPropCopier(0, &empty));
}
