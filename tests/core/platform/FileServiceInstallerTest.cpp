/*
 * Checks InstallFileServices and UninstallFileServices with a factory that hands out fakes and
 * writes down what it is asked for. A Journal holds those calls in order and counts the fakes made
 * and deleted, so a test can compare both the sequence and the ownership. The services land in
 * process-wide registries and are read back by storage id through GetFileOpener, GetFileQuery and
 * GetFileFinder. The fakes keep a reference to their Journal, so services have to be uninstalled
 * before that Journal goes out of scope.
 */
#include "core/platform/FileServiceInstaller.h"
#include "core/platform/FileServiceCodes.h"
#include "core/platform/FileServiceRegistries.h"
#include "core/platform/IFileFinder.h"
#include "core/platform/IFileOpener.h"
#include "core/platform/IFileQuery.h"
#include "core/platform/IFileServiceFactory.h"
#include "core/platform/ServiceDeviceTable.h"

#include "DeviceTableDouble.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// What the factory was asked, in order, and how many of its products were made and deleted.
struct Journal {
    std::vector<std::string> calls;
    int made = 0;
    int destroyed = 0;
};

// Serves both as a plain opener, whose inner is null, and as a wrapper, which owns the opener
// given to it. Its file calls just fail, as the tests look at identity and lifetime only.
class FakeOpener final : public IFileOpener {
public:
    FakeOpener(Journal& journal, uint32_t index, IFileOpener* inner)
        : m_journal(journal), m_index(index), m_inner(inner) {
        ++m_journal.made;
    }
    ~FakeOpener() override {
        // Deleting a wrapper deletes what it wraps, so one registered opener adds two to
        // destroyed. For a plain opener m_inner is null and the delete does nothing.
        delete m_inner;
        ++m_journal.destroyed;
    }
    int32_t Open(const char16_t*, uint32_t, IFileStream*& out) override {
        out = nullptr;
        return kFileStatusFailure;
    }
    int32_t OpenOverlapped(const char16_t*, uint32_t, IAsyncFileStream*& out) override {
        out = nullptr;
        return kFileStatusFailure;
    }
    int32_t CreateFolder(const char16_t*) override { return kFileStatusFailure; }

    uint32_t Index() const { return m_index; }
    const IFileOpener* Inner() const { return m_inner; }

private:
    Journal& m_journal;
    uint32_t m_index;
    IFileOpener* m_inner;
};

class FakeQuery final : public IFileQuery {
public:
    FakeQuery(Journal& journal, uint32_t index) : m_journal(journal), m_index(index) {
        ++m_journal.made;
    }
    ~FakeQuery() override { ++m_journal.destroyed; }
    int32_t Exists(const char16_t*, bool& exists) override {
        exists = false;
        return kFileStatusSuccess;
    }
    int32_t Delete(const char16_t*) override { return kFileStatusFailure; }
    int32_t Move(const char16_t*, const char16_t*) override { return kFileStatusFailure; }
    int32_t ExtraQuery(const char16_t*, uint32_t, void*) override {
        return kFileStatusNotSupported;
    }

    uint32_t Index() const { return m_index; }

private:
    Journal& m_journal;
    uint32_t m_index;
};

class FakeFinder final : public IFileFinder {
public:
    explicit FakeFinder(Journal& journal) : m_journal(journal) { ++m_journal.made; }
    ~FakeFinder() override { ++m_journal.destroyed; }
    bool FindFirst(const char16_t*, IFindResult*& out) override {
        out = nullptr;
        return false;
    }
    bool FindNext(IFindResult*) override { return false; }
    void Close(IFindResult*) override {}

private:
    Journal& m_journal;
};

// Records every call; the calls named in fail answer null (a wrap that fails deletes what
// it was given, as the factory promises).
class RecordingFactory final : public IFileServiceFactory {
public:
    explicit RecordingFactory(Journal& journal, std::set<std::string> fail = {})
        : m_journal(journal), m_fail(std::move(fail)) {}

