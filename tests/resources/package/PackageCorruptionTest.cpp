/*
 * Feeds damaged packages to PackageReader and checks which step refuses them and with what text. A
 * table holds each kind of damage as a function over the package bytes. The main test builds a
 * fresh sound package per case, damages it, serves it from memory and runs Open, PollRead and
 * ReadDirectory in that order. Damage to the counts, the records or the names must stop the
 * directory, while damage to one entry's sizes or data must stop that entry's extraction alone.
 * The later tests cover entry sizes and buffers at their limits.
 */
#include "PackageTestSupport.h"

#include "resources/package/PackageReader.h"

#include <gtest/gtest.h>

#include <functional>

using namespace amv_test;
using namespace PackageFormat;

namespace {

// Two entries: "good.bin" stored, "packed.bin" compressed; one tag.
std::vector<uint8_t> SoundPackage() {
    // packed.bin is added last and its stored bytes end the file. Cases reach them by counting
    // back from the end, so an entry added after it would move the damage elsewhere.
    PackageWriter writer;
    const std::vector<uint8_t> good = PatternBytes(700, 3);
    const std::vector<uint8_t> packed = PatternBytes(5000, 4);
    writer.AddEntry("good.bin", good, Types({"raw"}), false);
    writer.AddEntry("packed.bin", packed, Types({"raw"}), true);
    return BuildPackage(writer);
}

// Overwrites four bytes in place with no range check, so the offset must leave four bytes before
// the end.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    WriteU32(bytes.data() + at, value);
}

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
    return ReadU32(bytes.data() + at);
}

struct CorruptCase {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    // Set when the whole directory must be refused.
    const char* directoryError;
    // Otherwise the entry that must fail, with its text; "good.bin" must still extract.
    const char* entry;
    const char* entryError;
    // True for the cases that fail in inflation; a refusal made from the record alone leaves the
    // reader open.
    bool closesReader;
};

const char* const kInflate = "Failed to inflate compressed file content.";

std::vector<CorruptCase> Cases() {
    // The offsets come from a sound package with the same layout as the one each case damages. The
    // damage functions capture them by value because these locals are gone by the time they run.
    const size_t packedStored = EntryField(SoundPackage(), 1, kEntryStoredSize);
    const size_t packedUnpacked = EntryField(SoundPackage(), 1, kEntryUnpackedSize);
    const size_t packedOffset = EntryField(SoundPackage(), 1, kEntryDataOffset);
    return {
        {"one byte", [](auto& b) { b.resize(1); }, PackageReader::kErrorTooShort, nullptr, nullptr,
         false},
        {"fifteen bytes", [](auto& b) { b.resize(15); }, PackageReader::kErrorTooShort, nullptr,
         nullptr, false},
        {"tag count past the end", [](auto& b) { Put32(b, kHeaderTagCount, 0xFFFFFFFFu); },
         PackageReader::kErrorRecordsPastEnd, nullptr, nullptr, false},
        // 40 x 0x06666667 wraps a 32-bit product to 24.
        {"tag count wrapping 32 bits", [](auto& b) { Put32(b, kHeaderTagCount, 0x06666667u); },
         PackageReader::kErrorRecordsPastEnd, nullptr, nullptr, false},
        {"entry count wrapping 32 bits", [](auto& b) { Put32(b, kHeaderEntryCount, 0x0E38E38Fu); },
         PackageReader::kErrorRecordsPastEnd, nullptr, nullptr, false},
        {"records cut off",
         [](auto& b) { b.resize(kHeaderSize + kTagRecordSize + kEntryRecordSize + 10); },
         PackageReader::kErrorRecordsPastEnd, nullptr, nullptr, false},
        {"tag name without NUL",
         [](auto& b) { std::memset(b.data() + kHeaderSize + kTagTypeName, 'x', kTagNameSize); },
         PackageReader::kErrorTagName, nullptr, nullptr, false},
        {"entry name without NUL",
         [](auto& b) { std::memset(b.data() + EntryField(b, 1, kEntryName), 'n', 256); },
         PackageReader::kErrorEntryName, nullptr, nullptr, false},
        {"data past the end", [](auto& b) { b.resize(b.size() - 1); }, nullptr, "packed.bin",
         PackageReader::kErrorDataPastEnd, false},
        {"offset past the end", [=](auto& b) { Put32(b, packedOffset, 0x7FFFFFFFu); }, nullptr,
         "packed.bin", PackageReader::kErrorDataPastEnd, false},
        {"offset plus size wrapping 32 bits",
         [=](auto& b) {
             // The 32-bit sum of 0xFFFFFF00 and 0x200 is 0x100, or 256, which lies inside the
             // file. Only a check that does not wrap sees that the data would end far past it.
             Put32(b, packedOffset, 0xFFFFFF00u);
             Put32(b, packedStored, 0x200u);
         },
         nullptr, "packed.bin", PackageReader::kErrorDataPastEnd, false},
        {"unpacked size no deflate stream reaches",
         [=](auto& b) { Put32(b, packedUnpacked, 0xFFFFFFF0u); }, nullptr, "packed.bin",
         PackageReader::kErrorBadSizes, false},
        {"corrupt zlib header", [=](auto& b) { b[b.size() - Get32(b, packedStored)] ^= 0xFF; },
         nullptr, "packed.bin", kInflate, true},
        {"corrupt deflate data",
         [=](auto& b) {
             // Starting at 2 keeps the two-byte zlib header intact, so the failure comes from the
             // deflate data. The first 0xFF there asks for block type 3, which deflate reserves as
             // an error.
             for (size_t i = 2; i < 40; ++i) {
                 b[b.size() - Get32(b, packedStored) + i] = 0xFF;
             }
         },
         nullptr, "packed.bin", kInflate, true},
        {"zlib ending early",
         [=](auto& b) { Put32(b, packedUnpacked, Get32(b, packedUnpacked) + 1); }, nullptr,
         "packed.bin", kInflate, true},
        {"zlib overrunning",
         [=](auto& b) { Put32(b, packedUnpacked, Get32(b, packedUnpacked) - 1); }, nullptr,
         "packed.bin", kInflate, true},
        {"zlib cut short", [=](auto& b) { Put32(b, packedStored, Get32(b, packedStored) - 9); },
         nullptr, "packed.bin", kInflate, true},
        {"adler-32 trailer wrong", [](auto& b) { b.back() ^= 0x01; }, nullptr, "packed.bin",
         kInflate, true},
    };
}

