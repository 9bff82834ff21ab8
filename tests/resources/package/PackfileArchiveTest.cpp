#include "PackageTestSupport.h"

#include "core/refs/KRUResource.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/util/IKRStream.h"
#include "core/util/MemoryStream.h"
#include "core/util/StreamFactory.h"
#include "properties/enums/KRUResourceType.h"
#include "resources/database/ResourceHandle.h"
#include "resources/files/CompositeFileSystem.h"
#include "resources/files/PosixFileOpener.h"
#include "resources/package/IPackageEntryLoader.h"
#include "resources/package/PackageReader.h"
#include "resources/package/PackfileArchive.h"
#include "resources/package/ResourceKey.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

using namespace amv_test;

namespace {

// Returns a std::string copy, so the result outlives the local KRString and prints readably in
// failures.
std::string Narrow(const char16_t* text) {
    KRString narrow;
    narrow.AssignWide(text);
    return narrow.CStr();
}

// Reads from the current position, so the stream must stand at its start. A stream that did not
// open reports size 0 and gives an empty string.
std::string ReadAll(IKRStream* stream) {
    std::string text(stream->Size(), '\0');
    stream->Read(text.data(), static_cast<uint32_t>(text.size()));
    return text;
}

// A folder source holding one file in memory, to stand beside an archive.
class OneFileSource final : public FileSource {
public:
    OneFileSource(StreamFactory& streams, const char16_t* name, std::string text)
        : m_streams(streams), m_name(name), m_text(std::move(text)) {}
    // Exact comparison: the name must already be in normalised lower case.
    bool Exists(const char16_t* name) override { return m_name == name; }
    IKRStream* Open(const char16_t* name, int32_t /*mode*/, int32_t /*kind*/,
                    int32_t label) override {
        if (!Exists(name)) {
            // A miss still returns a stream object, one whose IsOpen is false, so callers can test
            // and close it without a null check.
            return m_streams.CreateFileStream(nullptr);
        }
        MemoryStream* stream =
            m_streams.CreateMemoryStream(static_cast<uint32_t>(m_text.size()), label, 1);
        stream->Write(m_text.data(), static_cast<uint32_t>(m_text.size()));
        // Writing leaves the position at the end; without the rewind a reader would get nothing.
        stream->Seek(0, IKRStream::kSeekBegin);
        return stream;
    }
    bool IsWritable() override { return true; }
    // Tests only the name as given and ignores the candidates. It stands for a folder, so a search
    // limited to packages finds nothing here.
    bool FindVariant(KRUnicodeString& name, IFileCandidateEnumerator& /*candidates*/,
                     int32_t searchMode) override {
        return searchMode != kFindVariantPackages && Exists(name.CStr());
    }

private:
    StreamFactory& m_streams;
    std::u16string m_name;
    std::string m_text;
};

// Plays the resource database: opens each requested entry through the given source (or the
// whole file system) and records what was asked.
class RecordingDatabase final : public IPackageEntryLoader {
public:
    explicit RecordingDatabase(CompositeFileSystem& files) : m_files(files) {}

    // A null source means the whole file system decides which copy is opened; otherwise only the
    // given source is asked. The handle returned is filled only when the stream opened, but the
    // call is recorded either way.
    void Lookup(ResourceHandle& out, const UnicodeStringToken& name, bool cache, int32_t type,
                FileSource* source) override {
        IKRStream* stream = source != nullptr ? source->Open(name.CStr(), 1, 0, 13)
                                              : m_files.Open(name.CStr(), 1, 0, 13);
        // The content is read and IsOpen is asked before CloseStream, since the stream must not be
        // used after it.
        calls.push_back({Narrow(name.CStr()), type, source, cache, ReadAll(stream)});
        const bool found = stream->IsOpen();
        m_files.CloseStream(stream);
        out = found ? ResourceHandle(new KRUResource(name, type)) : ResourceHandle();
    }

