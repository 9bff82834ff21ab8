#include "TempFolder.h"

#include "core/memory/IMemoryReportSink.h"
#include "core/platform/FileServiceCodes.h"
#include "core/util/IKRStream.h"
#include "core/util/StreamFactory.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/PropertyErrorSink.h"
#include "resources/files/FileCacheFilter.h"
#include "resources/files/FolderListingCache.h"
#include "resources/files/LooseFileSource.h"
#include "resources/files/PosixFileFinder.h"
#include "resources/files/PosixFileOpener.h"
#include "resources/files/PosixFileQuery.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

class CountingManager final : public KRMessageManager {
public:
    bool Send(KRMessage* message) override {
        sentTypes.push_back(message->GetTypeId());
        return true;
    }
    std::vector<int32_t> sentTypes;
};

class KnowsNothing final : public IFileCacheFilter {
public:
    bool KnowsPath(const char16_t* path) override {
        asked.emplace_back(path);
        return false;
    }
    std::vector<std::u16string> asked;
};

class RecordingSink final : public IPropertyErrorSink {
public:
    RecordingSink() : m_previous(SetPropertyErrorSink(this)) {}
    ~RecordingSink() override { SetPropertyErrorSink(m_previous); }
    void ReportPropertyError(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;

private:
    IPropertyErrorSink* m_previous = nullptr;
};

class LooseFileSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        folder.Write("data/Textures/Zebra_Stripes.DDS", "zebra");
        folder.Write("data/plain.txt", "plain");
        folder.Write("secret.txt", "outside");
    }

    LooseFileSource MakeSource(const std::string& root, IFileCacheFilter* cacheFilter = nullptr,
                               KRMessageManager* sink = nullptr) {
        return LooseFileSource(&opener, &query, &finder, factory, Wide(root).c_str(),
                               cacheFilter != nullptr ? cacheFilter : &filter, sink);
    }

    std::string ReadVia(LooseFileSource& source, const char16_t* name) {
        IKRStream* stream = source.Open(name, kFileAccessRead, kFileContentNone, 0);
        std::string text = "<closed>";
        if (stream->IsOpen()) {
            text.assign(stream->Size(), '\0');
            text.resize(stream->Read(text.data(), static_cast<uint32_t>(text.size())));
        }
        factory.DeleteStream(stream);
        return text;
    }

    TempFolder folder;
    StreamFactory factory;
    amv::os::PosixFileOpener opener;
    amv::os::PosixFileQuery query;
    amv::os::PosixFileFinder finder;
    AlwaysKnownFileFilter filter;
};

} // namespace

TEST(OpenFlagsForTest, ModesAndKinds) {
    struct Case {
        int32_t mode;
        int32_t kind;
        uint32_t flags;
    };
    const Case cases[] = {{1, 0, 0x41}, {2, 0, 0x02}, {3, 0, 0x04}, {4, 0, 0x22},
                          {0, 0, 0x00}, {5, 0, 0x00}, {1, 1, 0x51}, {4, 2, 0x2A}};
    for (const Case& c : cases) {
        EXPECT_EQ(OpenFlagsFor(c.mode, c.kind), c.flags) << c.mode << "/" << c.kind;
    }
}

TEST_F(LooseFileSourceTest, RootIsNormalised) {
    const std::string base = folder / "data";
    for (const std::string& root : {base, base + "/", base + "\\"}) {
        LooseFileSource source = MakeSource(root);
        EXPECT_EQ(source.GetRoot(), Wide(base + "/")) << root;
        EXPECT_EQ(ReadVia(source, u"plain.txt"), "plain") << root;
        EXPECT_TRUE(source.IsWritable());
    }
    LooseFileSource empty = MakeSource("");
    EXPECT_EQ(empty.GetRoot(), u"/");
}