TEST(PackageCorruption, EveryDamageFailsCleanly) {
    for (const CorruptCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = SoundPackage();
        c.damage(bytes);
        MemoryFileOpener opener;
        opener.Add(u"bad.pkg", bytes);
        PackageReader reader(&opener);
        ASSERT_TRUE(reader.Open(u"bad.pkg"));
        ASSERT_EQ(reader.PollRead(), 1);
        if (c.directoryError != nullptr) {
            EXPECT_FALSE(reader.ReadDirectory());
            EXPECT_STREQ(reader.GetLastError().CStr(), c.directoryError);
            // A refused directory leaves no entries behind: good.bin is not found even when only
            // the second entry's name was damaged.
            EXPECT_EQ(reader.GetEntryCount(), 0u);
            EXPECT_FALSE(reader.Contains("good.bin"));
            continue;
        }
        // From here on the damage concerns one entry, and the directory still reads; the refusal
        // comes when that entry is extracted.
        ASSERT_TRUE(reader.ReadDirectory());
        // Sized generously, so that only the checks, not the buffer, stop a bad inflation.
        std::vector<uint8_t> out(1u << 16);
        const std::u16string wide = Wide(c.entry);
        EXPECT_FALSE(reader.Extract(wide.c_str(), 1, 0, out.data(), 1u << 16));
        EXPECT_STREQ(reader.GetLastError().CStr(), c.entryError);
        EXPECT_EQ(reader.IsOpen(), !c.closesReader);
        // The damage stays with its entry.
        EXPECT_EQ(reader.GetEntrySize("good.bin"), 700u);
        // This also runs for the cases that close the reader, so a false IsOpen must not stop a
        // later extraction from succeeding.
        EXPECT_TRUE(reader.Extract(u"good.bin", 1, 0, out.data(), 700));
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 700), PatternBytes(700, 3));
    }
}

TEST(PackageCorruption, InconsistentEntryIsNotSized) {
    std::vector<uint8_t> bytes = SoundPackage();
    // Cutting one byte leaves packed.bin's data reaching one byte past the end, while the
    // directory itself stays whole.
    bytes.resize(bytes.size() - 1);
    MemoryFileOpener opener;
    opener.Add(u"bad.pkg", bytes);
    PackageReader reader(&opener);
    ASSERT_TRUE(reader.Open(u"bad.pkg"));
    ASSERT_EQ(reader.PollRead(), 1);
    ASSERT_TRUE(reader.ReadDirectory());
    // No buffer may be sized from a record that does not fit the file.
    EXPECT_EQ(reader.GetEntrySize("packed.bin"), 0u);
    EXPECT_STREQ(reader.GetLastError().CStr(), PackageReader::kErrorDataPastEnd);
    // The name is still found, so a size of 0 does not mean that the entry is absent.
    EXPECT_TRUE(reader.Contains("packed.bin"));
}

TEST(PackageCorruption, EntryLargerThanTheCallersBufferIsRefused) {
    MemoryFileOpener opener;
    opener.Add(u"p.pkg", SoundPackage());
    PackageReader reader(&opener);
    ASSERT_TRUE(reader.Open(u"p.pkg"));
    ASSERT_EQ(reader.PollRead(), 1);
    ASSERT_TRUE(reader.ReadDirectory());
    std::vector<uint8_t> out(4999, 0xAA);
    for (const char16_t* name : {u"good.bin", u"packed.bin"}) {
        // Each length is one byte short of its entry: 699 for 700 and 4999 for 5000.
        const uint32_t length = name[0] == u'g' ? 699u : 4999u;
        EXPECT_FALSE(reader.Extract(name, 1, 0, out.data(), length));
        EXPECT_STREQ(reader.GetLastError().CStr(), PackageReader::kErrorBufferTooSmall);
    }
    EXPECT_TRUE(reader.IsOpen());
}

TEST(PackageCorruption, EmptyCompressedEntryInflatesToNothing) {
    PackageWriter writer;
    ASSERT_TRUE(writer.AddEntry("empty.bin", {}, {}, true));
    MemoryFileOpener opener;
    opener.Add(u"p.pkg", BuildPackage(writer));
    PackageReader reader(&opener);
    ASSERT_TRUE(reader.Open(u"p.pkg"));
    ASSERT_EQ(reader.PollRead(), 1);
    ASSERT_TRUE(reader.ReadDirectory());
    EXPECT_EQ(reader.GetEntrySize("empty.bin"), 0u);
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_TRUE(reader.Extract(u"empty.bin", 1, 0, out, 4));
    // Extraction succeeds with no bytes to deliver, and the first 9 becomes 0 because the buffer
    // past the entry is zeroed.
    EXPECT_EQ(out[0], 0);
}

} // namespace
