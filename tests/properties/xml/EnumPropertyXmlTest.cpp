/*
 * Checks how enum properties turn from names into numbers and back. The lookup functions are
 * tested first on a small hand-made table, then the same rules are followed through a
 * GameXmlWorld, which loads XML into a property map and saves single values or whole maps as text.
 * The rule behind most expectations is that a name matching no row loads as the table's last row,
 * without a message. For that reason the tests of valid names use the first row, whose value a
 * fallback would not give.
 */
#include "GameRegistrationWorld.h"

#include "properties/ScalarPropertyValues.h"
#include "properties/enums/EnumCatalogue.h"
#include "properties/enums/EnumNameTable.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/xml/EnumPropertyXml.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

// valAttribute is the whole attribute with its leading space, such as ` val="x"`. An empty string
// leaves the attribute out, which is a different case from ` val=""`. Nothing is escaped, so names
// must not contain quotes or markup characters.
std::string PropertyXml(const char* type, const char* valAttribute) {
    return std::string("<Root><Property name=\"Key\" type=\"") + type + "\"" + valAttribute +
           " /></Root>";
}

// The loaded enum value, or kNoValue when the property gave none of that class.
constexpr int32_t kNoValue = -999999;
// The template argument fixes the value class looked for, so a property loaded as another class
// gives kNoValue too. That keeps a failed load apart from the fallback to the last row, which is a
// real enum value.
template <int32_t kCode>
int32_t LoadedEnum(GameXmlWorld& world, const char* type, const char* valAttribute) {
    KRIntrusivePointer<IKRPropertyContainer> map = world.Load(PropertyXml(type, valAttribute));
    if (!map) {
        return kNoValue;
    }
    const auto* value = ValueAt<EnumPropertyValue<kCode>>(*map, "Key");
    return value != nullptr ? value->Payload() : kNoValue;
}

// The table needs at least one row; with none, this would ask for row -1.
int32_t LastValue(const EnumNameTable& table) {
    return table.GetRow(table.GetCount() - 1).value;
}

TEST(EnumValueByName, UnknownAndEmptyNamesGiveTheLastRow) {
    EnumNameTable table{KRString("Test")};
    table.AddRow({4, "First"});
    table.AddRow({7, "Second"});
    table.AddRow({9, "Last"});
    EXPECT_EQ(EnumValueByName(StringToken("Second"), table), 7);
    // Letter case counts: "second" does not match "Second" and falls back to 9, the last row.
    EXPECT_EQ(EnumValueByName(StringToken("second"), table), 9);
    EXPECT_EQ(EnumValueByName(StringToken(""), table), 9);
    EXPECT_EQ(EnumValueByName(StringToken(), table), 9);
    // A row with an empty name is what an empty text matches; a duplicate answers its first.
    table.AddRow({11, ""});
    // The last row is now 12, so the next two answers, 11 and 4, can only be real matches and not
    // the fallback.
    table.AddRow({12, "First"});
    EXPECT_EQ(EnumValueByName(StringToken(""), table), 11);
    EXPECT_EQ(EnumValueByName(StringToken("First"), table), 4);
    // With no last row to fall back to, the answer is 0.
    EXPECT_EQ(EnumValueByName(StringToken("x"), EnumNameTable{KRString("Empty")}), 0);

    EXPECT_STREQ(EnumNameByValue(12, table).CStr(), "First");
    // The reverse lookup has no fallback: 5 is in no row, so the name is empty, not that of the
    // last row.
    EXPECT_TRUE(EnumNameByValue(5, table).IsEmpty());
}

TEST(EnumPropertyXml, NamesLoadByExactTextAndOtherwiseAsTheLastRow) {
    GameXmlWorld world;
    const EnumNameTable& motion = GetMotionTypeTable();
    // With a single row, the first would also be the last, and a match could not be told from the
    // fallback.
    ASSERT_GE(motion.GetCount(), 2);
    const EnumNameRow& row = motion.GetRow(0);
    const std::string val = std::string(" val=\"") + row.name + "\"";
    std::string lower = row.name;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Guards the test's own data: if the name had no capital letters, the "other letter case"
    // entry would be an exact match.
    ASSERT_NE(lower, row.name);
    const std::string otherCase = " val=\"" + lower + "\"";

    struct Case {
        const char* label;
        std::string attribute;
        int32_t expected;
    };
    const Case cases[] = {
        {"valid name", val, row.value},
        {"other letter case", otherCase, LastValue(motion)},
        {"missing val", "", LastValue(motion)},
        {"empty val", " val=\"\"", LastValue(motion)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            LoadedEnum<KRPropertyType::eMotionType>(world, "eMotionType", c.attribute.c_str()),
            c.expected)
            << c.label;
    }
    EXPECT_TRUE(world.sink.texts.empty());
}

