/*
 * Checks PackageReader on well-formed packages served from memory: extraction, name lookup, the
 * walk over entries, polled reads and reopening. The fixture writes one package, park.pkg, and
 * keeps the original contents so that extracted bytes can be compared with them. A reader goes
 * through Open, then PollRead until it stops answering 2, then ReadDirectory, and only after that
 * can entries be found. The opener's settings make reads slow, short or failing, and tests change
 * them between opens to drive the failure paths.
 */
#include "PackageTestSupport.h"

#include "resources/package/PackageReader.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace amv_test;

namespace {

struct SizeCase {
    const char* name;
    size_t size;
    bool compressed;
};

// The order matters. Tests use a case's index for the kept contents and the writer's entries too,
// compare entries 3 and 7 as the stored and compressed mebibyte, and expect the entries added
// after these eight at 8, 9 and 10.
const SizeCase kSizeCases[] = {
    {"stored/one.bin", 1, false},          {"stored/piece.bin", 512, false},
    {"stored/piece_plus.bin", 513, false}, {"stored/mebibyte.bin", 1u << 20, false},
    {"packed/one.bin", 1, true},           {"packed/piece.bin", 512, true},
    {"packed/piece_plus.bin", 513, true},  {"packed/mebibyte.bin", 1u << 20, true},
};

// A package with every size case plus tagged entries for the walk.
class PackageReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        uint32_t seed = 1;
        for (const SizeCase& c : kSizeCases) {
            // A new seed for each case, 1 to 8, gives each entry its own pattern, so an extraction
            // that returned another entry's bytes would show.
            contents.push_back(PatternBytes(c.size, seed++));
            ASSERT_TRUE(writer.AddEntry(c.name, contents.back(), Types({"raw"}), c.compressed));
        }
        const std::vector<uint8_t> text = PatternBytes(40, 99);
        // The capitals and the backslash are deliberate: the name is stored as settings/park.xml,
        // which the lookup and walk tests expect.
        ASSERT_TRUE(writer.AddEntry("Settings\\Park.XML", text, Types({"xml", "PMap"}), false));
        ASSERT_TRUE(writer.AddEntry("untagged.dat", text, {}, false));
        ASSERT_TRUE(writer.AddEntry("odd.dat", text, Types({"notAType"}), true));
        opener.Add(u"park.pkg", BuildPackage(writer));
    }

    // Polls just once, so it succeeds only while the opener finishes its read by the first poll;
    // with pendingPolls above 1 a test must poll for itself.
    bool OpenAndRead(PackageReader& reader) {
        return reader.Open(u"park.pkg") && reader.PollRead() == 1 && reader.ReadDirectory();
    }

    PackageWriter writer;
    // Readers hold a pointer to this opener, and being a fixture member it outlives the readers
    // that tests create as locals.
    MemoryFileOpener opener;
    std::vector<std::vector<uint8_t>> contents;
};