TEST_F(LooseFileSourceTest, NamesNeverLeaveTheRoot) {
    LooseFileSource source = MakeSource(folder / "data");
    const char16_t* refused[] = {
        u"../secret.txt", u"..\\secret.txt", u"Textures/../../secret.txt", u"..",
        u"/etc/passwd",   u"\\etc\\passwd"};
    for (const char16_t* name : refused) {
        SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
        EXPECT_FALSE(source.Exists(name));
        EXPECT_EQ(ReadVia(source, name), "<closed>");
        IKRStream* created = source.Open(name, kFileAccessCreate, kFileContentNone, 0);
        EXPECT_FALSE(created->IsOpen());
        factory.DeleteStream(created);
    }
    EXPECT_EQ(folder.Read("secret.txt"), "outside");
    EXPECT_FALSE(source.Exists(nullptr));
    // Dots inside a name are no parent reference.
    folder.Write("data/a..b.txt", "dots");
    EXPECT_EQ(ReadVia(source, u"a..b.txt"), "dots");
    EXPECT_EQ(ReadVia(source, u"./plain.txt"), "plain");
}

TEST_F(LooseFileSourceTest, NamesAreFoundWithoutRegardToCase) {
    LooseFileSource source = MakeSource(folder / "data");
    EXPECT_TRUE(source.Exists(u"Textures/Zebra_Stripes.DDS"));
    EXPECT_TRUE(source.Exists(u"textures/zebra_stripes.dds"));
    EXPECT_TRUE(source.Exists(u"TEXTURES\\ZEBRA_STRIPES.dds"));
    EXPECT_TRUE(source.Exists(u"textures"));
    EXPECT_EQ(ReadVia(source, u"textures/zebra_stripes.dds"), "zebra");
    EXPECT_FALSE(source.Exists(u"textures/zebra.dds"));

    // A file that arrives later is seen although the folder was listed before.
    folder.Write("data/Textures/Lion.DDS", "lion");
    EXPECT_EQ(ReadVia(source, u"textures/lion.dds"), "lion");

    // Writing a new file goes into the folder that is there, in its spelling.
    IKRStream* stream = source.Open(u"textures/new.txt", kFileAccessCreate, kFileContentNone, 0);
    ASSERT_TRUE(stream->IsOpen());
    factory.DeleteStream(stream);
    EXPECT_TRUE(std::filesystem::exists(folder / "data/Textures/new.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "data/textures"));
}

TEST_F(LooseFileSourceTest, CaseCollisionIsReportedAndExactSpellingWins) {
    folder.Write("data/Twins/Pair.txt", "upper");
    folder.Write("data/Twins/pair.txt", "lower");
    folder.Write("data/Twins/PAIR.TXT", "capitals");
    RecordingSink errors;
    LooseFileSource source = MakeSource(folder / "data");
    EXPECT_EQ(ReadVia(source, u"Twins/pair.txt"), "lower");
    EXPECT_EQ(ReadVia(source, u"Twins/Pair.txt"), "upper");
    // No exact spelling: the first in byte order.
    EXPECT_EQ(ReadVia(source, u"twins/pAIR.txt"), "capitals");
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_NE(errors.texts[0].find("differ only in case"), std::string::npos);
    EXPECT_NE(errors.texts[0].find("PAIR.TXT"), std::string::npos);
}

TEST_F(LooseFileSourceTest, CreateMakesMissingFoldersOnlyForCreate) {
    LooseFileSource source = MakeSource(folder / "data");
    IKRStream* stream = source.Open(u"saves/slot1/game.sav", kFileAccessWrite, 0, 0);
    EXPECT_FALSE(stream->IsOpen());
    factory.DeleteStream(stream);
    EXPECT_FALSE(std::filesystem::exists(folder / "data/saves"));

    stream = source.Open(u"saves\\slot1\\game.sav", kFileAccessCreate, 0, 0);
    ASSERT_TRUE(stream->IsOpen());
    EXPECT_EQ(stream->Write("save", 4), 4u);
    factory.DeleteStream(stream);
    EXPECT_EQ(folder.Read("data/saves/slot1/game.sav"), "save");

    // Truncates what is there.
    stream = source.Open(u"saves/slot1/game.sav", kFileAccessCreate, 0, 0);
    factory.DeleteStream(stream);
    EXPECT_EQ(folder.Read("data/saves/slot1/game.sav"), "");
}

TEST_F(LooseFileSourceTest, UnknownPathsAreAnnounced) {
    const int32_t savedId = MsgType::UncachedFileLoadedFromDisk;
    MsgType::UncachedFileLoadedFromDisk = 4242;
    CountingManager manager;
    KnowsNothing unknown;
    LooseFileSource source = MakeSource(folder / "data", &unknown, &manager);
    EXPECT_EQ(ReadVia(source, u"Textures\\Zebra_Stripes.DDS"), "zebra");
    EXPECT_EQ(manager.sentTypes, std::vector<int32_t>{4242});
    ASSERT_EQ(unknown.asked.size(), 1u);
    EXPECT_EQ(unknown.asked[0], Wide(folder / "data/Textures/Zebra_Stripes.DDS"));

    // The data root's filter knows everything: nothing is sent.
    LooseFileSource known = MakeSource(folder / "data", nullptr, &manager);
    EXPECT_EQ(ReadVia(known, u"plain.txt"), "plain");
    EXPECT_EQ(manager.sentTypes.size(), 1u);
    MsgType::UncachedFileLoadedFromDisk = savedId;
}

TEST_F(LooseFileSourceTest, WithoutServicesNothingIsFound) {
    LooseFileSource source(nullptr, nullptr, nullptr, factory, Wide(folder / "data").c_str(),
                           &filter, nullptr);
    EXPECT_FALSE(source.Exists(u"plain.txt"));
    EXPECT_EQ(ReadVia(source, u"plain.txt"), "<closed>");
}

namespace {

// Sleeps past the coarse clock's next tick.
void NextTick() {
    timespec tick{};
    ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
    ::nanosleep(&tick, nullptr);
    ::nanosleep(&tick, nullptr);
}

} // namespace

// Answers are kept between requests, but not past a change on disk: a file that is missing
// is looked for again at once, a file found that has gone or changed its spelling is noticed
// by the open, and every kept answer is checked again after a clock tick.
TEST_F(LooseFileSourceTest, KeptAnswersFollowChangesOnDisk) {
    for (const bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "watched" : "checked by time");
        amv::os::FolderListingCache listings(watched);
        EXPECT_EQ(listings.IsWatching(), watched);
        std::string resolved;
        const std::string root = folder / "data/";
        ASSERT_TRUE(listings.Resolve(root, "textures/zebra_stripes.dds", resolved));
        EXPECT_EQ(resolved, "Textures/Zebra_Stripes.DDS");
        const uint64_t before = listings.Refresh(true);
        if (watched) {
            EXPECT_EQ(listings.Refresh(true), before) << "nothing changed";
        }
        std::filesystem::rename(folder / "data/Textures", folder / "data/TEXTURES");
        if (watched) {
            // A watched folder's change is seen as soon as it is looked for.
            EXPECT_NE(listings.Refresh(true), before);
        } else {
            // Checked by time: the change is seen once the clock has moved on.
            NextTick();
            EXPECT_NE(listings.Refresh(), before);
        }
        ASSERT_TRUE(listings.Resolve(root, "textures/zebra_stripes.dds", resolved));
        EXPECT_EQ(resolved, "TEXTURES/Zebra_Stripes.DDS");
        std::filesystem::rename(folder / "data/TEXTURES", folder / "data/Textures");
    }

    LooseFileSource source = MakeSource(folder / "data");
    EXPECT_EQ(ReadVia(source, u"textures/zebra_stripes.dds"), "zebra");
    std::filesystem::remove(folder / "data/Textures/Zebra_Stripes.DDS");
    EXPECT_EQ(ReadVia(source, u"textures/zebra_stripes.dds"), "<closed>");
    NextTick();
    EXPECT_FALSE(source.Exists(u"textures/zebra_stripes.dds"));
    // Back in another spelling: found although it was missing a moment ago.
    folder.Write("data/Textures/zebra_STRIPES.dds", "zebra again");
    EXPECT_TRUE(source.Exists(u"textures/zebra_stripes.dds"));
    EXPECT_EQ(ReadVia(source, u"textures/zebra_stripes.dds"), "zebra again");
    // The folder renamed: the kept spelling fails to open and is looked up again.
    std::filesystem::rename(folder / "data/Textures", folder / "data/Skins");
    std::filesystem::create_directories(folder / "data/textures");
    folder.Write("data/textures/ZEBRA_stripes.dds", "other zebra");
    EXPECT_EQ(ReadVia(source, u"textures/zebra_stripes.dds"), "other zebra");
    EXPECT_EQ(ReadVia(source, u"skins/zebra_stripes.dds"), "zebra again");
    NextTick();
    EXPECT_FALSE(source.Exists(u"skins/zebra.dds"));
    // A file this source writes is found by the next request.
    EXPECT_FALSE(source.Exists(u"skins/lion.dds"));
    IKRStream* stream = source.Open(u"skins/lion.dds", kFileAccessCreate, kFileContentNone, 0);
    ASSERT_TRUE(stream->IsOpen());
    EXPECT_EQ(stream->Write("lion", 4), 4u);
    factory.DeleteStream(stream);
    EXPECT_EQ(ReadVia(source, u"SKINS/Lion.DDS"), "lion");
}

// The last segment of a name is answered from its folder's listing: every form it can take
// gives what a walk of the whole name gives.
TEST_F(LooseFileSourceTest, LastSegmentsResolveLikeWholeWalks) {
    struct Case {
        const char* name;
        bool found;
        const char* resolved;
    };
    const Case cases[] = {
        {"textures/zebra_stripes.dds", true, "Textures/Zebra_Stripes.DDS"},
        {"TEXTURES/Zebra_Stripes.DDS", true, "Textures/Zebra_Stripes.DDS"},
        {"textures/lion.dds", false, "Textures/lion.dds"},
        {"textures/", true, "Textures/"},
        {"textures/.", true, "Textures/."},
        {"nothere/zebra_stripes.dds", false, "nothere/zebra_stripes.dds"},
        {"plain.txt", true, "plain.txt"},
    };
    amv::os::FolderListingCache listings(true);
    const std::string root = folder / "data/";
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& test : cases) {
            SCOPED_TRACE(test.name);
            std::string resolved;
            bool unlisted = true;
            EXPECT_EQ(listings.Resolve(root, test.name, resolved, &unlisted), test.found);
            EXPECT_EQ(resolved, test.resolved);
            EXPECT_FALSE(unlisted);
        }
    }
}