TEST(EnumPropertyXml, EveryEnumTypeLoadsAndSavesByName) {
    GameXmlWorld world;
    // Each code of the enum table, with the type name its files carry.
    const int32_t codes[] = {40002, 40003, 40004, 40005, 40006, 40007, 40008, 40009, 40010, 40011,
                             40012, 40013, 40014, 40015, 40016, 40017, 40018, 40019, 40020, 40021,
                             40022, 40023, 40024, 40025, 40026, 40028, 40029, 40030, 40031, 40032,
                             40035, 40036, 40037, 40038, 40039, 40040, 40041, 40042};
    // Each code goes through the whole chain: name table, loader and saver must exist, then the
    // first row's name is loaded and saved again. The code is streamed into each check because a
    // failure in the loop would otherwise not say which type broke.
    for (int32_t code : codes) {
        const EnumNameTable* table = GetEnumTableForTypeCode(code);
        ASSERT_NE(table, nullptr) << code;
        ASSERT_NE(world.registry.FindLoader(code), nullptr) << code;
        ASSERT_NE(world.saver.FindSaver(code), nullptr) << code;
        // The first row: what a reader falling back to the last row would not give.
        const EnumNameRow& row = table->GetRow(0);
        const std::string text = std::string("<Root><Property name=\"Key\" type=\"") +
                                 PropertyTypeName(code) + "\" val=\"" + row.name + "\" /></Root>";
        KRIntrusivePointer<IKRPropertyContainer> map = world.Load(text);
        ASSERT_TRUE(map) << code;
        const KRPropertyValueRef* holder = map->Get(StringToken("Key"));
        ASSERT_TRUE(holder->HasValue()) << code;
        // The saver sees only the number, so the expected name is looked up by value and not taken
        // from the row. The two could differ if a table gave one value two names.
        const std::string saved = world.SaveValue("Key", code, *holder->GetValue());
        EXPECT_EQ(saved, std::string("<Property name=\"Key\" type=\"") + PropertyTypeName(code) +
                             "\" val=\"" + table->FindByValue(row.value).name + "\" />")
            << code;
    }
}

// Saving and loading are not symmetric here: -12345 is written as an empty val, and the empty val
// is read as the last row, so the original number is lost.
TEST(EnumPropertyXml, AnUnknownValueSavesAnEmptyValAndReadsBackAsTheLastRow) {
    GameXmlWorld world;
    const EnumPropertyValue<KRPropertyType::eMotionType> unknown(-12345);
    const std::string saved = world.SaveValue("Key", KRPropertyType::eMotionType, unknown);
    EXPECT_EQ(saved, "<Property name=\"Key\" type=\"eMotionType\" val=\"\" />");

    EXPECT_EQ(LoadedEnum<KRPropertyType::eMotionType>(world, "eMotionType", " val=\"\""),
              LastValue(GetMotionTypeTable()));

    // A plain int under the type is written by the name of its number, as the enum would be.
    const EnumNameRow& first = GetMotionTypeTable().GetRow(0);
    // The type code passed to SaveValue decides how the number is written, not the class of the
    // value, so an IntPropertyValue comes out as a name.
    const IntPropertyValue plain(first.value);
    EXPECT_EQ(world.SaveValue("Key", KRPropertyType::eMotionType, plain),
              std::string("<Property name=\"Key\" type=\"eMotionType\" val=\"") + first.name +
                  "\" />");
}

TEST(EnumPropertyXml, TheFourFormerlyUnsavedTypesSurviveAMapRoundTrip) {
    GameXmlWorld world;
    struct Entry {
        const char* key;
        int32_t code;
    };
    const Entry entries[] = {{"SurfaceType", 40025},
                             {"SoundSurfaceType", 40026},
                             {"SettingType", 40028},
                             {"EditorVoiceOptionType", 40029}};
    std::string text = "<Root>";
    for (const Entry& e : entries) {
        // The schema entry for each key is set before the map is loaded or saved, and its code is
        // the one whose type name goes into the text.
        world.schema.codes[e.key] = e.code;
        const EnumNameTable& table = *GetEnumTableForTypeCode(e.code);
        text += std::string("<Property name=\"") + e.key + "\" type=\"" + PropertyTypeName(e.code) +
                "\" val=\"" + table.GetRow(0).name + "\" />";
    }
    text += "</Root>";
    KRIntrusivePointer<IKRPropertyContainer> map = world.Load(text);
    ASSERT_TRUE(map);
    const std::string saved = world.Save(*map);
    KRIntrusivePointer<IKRPropertyContainer> again = world.Load(saved);
    ASSERT_TRUE(again);
    for (const Entry& e : entries) {
        // Searches the saved text as well, so a property dropped in saving shows up there and not
        // just as a missing value after the second load.
        EXPECT_NE(saved.find(std::string("name=\"") + e.key + "\""), std::string::npos) << e.key;
        const KRPropertyValueRef* before = map->Get(StringToken(e.key));
        const KRPropertyValueRef* after = again->Get(StringToken(e.key));
        ASSERT_TRUE(after->HasValue()) << e.key;
        // Compares through operator!=, hence the negation. HasValue is checked first because
        // equality alone would not show that anything had been loaded.
        EXPECT_FALSE(*before != *after) << e.key;
    }
}

} // namespace
