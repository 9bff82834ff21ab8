/*
 * Turns string property values into enum property values through registered converters and checks
 * the results, for single names and for blend-space lists. The fixture fills a new registry before
 * a test body runs; the bodies look converters up by type code, feed them holders made by the
 * helpers and read the integer payload or the dynamic class of what comes back. A null result
 * means the source was not convertible, while an unknown name still gives a value. For lists, a
 * spy in place of the element converter shows what is passed down and when it is destroyed.
 */
#include "properties/enums/EnumValueConverter.h"

#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ListPropertyValues.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/enums/EnumCatalogue.h"
#include "properties/enums/EnumListConverter.h"
#include "properties/enums/EnumNameTable.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/enums/ValueConverterRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>
#include <vector>

namespace {

// Holders are given back through KRPropertyValueRef::Delete rather than a plain delete expression,
// so unique_ptr needs its own deleter.
struct HolderDeleter {
    void operator()(KRPropertyValueRef* holder) const { KRPropertyValueRef::Delete(holder); }
};
using Holder = std::unique_ptr<KRPropertyValueRef, HolderDeleter>;

Holder Text(const char* text) {
    return Holder(NewStringPropertyValue(KRString(text)));
}

// Wraps the raw result at once, so an assertion that leaves the test early does not leak it. The
// default kind of 0 suits the single-name converters; the list converter answers null to it, so
// list tests pass ValueConverterSourceKind::List.
Holder Convert(IPropertyValueConverter& converter, const KRPropertyValueRef* source,
               int32_t kind = 0) {
    return Holder(converter.Convert(kind, source));
}

// The converter registered under each enum code, as the property readers reach it.
class EnumValueConverterTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no lookup is made in a
    // registry that was filled incompletely.
    void SetUp() override { ASSERT_TRUE(RegisterEnumValueConverters(m_registry)); }

    // The reference points at a converter owned by m_registry, so it must not be used beyond the
    // fixture's life.
    IPropertyValueConverter& For(int32_t code) {
        IPropertyValueConverter* converter = m_registry.Find(code);
        EXPECT_NE(converter, nullptr) << code;
        return *converter;
    }

    ValueConverterRegistry m_registry;
};

TEST_F(EnumValueConverterTest, NamesBecomeValuesOfTheirEnumClass) {
    // The expected numbers are the values stored in the rows, not row positions: "Unknown" under
    // code 14 gives 55004.
    const struct {
        int32_t code;
        const char* text;
        int32_t value;
    } cases[] = {
        {40005, "Ragdoll", 1},
        {40005, "Behavior", 3},
        {40006, "Unknown", 0},
        {40006, "Dirt", 11},
        {14, "int", 0},
        {14, "Unknown", 55004},
        {40010, "True", 1},
        {40010, "Perhaps", -1}, // unknown: the first row, NoChange
        {40004, "GreaterThan", 4},
        {40004, "LessThan ", 0}, // trailing blank: first row
        {40004, "Equal", 2},
        {40031, "PlayerHypnotizingMeEvent", 27},
        {40021, "ePerceptionInfo_PlayerTarget", 4},
        {40009, "Default", 0}, // the row is "default"
        {40026, "Hand", 69},
        {40035, "texture", 15},
        {40042, "HintToTutorialBaby", 37},
        {40015, "PivotDirection", 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " \"" << c.text << "\"");
        const Holder source = Text(c.text);
        const Holder result = Convert(For(c.code), source.get());
        ASSERT_NE(result, nullptr);
        ASSERT_NE(result->GetValue(), nullptr);
        // Reading the payload as that of an IntPropertyValue lets one loop check results of many
        // enum classes without naming the class for each code.
        const int32_t* value = PayloadAs<IntPropertyValue>(result->GetValue());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, c.value);
        // The source is only read.
        EXPECT_STREQ(static_cast<StringPropertyValue*>(source->GetValue())->Payload().CStr(),
                     c.text);
    }
}

TEST_F(EnumValueConverterTest, ResultIsTheValueClassOfTheTypeCode) {
    const Holder source = Text("Behavior");
    const Holder controller = Convert(For(40005), source.get());
    // typeid applied to a reference to a polymorphic object yields the dynamic class, so the
    // comparison sees the concrete enum class and not the base.
    const KRPropertyValue& controllerValue = *controller->GetValue();
    EXPECT_EQ(typeid(controllerValue), typeid(EnumPropertyValue<40005>));
    const Holder type = Convert(For(14), source.get());
    const KRPropertyValue& typeValue = *type->GetValue();
    EXPECT_EQ(typeid(typeValue), typeid(EnumPropertyValue<14>));
    // Same integer, other enum type: not equal.
    const Holder space = Convert(For(40015), source.get());
    EXPECT_TRUE(HoldersDiffer(controller.get(), space.get()));
}

