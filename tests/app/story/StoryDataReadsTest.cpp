/*
 * Checks the story_data readers against property maps whose entry holds a type the reader takes,
 * another type, or nothing at all. A reader accepts the types of its own family and otherwise
 * answers a fallback; a text is not parsed into a number. The first test runs one table of text
 * types through the readers, the second covers ints and bools, and the last reads through a
 * layered map.
 */
#include "app/flow/StoryDataReads.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/KRPropertyMap.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/PropertyValueMakers.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

UnicodeStringToken Wide(const char* text) {
    KRUnicodeString wide;
    wide.AssignNarrow(text);
    return UnicodeStringToken(wide);
}

// One way a data file may hold a text, and what each reader makes of it (null: not read,
// the fallback is answered).
struct TextCase {
    const char* label;
    std::function<KRPropertyValueRef*()> make;
    const char* path;
    const char* name;
    const char* wide;
};

TEST(StoryDataReadsTest, EachReaderTakesItsTextTypesAndFallsBackOnTheOthers) {
    const char* text = "Data/Zoo Keeper.xml";
    // The readers differ in how much they take. ReadToken takes each of the text types; ReadPath
    // takes the unicode kinds and the 8-bit string, but no token, identifier or property key;
    // WideTextAt takes the unicode kinds alone.
    const std::vector<TextCase> cases = {
        {"unicode token", [&] { return MakeHeldObjectValue(Wide(text)); }, text, text, text},
        {"resource name", [&] { return MakeSharedObjectValue(Wide(text)); }, text, text, text},
        {"unicode string",
         [&] {
             KRUnicodeString wide;
             wide.AssignNarrow(text);
             return NewUnicodeStringPropertyValue(wide);
         },
         text, text, text},
        {"8-bit string", [&] { return NewStringPropertyValue(KRString(text)); }, text, text,
         nullptr},
        {"token", [&] { return MakeTokenValue(StringToken(text)); }, nullptr, text, nullptr},
        {"identifier", [&] { return MakeStringTokenValue(StringToken(text)); }, nullptr, text,
         nullptr},
        {"property key", [&] { return MakePropertyKeyValue(StringToken(text)); }, nullptr, text,
         nullptr},
        {"list of ints",
         [] {
             return NewListPropertyValue({1, 2});
         },
         nullptr, nullptr, nullptr},
        {"absent", [] { return nullptr; }, nullptr, nullptr, nullptr},
    };
    const StringToken key("Entry");
    const StringToken fallback("Fallback");
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.label);
        KRIntrusivePointer<KRPropertyMap> owner(new KRPropertyMap());
        KRPropertyMap& map = *owner;
        // The "absent" case makes no value, and the key is then left out of the map instead of
        // being set to null.
        if (KRPropertyValueRef* holder = c.make()) {
            map.Set(key, holder);
        }
        // ReadPath is given no fallback, so an entry it does not take is expected to read as the
        // empty text.
        EXPECT_EQ(story_data::ReadPath(map, key), Wide(c.path != nullptr ? c.path : ""));
        EXPECT_EQ(story_data::ReadToken(map, key, fallback),
                  c.name != nullptr ? StringToken(c.name) : fallback);
        KRUnicodeString wide;
        // The result tells whether a text was found, so the out parameter is compared only where
        // one is expected.
        EXPECT_EQ(story_data::WideTextAt(map, key, wide), c.wide != nullptr);
        if (c.wide != nullptr) {
            EXPECT_EQ(UnicodeStringToken(wide), Wide(c.wide));
        }
        // No case holds a single number or a bool, so both readers must answer their fallback;
        // even the list of 1 and 2 does not count as an int.
        EXPECT_EQ(story_data::ReadInt(map, key, -7), -7);
        EXPECT_TRUE(story_data::ReadBool(map, key, true));
    }
}

TEST(StoryDataReadsTest, NumbersAndSwitchesReadTheirFamilyOrTheFallback) {
    KRIntrusivePointer<KRPropertyMap> owner(new KRPropertyMap());
    KRPropertyMap& map = *owner;
    KRPropertyMap::SetInt(map, StringToken("Int"), -3);
    KRPropertyMap::SetUnsignedIntValue(map, StringToken("Unsigned"), 9U);
    KRPropertyMap::SetBool(map, StringToken("Off"), false);
    KRPropertyMap::SetFloat(map, StringToken("Float"), 2.5f);
    // The digit is there to show that texts are not parsed: ReadInt answers its fallback 1 for
    // this entry, not 4.
    map.Set(StringToken("Text"), NewStringPropertyValue(KRString("4")));

    EXPECT_EQ(story_data::ReadInt(map, StringToken("Int"), 1), -3);
    // An unsigned value belongs to the int family, while the bool and the float in the loop below
    // do not.
    EXPECT_EQ(story_data::ReadInt(map, StringToken("Unsigned"), 1), 9);
    for (const char* other : {"Off", "Float", "Text", "Missing"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(story_data::ReadInt(map, StringToken(other), 1), 1);
    }
    EXPECT_FALSE(story_data::ReadBool(map, StringToken("Off"), true));
    for (const char* other : {"Int", "Float", "Text", "Missing"}) {
        SCOPED_TRACE(other);
        EXPECT_TRUE(story_data::ReadBool(map, StringToken(other), true));
    }
}

TEST(StoryDataReadsTest, EntriesAreReadThroughTheLayersOfALayeredMap) {
    KRIntrusivePointer<KRPropertyMap> parent(new KRPropertyMap());
    KRPropertyMap::SetInt(*parent, StringToken("Cap"), 12);
    parent->Set(StringToken("Setting"), NewStringPropertyValue(KRString("zoo/park.xml")));
    KRIntrusivePointer<LayeredPropertyMap> layered(new LayeredPropertyMap(UnicodeStringToken()));
    // The layered map is given no entries of its own, so both values can come from the parent
    // alone.
    layered->AddParent(parent.Get());

    EXPECT_EQ(story_data::ReadInt(*layered, StringToken("Cap"), 0), 12);
    EXPECT_EQ(story_data::ReadPath(*layered, StringToken("Setting")), Wide("zoo/park.xml"));
}

} // namespace
