#include "SystemTestSupport.h"

#include "core/util/IKRStream.h"
#include "core/util/MemoryStream.h"
#include "resources/system/IResourcePlugins.h"

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

namespace {

using namespace amv_test;

// Writes a fixed text in small pieces, as the XML printer does.
class TextSaver final : public IResourceSaver {
public:
    bool Save(IKRPropertyContainer& /*object*/, IKRStream& stream, int32_t format) override {
        formats.push_back(format);
        for (size_t done = 0; done < text.size(); done += 4) {
            const auto piece = static_cast<uint32_t>(std::min<size_t>(4, text.size() - done));
            stream.Write(text.data() + done, piece);
        }
        return answer;
    }
    std::string text = "<Property type=\"propertymap\" name=\"a fairly long name\" />";
    // What the saver claims; an XML saver that ignores write results claims success.
    bool answer = true;
    std::vector<int32_t> formats;
};

// Files of this process may grow no larger than the limit while it lives: writes beyond it
// come up short, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int);
};

struct SaveWorld : SystemWorld {
    SaveWorld() {
        system->SetSaver(&saver);
        map = KRIntrusivePointer<IKRPropertyContainer>(PropertyMapFactory().Create(Name("m"), 0));
    }
    TextSaver saver;
    KRIntrusivePointer<IKRPropertyContainer> map;
};

TEST(SaveToPath, ReplacesTheFileFoundThroughTheSkuLayout) {
    SaveWorld world;
    world.folder.Write("data/US/Config/US/Park.xml", "old contents");
    ASSERT_TRUE(world.system->SaveToPath(*world.map, WideText("Config/Park.xml")));
    EXPECT_EQ(world.folder.Read("data/US/Config/US/Park.xml"), world.saver.text);
    EXPECT_FALSE(world.folder.Exists("data/US/Config/US/Park.xml.tmp"));
    EXPECT_EQ(world.saver.formats, std::vector<int32_t>{1});
}

TEST(SaveToPath, NewFilesGoWhereTheCurrentSkuKeepsThem) {
    SaveWorld world;
    ASSERT_TRUE(world.system->SaveToPath(*world.map, WideText("/Saves/Slot1.xml")));
    EXPECT_EQ(world.folder.Read("data/us/saves/us/slot1.xml"), world.saver.text);
}

TEST(SaveToPath, FailedWritesKeepTheOldFileAndAnswerFalse) {
    SaveWorld world;
    world.folder.Write("data/US/Config/US/Park.xml", "old contents");
    {
        const FileSizeLimit full(16);
        EXPECT_FALSE(world.system->SaveToPath(*world.map, WideText("Config/Park.xml")));
    }
    EXPECT_EQ(world.folder.Read("data/US/Config/US/Park.xml"), "old contents");
    EXPECT_FALSE(world.folder.Exists("data/US/Config/US/Park.xml.tmp"));

    world.saver.answer = false;
    EXPECT_FALSE(world.system->SaveToPath(*world.map, WideText("Config/Park.xml")));
    EXPECT_EQ(world.folder.Read("data/US/Config/US/Park.xml"), "old contents");

    world.system->SetSaver(nullptr);
    EXPECT_FALSE(world.system->SaveToPath(*world.map, WideText("Config/Park.xml")));
    EXPECT_EQ(world.folder.Read("data/US/Config/US/Park.xml"), "old contents");
}

TEST(SaveToPath, NamesThatDoNotNormaliseAreWrittenNowhere) {
    SaveWorld world;
    for (const char* name : {"../escape.xml", "a/../../escape.xml", "..\\escape.xml", "", "a/.."}) {
        EXPECT_FALSE(world.system->SaveToPath(*world.map, WideText(name))) << name;
    }
    EXPECT_TRUE(world.saver.formats.empty());
    EXPECT_FALSE(std::filesystem::exists(world.folder / "escape.xml"));
    EXPECT_FALSE(std::filesystem::exists(world.folder / "us/escape.xml"));
}

// Data folders may hold links for reading; what a save writes stays inside the data folder.
TEST(SaveToPath, NothingIsWrittenThroughALinkOutOfTheDataFolder) {
    SaveWorld world;
    world.folder.Write("outside/US/Park.xml", "kept");
    world.folder.Write("data/US/readme.txt", "x");
    std::filesystem::create_directory_symlink(world.folder / "outside",
                                              world.folder / "data/US/Config");
    // An existing file behind a linked folder, and a new file (and its folder) behind one.
    EXPECT_FALSE(world.system->SaveToPath(*world.map, WideText("Config/Park.xml")));
    EXPECT_FALSE(world.system->SaveToPath(*world.map, WideText("Config/New/Slot.xml")));
    EXPECT_EQ(world.folder.Read("outside/US/Park.xml"), "kept");
    EXPECT_FALSE(std::filesystem::exists(world.folder / "outside/new"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(world.folder / "outside/US"),
                            std::filesystem::directory_iterator()),
              1);
    // A file that is itself a link is not replaced either.
    world.folder.Write("outside/Other.xml", "kept too");
    world.folder.Write("data/US/Saves/US/keep.txt", "x");
    std::filesystem::create_symlink(world.folder / "outside/Other.xml",
                                    world.folder / "data/US/Saves/US/Other.xml");
    EXPECT_FALSE(world.system->SaveToPath(*world.map, WideText("Saves/Other.xml")));
    EXPECT_TRUE(std::filesystem::is_symlink(world.folder / "data/US/Saves/US/Other.xml"));
    EXPECT_EQ(world.folder.Read("outside/Other.xml"), "kept too");
    // Inside the folder saves still go through.
    EXPECT_TRUE(world.system->SaveToPath(*world.map, WideText("Saves/keep.txt")));
    EXPECT_EQ(world.folder.Read("data/US/Saves/US/keep.txt"), world.saver.text);
}

// A name that only a mounted package holds has no file of its own yet: the save makes one
// where the loose files of the current SKU are found, not at the bare name, where no search
// would find it once the package is gone.
TEST(SaveToPath, AFileOnlyAPackageHoldsIsSavedWhereTheSkuKeepsIt) {
    SaveWorld world;
    PackfileArchive* archive =
        world.Mount("p.pak", {{"config/park.xml", "<Property type='propertymap'/>", {}}});
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(world.system->SaveToPath(*world.map, WideText("Config/Park.xml")));
    world.system->GetFileSystem().RemoveSource(archive);
    delete archive;
    EXPECT_EQ(world.folder.Read("data/us/config/us/park.xml"), world.saver.text);
    EXPECT_FALSE(world.folder.Exists("data/config/park.xml"));
    KRUnicodeString found;
    EXPECT_TRUE(world.Database().ResolvePathToken(found, Name("Config/Park.xml"), 1));
}

TEST(SaveToStream, ForwardsTheFormatAndHoldsTheObject) {
    SaveWorld world;
    StreamFactory streams;
    IKRStream* stream = streams.CreateMemoryStream(64, 0, 0);
    EXPECT_TRUE(world.system->SaveToStream(*world.map, *stream, 0));
    EXPECT_EQ(world.saver.formats, std::vector<int32_t>{0});
    EXPECT_EQ(world.map->GetRefCount(), 1);
    streams.DeleteStream(stream);
}

} // namespace
