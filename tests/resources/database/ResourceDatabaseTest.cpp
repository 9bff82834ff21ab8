#include "DatabaseTestSupport.h"

#include "resources/database/ResourceCache.h"
#include "resources/system/ResourceRequests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace amv_test;

namespace {

struct NormalizeCase {
    const char* input;
    const char* expected; // null: refused
};

TEST(ResourceDatabaseNormalize, NameRulesAndSafetyRules) {
    const NormalizeCase cases[] = {
        {"/Config/Story/StoryManagerConfig.xml", "config/story/storymanagerconfig.xml"},
        {"//A/./B.xml", "a/b.xml"},
        {"./a/./b/./c", "a/b/c"},
        // Cutting the dot of a folder name ending in "." would run the names together.
        {"Folder./File", nullptr},
        {"a/b./c.dds", nullptr},
        {"a./", nullptr},
        {"x.y./z", nullptr},
        {"Dir\\Sub\\File.XML", "dir/sub/file.xml"},
        {"\\Leading\\x", "leading/x"},
        {"a/...b/c", "a/...b/c"},
        {"a/..b/c..", "a/..b/c.."},
        {"", nullptr},
        {"/", nullptr},
        {"./", nullptr},
        {"../x", nullptr},
        {"..\\x", nullptr},
        {"a/../b", nullptr},
        {"a\\..\\b", nullptr},
        {"a/..", nullptr},
        {"..", nullptr},
        // Cutting "./" must not make a ".." that was not there.
        {"a/.../", nullptr},
        {"..././x", nullptr},
        // Every name holding "../" goes, whatever stands before it.
        {"foo../bar", nullptr},
        {".../x", nullptr},
        {"a/..\\b", nullptr},
        // Names that come out absolute once "./" is cut.
        {".//etc/passwd", nullptr},
        {"\\.\\/etc", nullptr},
        {"./c:/x", nullptr},
        {"a/.//b", "a//b"},
        {"a/./..", nullptr},
        {"C:/Windows/win.ini", nullptr},
        {"c:x", nullptr},
    };
    for (const NormalizeCase& c : cases) {
        KRUnicodeString path(W(c.input).c_str());
        const bool accepted = ResourceDatabase::Normalize(path);
        if (c.expected == nullptr) {
            EXPECT_FALSE(accepted) << c.input << " -> " << N(path.CStr());
        } else {
            EXPECT_TRUE(accepted) << c.input;
            EXPECT_EQ(N(path.CStr()), c.expected) << c.input;
        }
    }
}

TEST(ResourceDatabaseNormalize, LengthLimitAndRefusalReport) {
    KRUnicodeString longest(W(std::string(kMaxResourceNameLength, 'a')).c_str());
    EXPECT_TRUE(ResourceDatabase::Normalize(longest));
    KRUnicodeString tooLong(W(std::string(kMaxResourceNameLength + 1, 'a')).c_str());
    EXPECT_FALSE(ResourceDatabase::Normalize(tooLong));

    // A run of "./" as long as the limit allows comes down to its last name; a longer one is
    // refused before any of it is looked at.
    std::string dots;
    for (uint32_t i = 0; i + 1 < kMaxResourceNameLength / 2; ++i) {
        dots += "./";
    }
    KRUnicodeString run(W(dots + "ab").c_str());
    ASSERT_LE(run.GetLength(), kMaxResourceNameLength);
    EXPECT_TRUE(ResourceDatabase::Normalize(run));
    EXPECT_EQ(N(run.CStr()), "ab");
    std::string hostile;
    for (int i = 0; i < 40000; ++i) {
        hostile += "./";
    }
    KRUnicodeString longRun(W(hostile + "x").c_str());
    EXPECT_FALSE(ResourceDatabase::Normalize(longRun));

    CaptureSink sink;
    KRUnicodeString absolute(u".//etc/passwd");
    EXPECT_FALSE(ResourceDatabase::Normalize(absolute, &sink));
    EXPECT_EQ(sink.text_, "Resource cannot contain a leading \"/\": .//etc/passwd\n");
    sink.text_.clear();

    KRUnicodeString aliased(u"Foo./Bar.dds");
    EXPECT_FALSE(ResourceDatabase::Normalize(aliased, &sink));
    EXPECT_EQ(sink.text_, "Resource cannot contain a folder name ending in \".\": foo./bar.dds\n");
    sink.text_.clear();

    KRUnicodeString path(u"Saves\\..\\..\\Secret.txt");
    EXPECT_FALSE(ResourceDatabase::Normalize(path, &sink));
    EXPECT_EQ(sink.text_, "Resource cannot contain \"..\": saves/../../secret.txt\n");
}

TEST(ResourceDatabaseLookup, CacheFlagCaseTypesAndFailures) {
    DatabaseFixture f;
    TextLoader* xml = f.Register(1, {"xml"});
    TextLoader* raw = f.Register(0, {});
    f.folder->Add("a/config/a/game.xml", "first");

    ResourceHandle shared = f.Request(u"/Config/Game.xml", true, 1);
    ASSERT_TRUE(shared);
    EXPECT_EQ(DatabaseFixture::Text(shared), "first");
    EXPECT_EQ(shared.GetRefCount(), 2); // the cache's and ours
    EXPECT_EQ(N(shared.Get()->GetName().CStr()), "config/game.xml");

    // Cache flag 1 shares the object, whatever the case of the name.
    ResourceHandle again = f.Request(u"CONFIG/game.XML", true, 1);
    EXPECT_EQ(again.Get(), shared.Get());
    EXPECT_EQ(shared.GetRefCount(), 3);
    EXPECT_EQ(xml->loads, 1);

    // Cache flag 0 loads a copy of its own and leaves the cache alone.
    ResourceHandle copy = f.Request(u"config/game.xml", false, 1);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.Get(), shared.Get());
    EXPECT_EQ(copy.GetRefCount(), 1);
    EXPECT_EQ(xml->loads, 2);
    EXPECT_EQ(f.database->GetCache().Count(), 1u);

