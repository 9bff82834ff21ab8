#include "TempFolder.h"

#include "core/platform/FileServiceCodes.h"
#include "core/util/IKRStream.h"
#include "core/util/StreamFactory.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/PropertyErrorSink.h"
#include "resources/files/FileCacheFilter.h"
#include "resources/files/LooseFileSource.h"
#include "resources/files/PosixFileFinder.h"
#include "resources/files/PosixFileOpener.h"
#include "resources/files/PosixFileQuery.h"

#include <gtest/gtest.h>

#include <string>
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
