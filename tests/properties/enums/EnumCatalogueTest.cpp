/*
 * Compares the built-in enum name tables with a fixture listing the same tables, and checks how
 * they are found by type code. The fixture is parsed once into ExpectedTables, and several tests
 * walk it, fetching the matching table through GetEnumTableForTypeCode. Row order matters
 * throughout, because a lookup that finds nothing answers row 0. Hand-written cases then pin
 * single names and values, and a scan over a wide range of codes makes sure that no unexpected
 * code has a table.
 */
#include "properties/enums/EnumCatalogue.h"

#include "core/strings/StringToken.h"
#include "properties/enums/EnumNameTable.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/enums/KRUResourceType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// One table as read from the fixture: a header line followed by its rows in file order.
struct ExpectedTable {
    int32_t typeCode = 0;
    // The row count stated in the header line. It is checked against the rows actually read, so a
    // row lost from the fixture is noticed before the real table is compared.
    size_t declaredRows = 0;
    std::string name;
    std::vector<std::pair<int32_t, std::string>> rows;
};

// The tables as the game data names them, written down apart from the generated rows.
std::vector<ExpectedTable> LoadExpectedTables() {
    std::vector<ExpectedTable> tables;
    // If the file cannot be opened the result is simply empty, which the check for 37 tables turns
    // into a failure.
    std::ifstream in(std::string(AMV_TEST_FIXTURES) + "/enum_tables.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        // Matches at position 0 only, so this is a prefix test. A header such as "table 40031 55
        // SomeName" gives code 40031, 55 declared rows and the name.
        if (line.rfind("table ", 0) == 0) {
            std::string word;
            ExpectedTable table;
            fields >> word >> table.typeCode >> table.declaredRows >> table.name;
            tables.push_back(std::move(table));
        } else if (!tables.empty()) {
            // A row is a value and then a name. Extraction stops at white space, so a name in the
            // fixture cannot contain a blank. Rows ahead of the first header are dropped.
            std::pair<int32_t, std::string> row;
            fields >> row.first >> row.second;
            tables.back().rows.push_back(std::move(row));
        }
    }
    return tables;
}

// The local static is filled on first use and stays for the rest of the run, so the reference can
// be kept and the file is read once.
const std::vector<ExpectedTable>& ExpectedTables() {
    static const std::vector<ExpectedTable> tables = LoadExpectedTables();
    return tables;
}

TEST(EnumCatalogueTest, EveryTableHoldsItsRowsInOrder) {
    const auto& expected = ExpectedTables();
    ASSERT_EQ(expected.size(), 37u); // the 36 property-system enums and the sound surfaces
    size_t totalRows = 0;
    for (const ExpectedTable& want : expected) {
        SCOPED_TRACE(want.name);
        const EnumNameTable* table = GetEnumTableForTypeCode(want.typeCode);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->GetName(), StringToken(want.name.c_str()));
        ASSERT_EQ(want.rows.size(), want.declaredRows);
        // Must be an ASSERT: the loop below indexes want.rows with the table's count, which would
        // run past the end if the sizes differed.
        ASSERT_EQ(table->GetCount(), static_cast<int32_t>(want.rows.size()));
        totalRows += want.rows.size();
        for (int32_t i = 0; i < table->GetCount(); ++i) {
            const EnumNameRow& row = table->GetRow(i);
            const auto& [value, name] = want.rows[static_cast<size_t>(i)];
            SCOPED_TRACE(name);
            EXPECT_EQ(row.value, value) << "row " << i;
            EXPECT_EQ(row.name, name) << "row " << i;
            // Names and values are unique in every table, so both lookups land on this row.
            EXPECT_EQ(&table->FindByName(name.c_str()), &row);
            EXPECT_EQ(&table->FindByValue(value), &row);
        }
    }
    // The row-by-row comparison would still agree if a row were missing from both the fixture and
    // the table. This fixed total of 608 would not.
    EXPECT_EQ(totalRows, 502u + 106u);
}