TEST_F(PackageReaderTest, ExtractsStoredAndCompressedEntriesAtPieceBoundaries) {
    PackageReader reader(&opener);
    ASSERT_TRUE(OpenAndRead(reader));
    EXPECT_EQ(opener.lastMode, kFileModeRead);
    for (size_t i = 0; i < std::size(kSizeCases); ++i) {
        const SizeCase& c = kSizeCases[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(reader.GetEntrySize(c.name), c.size);
        // One spare byte shows that nothing is written past the entry and the rest is zero.
        std::vector<uint8_t> out(c.size + 1, 0xEE);
        const std::u16string wide = Wide(c.name);
        ASSERT_TRUE(
            reader.Extract(wide.c_str(), 1, 0, out.data(), static_cast<uint32_t>(out.size())))
            << reader.GetLastError().CStr();
        EXPECT_TRUE(std::equal(contents[i].begin(), contents[i].end(), out.begin()));
        // The spare byte started as 0xEE, so a 0 here proves that the reader cleared the rest of
        // the buffer.
        EXPECT_EQ(out.back(), 0);
    }
    EXPECT_TRUE(reader.IsOpen());
}

TEST_F(PackageReaderTest, CompressedEntriesReallyAreZlibStreams) {
    const auto& entries = writer.GetEntries();
    for (size_t i = 0; i < std::size(kSizeCases); ++i) {
        EXPECT_EQ(entries[i].compression, kSizeCases[i].compressed ? 1u : 0u);
        if (kSizeCases[i].compressed) {
            std::vector<uint8_t> out(kSizeCases[i].size);
            // uncompress takes the buffer's capacity through this variable and writes the number
            // of bytes produced back into it, so it must be set before the call.
            uLongf size = static_cast<uLongf>(out.size());
            ASSERT_EQ(uncompress(out.data(), &size, entries[i].bytes.data(),
                                 static_cast<uLong>(entries[i].bytes.size())),
                      Z_OK);
            EXPECT_EQ(out, contents[i]);
        }
    }
    // The 1 MiB pattern compresses; the size table above would prove nothing otherwise.
    EXPECT_LT(entries[7].bytes.size(), entries[3].bytes.size());
}

TEST_F(PackageReaderTest, NamesAreStoredNormalisedAndMatchedExactly) {
    PackageReader reader(&opener);
    ASSERT_TRUE(OpenAndRead(reader));
    EXPECT_TRUE(reader.Contains("settings/park.xml"));
    EXPECT_FALSE(reader.Contains("Settings/Park.xml"));
    // A shorter prefix and a longer name must both miss, so the comparison has to cover the whole
    // name and its end.
    EXPECT_FALSE(reader.Contains("settings/park"));
    EXPECT_FALSE(reader.Contains("settings/park.xml2"));
    EXPECT_FALSE(reader.Contains(nullptr));
    // The reader does not normalise what it is asked for; callers must pass the stored form, or
    // they get the same 0 as for an empty entry.
    EXPECT_EQ(reader.GetEntrySize("SETTINGS/PARK.XML"), 0u);

    std::vector<uint8_t> out(64);
    EXPECT_FALSE(reader.Extract(u"Settings/Park.xml", 1, 0, out.data(), 64));
    EXPECT_STREQ(reader.GetLastError().CStr(), "Requested file does not exist in this package.");
    EXPECT_TRUE(reader.IsOpen());
}

TEST_F(PackageReaderTest, ExtractChecksModeFirstThenArguments) {
    PackageReader reader(&opener);
    ASSERT_TRUE(OpenAndRead(reader));
    // Eight bytes are too few for the 40-byte untagged.dat, which the last row needs to reach the
    // buffer size check.
    uint8_t out[8];
    // Rows that break several rules at once fix the order of the checks. The first has a null
    // name, a null buffer, length 0 and mode 2, and must report the mode.
    struct Case {
        const char16_t* name;
        int32_t mode;
        uint8_t* buffer;
        uint32_t length;
        const char* error;
    } cases[] = {
        {nullptr, 2, nullptr, 0, "Only read access mode is supported in Amv game."},
        {u"untagged.dat", 4, out, 8, "Only read access mode is supported in Amv game."},
        {nullptr, 1, out, 8, "Cannot extract file with invalid filename or invalid output buffer."},
        {u"untagged.dat", 1, nullptr, 8,
         "Cannot extract file with invalid filename or invalid output buffer."},
        {u"untagged.dat", 1, out, 0,
         "Cannot extract file with invalid filename or invalid output buffer."},
        {u"missing.dat", 1, out, 8, "Requested file does not exist in this package."},
        {u"untagged.dat", 1, out, 8, "Package entry does not fit the output buffer."},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(reader.Extract(c.name, c.mode, 0, c.buffer, c.length));
        EXPECT_STREQ(reader.GetLastError().CStr(), c.error);
    }
    // None of these closes the reader.
    EXPECT_TRUE(reader.IsOpen());
    std::vector<uint8_t> whole(40);
    // The third argument is 7 here and 0 elsewhere; extraction succeeds with either.
    EXPECT_TRUE(reader.Extract(u"untagged.dat", 1, 7, whole.data(), 40));
}

TEST_F(PackageReaderTest, WalkGivesNamesAndTagTextsInFileOrder) {
    PackageReader reader(&opener);
    ASSERT_TRUE(OpenAndRead(reader));
    // The four distinct tags are raw, xml, PMap and notAType; raw counts once although eight
    // entries carry it.
    EXPECT_EQ(reader.GetTagCount(), 4u);
    EXPECT_EQ(reader.GetHeaderValue2(), 1u);
    std::vector<std::string> names;
    std::vector<std::string> tags;
    KRString name;
    for (reader.Rewind(); reader.HasCurrentEntry(); reader.NextEntry()) {
        ASSERT_TRUE(reader.GetCurrentName(name));
        names.emplace_back(name.CStr());
        std::vector<KRString> texts;
        reader.GetCurrentTagNames(texts);
        std::string joined;
        for (const KRString& text : texts) {
            // The semicolon after each text keeps tag boundaries visible, so xml and PMap give
            // "xml;PMap;" and an entry without tags gives an empty string.
            joined += std::string(text.CStr()) + ";";
        }
        tags.push_back(joined);
    }
    ASSERT_EQ(names.size(), std::size(kSizeCases) + 3);
    EXPECT_EQ(names[8], "settings/park.xml");
    EXPECT_EQ(tags[8], "xml;PMap;");
    EXPECT_EQ(names[9], "untagged.dat");
    EXPECT_EQ(tags[9], "");
    EXPECT_EQ(tags[10], "notAType;");
    EXPECT_FALSE(reader.GetCurrentName(name));
    // Stepping on from the end must leave the walk at its end.
    reader.NextEntry();
    EXPECT_FALSE(reader.HasCurrentEntry());
}

TEST_F(PackageReaderTest, PendingReadIsPolledUntilDone) {
    opener.pendingPolls = 3;
    PackageReader reader(&opener);
    ASSERT_TRUE(reader.Open(u"park.pkg"));
    // Asking for the directory too early fails but does not spoil the pending read, which
    // completes below.
    EXPECT_FALSE(reader.ReadDirectory());
    EXPECT_STREQ(reader.GetLastError().CStr(), "Package content has not been read.");
    EXPECT_EQ(reader.PollRead(), 2);
    EXPECT_EQ(reader.PollRead(), 2);
    EXPECT_EQ(reader.PollRead(), 1);
    // Once the read is done, further polls keep answering 1.
    EXPECT_EQ(reader.PollRead(), 1);
    ASSERT_TRUE(reader.ReadDirectory());
    EXPECT_EQ(reader.GetEntrySize("packed/mebibyte.bin"), 1u << 20);
}

TEST_F(PackageReaderTest, OpenFailures) {
    PackageReader reader(&opener);
    EXPECT_FALSE(reader.Open(u"missing.pkg"));
    EXPECT_STREQ(reader.GetLastError().CStr(), "Could not open package to read file content.");
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.PollRead(), 0);

    // An empty file is refused by Open itself, before there is anything to poll.
    opener.Add(u"empty.pkg", {});
    EXPECT_FALSE(reader.Open(u"empty.pkg"));

    opener.failRead = true;
    EXPECT_FALSE(reader.Open(u"park.pkg"));
    EXPECT_EQ(reader.PollRead(), 0);

    PackageReader noOpener(nullptr);
    EXPECT_FALSE(noOpener.Open(u"park.pkg"));
    EXPECT_STREQ(noOpener.GetLastError().CStr(), "Could not open package to read file content.");
}