    // One name, two types: two entries.
    ResourceHandle asRaw = f.Request(u"config/game.xml", true, 0);
    ASSERT_TRUE(asRaw);
    EXPECT_NE(asRaw.Get(), shared.Get());
    EXPECT_EQ(raw->loads, 1);
    EXPECT_EQ(f.database->GetCache().Count(), 2u);

    // A failed request nulls the handle it is given and caches nothing, so the next one tries
    // again.
    ResourceHandle out = shared;
    f.database->Lookup(out, UnicodeStringToken(u"config/later.xml"), true, 1, nullptr);
    EXPECT_FALSE(out);
    EXPECT_EQ(f.database->GetCache().Count(), 2u);
    f.folder->Add("a/config/a/later.xml", "now");
    EXPECT_TRUE(f.Request(u"config/later.xml", true, 1));

    // Refused names, types without a loader: null.
    EXPECT_FALSE(f.Request(u"../config/game.xml", true, 1));
    EXPECT_FALSE(f.Request(u"config/game.xml", true, 11));
    EXPECT_FALSE(f.Request(u"", true, 1));

    EXPECT_EQ(f.tracker.GetCacheHits(), 1u);
    EXPECT_EQ(f.tracker.GetResourcesLoaded(), 4u);
}

// Loading a resource again into the handle that holds it, by the name the resource carries:
// the handle lets go first, so the name must not be read from the resource after that.
TEST(ResourceDatabaseLookup, AHandleReloadedByItsOwnResourcesName) {
    DatabaseFixture f;
    f.Register(1, {"xml"});
    f.folder->Add("a/config/a/game.xml", "first");
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached);
        ResourceHandle handle = f.Request(u"config/game.xml", false, 1);
        ASSERT_TRUE(handle);
        ASSERT_EQ(handle.GetRefCount(), 1);
        if (cached) {
            f.database->Lookup(handle, handle.Get()->GetName(), true, 1, nullptr);
        } else {
            RequestResourceRef(*f.database, handle, handle.Get()->GetName(), false, 1);
        }
        ASSERT_TRUE(handle);
        EXPECT_EQ(DatabaseFixture::Text(handle), "first");
    }
}

