/*
 * Checks what PackageWriter accepts and the bytes it produces. Entries go in through AddEntry,
 * which returns false and sets an error text for a name or type list it refuses, and Build then
 * lays out header, tag records, entry records and data in that order. The name tests also run each
 * request through ResourceDatabase::Normalize, because a stored name that differs from the
 * normalised request could not be found later.
 */
#include "PackageTestSupport.h"

#include "core/strings/KRUnicodeString.h"
#include "resources/database/ResourceDatabase.h"

#include <gtest/gtest.h>

using namespace amv_test;
using namespace PackageFormat;

namespace {

TEST(PackageWriter, WritesTheExactLayout) {
    PackageWriter writer;
    const std::vector<uint8_t> a = {'A', 'B', 'C'};
    const std::vector<uint8_t> b = {'x', 'y'};
    ASSERT_TRUE(writer.AddEntry("Dir\\A.txt", a, Types({"xml", "texture"}), false));
    ASSERT_TRUE(writer.AddEntry("/b.bin", b, Types({"texture"}), false));
    const std::vector<uint8_t> bytes = BuildPackage(writer);

    // Two types and two entries give two records of each kind, then the data with no padding: 3
    // bytes of "ABC" and 2 of "xy".
    const size_t dataStart = kHeaderSize + 2 * kTagRecordSize + 2 * kEntryRecordSize;
    ASSERT_EQ(bytes.size(), dataStart + 5);
    EXPECT_EQ(ReadU32(bytes.data() + 4), 1u);
    EXPECT_EQ(ReadU32(bytes.data() + 8), 2u);
    EXPECT_EQ(ReadU32(bytes.data() + 12), 2u);
    // Tags by type name, ids from 1, one record per name.
    EXPECT_EQ(ReadU32(bytes.data() + 16), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 20), "xml");
    EXPECT_EQ(ReadU32(bytes.data() + 56), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 60), "texture");

    // The first entry record starts after the tags. Its name sits at offset 4 and its data offset
    // at 260, counted from the start of the data area.
    const uint8_t* first = bytes.data() + kHeaderSize + 2 * kTagRecordSize;
    EXPECT_STREQ(reinterpret_cast<const char*>(first + 4), "dir/a.txt");
    EXPECT_EQ(ReadU32(first + 260), 0u);
    EXPECT_EQ(ReadU32(first + 264), 3u);
    EXPECT_EQ(ReadU32(first + 268), 3u);
    EXPECT_EQ(ReadU32(first + 280), 0u);
    // The two tag slots hold tag ids, here 1 for "xml" and 2 for "texture". The second entry
    // reuses id 2 and leaves its other slot 0, which is free because ids start at 1.
    EXPECT_EQ(ReadU16(first + 284), 1u);
    EXPECT_EQ(ReadU16(first + 286), 2u);
    const uint8_t* second = first + kEntryRecordSize;
    EXPECT_EQ(ReadU32(second), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(second + 4), "b.bin");
    EXPECT_EQ(ReadU32(second + 260), 3u);
    EXPECT_EQ(ReadU16(second + 284), 2u);
    EXPECT_EQ(ReadU16(second + 286), 0u);
    EXPECT_EQ(std::string(bytes.begin() + dataStart, bytes.end()), "ABCxy");
}

TEST(PackageWriter, RefusesWhatAPackageCannotHold) {
    PackageWriter writer;
    const std::vector<uint8_t> data = {1};
    EXPECT_TRUE(writer.AddEntry("ok.bin", data, {}, false));
    // The name field spans bytes 4 to 259 of a record, so 255 characters and a terminator just fit
    // and 256 do not.
    const std::string longName(256, 'n');
    const std::string longest(255, 'n');
    // "OK.BIN" collides with "ok.bin" once lower-cased, three types exceed the two tag slots, and
    // the last type name has 36 characters, which leaves no terminator in a 36-byte field.
    struct Case {
        std::string name;
        std::vector<KRString> types;
    } refused[] = {
        {"", {}},
        {"OK.BIN", {}},
        {"../up.bin", {}},
        {"a/../b.bin", {}},
        {longName, {}},
        {"three.bin", Types({"xml", "raw", "PMap"})},
        {"longtype.bin", Types({"abcdefghijklmnopqrstuvwxyz0123456789"})},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(writer.AddEntry(c.name.c_str(), data, c.types, false)) << c.name;
        EXPECT_FALSE(writer.GetLastError().IsEmpty());
    }
    EXPECT_TRUE(writer.AddEntry(longest.c_str(), data, {}, false));
    // Two dots are refused only as a whole path segment, not inside a name.
    EXPECT_TRUE(writer.AddEntry("a..b/c..d", data, {}, false));
    EXPECT_EQ(writer.GetEntries().size(), 3u);
}

// Every stored name is the one the database asks for: its normalised form of the same
// request, byte for byte. Names that it would refuse are refused here too.
TEST(PackageWriter, StoresNamesAsTheDatabaseNormalisesThem) {
    const struct {
        const char* given;
        const char* stored;
    } cases[] = {
        {"./A.xml", "a.xml"},
        {"Sub/./B.XML", "sub/b.xml"},
        {"Dir\\.\\C.Bin", "dir/c.bin"},
        {"//Lead/D.pmp", "lead/d.pmp"},
        {".pmp", ".pmp"},
    };
    PackageWriter writer;
    const std::vector<uint8_t> data = {1};
    for (const auto& c : cases) {
        ASSERT_TRUE(writer.AddEntry(c.given, data, {}, false)) << writer.GetLastError().CStr();
        EXPECT_STREQ(writer.GetEntries().back().name.CStr(), c.stored) << c.given;
        // The same spelling takes the database's route, so both sides must arrive at one stored
        // form.
        KRUnicodeString request;
        request.AssignNarrow(c.given);
        ASSERT_TRUE(ResourceDatabase::Normalize(request)) << c.given;
        KRString asked;
        asked.AssignWide(request.CStr());
        EXPECT_STREQ(asked.CStr(), c.stored) << c.given;
    }
    // Two spellings of one resource are one entry.
    EXPECT_FALSE(writer.AddEntry("sub/B.xml", data, {}, false));
    EXPECT_FALSE(writer.AddEntry("./sub/./b.xml", data, {}, false));
    for (const char* refused : {"./", "/", "a/./../b", "C:/x.bin", "x/../../y"}) {
        EXPECT_FALSE(writer.AddEntry(refused, data, {}, false)) << refused;
        EXPECT_FALSE(writer.GetLastError().IsEmpty());
    }
    // Refused names must leave no entry behind.
    EXPECT_EQ(writer.GetEntries().size(), std::size(cases));
}

} // namespace