// Walks the whole code range instead of a list of known codes, so a table under an unexpected code
// is tested too. It also shows that no table holds one name with two different values, since a
// lookup by name can answer just one of them.
TEST_F(EnumValueConverterTest, EveryNameOfEveryTableConvertsToItsValue) {
    for (int32_t code = 0; code <= 60000; ++code) {
        const EnumNameTable* table = GetEnumTableForTypeCode(code);
        if (table == nullptr) {
            EXPECT_EQ(NewEnumValueConverter(code), nullptr) << code;
            continue;
        }
        SCOPED_TRACE(code);
        IPropertyValueConverter& converter = For(code);
        for (int32_t i = 0; i < table->GetCount(); ++i) {
            const EnumNameRow& row = table->GetRow(i);
            // The temporary source is gone once this statement ends, and the result is read
            // afterwards, so the result must not depend on the source staying alive.
            const Holder result = Convert(converter, Text(row.name).get());
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(*PayloadAs<IntPropertyValue>(result->GetValue()), row.value) << row.name;
        }
    }
    // 39 enum types and the blend-space list.
    EXPECT_EQ(m_registry.Count(), 40);
}

// These sources are of the wrong kind and give null. That differs from a string with an unknown
// text, which converts to the first row.
TEST_F(EnumValueConverterTest, OnlyNamesInStringValuesAreConverted) {
    IPropertyValueConverter& surfaces = For(40025);
    EXPECT_EQ(Convert(surfaces, nullptr), nullptr);
    // A holder without a value is a separate case from a null holder, and the converter has to
    // check for both.
    const Holder empty(KRPropertyValueRef::Make(nullptr));
    EXPECT_EQ(Convert(surfaces, empty.get()), nullptr);
    const Holder number(KRPropertyValueRef::Make(new IntPropertyValue(1)));
    EXPECT_EQ(Convert(surfaces, number.get()), nullptr);
    const Holder wide(NewUnicodeStringPropertyValue(KRUnicodeString(u"Dirt")));
    EXPECT_EQ(Convert(surfaces, wide.get()), nullptr);
    // Even a value of the target enum class is refused rather than passed through, so a conversion
    // can't be applied twice.
    const Holder already(KRPropertyValueRef::Make(new EnumPropertyValue<40025>(1)));
    EXPECT_EQ(Convert(surfaces, already.get()), nullptr);
}

TEST_F(EnumValueConverterTest, TextsThatAreNoRowNameGiveTheFirstRow) {
    // A string value without a buffer, and a name with a NUL inside it.
    const Holder bare(KRPropertyValueRef::Make(new StringPropertyValue()));
    // The length is given because a C string would end at the NUL. With all 6 bytes compared, the
    // text is not "True" and gives -1; a comparison that stopped at the NUL would give 1.
    const Holder cut(NewStringPropertyValue(KRString("True\0x", 6)));
    for (const KRPropertyValueRef* source : {bare.get(), cut.get()}) {
        const Holder flag = Convert(For(40010), source);
        ASSERT_NE(flag, nullptr);
        EXPECT_EQ(*PayloadAs<IntPropertyValue>(flag->GetValue()), -1);
    }
}

// Records the kinds it is given and reports its end.
class SpyConverter final : public IPropertyValueConverter {
public:
    // The record and the flag are references to variables of the test, which must outlive the spy.
    // Conversion itself is left to a real element converter, so the list's contents can be checked
    // as well.
    SpyConverter(std::vector<int32_t>& kinds, bool& destroyed)
        : m_kinds(kinds), m_destroyed(destroyed), m_inner(NewEnumValueConverter(40015)) {}
    ~SpyConverter() override {
        delete m_inner;
        m_destroyed = true;
    }
    KRPropertyValueRef* Convert(int32_t kind, const KRPropertyValueRef* source) override {
        m_kinds.push_back(kind);
        return m_inner->Convert(kind, source);
    }

private:
    std::vector<int32_t>& m_kinds;
    bool& m_destroyed;
    IPropertyValueConverter* m_inner;
};

