/*
 * Pins the property type codes, their names and the order of their rows. Compile-time checks cover
 * some constants, and the tests compare the table from the getter with a second expansion of the
 * same generated rows, then check codes, names, sample positions and the answers for misses.
 * Lookups by name and by code go through that one table and fall back to the int type.
 */
#include "properties/enums/KRPropertyType.h"

#include "properties/enums/EnumNameTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Being compile-time checks, these stop the build if an inserted or moved constant shifts a code.
static_assert(KRPropertyType::Int == 0);
static_assert(KRPropertyType::StringToken == 5);
static_assert(KRPropertyType::ePropertyType == 14);
static_assert(KRPropertyType::PropertyMap == 16);
static_assert(KRPropertyType::eBlendSpaceIDList == 30004);
static_assert(KRPropertyType::MessageTypeID == 40043);
static_assert(KRPropertyType::Unknown == 55004);

// The generated rows, expanded once more on their own to check that the getter adds them all
// in order.
constexpr EnumNameRow kGeneratedRows[] = {
#define AMV_PROPERTY_TYPE_ROW(identifier, code, name) {code, name},
#include "properties/enums/PropertyTypeRows.inc"
#undef AMV_PROPERTY_TYPE_ROW
};

TEST(PropertyTypeTableTest, HoldsTheGeneratedRowsInOrderAndEachRoundTrips) {
    const EnumNameTable& table = GetPropertyTypeTable();
    // Both counts must be asserted before the loop, which indexes kGeneratedRows by the table's
    // count and would run past the array if the table were longer.
    ASSERT_EQ(table.GetCount(), 95);
    ASSERT_EQ(std::size(kGeneratedRows), 95u);
    EXPECT_EQ(table.GetName(), StringToken("KRPropertyType"));
    for (int32_t i = 0; i < table.GetCount(); ++i) {
        const EnumNameRow& row = table.GetRow(i);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value, kGeneratedRows[i].value);
        EXPECT_STREQ(row.name, kGeneratedRows[i].name);
        EXPECT_EQ(PropertyTypeFromName(row.name), row.value);
        EXPECT_STREQ(PropertyTypeName(row.value), row.name);
        // Addresses are compared, not contents: a lookup has to return the stored row itself. A
        // repeated name or code would fail here, as one of the two rows could not be found.
        EXPECT_EQ(&table.FindByName(row.name), &row);
        EXPECT_EQ(&table.FindByValue(row.value), &row);
    }
}

TEST(PropertyTypeTableTest, CodesFillTheFamilyRangesExactly) {
    // Every family but the last starts at its base plus 2, and has no gap.
    const struct {
        int32_t first;
        int32_t last;
    } families[] = {{0, 27},        {10002, 10006}, {12002, 12008}, {20002, 20004},
                    {30002, 30004}, {40002, 40044}, {50002, 50003}, {55001, 55004}};
    // The families hold 28 + 5 + 7 + 3 + 3 + 43 + 2 + 4 = 95 codes. A set hides repeats, but 95
    // distinct codes in a table of 95 rows leave no room for one.
    std::set<int32_t> expected;
    for (const auto& f : families) {
        for (int32_t code = f.first; code <= f.last; ++code) {
            expected.insert(code);
        }
    }
    std::set<int32_t> codes;
    std::set<std::string> names;
    const EnumNameTable& table = GetPropertyTypeTable();
    for (int32_t i = 0; i < table.GetCount(); ++i) {
        codes.insert(table.GetRow(i).value);
        names.insert(table.GetRow(i).name);
    }
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(names.size(), 95u);
}

TEST(PropertyTypeTableTest, SampleRowsSitWhereTheyBelong) {
    // Rows are not sorted by code, so a row index can't stand in for one: row 14 holds 40044 and
    // row 16 holds 16.
    const struct {
        int32_t row;
        int32_t code;
        const char* name;
    } samples[] = {
        {0, 0, "int"},
        {1, 1, "UnsignedInt"},
        {5, 5, "stringtoken"},
        {9, 20, "FloatList"},
        {11, 9, "unitvector3"},
        {12, 15, "PropertyKey"},
        {14, 40044, "Identifier"},
        {15, 40043, "MessageTypeID"},
        {16, 16, "propertymap"},
        {30, 10, "unicodestringtoken"},
        {41, 30004, "eBlendSpaceIDList"},
        {45, 50002, "Texture"},
        {57, 12004, "TargetedPropertyMapMessageSender"},
        {69, 14, "ePropertyType"},
        {80, 50003, "Resource"},
        {81, 40002, "BehaviorComponentTypeEnum"},
        {90, 40035, "ResourceType"},
        {93, 55003, "NotSerialized"},
        {94, 55004, "Unknown"},
    };
    const EnumNameTable& table = GetPropertyTypeTable();
    for (const auto& s : samples) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(table.GetRow(s.row).value, s.code);
        EXPECT_STREQ(table.GetRow(s.row).name, s.name);
        EXPECT_EQ(PropertyTypeFromName(s.name), s.code);
        EXPECT_STREQ(PropertyTypeName(s.code), s.name);
    }
}

TEST(PropertyTypeTableTest, UnknownNamesAndCodesAnswerInt) {
    // Matching is exact in case and length. Since int is a real type as well as the answer to a
    // miss, the result alone doesn't tell the two apart.
    const char* unknownNames[] = {"StringToken", "Int", "INT", "PropertyMap", "Float",
                                  "int ",        "in",  "",    "NoSuchType",  nullptr};
    for (const char* name : unknownNames) {
        SCOPED_TRACE(name != nullptr ? name : "(null)");
        EXPECT_EQ(PropertyTypeFromName(name), KRPropertyType::Int);
    }
    // Many of these lie right beside a family: 28 follows 27, 10001 comes before 10002 and 40045
    // follows 40044.
    const int32_t unknownCodes[] = {-1,    28,    10001, 12001, 20001, 30001,
                                    40001, 40045, 50001, 55000, 55005, INT32_MAX};
    for (int32_t code : unknownCodes) {
        SCOPED_TRACE(code);
        EXPECT_STREQ(PropertyTypeName(code), "int");
    }
}

TEST(PropertyTypeTableTest, GetterBuildsOneTable) {
    const EnumNameTable& first = GetPropertyTypeTable();
    const EnumNameTable& second = GetPropertyTypeTable();
    // The same address shows that the table is shared, and the unchanged count that a second call
    // adds no rows again.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.GetCount(), 95);
    EXPECT_EQ(&first.GetRow(0), &second.GetRow(0));
}

} // namespace
