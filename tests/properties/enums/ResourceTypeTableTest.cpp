/*
 * Checks the resource type table row by row, through sample names and codes, and with names and
 * codes it does not hold. Lookups in both directions match exactly and answer the raw type on a
 * miss, so raw may mean either a hit or a miss.
 */
#include "properties/enums/KRUResourceType.h"

#include "properties/enums/EnumNameTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

static_assert(KRUResourceType::Raw == 0);
static_assert(KRUResourceType::PSys == 13);
static_assert(KRUResourceType::Texture == 15);
static_assert(KRUResourceType::PMap == 21);

TEST(ResourceTypeTableTest, TwentyOneRowsSkippingCode14AndEachRoundTrips) {
    const EnumNameTable& table = GetResourceTypeTable();
    ASSERT_EQ(table.GetCount(), 21);
    EXPECT_EQ(table.GetName(), StringToken("KRUResourceType"));
    std::set<std::string> names;
    for (int32_t i = 0; i < table.GetCount(); ++i) {
        const EnumNameRow& row = table.GetRow(i);
        SCOPED_TRACE(row.name);
        // Code 14 is unused, so later rows sit one below their code: row 13 has code 13, row 14
        // has code 15 and row 20, the last, has code 21.
        EXPECT_EQ(row.value, i < 14 ? i : i + 1);
        EXPECT_EQ(ResourceTypeFromName(row.name), row.value);
        EXPECT_STREQ(ResourceTypeName(row.value), row.name);
        names.insert(row.name);
    }
    EXPECT_EQ(names.size(), 21u);
}

TEST(ResourceTypeTableTest, SampleRows) {
    const struct {
        int32_t code;
        const char* name;
    } samples[] = {{0, "raw"},          {1, "xml"},   {5, "fxinc"},    {9, "MatT"},
                   {12, "renderModel"}, {13, "psys"}, {15, "texture"}, {17, "havokAnimation"},
                   {20, "luascript"},   {21, "PMap"}};
    for (const auto& s : samples) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(ResourceTypeFromName(s.name), s.code);
        EXPECT_STREQ(ResourceTypeName(s.code), s.name);
    }
}

TEST(ResourceTypeTableTest, UnknownNamesAndCodesAnswerRaw) {
    // Case counts: "texture" is code 15, but "Texture" is a miss.
    for (const char* name : {"Texture", "XML", "pmap", "", "textures", "nothing"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ResourceTypeFromName(name), KRUResourceType::Raw);
    }
    EXPECT_EQ(ResourceTypeFromName(nullptr), KRUResourceType::Raw);
    // 14 lies inside the range of codes, so a check of the bounds alone would not catch it; 22 is
    // one past the end.
    for (int32_t code : {14, 22, -1, 100}) {
        SCOPED_TRACE(code);
        EXPECT_STREQ(ResourceTypeName(code), "raw");
    }
}

TEST(ResourceTypeTableTest, GetterBuildsOneTable) {
    EXPECT_EQ(&GetResourceTypeTable(), &GetResourceTypeTable());
    EXPECT_EQ(GetResourceTypeTable().GetCount(), 21);
}

} // namespace