// A file that shrank between reading its size and reading it: the bytes the transfer did not
// bring are no package content.
TEST_F(PackageReaderTest, AReadThatComesUpShortFails) {
    // With no pending polls the shortfall is already known during Open, so Open fails.
    opener.shortBy = 1000;
    PackageReader atOnce(&opener);
    EXPECT_FALSE(atOnce.Open(u"park.pkg"));
    EXPECT_STREQ(atOnce.GetLastError().CStr(), "Package content could not be read whole.");
    EXPECT_FALSE(atOnce.ReadDirectory());

    opener.pendingPolls = 2;
    PackageReader later(&opener);
    // Here the read is still pending, so Open succeeds and the shortfall appears at the second
    // poll, which answers 0 and keeps doing so.
    ASSERT_TRUE(later.Open(u"park.pkg"));
    EXPECT_EQ(later.PollRead(), 2);
    EXPECT_EQ(later.PollRead(), 0);
    EXPECT_EQ(later.PollRead(), 0);
    EXPECT_STREQ(later.GetLastError().CStr(), "Package content could not be read whole.");
    EXPECT_FALSE(later.ReadDirectory());

    // The whole file read in one transfer, later or at once, is read.
    opener.shortBy = 0;
    ASSERT_TRUE(later.Open(u"park.pkg"));
    // The loop ends on success and failure alike; the ReadDirectory check after it tells them
    // apart.
    while (later.PollRead() == 2) {
    }
    EXPECT_TRUE(later.ReadDirectory());
    // Must return to 0 before OpenAndRead, which polls only once.
    opener.pendingPolls = 0;
    EXPECT_TRUE(OpenAndRead(atOnce));
}

TEST_F(PackageReaderTest, CloseForgetsEverythingAndReopens) {
    PackageReader reader(&opener);
    ASSERT_TRUE(OpenAndRead(reader));
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.IsDirectoryRead());
    EXPECT_FALSE(reader.Contains("untagged.dat"));
    EXPECT_FALSE(reader.HasCurrentEntry());
    // The same reader object is opened again, so Close must leave it ready for another full
    // sequence.
    ASSERT_TRUE(OpenAndRead(reader));
    EXPECT_TRUE(reader.Contains("untagged.dat"));
}

TEST(PackageReaderNames, FirstOfTwoEqualNamesWins) {
    PackageWriter writer;
    const std::vector<uint8_t> first = {1, 2, 3};
    const std::vector<uint8_t> second = {4, 5};
    ASSERT_TRUE(writer.AddEntry("a.bin", first, {}, false));
    ASSERT_TRUE(writer.AddEntry("b.bin", second, {}, false));
    std::vector<uint8_t> package = BuildPackage(writer);
    // The writer refuses duplicates, so the second name is patched in.
    package[EntryField(package, 1, PackageFormat::kEntryName)] = 'a';
    MemoryFileOpener opener;
    opener.Add(u"dup.pkg", package);
    PackageReader reader(&opener);
    ASSERT_TRUE(reader.Open(u"dup.pkg"));
    ASSERT_EQ(reader.PollRead(), 1);
    ASSERT_TRUE(reader.ReadDirectory());
    // Size 3 belongs to the first entry; 2 would mean that the later one had replaced it.
    EXPECT_EQ(reader.GetEntrySize("a.bin"), 3u);
    EXPECT_FALSE(reader.Contains("b.bin"));
}

} // namespace