// A FIFO or a device where a data file is expected is refused at once: opening it to read
// must not wait for a writer that never comes.
TEST_F(LooseFileSourceTest, FilesThatAreNotRegularAreRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo((folder / "data/pipe.xml").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "data/zero.xml");
    std::filesystem::create_symlink(folder / "data/plain.txt", folder / "data/linked.txt");
    LooseFileSource source = MakeSource(folder / "data");
    for (const char16_t* name : {u"pipe.xml", u"zero.xml"}) {
        for (const int32_t mode : {kFileAccessRead, kFileAccessWrite, kFileAccessAppend}) {
            IKRStream* stream = source.Open(name, mode, kFileContentNone, 0);
            EXPECT_FALSE(stream->IsOpen()) << mode;
            factory.DeleteStream(stream);
        }
    }
    // Reading through a link to a regular file stays allowed.
    EXPECT_EQ(ReadVia(source, u"linked.txt"), "plain");

    // Listed as regular files, then replaced before the listing is read again: the file read
    // whole is still checked, and nothing waits.
    folder.Write("data/soon_pipe.xml", "x");
    folder.Write("data/soon_folder.xml", "x");
    EXPECT_EQ(ReadVia(source, u"soon_pipe.xml"), "x");
    EXPECT_EQ(ReadVia(source, u"soon_folder.xml"), "x");
    std::filesystem::remove(folder / "data/soon_pipe.xml");
    ASSERT_EQ(::mkfifo((folder / "data/soon_pipe.xml").c_str(), 0600), 0);
    std::filesystem::remove(folder / "data/soon_folder.xml");
    std::filesystem::create_directory(folder / "data/soon_folder.xml");
    EXPECT_EQ(ReadVia(source, u"soon_pipe.xml"), "<closed>");
    EXPECT_EQ(ReadVia(source, u"soon_folder.xml"), "<closed>");
}