    IFileOpener* WrapFileOpener(IFileOpener* opener) override {
        auto* inner = dynamic_cast<FakeOpener*>(opener);
        // The inner index goes into the text, so the journal shows which opener was wrapped. A
        // null argument has no index to read and gets a text of its own.
        const std::string call =
            inner != nullptr ? "wrap " + std::to_string(inner->Index()) : "wrap null";
        // Record stands first in the condition so that a wrap of null is written down as well.
        // Either way the opener is gone afterwards, and deleting null does nothing.
        if (Record(call) || opener == nullptr) {
            delete opener;
            return nullptr;
        }
        // The wrapper takes over the inner opener's index and owns it from here on.
        return new FakeOpener(m_journal, inner->Index(), opener);
    }
    IFileOpener* CreateFileOpener(uint32_t index) override {
        return Record("opener " + std::to_string(index))
                   ? nullptr
                   : new FakeOpener(m_journal, index, nullptr);
    }
    IFileQuery* CreateFileQuery(uint32_t index) override {
        return Record("query " + std::to_string(index)) ? nullptr : new FakeQuery(m_journal, index);
    }
    IFileFinder* CreateFileFinder() override {
        return Record("finder") ? nullptr : new FakeFinder(m_journal);
    }

private:
    // Whether the call is to fail.
    bool Record(const std::string& call) {
        // Written down before the outcome is decided, so failing calls show up in the journal too.
        // The match is on the whole text: "opener 1" fails for that index alone, while "finder"
        // carries no index and fails each time.
        m_journal.calls.push_back(call);
        return m_fail.count(call) != 0;
    }

    Journal& m_journal;
    std::set<std::string> m_fail;
};

class FileServiceInstaller : public ::testing::Test {
protected:
    // The registries outlive a test, while m_journal is still alive here for the fakes'
    // destructors to count into. A test that uninstalls on its own gets here with nothing left to
    // delete.
    void TearDown() override { UninstallFileServices(); }

    // Storage ids 0 to 2 share index 0; ids 3 and 4 use index 1.
    DeviceTableDouble m_table{2, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}};
    Journal m_journal;
};

// Null both when nothing is registered for the id and when the opener is not a FakeOpener.
const FakeOpener* RegisteredOpener(uint32_t id) {
    return dynamic_cast<const FakeOpener*>(GetFileOpener(id));
}

} // namespace

TEST_F(FileServiceInstaller, RegistersAWrappedOpenerAQueryAndAFinderPerIndex) {
    RecordingFactory factory(m_journal);
    ASSERT_TRUE(InstallFileServices(factory, m_table));
    // One index is finished before the next is begun, and within it the opener is wrapped before
    // the query and the finder are asked for.
    EXPECT_EQ(m_journal.calls,
              (std::vector<std::string>{"opener 0", "wrap 0", "query 0", "finder", "opener 1",
                                        "wrap 1", "query 1", "finder"}));

    for (uint32_t id = 0; id < 5; ++id) {
        const uint32_t index = id < 3 ? 0 : 1;
        SCOPED_TRACE(id);
        const FakeOpener* opener = RegisteredOpener(id);
        ASSERT_NE(opener, nullptr);
        // The registered opener is the wrapper, over the opener made for its index.
        const auto* inner = dynamic_cast<const FakeOpener*>(opener->Inner());
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->Index(), index);
        const auto* query = dynamic_cast<const FakeQuery*>(GetFileQuery(id));
        ASSERT_NE(query, nullptr);
        EXPECT_EQ(query->Index(), index);
        EXPECT_NE(GetFileFinder(id), nullptr);
    }
    // Ids 0 and 3 lie on different indices, so their services must be separate objects.
    EXPECT_NE(GetFileOpener(0), GetFileOpener(3));
    EXPECT_NE(GetFileFinder(0), GetFileFinder(3));
    EXPECT_EQ(m_journal.destroyed, 0);
}

