/*
 * Checks how CompositeFileSystem chooses among its sources, using a real temporary folder behind a
 * LooseFileSource and packages faked in memory. Sources are searched from the back of the list to
 * the front, so the one added last is asked first. A failed open yields a closed stream, not null,
 * and streams go back through CloseStream. The file system deletes the sources still listed when
 * it is destroyed, so the tests hand over raw pointers and delete by hand only what they have
 * removed.
 */
#include "TempFolder.h"

#include "core/strings/KRUnicodeString.h"
#include "core/util/IKRStream.h"
#include "core/util/MemoryStream.h"
#include "core/util/StreamFactory.h"
#include "resources/files/CompositeFileSystem.h"
#include "resources/files/FileCacheFilter.h"
#include "resources/files/FileSource.h"
#include "resources/files/LooseFileSource.h"
#include "resources/files/PosixFileFinder.h"
#include "resources/files/PosixFileOpener.h"
#include "resources/files/PosixFileQuery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// Stands in for a package archive: a few named entries held in memory, read only.
class FakePackageSource final : public FileSource {
public:
    FakePackageSource(StreamFactory& factory, std::map<std::u16string, std::string> entries,
                      std::vector<std::string>* log = nullptr)
        : m_factory(factory), m_entries(std::move(entries)), m_log(log) {}
    // Logs its own deletion so that a test can count how often sources are destroyed; without a
    // log nothing is recorded.
    ~FakePackageSource() override {
        if (m_log != nullptr) {
            m_log->push_back("deleted");
        }
    }

    // Names match exactly, including case.
    bool Exists(const char16_t* name) override { return m_entries.count(name) != 0; }
    // Refuses other modes than reading, even for an entry it holds. A refusal returns a stream
    // made over no file, which callers see as not open, so they need no null check.
    IKRStream* Open(const char16_t* name, int32_t mode, int32_t /*kind*/, int32_t label) override {
        const auto it = m_entries.find(name);
        if (mode != kFileAccessRead || it == m_entries.end()) {
            return m_factory.CreateFileStream(nullptr);
        }
        MemoryStream* stream =
            m_factory.CreateMemoryStream(static_cast<uint32_t>(it->second.size()), label, 1);
        // The bytes are copied, so the stream does not point into m_entries.
        std::memcpy(stream->Data(), it->second.data(), it->second.size());
        return stream;
    }
    bool IsWritable() override { return false; }
    // Tests the name as it stands and neither walks the candidates nor changes the name. In
    // folders-only mode it answers no even for an entry it has.
    bool FindVariant(KRUnicodeString& name, IFileCandidateEnumerator& /*candidates*/,
                     int32_t searchMode) override {
        return searchMode != kFindVariantFolders && Exists(name.CStr());
    }
    bool IsPackage() const override { return true; }

private:
    StreamFactory& m_factory;
    std::map<std::u16string, std::string> m_entries;
    std::vector<std::string>* m_log = nullptr;
};

// Candidates "<name>_<sku>" for each sku, then the name itself.
class SuffixCandidates final : public IFileCandidateEnumerator {
public:
    explicit SuffixCandidates(std::vector<std::u16string> suffixes)
        : m_suffixes(std::move(suffixes)) {}
    void Reset() override { m_index = 0; }
    void Advance() override { ++m_index; }
    // Starts from a fresh copy of the base name, so suffixes do not pile up: at index 1 of
    // _de.dds, _uk.dds, .dds, "tex" becomes tex_uk.dds. The index is not checked, so this may be
    // called only while IsAtEnd is false.
    void BuildCandidate(const KRUnicodeString& baseName, KRUnicodeString& out) override {
        out = baseName;
        out.AppendChars(m_suffixes[m_index].c_str());
    }
    bool IsAtEnd() const override { return m_index >= m_suffixes.size(); }

private:
    std::vector<std::u16string> m_suffixes;
    size_t m_index = 0;
};

std::string ReadAll(IKRStream* stream) {
    std::string text(stream->Size(), '\0');
    // Cut to the count really read, so a short read shows up as shorter text and not as trailing
    // zeros.
    text.resize(stream->Read(text.data(), static_cast<uint32_t>(text.size())));
    return text;
}

class CompositeFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        folder.Write("shared.txt", "loose");
        folder.Write("only_loose.txt", "L");
        files = std::make_unique<CompositeFileSystem>(factory);
        loose = new LooseFileSource(&opener, &query, &finder, factory, Wide(folder.Path()).c_str(),
                                    &filter, nullptr);
        // From here on the file system owns the source; the member pointer only refers to it.
        files->AddSource(loose);
    }

    // shared.txt is also in the folder but with other text, so what is read tells which source
    // served it. The caller must pass the result to a file system, which then owns it.
    FakePackageSource* MakePackage() {
        return new FakePackageSource(factory, {{u"shared.txt", "package"}, {u"only_pkg.txt", "P"}});
    }

    // Returns "<closed>" for a failed open, which keeps it apart from an empty file, and hands the
    // stream back in both cases.
    std::string OpenText(const char16_t* name, int32_t mode = kFileAccessRead) {
        IKRStream* stream = files->Open(name, mode, kFileContentNone, 0);
        EXPECT_NE(stream, nullptr);
        const std::string text = stream->IsOpen() ? ReadAll(stream) : "<closed>";
        files->CloseStream(stream);
        return text;
    }

    TempFolder folder;
    StreamFactory factory;
    amv::os::PosixFileOpener opener;
    amv::os::PosixFileQuery query;
    amv::os::PosixFileFinder finder;
    AlwaysKnownFileFilter filter;
    // Declared after the services and the factory: members are destroyed in reverse order, so the
    // sources go before the objects they use.
    std::unique_ptr<CompositeFileSystem> files;
    LooseFileSource* loose = nullptr;
};

} // namespace