    struct Call {
        std::string name;
        int32_t type;
        FileSource* source;
        bool cache;
        std::string content;
    };
    std::vector<Call> calls;

private:
    CompositeFileSystem& m_files;
};

// Keeps the handles alive under their keys, so a test can count distinct keys and check who still
// holds a resource. Storing the same key twice would leave one entry.
class RecordingTable final : public IBundleResourceTable {
public:
    void Store(const ResourceKey& key, const ResourceHandle& resource) override {
        entries[key] = resource;
    }
    std::map<ResourceKey, ResourceHandle> entries;
};

// The terminating zero is left out, so entry sizes equal the visible text.
std::vector<uint8_t> Text(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// Gives each test a fresh package whose entries cover one type, two types, no type, an unknown
// type and no data. Tests rely on this order, as registration follows it.
class PackfileArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        PackageWriter writer;
        writer.AddEntry("Textures/Sky.dds", Text("package sky"), Types({"texture"}), true);
        writer.AddEntry("settings/park.xml", Text("<park/>"), Types({"xml", "PMap"}), false);
        writer.AddEntry("hidden.txt", Text("only by name"), {}, false);
        writer.AddEntry("odd.dat", Text("odd"), Types({"notAType"}), false);
        writer.AddEntry("empty.dat", {}, Types({"raw"}), false);
        opener.Add(u"park.pkg", BuildPackage(writer));
    }

    StreamFactory streams;
    // Archives keep working through this opener and the factory above, so both are members that
    // outlive the archives of a test body.
    MemoryFileOpener opener;
};

TEST_F(PackfileArchiveTest, PollMountsOnceTheReadHasFinished) {
    // With 2 pending polls the first PollResult counts down to 1 and answers pending; the second
    // reaches 0, copies the bytes and succeeds.
    opener.pendingPolls = 2;
    CompositeFileSystem files(streams);
    // Not deleted here: once mounted, the archive is held by the file system.
    auto* archive = new PackfileArchive(&opener, &streams, u"park.pkg", false);
    EXPECT_EQ(archive->GetState(), PackfileArchive::kStatePending);
    EXPECT_EQ(archive->Poll(files), 2);
    EXPECT_TRUE(files.GetSources().empty());
    EXPECT_EQ(archive->Poll(files), 1);
    ASSERT_EQ(files.GetSources().size(), 1u);
    // Polling a mounted archive again answers 1 without adding it a second time.
    EXPECT_EQ(archive->Poll(files), 1);
    EXPECT_EQ(files.GetSources().size(), 1u);
    EXPECT_TRUE(files.Exists(u"textures/sky.dds"));
}

TEST_F(PackfileArchiveTest, FailedOpenReadOrDirectoryLeavesTheArchiveUnmounted) {
    CompositeFileSystem files(streams);
    // The opener knows no such file, so the state is 0 straight after construction and Poll has
    // nothing to wait for. Both archives can live on the stack because neither gets mounted.
    PackfileArchive missing(&opener, &streams, u"missing.pkg", false);
    EXPECT_EQ(missing.GetState(), 0);
    EXPECT_EQ(missing.Poll(files), 0);

    // Here the open and the read succeed, but three bytes cannot hold a header, so the failure
    // comes from parsing the directory and the reader keeps its reason.
    opener.Add(u"short.pkg", Text("PKG"));
    PackfileArchive truncated(&opener, &streams, u"short.pkg", false);
    EXPECT_EQ(truncated.Poll(files), 0);
    EXPECT_STREQ(truncated.GetReader().GetLastError().CStr(), PackageReader::kErrorTooShort);
    EXPECT_TRUE(files.GetSources().empty());
}

TEST_F(PackfileArchiveTest, SourceOrderDecidesBetweenPackageAndLooseFile) {
    // The loose file is added first. An archive added normally is then newer and wins; added as
    // oldest it goes in front of the loose file in the list and loses, because the newest source
    // is asked first.
    for (const bool addAsOldest : {false, true}) {
        SCOPED_TRACE(addAsOldest);
        CompositeFileSystem files(streams);
        files.AddSource(new OneFileSource(streams, u"textures/sky.dds", "loose sky"));
        auto* archive = new PackfileArchive(&opener, &streams, u"park.pkg", addAsOldest);
        ASSERT_EQ(archive->Poll(files), 1);
        IKRStream* stream = files.Open(u"textures/sky.dds", 1, 0, 0);
        EXPECT_EQ(ReadAll(stream), addAsOldest ? "loose sky" : "package sky");
        files.CloseStream(stream);
        // Only in this case is the package the newest source and so the one asked to create.
        if (!addAsOldest) {
            // Creating goes to the newest source even when it is a package, which cannot.
            stream = files.Open(u"textures/sky.dds", 4, 0, 0);
            EXPECT_FALSE(stream->IsOpen());
            files.CloseStream(stream);
        }
    }
}