TEST(ResourceDatabaseLookup, RefusedNameIsReportedToTheLogSink) {
    DatabaseFixture f;
    f.Register(1, {"xml"});
    EXPECT_FALSE(f.Request(u"..\\..\\etc\\passwd", true, 1));
    EXPECT_NE(f.logSink.text_.find("Resource cannot contain \"..\": ../../etc/passwd"),
              std::string::npos);
}

struct SearchCase {
    const char* name;
    int32_t type;
    std::vector<std::string> queries;
};

TEST(ResourceDatabaseSearch, CandidateOrder) {
    const SearchCase cases[] = {
        {"F/N.txt",
         0,
         {"pkg:f/n.txt", "dir:a/f/a/n.txt", "dir:a/f/b/n.txt", "dir:b/f/a/n.txt",
          "dir:b/f/b/n.txt"}},
        {"N.txt",
         0,
         {"pkg:n.txt", "dir:a/a/n.txt", "dir:a/b/n.txt", "dir:b/a/n.txt", "dir:b/b/n.txt"}},
        // Without an extension: every extension in the packages, then every one as a loose
        // file.
        {"X",
         21,
         {"pkg:x.pmp", "pkg:x.dsc", "dir:a/a/x.pmp", "dir:a/b/x.pmp", "dir:b/a/x.pmp",
          "dir:b/b/x.pmp", "dir:a/a/x.dsc", "dir:a/b/x.dsc", "dir:b/a/x.dsc", "dir:b/b/x.dsc"}},
        // A "." in a folder name counts as an extension.
        {"v1.0/X",
         21,
         {"pkg:v1.0/x", "dir:a/v1.0/a/x", "dir:a/v1.0/b/x", "dir:b/v1.0/a/x", "dir:b/v1.0/b/x"}},
        // No extensions and none in the name: nothing is tried.
        {"Blob", 0, {}},
    };
    for (const SearchCase& c : cases) {
        DatabaseFixture f;
        f.Register(0, {});
        f.Register(21, {"pmp", "dsc"});
        f.queries.clear();
        EXPECT_FALSE(f.Request(W(c.name).c_str(), true, c.type)) << c.name;
        EXPECT_EQ(f.queries, c.queries) << c.name;
    }
}

TEST(ResourceDatabaseSearch, PackagesWinAndFoundVariantIsOpened) {
    DatabaseFixture f;
    TextLoader* maps = f.Register(21, {"pmp", "dsc"});
    f.folder->Add("a/config/a/story.pmp", "loose pmp");
    f.package->Add("config/story.dsc", "packaged dsc");
    ResourceHandle found = f.Request(u"Config/Story", true, 21);
    ASSERT_TRUE(found);
    EXPECT_EQ(DatabaseFixture::Text(found), "packaged dsc");
    EXPECT_EQ(maps->paths, std::vector<std::string>{"config/story.dsc"});

    f.folder->Add("b/ui/a/menu.pmp", "variant");
    ResourceHandle variant = f.Request(u"UI/Menu", true, 21);
    ASSERT_TRUE(variant);
    EXPECT_EQ(maps->paths.back(), "b/ui/a/menu.pmp");
    // Cached under the plain name, not the variant's.
    EXPECT_EQ(N(variant.Get()->GetName().CStr()), "ui/menu");

    KRUnicodeString resolved;
    EXPECT_TRUE(f.database->ResolvePath(resolved, u"/UI/Menu", 21));
    EXPECT_EQ(N(resolved.CStr()), "b/ui/a/menu.pmp");
    EXPECT_FALSE(f.database->ResolvePath(resolved, u"/UI/Menu", 11));
    EXPECT_TRUE(f.database->IsAvailable(UnicodeStringToken(u"ui/menu"), true, 21));
    EXPECT_FALSE(f.database->IsAvailable(UnicodeStringToken(u"ui/none"), true, 21));
}