TEST(EnumCatalogueTest, EveryTableAnswersItsFirstRowForWhatItLacks) {
    for (const ExpectedTable& want : ExpectedTables()) {
        SCOPED_TRACE(want.name);
        const EnumNameTable& table = *GetEnumTableForTypeCode(want.typeCode);
        const EnumNameRow& first = table.GetRow(0);
        // The near misses are built from the last row, because falling back to row 0 is then a
        // visible difference from a hit whenever the table has more than one row.
        std::string last = want.rows.back().second;
        std::string upper = last;
        // Changes just the letters a to z, whatever the locale. A last name already written in
        // capitals would stay the same and count as a hit, so the table data must not end in one.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        });
        // For a last name of "Rattle" the variants would be "Rattle ", " Rattle", "Rattl" and
        // "RATTLE". A lookup that trimmed, matched prefixes or ignored case would find the last
        // row for one of them.
        const std::string misses[] = {
            "", "NoSuchName", last + " ", " " + last, last.substr(0, last.size() - 1), upper};
        for (const std::string& miss : misses) {
            SCOPED_TRACE("\"" + miss + "\"");
            EXPECT_EQ(&table.FindByName(miss.c_str()), &first);
        }
        EXPECT_EQ(&table.FindByName(nullptr), &first);
        // Some tables are not in value order, so the last row need not have the highest value and
        // the maximum has to be searched for. One more than that is sure to be missing.
        int32_t highest = want.rows.front().first;
        for (const auto& row : want.rows) {
            highest = std::max(highest, row.first);
        }
        EXPECT_EQ(&table.FindByValue(highest + 1), &first);
        // Far below the values in use. A plain -1 would not do, since the boolean table has a row
        // with that value.
        EXPECT_EQ(&table.FindByValue(-1000), &first);
    }
}

// The values the game's data leans on, including the tables kept out of value order.
TEST(EnumCatalogueTest, NamedLookups) {
    // Hits and misses are mixed on purpose. "False" is found and gives 0, while "true" differs in
    // case and gives -1, the value of row 0. In the performance table "none" and "None" are
    // separate rows with 6 and 0, so ignoring case would confuse them.
    const struct {
        const EnumNameTable& table;
        const char* name;
        int32_t value;
    } cases[] = {
        {GetBooleanEnumTable(), "NoSuchFlag", -1},
        {GetBooleanEnumTable(), "true", -1},
        {GetBooleanEnumTable(), "False", 0},
        {GetArithmeticTestTypeTable(), "GreaterThanOrEqual", 3},
        {GetArithmeticTestTypeTable(), "lessthan", 0},
        {GetControllerFactoryTypeTable(), "Dirt", 11},
        {GetControllerFactoryTypeTable(), "Entity", 2},
        {GetControllerFactoryTypeTable(), "WaterWakeEffectController", 54},
        {GetAttentionEventTable(), "PlayerHypnotizingMeEvent", 27},
        {GetAttentionEventTable(), "PlayerNotBottleFeedingMeEvent", 26},
        {GetAttentionEventTable(), "PlayerTouchingMeWithTool", 54},
        {GetPerceptionInfoTypeTable(), "ePerceptionInfo_PlayerTarget", 4},
        {GetPerceptionInfoTypeTable(), "ePerceptionInfo_None", 31},
        {GetInteractionTypeTable(), "None", 6},
        {GetInteractionTypeTable(), "Nothing", 0},
        {GetInteractionMessageTypeTable(), "End", 2},
        {GetInteractionMessageTypeTable(), "Interrupt", 1},
        {GetAttachmentTypeTable(), "ParticleSystem", 3},
        {GetCollisionLayerTable(), "TerrainAndAll", 31},
        {GetCollisionLayerTable(), "Water", 22},
        {GetControllerTypeTable(), "Behavior", 3},
        {GetSurfaceTypeTable(), "SoundOnly", 8},
        {GetBlendModulatorTable(), "default", 0},
        {GetBlendModulatorTable(), "StationaryModulator", 2},
        {GetPerformanceTypeTable(), "none", 6},
        {GetPerformanceTypeTable(), "None", 0},
        {GetMovementSpeedTable(), "eKRMovementSpeed_Fast", 3},
        {GetNeedTypeTable(), "Rest", 3},
        {GetDataSourceTypeTable(), "Animal01", 4},
        {GetComparisonFactoryTypeTable(), "ToolPlaneDistanceComparison", 65},
        {GetActionFactoryTypeTable(), "ControllerActionAdapter", 36},
        {GetOperatorComponentTypeTable(), "Sequence", 23},
        {GetThrowResponseTypeTable(), "Anything", 0},
        {GetIRIRODizazUVIzeraRoziTable(), "HintToTutorialBaby", 37},
        {GetSoundSurfaceTypeConverter(), "Hand", 69},
        {GetSoundSurfaceTypeConverter(), "Rattle", 108},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.table.FindByName(c.name).value, c.value);
    }

    // The opposite direction, again with fallbacks: the boolean table has no 2 and answers
    // "NoChange", just as it does for -1. Codes 23 and 51 both answer "Silent", though names are
    // unique within a table, so at least one of them is a fallback.
    const struct {
        const EnumNameTable& table;
        int32_t value;
        const char* name;
    } byValue[] = {
        {GetBooleanEnumTable(), -1, "NoChange"},
        {GetBooleanEnumTable(), 2, "NoChange"},
        {GetAttachmentTypeTable(), 2, "None"},
        {GetControllerTypeTable(), 2, "NoController"},
        {GetMotionTypeTable(), 99, "None"},
        {GetPerceptionInfoTypeTable(), 30, "ePerceptionInfo_IncomingObject"},
        {GetAttentionEventTable(), 27, "PlayerHypnotizingMeEvent"},
        {GetIRIRODizazUVIzeraRoziTable(), 38, "NullState"},
        {GetSoundSurfaceTypeConverter(), 23, "Silent"},
        {GetSoundSurfaceTypeConverter(), 51, "Silent"},
    };
    for (const auto& c : byValue) {
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(c.table.FindByValue(c.value).name, c.name);
    }
}