TEST_F(PackfileArchiveTest, OpenGivesMemoryStreamsOrTheEmptyStream) {
    CompositeFileSystem files(streams);
    auto* archive = new PackfileArchive(&opener, &streams, u"park.pkg", false);
    ASSERT_EQ(archive->Poll(files), 1);
    // Mode 1 reads. "Hidden.txt" misses because names are matched exactly against the lower-case
    // stored form, an entry without data gives no open stream, and mode 2 is refused even for an
    // entry that exists.
    struct Case {
        const char16_t* name;
        int32_t mode;
        bool open;
        const char* content;
    } cases[] = {
        {u"textures/sky.dds", 1, true, "package sky"},
        {u"hidden.txt", 1, true, "only by name"},
        {u"Hidden.txt", 1, false, ""},
        {u"empty.dat", 1, false, ""},
        {u"missing.dat", 1, false, ""},
        {u"hidden.txt", 2, false, ""},
        {nullptr, 1, false, ""},
    };
    for (const Case& c : cases) {
        IKRStream* stream = archive->Open(c.name, c.mode, 0, 5);
        // Failures are reported by an unopened stream, never by null.
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->IsOpen(), c.open);
        EXPECT_EQ(ReadAll(stream), c.content);
        // The stream was opened on the archive directly and not through the file system, so it
        // goes back to the factory.
        streams.DeleteStream(stream);
    }
    EXPECT_FALSE(archive->IsWritable());
    EXPECT_TRUE(archive->IsPackage());
    EXPECT_FALSE(archive->Exists(nullptr));
}

TEST_F(PackfileArchiveTest, FindVariantTestsTheUnchangedNameExceptForFolderSearches) {
    // An enumerator that is at its end from the start, so a hit can only come from the name as
    // passed in.
    struct NoCandidates final : IFileCandidateEnumerator {
        void Reset() override {}
        void Advance() override {}
        void BuildCandidate(const KRUnicodeString& base, KRUnicodeString& out) override {
            out = base;
        }
        bool IsAtEnd() const override { return true; }
    } none;
    PackfileArchive archive(&opener, &streams, u"park.pkg", false);
    CompositeFileSystem files(streams);
    ASSERT_EQ(archive.Poll(files), 1);
    // The archive is a local object, so the file system must let go of it before it is destroyed.
    // Its directory stays usable for the lookups below.
    files.RemoveSource(&archive);
    KRUnicodeString name(u"hidden.txt");
    EXPECT_TRUE(archive.FindVariant(name, none, kFindVariantAll));
    EXPECT_TRUE(archive.FindVariant(name, none, kFindVariantPackages));
    EXPECT_FALSE(archive.FindVariant(name, none, kFindVariantFolders));
}

// One successful call handles one tagged entry with all its tags. The untagged hidden.txt is
// stepped over without a call of its own, so five entries give four calls.
TEST_F(PackfileArchiveTest, RegistrationLoadsEachTagAndSkipsUntaggedEntries) {
    CompositeFileSystem files(streams);
    auto* archive = new PackfileArchive(&opener, &streams, u"park.pkg", false);
    ASSERT_EQ(archive->Poll(files), 1);
    RecordingDatabase database(files);
    RecordingTable table;
    int calls = 0;
    while (archive->RegisterNextEntry(database, table)) {
        ++calls;
    }
    EXPECT_EQ(calls, 4);
    // Once the entries are used up, further calls keep answering false.
    EXPECT_FALSE(archive->RegisterNextEntry(database, table));

    // One lookup per tag and not per entry: 1 for sky, 2 for park, 1 for odd and 1 for empty make
    // 5.
    ASSERT_EQ(database.calls.size(), 5u);
    // Order matters: entries come as they were added to the package, and the tags of an entry as
    // they were listed.
    const struct {
        const char* name;
        int32_t type;
        const char* content;
    } expected[] = {
        {"textures/sky.dds", KRUResourceType::Texture, "package sky"},
        {"settings/park.xml", KRUResourceType::Xml, "<park/>"},
        {"settings/park.xml", KRUResourceType::PMap, "<park/>"},
        // A tag that names no resource type loads as type 2.
        {"odd.dat", KRUResourceType::Mock, "odd"},
        {"empty.dat", KRUResourceType::Raw, ""},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(database.calls[i].name, expected[i].name);
        EXPECT_EQ(database.calls[i].type, expected[i].type);
        EXPECT_EQ(database.calls[i].content, expected[i].content);
        // An archive added as newest passes itself as the source, so its own copies are loaded and
        // no other source is searched.
        EXPECT_EQ(database.calls[i].source, archive);
        EXPECT_TRUE(database.calls[i].cache);
    }
    // The empty entry yields no resource, so four keys are stored.
    ASSERT_EQ(table.entries.size(), 4u);
    // Keys include the type, so settings/park.xml is stored twice, once as Xml and once as PMap.
    const ResourceKey sky = MakeResourceKey(u"textures/sky.dds", KRUResourceType::Texture);
    ASSERT_EQ(table.entries.count(sky), 1u);
    // The table must hold the only reference: a handle kept by the archive would make this 2.
    EXPECT_EQ(table.entries[sky].GetRefCount(), 1);
    EXPECT_EQ(table.entries.count(MakeResourceKey(u"settings/park.xml", KRUResourceType::PMap)),
              1u);

    // Untagged entries stay reachable by name only while the archive is mounted.
    EXPECT_TRUE(files.Exists(u"hidden.txt"));
    // After RemoveSource the archive belongs to the test again, which is why it is deleted at the
    // end.
    files.RemoveSource(archive);
    EXPECT_FALSE(files.Exists(u"hidden.txt"));
    IKRStream* stream = files.Open(u"hidden.txt", 1, 0, 0);
    EXPECT_FALSE(stream->IsOpen());
    files.CloseStream(stream);
    delete archive;
}

