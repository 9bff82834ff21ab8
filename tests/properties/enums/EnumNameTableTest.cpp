/*
 * Tests EnumNameTable by itself, on small tables made up here: an ordered list of value and name
 * rows that can be searched from either side. A failed search answers row 0, so the order in which
 * rows are added decides both the default and which duplicate wins. The tests also settle what a
 * table owns, since rows belong to a table while the text of their names stays with the caller. An
 * index out of range is checked by a different test in debug and release builds.
 */
#include "properties/enums/EnumNameTable.h"

#include "core/strings/KRString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Values with a gap (no 2), like the attachment kinds.
constexpr EnumNameRow kAttachRows[] = {
    {0, "None"}, {1, "Bone"}, {3, "Socket"}, {4, "World"}, {5, "Parent"},
};

// A default row that is not 0, like the three-state boolean.
constexpr EnumNameRow kTriStateRows[] = {{-1, "NoChange"}, {0, "False"}, {1, "True"}};

// A text to look up, which may be null, and the value and name of the row it should answer.
struct NameCase {
    const char* text;
    int32_t value;
    const char* name;
};

TEST(EnumNameTableTest, FindByNameIsExactCaseSensitiveAndFallsBackToRowZero) {
    const EnumNameTable table = MakeEnumNameTable("AttachKind", kAttachRows);
    // A name must match as a whole: "Sock" is too short and "Sockets" too long, so both answer row
    // 0, as do other spellings and null.
    const NameCase cases[] = {
        {"None", 0, "None"},    {"Socket", 3, "Socket"}, {"Parent", 5, "Parent"},
        {"socket", 0, "None"},  {"SOCKET", 0, "None"},   {"Sock", 0, "None"},
        {"Sockets", 0, "None"}, {"Socket ", 0, "None"},  {" Socket", 0, "None"},
        {"", 0, "None"},        {nullptr, 0, "None"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        const EnumNameRow& row = table.FindByName(c.text);
        EXPECT_EQ(row.value, c.value);
        EXPECT_STREQ(row.name, c.name);
    }
}

TEST(EnumNameTableTest, UnknownTextAnswersTheFirstRowEvenWhenItIsNotZero) {
    const EnumNameTable table = MakeEnumNameTable("TriState", kTriStateRows);
    EXPECT_EQ(table.FindByName("Maybe").value, -1);
    // Differs from "True" in case alone, so it counts as unknown and gives -1, not 1.
    EXPECT_EQ(table.FindByName("true").value, -1);
    EXPECT_EQ(table.FindByName("True").value, 1);
    EXPECT_EQ(table.FindByValue(7).value, -1);
    EXPECT_STREQ(table.FindByValue(7).name, "NoChange");
}

// The argument is compared with the row values and is not an index. Looking up 3 gives "Socket",
// although the row at index 3 is "World" with value 4. The gap at 2 and values outside the range
// answer row 0.
TEST(EnumNameTableTest, FindByValueAnswersTheRowOrTheFirstRow) {
    const EnumNameTable table = MakeEnumNameTable("AttachKind", kAttachRows);
    const struct {
        int32_t value;
        const char* name;
    } cases[] = {{0, "None"}, {1, "Bone"}, {3, "Socket"}, {5, "Parent"},
                 {2, "None"}, {6, "None"}, {-1, "None"},  {INT32_MIN, "None"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(table.FindByValue(c.value).name, c.name);
    }
}

TEST(EnumNameTableTest, NamesCompareAsWholeByteStrings) {
    // Bytes above 127 must compare as themselves, not as negative chars folded into anything.
    const EnumNameRow rows[] = {{0, "Plain"}, {1, "Caf\xC3\xA9"}, {2, "Caf\xC3\xA8"}};
    const EnumNameTable table = MakeEnumNameTable("Bytes", rows);
    EXPECT_EQ(table.FindByName("Caf\xC3\xA9").value, 1);
    EXPECT_EQ(table.FindByName("Caf\xC3\xA8").value, 2);
    // Cut in the middle of a two-byte character. It is a prefix of both accented names and equal
    // to neither, so row 0 answers.
    EXPECT_EQ(table.FindByName("Caf\xC3").value, 0);
    EXPECT_EQ(table.FindByName("Caf").value, 0);
}

// Adding a row does not check for duplicates: all four rows are kept, and a search stops at the
// first match.
TEST(EnumNameTableTest, RowsKeepTheirOrderAndTheFirstDuplicateWins) {
    EnumNameTable table{KRString("Dup")};
    EXPECT_EQ(table.GetCount(), 0);
    table.AddRow({10, "A"});
    table.AddRow({20, "B"});
    table.AddRow({30, "A"}); // same name, later row
    table.AddRow({20, "C"}); // same value, later row
    ASSERT_EQ(table.GetCount(), 4);
    EXPECT_EQ(table.GetRow(0).value, 10);
    EXPECT_EQ(table.GetRow(2).value, 30);
    EXPECT_STREQ(table.GetRow(3).name, "C");
    EXPECT_EQ(table.FindByName("A").value, 10);
    EXPECT_STREQ(table.FindByValue(20).name, "B");
    // The later row can still be found by its own name. Going from "C" to 20 and back by value
    // gives "B", so names and values do not round-trip when values repeat.
    EXPECT_EQ(table.FindByName("C").value, 20);
}

TEST(EnumNameTableTest, RowNamesPointAtTheCallersText) {
    static const char kName[] = "Static";
    EnumNameTable table{KRString("Ptr")};
    table.AddRow({1, kName});
    // Both sides are char pointers, so this compares addresses. The table does not copy the text,
    // which therefore has to outlive it.
    EXPECT_EQ(table.GetRow(0).name, kName);
    EXPECT_EQ(table.FindByName("Static").name, kName);
}

TEST(EnumNameTableTest, NameIsTheTokenOfTheTypeName) {
    const EnumNameTable named = MakeEnumNameTable("AttachKind", kAttachRows);
    EXPECT_EQ(named.GetName(), StringToken("AttachKind"));

    const EnumNameTable unnamed{KRString()};
    EXPECT_TRUE(unnamed.GetName().IsNull());
    const EnumNameTable emptyText{KRString("")};
    EXPECT_TRUE(emptyText.GetName().IsNull());
}

TEST(EnumNameTableTest, CopyHasItsOwnRowsAndSharesTheNameToken) {
    const EnumNameTable original = MakeEnumNameTable("CopiedKind", kAttachRows);
    // Other holders of the token may exist, so the test looks at the change from this figure and
    // not at an absolute count.
    const int32_t refsBefore = original.GetName().GetRefCount();
    {
        EnumNameTable copy = original;
        EXPECT_EQ(copy.GetName(), original.GetName());
        EXPECT_EQ(original.GetName().GetRefCount(), refsBefore + 1);
        copy.AddRow({9, "Extra"});
        EXPECT_EQ(copy.GetCount(), 6);
        EXPECT_EQ(original.GetCount(), 5);
        // The copy's new row 9 is unknown to the original, which falls back to "None" with value
        // 0.
        EXPECT_EQ(original.FindByValue(9).value, 0);
        EXPECT_EQ(copy.GetRow(2).name, original.GetRow(2).name);
    }
    // The copy is gone at the end of the block, and its reference to the token with it.
    EXPECT_EQ(original.GetName().GetRefCount(), refsBefore);
}

// With no row 0 to fall back on, both searches must still return a row that can be read: value 0
// and a name that is not null.
TEST(EnumNameTableTest, EmptyTableAnswersAHarmlessRow) {
    const EnumNameTable table{KRString("Empty")};
    EXPECT_EQ(table.FindByName("x").value, 0);
    EXPECT_STREQ(table.FindByName("x").name, "");
    EXPECT_EQ(table.FindByValue(3).value, 0);
    EXPECT_STREQ(table.FindByValue(3).name, "");
}

#ifndef NDEBUG
TEST(EnumNameTableDeathTest, RowIndexOutOfRangeAsserts) {
    const EnumNameTable table = MakeEnumNameTable("AttachKind", kAttachRows);
    // Five rows make 0 to 4 valid, so 5 is the first index past the end.
    EXPECT_DEATH(table.GetRow(5), "out of range");
    EXPECT_DEATH(table.GetRow(-1), "out of range");
}
#else
// Without the assertion a bad index answers row 0, the same fallback as a failed search.
TEST(EnumNameTableTest, RowIndexOutOfRangeAnswersTheFirstRow) {
    const EnumNameTable table = MakeEnumNameTable("AttachKind", kAttachRows);
    EXPECT_STREQ(table.GetRow(5).name, "None");
    EXPECT_STREQ(table.GetRow(-1).name, "None");
}
#endif

} // namespace
