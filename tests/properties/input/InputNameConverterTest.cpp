#include "properties/enums/InputKeyConverter.h"
#include "properties/enums/InputModeConverter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace {

struct NameRow {
    const char* name;
    int32_t value;
};

constexpr NameRow kKeyRows[] = {
#define AMV_INPUT_KEY_ROW(name, value) {name, value},
#include "properties/enums/InputKeyNames.inc"
#undef AMV_INPUT_KEY_ROW
};

constexpr NameRow kModeRows[] = {
#define AMV_INPUT_MODE_ROW(name, value) {name, value},
#include "properties/enums/InputModeNames.inc"
#undef AMV_INPUT_MODE_ROW
};

// Every row reads both ways, and no two rows share a name or a value, so that GetName of a
// code is never another name's.
template <class Converter, size_t N>
void ExpectEveryRowBothWays(const Converter& converter, const NameRow (&rows)[N],
                            size_t expectedCount) {
    ASSERT_EQ(N, expectedCount);
    EXPECT_EQ(converter.GetCount(), expectedCount);
    std::set<int32_t> values;
    for (const NameRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(converter.GetValue(StringToken(row.name)), row.value);
        EXPECT_STREQ(converter.GetName(row.value).CStr(), row.name);
        values.insert(row.value);
    }
    EXPECT_EQ(values.size(), expectedCount);
}

TEST(InputKeyConverterTest, EveryNamedKeyReadsBothWays) {
    ExpectEveryRowBothWays(InputKeyConverter(), kKeyRows, 57);
}

TEST(InputKeyConverterTest, NamesGiveTheirCodesAndUnknownNamesTheirFirstByte) {
    const InputKeyConverter keys;
    const NameRow cases[] = {
        // Named keys, spread over the virtual-key codes and the input layer's own codes.
        {"Tab", 9},
        {"Return", 13},
        {"Esc", 27},
        {"-", 189},
        {"=", 187},
        {"Period", 190},
        {"F12", 123},
        {"LeftMouse", 256},
        {"RightMouse", 258},
        {"UpDir", 262},
        {"360_A", 267},
        {"360_Back", 273},
        {"360_RightStick", 276},
        {"Wii_A", 277},
        {"Wii_Home", 283},
        {"Wii_Stick_Down", 289},
        // Not in the table: the code of the first byte, so letters and digits name their keys.
        {"B", 66},
        {"7", 55},
        {"b", 98},
        {"Space", 83},
        {"Escape", 69},
        {"esc", 101},
        {"leftmouse", 108},
        {" Esc", 32},
        // Read unsigned: a byte above 127 must not come back negative.
        {"\xE9t\xE9", 233},
        {"\xFF", 255},
        {"", 0},
    };
    for (const NameRow& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keys.GetValue(StringToken(c.name)), c.value);
    }
    EXPECT_EQ(keys.GetValue(StringToken()), 0);
}

TEST(InputKeyConverterTest, CodesWithoutANameGiveTheEmptyToken) {
    const InputKeyConverter keys;
    // Letters, the unnamed pad codes between the directions and the pad buttons, "no key",
    // and codes outside every range.
    for (const int32_t code : {65, 0, 263, 264, 265, 266, InputKeyConverter::kNoKey, -1, 1000}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(keys.GetName(code).IsEmpty());
    }
}

TEST(InputModeConverterTest, EveryNamedModeReadsBothWays) {
    ExpectEveryRowBothWays(InputModeConverter(), kModeRows, 25);
}

TEST(InputModeConverterTest, UnknownNamesGiveModalAndUnnamedModesTheEmptyToken) {
    const InputModeConverter modes;
    EXPECT_EQ(modes.GetValue(StringToken("KRIM_TOUCH")), 13);
    EXPECT_EQ(modes.GetValue(StringToken("KRIM_SMOKECANISTER")), 30);
    for (const char* name : {"KRIM_touch", "krim_touch", "KRIM_TOUCH ", "TOUCH", "", "KRIM_"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(modes.GetValue(StringToken(name)), 0);
    }
    for (const int32_t mode : {7, 8, 9, 11, 24, 27, 31, -1}) {
        SCOPED_TRACE(mode);
        EXPECT_TRUE(modes.GetName(mode).IsEmpty());
    }
    EXPECT_STREQ(modes.GetName(0).CStr(), "KRIM_MODAL");
}

TEST(InputKeyConverterTest, CopiesKeepTheNamesAndTheFirstByteDefault) {
    const InputKeyConverter original;
    const InputKeyConverter copy(original); // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(copy.GetCount(), original.GetCount());
    EXPECT_EQ(copy.GetValue(StringToken("Wii_Home")), 283);
    EXPECT_EQ(copy.GetValue(StringToken("Q")), 81);
    // Held through the base, as the property readers keep them.
    const StringToEnumConverter& base = copy;
    EXPECT_EQ(base.GetValue(StringToken("Z")), 90);
}

} // namespace