// The order of the members matters: they are initialised as declared, and holder is built from
// vector. The raw pointer stays at hand for filling the list and reading its counts.
struct ListSource {
    KRPropertyVector* vector = new KRPropertyVector();
    Holder holder{MakeRefCountedValue(vector)};
};

// EXPECT records a failure and carries on, and ASSERT can't be used in a function that returns a
// value, so null needs its own return before the dereference. The payload is returned by value
// because the result may be a temporary of the caller.
std::vector<int32_t> ListOf(const Holder& result) {
    EXPECT_NE(result, nullptr);
    if (result == nullptr) {
        return {};
    }
    const KRPropertyValue& resultValue = *result->GetValue();
    EXPECT_EQ(typeid(resultValue), typeid(EnumListPropertyValue));
    return static_cast<EnumListPropertyValue*>(result->GetValue())->Payload();
}

TEST_F(EnumValueConverterTest, BlendSpaceListConvertsEachNameInOrder) {
    ListSource source;
    source.vector->AppendValue(KRPropertyType::String, Text("WalkDirection").release());
    source.vector->AppendValue(KRPropertyType::Int,
                               KRPropertyValueRef::Make(new IntPropertyValue(5)));
    source.vector->AppendValue(KRPropertyType::String, Text("NoSuchSpace").release());
    source.vector->AppendValue(KRPropertyType::String, Text("PivotDirection").release());
    // Taken after the list is filled, so the later comparison shows that a conversion leaves no
    // extra reference on the vector.
    const int32_t references = source.vector->GetRefCount();

    IPropertyValueConverter& lists = For(KRPropertyType::eBlendSpaceIDList);
    // The int element gives nothing and is left out; the unknown name is the first row.
    EXPECT_EQ(ListOf(Convert(lists, source.holder.get(), ValueConverterSourceKind::List)),
              (std::vector<int32_t>{10, 0, 19}));
    EXPECT_EQ(source.vector->GetRefCount(), references);
    EXPECT_EQ(source.vector->Count(), 4);

    // Only a list source is taken.
    EXPECT_EQ(Convert(lists, source.holder.get(), ValueConverterSourceKind::ListElement), nullptr);
    EXPECT_EQ(Convert(lists, source.holder.get(), 0), nullptr);
}

// An empty vector is still a list and gives an empty enum list. A holder with no vector, a plain
// string and a null source give null, so callers can tell "empty" from "not converted".
TEST_F(EnumValueConverterTest, BlendSpaceListOfNothing) {
    IPropertyValueConverter& lists = For(KRPropertyType::eBlendSpaceIDList);
    const int32_t kind = ValueConverterSourceKind::List;
    ListSource empty;
    EXPECT_TRUE(ListOf(Convert(lists, empty.holder.get(), kind)).empty());

    const Holder noVector(MakeRefCountedValue(nullptr));
    EXPECT_EQ(Convert(lists, noVector.get(), kind), nullptr);
    EXPECT_EQ(Convert(lists, Text("WalkDirection").get(), kind), nullptr);
    EXPECT_EQ(Convert(lists, nullptr, kind), nullptr);
}

TEST(EnumListConverterTest, ElementsGoThroughTheOwnedElementConverter) {
    std::vector<int32_t> kinds;
    bool destroyed = false;
    {
        // The list converter takes ownership of the spy and deletes it when this block ends, which
        // is why the flag is declared outside the block.
        EnumListConverter lists(new SpyConverter(kinds, destroyed));
        ListSource source;
        source.vector->AppendValue(KRPropertyType::String, Text("RunDirection").release());
        source.vector->AppendValue(KRPropertyType::String, Text("RunPosition").release());
        EXPECT_EQ(ListOf(Convert(lists, source.holder.get(), ValueConverterSourceKind::List)),
                  (std::vector<int32_t>{12, 13}));
        // The outer call has kind List, but the elements are passed on as ListElement, once for
        // each of the two.
        EXPECT_EQ(kinds, (std::vector<int32_t>{ValueConverterSourceKind::ListElement,
                                               ValueConverterSourceKind::ListElement}));
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);

    // The source here is an empty list, which converts to an empty result when an element
    // converter is present; without one the answer is null.
    EnumListConverter withoutElements(nullptr);
    ListSource source;
    EXPECT_EQ(Convert(withoutElements, source.holder.get(), ValueConverterSourceKind::List),
              nullptr);
}

} // namespace