TEST(ResourceDatabaseSearch, EmptySkuListFindsNoLooseFile) {
    DatabaseFixture f(std::vector<KRUnicodeString>{});
    f.Register(1, {"xml"});
    f.folder->Add("config/game.xml", "loose");
    f.package->Add("config/packed.xml", "packed");
    EXPECT_FALSE(f.Request(u"config/game.xml", true, 1));
    EXPECT_TRUE(f.Request(u"config/packed.xml", true, 1));
}

TEST(ResourceDatabaseSearch, DirectSearchIgnoresVariants) {
    DatabaseFixture f;
    f.folder->Add("tex/grass.dds", "x");
    f.folder->Add("a/tex/a/stone.dds", "x");
    const std::vector<KRUnicodeString> extensions = {u"rlet", u"dds"};
    KRUnicodeString path(u"tex/grass");
    EXPECT_TRUE(f.database->FindWithExtensionsDirect(path, false, extensions));
    EXPECT_EQ(N(path.CStr()), "tex/grass.dds");
    KRUnicodeString stone(u"tex/stone");
    EXPECT_FALSE(f.database->FindWithExtensionsDirect(stone, false, extensions));
    KRUnicodeString exact(u"tex/grass.dds");
    EXPECT_TRUE(f.database->FindWithExtensionsDirect(exact, true, extensions));
}

TEST(SkuPathResolver, PathsAndCurrentSku) {
    KRUnicodeString out;
    SkuPathResolver::BuildSkuPath(u"f/g/n.x", u"a", u"b", out);
    EXPECT_EQ(N(out.CStr()), "a/f/g/b/n.x");
    SkuPathResolver::BuildSkuPath(u"n.x", u"a", u"b", out);
    EXPECT_EQ(N(out.CStr()), "a/b/n.x");

    SkuPathResolver lastIsCurrent(u"", {u"EN", u"De"});
    EXPECT_EQ(N(lastIsCurrent.GetCurrentSku().CStr()), "de");
    KRUnicodeString save(u"saves/park.xml");
    lastIsCurrent.RewriteForCurrentSku(save);
    EXPECT_EQ(N(save.CStr()), "de/saves/de/park.xml");
    SkuPathResolver given(u"Fr", {u"en"});
    EXPECT_EQ(N(given.GetCurrentSku().CStr()), "fr");
}

TEST(ResourceDatabaseSource, GivenSourceIsReadInsteadOfTheFileSystem) {
    DatabaseFixture f;
    f.Register(1, {"xml"});
    f.folder->Add("a/config/a/game.xml", "loose");
    MemorySource archive(f.streams, true, nullptr);
    archive.Add("config/game.xml", "from archive");
    f.queries.clear();
    ResourceHandle found = f.Request(u"Config/Game.xml", false, 1, &archive);
    ASSERT_TRUE(found);
    EXPECT_EQ(DatabaseFixture::Text(found), "from archive");
    EXPECT_TRUE(f.queries.empty());
    EXPECT_EQ(f.folder->opens, 0);
    // A file the source lacks: null, and the file system is still not asked.
    EXPECT_FALSE(f.Request(u"config/other.xml", false, 1, &archive));
    EXPECT_EQ(f.folder->opens, 0);
}

TEST(ResourceDatabaseLoaders, FirstRegistrationWins) {
    DatabaseFixture f;
    int destroyed = 0;
    auto* first = new TextLoader({"hkx"}, &destroyed);
    EXPECT_TRUE(f.database->RegisterLoader(12, first, new TextResourceFactory(12)));
    EXPECT_FALSE(f.database->RegisterLoader(12, new TextLoader({"hkx"}, &destroyed),
                                            new TextResourceFactory(12)));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(f.database->FindLoader(12)->loader.get(), first);
    f.database.reset();
    EXPECT_EQ(destroyed, 2);
}