// A file is read as it is when opened, whatever its length when its folder was listed.
TEST_F(LooseFileSourceTest, FilesAreReadAsTheyAreWhenOpened) {
    LooseFileSource source = MakeSource(folder / "data");
    EXPECT_EQ(ReadVia(source, u"plain.txt"), "plain");
    const std::string lengths[] = {std::string(3 * amv::os::kWholeReadProbe + 5, 'g'), "s", "",
                                   std::string(amv::os::kWholeReadLimit + 3, 'h'), "plain"};
    for (const std::string& content : lengths) {
        SCOPED_TRACE(content.size());
        folder.Write("data/plain.txt", content);
        EXPECT_TRUE(ReadVia(source, u"plain.txt") == content);
    }
}

// A data file longer than the limit is refused from its size, before any of it is read (the
// files are sparse: they take no room), and the report names it; writing is not limited.
TEST_F(LooseFileSourceTest, DataFilesLongerThanTheLimitAreRefusedUnread) {
    class Reports final : public IMemoryReportSink {
    public:
        void Write(const char* text) override { texts.emplace_back(text); }
        void EndLine() override {}
        std::vector<std::string> texts;
    };
    Reports reports;
    LooseFileSource source = MakeSource(folder / "data");
    source.SetReportSink(&reports);
    const struct {
        uintmax_t size;
        bool opens;
    } cases[] = {{kDataFileLimit, true},
                 {uintmax_t{kDataFileLimit} + 1, false},
                 {uintmax_t{3} << 30, false},
                 {uintmax_t{5} << 30, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        folder.Write("data/big.xml", "<a/>");
        std::filesystem::resize_file(folder / "data/big.xml", c.size);
        IKRStream* stream = source.Open(u"big.xml", kFileAccessRead, kFileContentNone, 0);
        EXPECT_EQ(stream->IsOpen(), c.opens);
        factory.DeleteStream(stream);
        IKRStream* written = source.Open(u"big.xml", kFileAccessAppend, kFileContentNone, 0);
        EXPECT_TRUE(written->IsOpen());
        factory.DeleteStream(written);
    }
    ASSERT_EQ(reports.texts.size(), 3u);
    EXPECT_EQ(reports.texts[0], "'" + folder.Path() +
                                    "/data/big.xml' is longer than 268435456 bytes, the most a "
                                    "data file may be; it is not read.\n");
}

// Links in the data folder are followed to read, never to write: whatever this source creates
// or writes lands inside its root, also when the root itself is a link.
TEST_F(LooseFileSourceTest, WritesNeverFollowLinksOutOfTheRoot) {
    folder.Write("outside/victim.txt", "victim");
    std::filesystem::create_symlink(folder / "outside", folder / "data/abs");
    std::filesystem::create_symlink(folder / "outside/victim.txt", folder / "data/note.txt");
    std::filesystem::create_symlink(folder / "data", folder / "linked");
    LooseFileSource source = MakeSource(folder / "data");
    EXPECT_EQ(ReadVia(source, u"note.txt"), "victim");
    EXPECT_EQ(ReadVia(source, u"abs/victim.txt"), "victim");
    for (const int32_t mode : {kFileAccessWrite, kFileAccessAppend, kFileAccessCreate}) {
        for (const char16_t* name :
             {u"note.txt", u"abs/victim.txt", u"abs/new.txt", u"abs/deep/er/new.txt"}) {
            IKRStream* stream = source.Open(name, mode, kFileContentNone, 0);
            EXPECT_FALSE(stream->IsOpen()) << mode;
            factory.DeleteStream(stream);
        }
    }
    EXPECT_EQ(folder.Read("outside/victim.txt"), "victim");
    EXPECT_FALSE(std::filesystem::exists(folder / "outside/new.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "outside/deep"));

    LooseFileSource linked = MakeSource(folder / "linked");
    IKRStream* stream = linked.Open(u"saves/new.sav", kFileAccessCreate, kFileContentNone, 0);
    ASSERT_TRUE(stream->IsOpen());
    factory.DeleteStream(stream);
    EXPECT_TRUE(std::filesystem::exists(folder / "data/saves/new.sav"));
}