TEST(EnumCatalogueTest, TablesAreBuiltOnceAndReachedByTypeCode) {
    const EnumNameTable& first = GetAttentionEventTable();
    // The same address on a second call shows that the table is not rebuilt, which callers holding
    // a reference or row pointer depend on.
    EXPECT_EQ(&GetAttentionEventTable(), &first);
    EXPECT_EQ(first.GetCount(), 55);
    EXPECT_EQ(GetEnumTableForTypeCode(40031), &first);
    EXPECT_EQ(GetEnumTableForTypeCode(40026), &GetSoundSurfaceTypeConverter());
    EXPECT_EQ(GetEnumTableForTypeCode(KRPropertyType::ePropertyType), &GetPropertyTypeTable());
    EXPECT_EQ(GetEnumTableForTypeCode(KRPropertyType::ResourceType), &GetResourceTypeTable());
    EXPECT_EQ(GetIRIRODizazUVIzeraRoziTable().GetName(),
              StringToken("DEVURAroruVEd::IRIRODizazUVIzeraRozi"));
}

// Exactly the enum property types have a table: the input key names (40027), input modes
// (40034) and the list type (30004) are not name tables.
TEST(EnumCatalogueTest, OnlyEnumTypeCodesHaveTables) {
    // Gathers the codes that do have a table over a range far wider than the enum codes, negative
    // numbers included, so that a stray one is noticed.
    std::set<int32_t> withTable;
    for (int32_t code = -10; code <= 60000; ++code) {
        if (GetEnumTableForTypeCode(code) != nullptr) {
            withTable.insert(code);
        }
    }
    std::set<int32_t> expected{KRPropertyType::ePropertyType, KRPropertyType::ResourceType};
    for (int32_t code = 40002; code <= 40042; ++code) {
        // These three codes lie inside the enum range but must answer null. Giving one of them a
        // table means changing this condition and the count below.
        if (code != 40027 && code != 40033 && code != 40034) {
            expected.insert(code);
        }
    }
    // Comparing whole sets fails in both directions, for a missing table as well as for an extra
    // one.
    EXPECT_EQ(withTable, expected);
    EXPECT_EQ(withTable.size(), 39u);
    for (const ExpectedTable& want : ExpectedTables()) {
        EXPECT_EQ(withTable.count(want.typeCode), 1u) << want.name;
    }
}

} // namespace