// Loads a file that names others ("a.ref b.ref", type 5) and holds each that loads; the names
// it could not have are noted.
class NamingLoader final : public KRUResourceLoader {
public:
    NamingLoader() : KRUResourceLoader(7, {"ref"}) {}
    int32_t GetOpenKind() const override { return 1; }
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name, IKRStream& stream,
                          IKRUResourceFactory& factory, ResourceDatabase& database,
                          int32_t /*label*/) override {
        std::string text(stream.Size(), '\0');
        stream.Read(text.data(), stream.Size());
        ResourceHandle created;
        ResourceFactory::CreateRef(factory, created, name, 0);
        auto* resource = static_cast<TextResource*>(created.AsResource());
        resource->text = text;
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = std::min(text.find(' ', at), text.size());
            ResourceHandle other;
            database.Lookup(other, UnicodeStringToken(W(text.substr(at, end - at)).c_str()), true,
                            5, nullptr);
            if (!other) {
                missed.push_back(text.substr(at, end - at));
            } else if (!resource->held) {
                resource->held = other;
            }
            at = end + 1;
        }
        out = created;
    }
    std::vector<std::string> missed;
};

// A resource that names itself, directly or through others, would load until the stack ran out,
// since it is cached only once loaded: the request that closes the cycle fails with a report
// naming it, and the rest loads. A chain without a cycle may still share a resource.
TEST(ResourceDatabaseLookup, AResourceThatNamesItselfFailsThatRequestWithAReport) {
    DatabaseFixture f;
    auto* loader = new NamingLoader;
    f.database->RegisterLoader(5, loader, new TextResourceFactory(5));
    f.package->Add("self.ref", "self.ref");
    f.package->Add("one.ref", "two.ref");
    f.package->Add("two.ref", "three.ref one.ref");
    f.package->Add("three.ref", "");
    f.package->Add("top.ref", "left.ref right.ref");
    f.package->Add("left.ref", "three.ref");
    f.package->Add("right.ref", "three.ref");

    EXPECT_TRUE(f.Request(u"self.ref", true, 5));
    EXPECT_NE(f.logSink.text_.find("Resource loads itself: self.ref -> self.ref\n"),
              std::string::npos)
        << f.logSink.text_;

    ResourceHandle one = f.Request(u"One.ref", true, 5);
    ASSERT_TRUE(one);
    EXPECT_NE(f.logSink.text_.find("Resource loads itself: one.ref -> two.ref -> one.ref\n"),
              std::string::npos)
        << f.logSink.text_;
    EXPECT_EQ(loader->missed, (std::vector<std::string>{"self.ref", "one.ref"}));
    // Once loaded, the resource is cached and may be named again without a report.
    f.logSink.text_.clear();
    EXPECT_EQ(f.Request(u"one.ref", true, 5).Get(), one.Get());
    ResourceHandle top = f.Request(u"top.ref", true, 5);
    ASSERT_TRUE(top);
    EXPECT_EQ(f.logSink.text_, "");
    EXPECT_EQ(loader->missed.size(), 2u);
}

TEST(ResourceDatabaseLookup, ResourcesNestNoDeeperThanTheLimit) {
    DatabaseFixture f;
    auto* loader = new NamingLoader;
    f.database->RegisterLoader(5, loader, new TextResourceFactory(5));
    const size_t files = kMaxResourceLoadNesting + 10;
    for (size_t i = 0; i < files; ++i) {
        f.package->Add("n" + std::to_string(i) + ".ref",
                       i + 1 < files ? "n" + std::to_string(i + 1) + ".ref" : "");
    }
    EXPECT_TRUE(f.Request(u"n0.ref", true, 5));
    EXPECT_EQ(loader->missed,
              std::vector<std::string>{"n" + std::to_string(kMaxResourceLoadNesting) + ".ref"});
    EXPECT_EQ(f.logSink.text_.rfind("Resources nest too deeply: n0.ref -> n1.ref -> ", 0), 0u)
        << f.logSink.text_;
    // The rest of the chain, shorter than the limit, loads whole.
    EXPECT_TRUE(
        f.Request(W("n" + std::to_string(kMaxResourceLoadNesting) + ".ref").c_str(), true, 5));
    EXPECT_EQ(loader->missed.size(), 1u);
}

} // namespace