TEST_F(FileServiceInstaller, UninstallDeletesEveryServiceAndForgetsTheTable) {
    RecordingFactory factory(m_journal);
    ASSERT_TRUE(InstallFileServices(factory, m_table));
    UninstallFileServices();
    // Two openers (wrapper and wrapped), a query and a finder per index.
    EXPECT_EQ(m_journal.destroyed, 8);
    for (uint32_t id = 0; id < 5; ++id) {
        EXPECT_EQ(GetFileOpener(id), nullptr) << id;
        EXPECT_EQ(GetFileQuery(id), nullptr) << id;
        EXPECT_EQ(GetFileFinder(id), nullptr) << id;
    }

    // Cleared registries take the next table as new.
    DeviceTableDouble other(1, {{0, 0}});
    Journal second;
    RecordingFactory next(second);
    EXPECT_TRUE(InstallFileServices(next, other));
    // One index takes four requests: opener, wrap, query and finder.
    EXPECT_EQ(second.calls.size(), 4u);
    EXPECT_NE(GetFileQuery(0), nullptr);
    // Id 3 was mapped by m_table but not by this table, so a result here would mean that the old
    // map was still in use.
    EXPECT_EQ(GetFileQuery(3), nullptr);
    // second is a local Journal, so its fakes have to go before the test returns; left to
    // TearDown, they would count into a dead object.
    UninstallFileServices();
    EXPECT_EQ(second.destroyed, 4);
    // Uninstalling with nothing installed has to be harmless.
    UninstallFileServices();
}

TEST_F(FileServiceInstaller, ServicesThatCannotBeMadeAreMissingAndReported) {
    struct Case {
        const char* failing;
        // What ends up registered at index 1 (id 3): opener, query, finder.
        bool opener;
        bool query;
        bool finder;
    };
    const Case cases[] = {
        {"opener 1", false, true, true},
        {"wrap 1", false, true, true},
        {"query 1", true, false, true},
        {"finder", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        Journal journal;
        RecordingFactory factory(journal, {c.failing});
        // False reports the failure, yet the install carries on with the remaining services, as
        // the checks below show.
        EXPECT_FALSE(InstallFileServices(factory, m_table));
        EXPECT_EQ(GetFileOpener(3) != nullptr, c.opener);
        EXPECT_EQ(GetFileQuery(3) != nullptr, c.query);
        EXPECT_EQ(GetFileFinder(3) != nullptr, c.finder);
        // Index 0 is whole, but for the finder, which fails on both indices.
        EXPECT_NE(GetFileOpener(0), nullptr);
        EXPECT_NE(GetFileQuery(0), nullptr);
        // Deletes this round's fakes while their journal still exists, and clears the registries
        // so that the next case starts empty.
        UninstallFileServices();
        // Nothing leaks, the opener that a failed wrap was given included.
        EXPECT_EQ(journal.destroyed, journal.made);
    }
}

TEST_F(FileServiceInstaller, IndicesBeyondTheRegistriesTableAreRefused) {
    DeviceTableDouble first(1, {{0, 0}});
    RecordingFactory factory(m_journal);
    ASSERT_TRUE(InstallFileServices(factory, first));

    // The registries keep their first table, which has no index 1: what was made for index 1
    // is deleted at once, and index 0 is replaced.
    Journal second;
    RecordingFactory next(second);
    // m_table has two indices while the registries were sized for one. Each index makes four
    // fakes, so eight are made; the four for index 1 are deleted, and the four for index 0 push
    // out those of the first install.
    EXPECT_FALSE(InstallFileServices(next, m_table));
    EXPECT_EQ(second.made, 8);
    EXPECT_EQ(second.destroyed, 4);
    EXPECT_EQ(m_journal.destroyed, m_journal.made);
    UninstallFileServices();
    EXPECT_EQ(second.destroyed, second.made);
}