// An archive added as oldest passes a null source, so the lookup goes through all sources and a
// newer loose file replaces the packaged one even during registration.
TEST_F(PackfileArchiveTest, AddedAsOldestLoadsThroughTheWholeFileSystem) {
    CompositeFileSystem files(streams);
    files.AddSource(new OneFileSource(streams, u"textures/sky.dds", "loose sky"));
    auto* archive = new PackfileArchive(&opener, &streams, u"park.pkg", true);
    ASSERT_EQ(archive->Poll(files), 1);
    // The front of the source list is the oldest place, although the loose file was added earlier.
    EXPECT_EQ(files.GetSources().front(), archive);
    RecordingDatabase database(files);
    RecordingTable table;
    archive->RegisterNextEntry(database, table);
    ASSERT_EQ(database.calls.size(), 1u);
    EXPECT_EQ(database.calls[0].source, nullptr);
    EXPECT_EQ(database.calls[0].content, "loose sky");
}

// Type names are matched with case, so "PMap" is 21 but "pmap" falls back to 2, as an empty name
// does. Raw is 0, so a result of 0 is a real type and not a sign of failure.
TEST(PackageResourceTypes, NamesAndIdsUseThePackageDefaults) {
    EXPECT_EQ(PackfileArchive::ResourceTypeFromName("texture"), 15);
    EXPECT_EQ(PackfileArchive::ResourceTypeFromName("PMap"), 21);
    EXPECT_EQ(PackfileArchive::ResourceTypeFromName("raw"), 0);
    EXPECT_EQ(PackfileArchive::ResourceTypeFromName("pmap"), 2);
    EXPECT_EQ(PackfileArchive::ResourceTypeFromName(""), 2);
    EXPECT_STREQ(PackfileArchive::ResourceTypeName(12), "renderModel");
    // Ids outside the table, such as -1 and 99, share the name that id 14 has.
    EXPECT_STREQ(PackfileArchive::ResourceTypeName(14), "unknownEnum");
    EXPECT_STREQ(PackfileArchive::ResourceTypeName(-1), "unknownEnum");
    EXPECT_EQ(PackfileArchive::ResourceTypeName(99), PackfileArchive::ResourceTypeName(14));
}

TEST(ResourceKeys, SplitAtTheFirstDotOfTheLastSegment) {
    // The extension keeps its dot, so base and extension joined give the whole name back. Dots in
    // folder names do not count: "v1.2/readme" has no extension. In "folder/.hidden" the base is
    // the folder with its slash, and an empty name gives two empty parts.
    const struct {
        const char16_t* name;
        const char* base;
        const char* extension;
    } cases[] = {
        {u"textures/sky.dds", "textures/sky", ".dds"},
        {u"models/tree.lod1.mdl", "models/tree", ".lod1.mdl"},
        {u"v1.2/readme", "v1.2/readme", ""},
        {u"archive.tar.gz", "archive", ".tar.gz"},
        {u"noextension", "noextension", ""},
        {u"folder/.hidden", "folder/", ".hidden"},
        {u"", "", ""},
    };
    for (const auto& c : cases) {
        const ResourceKey key = MakeResourceKey(c.name, 3);
        EXPECT_EQ(Narrow(key.baseName.CStr()), c.base);
        EXPECT_EQ(Narrow(key.extension.CStr()), c.extension);
        EXPECT_EQ(key.type, 3);
    }
}