TEST_F(CompositeFileSystemTest, NewestSourceThatHasTheFileWins) {
    EXPECT_EQ(OpenText(u"shared.txt"), "loose");

    FakePackageSource* package = MakePackage();
    files->AddSource(package);
    EXPECT_EQ(OpenText(u"shared.txt"), "package");
    // The package lacks this name, so the search goes on to the older folder.
    EXPECT_EQ(OpenText(u"only_loose.txt"), "L");
    EXPECT_EQ(OpenText(u"only_pkg.txt"), "P");
    EXPECT_EQ(OpenText(u"nowhere.txt"), "<closed>");

    // Behind the folder, the loose file wins again.
    files->RemoveSource(package);
    files->AddSourceLast(package);
    EXPECT_EQ(files->GetSources().front(), package);
    EXPECT_EQ(OpenText(u"shared.txt"), "loose");
    EXPECT_EQ(OpenText(u"only_pkg.txt"), "P");

    EXPECT_TRUE(files->Exists(u"only_pkg.txt"));
    EXPECT_TRUE(files->Exists(u"only_loose.txt"));
    EXPECT_FALSE(files->Exists(u"nowhere.txt"));
}

TEST_F(CompositeFileSystemTest, CreateModeGoesToTheNewestSource) {
    files->AddSource(MakePackage());
    // The package is newest and cannot write: the open fails even though the folder could.
    EXPECT_EQ(OpenText(u"new.txt", kFileAccessCreate), "<closed>");
    EXPECT_FALSE(std::filesystem::exists(folder / "new.txt"));

    // Create picks the newest writable source instead.
    IKRStream* stream = files->Create(u"deep/er/new.txt", kFileContentNone, 0);
    ASSERT_TRUE(stream->IsOpen());
    EXPECT_EQ(stream->Write("made", 4), 4u);
    files->CloseStream(stream);
    EXPECT_EQ(folder.Read("deep/er/new.txt"), "made");

    // Write and append only reach files some source has.
    EXPECT_EQ(OpenText(u"absent.txt", kFileAccessWrite), "<closed>");
    // The package is newest but lacks the file, so the append reaches the folder: "L" becomes
    // "L+".
    stream = files->Open(u"only_loose.txt", kFileAccessAppend, kFileContentNone, 0);
    ASSERT_TRUE(stream->IsOpen());
    EXPECT_EQ(stream->Write("+", 1), 1u);
    files->CloseStream(stream);
    EXPECT_EQ(folder.Read("only_loose.txt"), "L+");
}

TEST_F(CompositeFileSystemTest, EmptyFileSystemAndSourceBookkeeping) {
    CompositeFileSystem empty(factory);
    IKRStream* stream = empty.Open(u"x", kFileAccessRead, 0, 0);
    // With no sources there is still a stream to return, only closed; closing null is allowed as
    // well.
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(stream->IsOpen());
    empty.CloseStream(stream);
    empty.CloseStream(nullptr);
    stream = empty.Create(u"x", 0, 0);
    EXPECT_FALSE(stream->IsOpen());
    empty.CloseStream(stream);

    std::vector<std::string> log;
    {
        CompositeFileSystem owner(factory);
        auto* kept = new FakePackageSource(factory, {}, &log);
        auto* removed = new FakePackageSource(factory, {}, &log);
        owner.AddSource(kept);
        owner.AddSource(removed);
        // Adding again moves instead of listing twice (which would delete twice).
        owner.AddSource(kept);
        // The list was kept, removed; adding kept again moves it to the back.
        ASSERT_EQ(owner.GetSources(), (std::vector<FileSource*>{removed, kept}));
        owner.RemoveSource(removed);
        FakePackageSource stranger(factory, {});
        // Removing a source that is not listed and adding null must both leave the list as it is.
        owner.RemoveSource(&stranger);
        owner.AddSource(nullptr);
        EXPECT_EQ(owner.GetSources(), std::vector<FileSource*>{kept});
        // No longer listed, so the test has to delete it: one log entry. The owner deletes kept at
        // the end of the block, which makes two.
        delete removed;
        EXPECT_EQ(log.size(), 1u);
    }
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(CompositeFileSystemTest, FindVariantAsksSourcesByMode) {
    folder.Write("tex_uk.dds", "uk");
    files->AddSource(new FakePackageSource(factory, {{u"tex", "p"}}));

    struct Case {
        const char16_t* name;
        int32_t mode;
        bool found;
        const char16_t* result;
    };
    // Folders walk the candidates; the package (newest) tests the unchanged name.
    const Case cases[] = {{u"tex", kFindVariantFolders, true, u"tex_uk.dds"},
                          {u"tex", kFindVariantPackages, true, u"tex"},
                          {u"tex", kFindVariantAll, true, u"tex"},
                          {u"tex_uk", kFindVariantPackages, false, u"tex_uk"},
                          {u"tex_uk", kFindVariantAll, true, u"tex_uk.dds"},
                          {u"other", kFindVariantAll, false, u"other"}};
    for (const Case& c : cases) {
        // Name and candidates are made anew for each case, because a search can rewrite the one
        // and advance the other.
        KRUnicodeString name(c.name);
        SuffixCandidates candidates({u"_de.dds", u"_uk.dds", u".dds"});
        EXPECT_EQ(files->FindVariant(name, candidates, c.mode), c.found) << c.mode;
        EXPECT_EQ(name.Compare(c.result), 0) << c.mode;
    }
}
