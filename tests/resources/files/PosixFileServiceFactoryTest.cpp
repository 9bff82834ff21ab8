/*
 * Checks the POSIX file service factory from its two ends: the wrapper it puts around an opener,
 * and the set of services that installation leaves in the registries. The first test hands the
 * factory a recording opener and compares the logged calls and returned statuses with what was
 * sent through the wrapper. The second installs the real services, looks them up by storage id,
 * reads a real file's size through the opener found there, then uninstalls and expects the lookups
 * to give null.
 */
#include "TempFolder.h"

#include "core/platform/FileServiceCodes.h"
#include "core/platform/FileServiceInstaller.h"
#include "core/platform/FileServiceRegistries.h"
#include "core/platform/IFileFinder.h"
#include "core/platform/IFileOpener.h"
#include "core/platform/IFileQuery.h"
#include "core/platform/IFileStream.h"
#include "resources/files/LooseFileDeviceTable.h"
#include "resources/files/PosixFileFinder.h"
#include "resources/files/PosixFileOpener.h"
#include "resources/files/PosixFileQuery.h"
#include "resources/files/PosixFileServiceFactory.h"
#include "resources/files/PosixFileServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace amv::os;

namespace {

// Notes each operation with its arguments and answers a status of its own per operation.
class RecordingOpener final : public IFileOpener {
public:
    // Both references must outlive the opener, because the destructor still writes to the flag.
    // The test declares them before the owning pointer for that reason.
    RecordingOpener(std::vector<std::string>& calls, bool& destroyed)
        : m_calls(calls), m_destroyed(destroyed) {}
    ~RecordingOpener() override { m_destroyed = true; }

    int32_t Open(const char16_t* path, uint32_t mode, IFileStream*& out) override {
        m_calls.push_back("open " + Narrow(path) + " " + std::to_string(mode));
        out = nullptr;
        // The statuses 11, 12 and 13 differ, so a wrapper that called the wrong operation or
        // answered a status of its own would be noticed.
        return 11;
    }
    int32_t OpenOverlapped(const char16_t* path, uint32_t mode, IAsyncFileStream*& out) override {
        m_calls.push_back("overlapped " + Narrow(path) + " " + std::to_string(mode));
        out = nullptr;
        return 12;
    }
    int32_t CreateFolder(const char16_t* path) override {
        m_calls.push_back("folder " + Narrow(path));
        return 13;
    }
    void ReportMissingFile(const char16_t* name) override {
        m_calls.push_back("missing " + Narrow(name));
    }
    void Poll() override { m_calls.push_back("poll"); }

private:
    // Keeps the low byte of each UTF-16 unit, which is exact for the one-letter ASCII names used
    // here. The text must end in a null unit and must not be null.
    static std::string Narrow(const char16_t* text) {
        std::string narrow;
        for (; *text != u'\0'; ++text) {
            narrow.push_back(static_cast<char>(*text));
        }
        return narrow;
    }

    std::vector<std::string>& m_calls;
    bool& m_destroyed;
};

} // namespace

TEST(PosixFileServiceFactory, WrappedOpenerForwardsEveryOperationAndIsOwned) {
    PosixFileServiceFactory factory;
    std::vector<std::string> calls;
    bool destroyed = false;
    // The factory takes ownership of the raw opener, and the test owns the wrapper that comes
    // back. Nothing here deletes the recording opener directly.
    std::unique_ptr<IFileOpener> wrapped(
        factory.WrapFileOpener(new RecordingOpener(calls, destroyed)));
    ASSERT_NE(wrapped, nullptr);

    IFileStream* stream = nullptr;
    IAsyncFileStream* async = nullptr;
    EXPECT_EQ(wrapped->Open(u"a", 9, stream), 11);
    EXPECT_EQ(wrapped->OpenOverlapped(u"b", 1, async), 12);
    EXPECT_EQ(wrapped->CreateFolder(u"c"), 13);
    wrapped->ReportMissingFile(u"d");
    wrapped->Poll();
    // Comparing the whole vector checks order and count as well as arguments, so a call forwarded
    // twice would fail too.
    EXPECT_EQ(calls, (std::vector<std::string>{"open a 9", "overlapped b 1", "folder c",
                                               "missing d", "poll"}));
    // The flag is still false after the calls, so the wrapped opener lives exactly until the
    // wrapper is destroyed on the next line.
    EXPECT_FALSE(destroyed);
    wrapped.reset();
    EXPECT_TRUE(destroyed);

    EXPECT_EQ(factory.WrapFileOpener(nullptr), nullptr) << "nothing to forward to";
}

TEST(PosixFileServiceFactory, InstallRegistersOneSetThatEveryStorageIdFinds) {
    TempFolder folder;
    folder.Write("file.bin", "0123456789");
    LooseFileDeviceTable table;
    ASSERT_TRUE(InstallPosixFileServices(table));

    IFileOpener* opener = GetFileOpener(0);
    IFileQuery* query = GetFileQuery(0);
    IFileFinder* finder = GetFileFinder(0);
    // The opener is registered wrapped; the wrapper reaches a working POSIX opener.
    EXPECT_NE(dynamic_cast<ForwardingFileOpener*>(opener), nullptr);
    EXPECT_NE(dynamic_cast<PosixFileQuery*>(query), nullptr);
    EXPECT_NE(dynamic_cast<PosixFileFinder*>(finder), nullptr);
    // Id 0 gave the reference pointers, so the loop starts at 1 and compares addresses: the ids
    // share one set of objects instead of having equal copies.
    for (uint32_t id = 1; id < LooseFileDeviceTable::kStorageIdCount; ++id) {
        EXPECT_EQ(GetFileOpener(id), opener) << id;
        EXPECT_EQ(GetFileQuery(id), query) << id;
        EXPECT_EQ(GetFileFinder(id), finder) << id;
    }
    ASSERT_NE(opener, nullptr);
    IFileStream* raw = nullptr;
    ASSERT_EQ(opener->Open(folder.Wide("file.bin").c_str(), kFileModeRead, raw),
              kFileStatusSuccess);
    std::unique_ptr<IFileStream> stream(raw);
    uint32_t size = 0;
    EXPECT_EQ(stream->GetSize(size), kFileStatusSuccess);
    EXPECT_EQ(size, 10u);
    // The stream is closed before the services that produced it are uninstalled.
    stream.reset();

    UninstallFileServices();
    for (uint32_t id = 0; id < LooseFileDeviceTable::kStorageIdCount; ++id) {
        EXPECT_EQ(GetFileOpener(id), nullptr) << id;
        EXPECT_EQ(GetFileQuery(id), nullptr) << id;
        EXPECT_EQ(GetFileFinder(id), nullptr) << id;
    }
}