TEST(ResourceKeys, OrderByTypeThenExtensionThenName) {
    const ResourceKey a = MakeResourceKey(u"a.dds", 15);
    const ResourceKey b = MakeResourceKey(u"b.dds", 15);
    const ResourceKey xml = MakeResourceKey(u"a.xml", 1);
    // Type 1 comes before type 15, whatever the rest of the key says.
    EXPECT_TRUE(xml < a);
    EXPECT_FALSE(a < xml);
    // These two differ in base name only. Exactly one direction must hold, but which of the two is
    // left open.
    EXPECT_NE(a < b, b < a);
    EXPECT_FALSE(a < a);
    EXPECT_EQ(MakeResourceKey(u"a.dds", 15), a);
}

// A name with an empty base (".pmp") is a key like any other: it must not stand in for the
// other names of its extension, in the order or in a map.
TEST(ResourceKeys, EmptyBaseNameIsOneNameAmongOthers) {
    // The loops check the rules std::map needs from operator<: no key is less than itself, two
    // different keys are ordered in exactly one direction, and the order is transitive over all 27
    // triples.
    const ResourceKey keys[] = {MakeResourceKey(u".pmp", 21), MakeResourceKey(u"a.pmp", 21),
                                MakeResourceKey(u"b.pmp", 21)};
    for (const ResourceKey& x : keys) {
        EXPECT_FALSE(x < x);
        for (const ResourceKey& y : keys) {
            // Compared by address, to skip only the pairing of a key with itself.
            if (&x != &y) {
                EXPECT_NE(x < y, y < x) << "keys must not be equivalent";
            }
            for (const ResourceKey& z : keys) {
                if (x < y && y < z) {
                    EXPECT_TRUE(x < z);
                }
            }
        }
    }
    // Were two of these keys equivalent, the later assignment would overwrite the earlier value
    // and the size would fall below 3. The lookups use newly made keys, so they test value and not
    // identity.
    std::map<ResourceKey, int> map;
    map[keys[0]] = 0;
    map[keys[1]] = 1;
    map[keys[2]] = 2;
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at(MakeResourceKey(u".pmp", 21)), 0);
    EXPECT_EQ(map.at(MakeResourceKey(u"a.pmp", 21)), 1);
    EXPECT_EQ(map.at(MakeResourceKey(u"b.pmp", 21)), 2);
}

// The whole road on disk: the writer's file, the POSIX overlapped read, the mounted archive.
TEST(PackageOnDisk, WrittenPackageIsReadThroughThePosixOpener) {
    // The process id in the folder name keeps test processes running side by side apart.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("amv_pkg_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "disk.pkg").string();
    PackageWriter writer;
    // 300000 repeatable bytes, so the comparison at the end covers far more than a header and a
    // short text.
    const std::vector<uint8_t> big = PatternBytes(300000, 7);
    ASSERT_TRUE(writer.AddEntry("big.bin", big, Types({"raw"}), true));
    ASSERT_TRUE(writer.WriteFile(path.c_str())) << writer.GetLastError().CStr();
    // A successful write must not leave its temporary name beside the package.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    amv::os::PosixFileOpener opener;
    StreamFactory streams;
    CompositeFileSystem files(streams);
    KRUnicodeString widePath;
    widePath.AssignNarrow(path.c_str());
    auto* archive = new PackfileArchive(&opener, &streams, widePath.CStr(), false);
    int32_t state = archive->Poll(files);
    // The read may still be running after the first Poll. The loop waits in steps of at least 1 ms
    // and gives up after 2000 of them, so a stuck read fails the test and does not hang it.
    for (int i = 0; i < 2000 && state == PackfileArchive::kStatePending; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state = archive->Poll(files);
    }
    ASSERT_EQ(state, PackfileArchive::kStateReady);
    IKRStream* stream = files.Open(u"big.bin", 1, 0, 0);
    // The size has to be asserted first, because the comparison below reads big.size() bytes from
    // the stream's buffer.
    ASSERT_EQ(stream->Size(), big.size());
    EXPECT_TRUE(std::equal(big.begin(), big.end(), stream->Data()));
    files.CloseStream(stream);
    std::filesystem::remove_all(folder);
}

} // namespace
