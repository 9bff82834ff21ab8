/*
 * Runs the POSIX opener, query, finder and streams against real files in a temporary folder. The
 * fixture gives a test a ten-byte file.bin and an empty folder sub, and its helpers turn the raw
 * stream pointers handed out by the opener into owned ones. Synchronous streams answer at once,
 * while overlapped transfers may be pending and are polled until they settle. Results are checked
 * twice where possible: by the status and count returned, and by reading the file back from the
 * disk.
 */
#include "TempFolder.h"

#include "core/platform/FileServiceCodes.h"
#include "core/platform/IAsyncFileStream.h"
#include "core/platform/IFileStream.h"
#include "resources/files/PosixFileFinder.h"
#include "resources/files/PosixFileOpener.h"
#include "resources/files/PosixFileQuery.h"
#include "resources/files/PosixFileStream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace amv::os;

namespace {

// Googletest builds a new fixture for each test, so files changed by one test are not seen by the
// next.
class PosixFileServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty path means that the temporary folder could not be made, and the fatal check
        // stops the test before it writes anywhere.
        ASSERT_FALSE(folder.Path().empty());
        folder.Write("file.bin", "0123456789");
        std::filesystem::create_directory(folder / "sub");
    }

    // The raw pointer starts as null, so a failed open leaves the caller's pointer empty. A stream
    // already held in out is destroyed after the new open, not before it, so tests reset it first
    // when the order matters.
    int32_t Open(const std::string& name, uint32_t mode, std::unique_ptr<IFileStream>& out) {
        IFileStream* raw = nullptr;
        const int32_t status = opener.Open(folder.Wide(name).c_str(), mode, raw);
        out.reset(raw);
        return status;
    }

    int32_t OpenOverlapped(const std::string& name, uint32_t mode,
                           std::unique_ptr<IAsyncFileStream>& out) {
        IAsyncFileStream* raw = nullptr;
        // The temporary wide string lives until the call returns, which is as long as the path
        // pointer is needed by the call itself.
        const int32_t status = opener.OpenOverlapped(folder.Wide(name).c_str(), mode, raw);
        out.reset(raw);
        return status;
    }

    // Returns void because the fatal ASSERT macros can be used only in functions without a result.
    void ReadSeekTellAndSizeIn(uint32_t mode);

    // Streams are locals of the test bodies, so they are closed before the fixture, and with it
    // this folder, is destroyed.
    TempFolder folder;
    PosixFileOpener opener;
    PosixFileQuery query;
};

// Waits for an overlapped transfer the way the load queue does, by polling.
int32_t PollUntilDone(IAsyncFileStream& stream, int32_t status) {
    // The limit turns a transfer that hangs into a failed check: after ten seconds the pending
    // status is returned, which callers compare with the one they expect. A status that is already
    // final passes through without a poll.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (status == kFileStatusPending && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        status = stream.PollResult();
    }
    return status;
}

} // namespace

TEST_F(PosixFileServicesTest, OpenAnswersTheStatusCodes) {
    // One row holds the expected status of both kinds of open for the same name and mode.
    struct Case {
        const char* name;
        uint32_t mode;
        int32_t synchronous;
        int32_t overlapped;
    };
    // A missing folder is told apart from a missing file only by the synchronous open; write
    // together with append is refused before the disk is touched.
    const Case cases[] = {
        {"file.bin", kFileModeRead, kFileStatusSuccess, kFileStatusSuccess},
        {"file.bin", kFileModeRead | kFileModeShare, kFileStatusSuccess, kFileStatusSuccess},
        {"missing.bin", kFileModeRead, kFileStatusFailure, kFileStatusFailure},
        {"nofolder/x.bin", kFileModeRead, kFileStatusPathNotFound, kFileStatusFailure},
        {"nofolder/x.bin", kFileModeWrite, kFileStatusPathNotFound, kFileStatusFailure},
        {"file.bin/x.bin", kFileModeRead, kFileStatusPathNotFound, kFileStatusFailure},
        {"sub", kFileModeRead, kFileStatusFailure, kFileStatusFailure},
        {"file.bin", kFileModeRead | kFileModeReadWhole, kFileStatusSuccess, kFileStatusSuccess},
        {"nofolder/x.bin", kFileModeRead | kFileModeReadWhole, kFileStatusPathNotFound,
         kFileStatusFailure},
        {"sub", kFileModeRead | kFileModeReadWhole, kFileStatusFailure, kFileStatusFailure},
        {"nofolder/x.bin", kFileModeWrite | kFileModeAppend, kFileStatusInvalidArguments,
         kFileStatusInvalidArguments},
        {"created.bin", kFileModeWrite | kFileModeAppend, kFileStatusInvalidArguments,
         kFileStatusInvalidArguments},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        std::unique_ptr<IFileStream> sync;
        EXPECT_EQ(Open(c.name, c.mode, sync), c.synchronous);
        // The stream pointer must be set exactly when the status is success, so a failure cannot
        // hand out an object and a success cannot hand out null.
        EXPECT_EQ(sync != nullptr, c.synchronous == kFileStatusSuccess);
        std::unique_ptr<IAsyncFileStream> async;
        EXPECT_EQ(OpenOverlapped(c.name, c.mode, async), c.overlapped);
        EXPECT_EQ(async != nullptr, c.overlapped == kFileStatusSuccess);
    }
    // The refused mode for created.bin must leave no file behind, which shows that the arguments
    // are checked before anything is created.
    EXPECT_FALSE(std::filesystem::exists(folder / "created.bin"));

    // Gives out a value other than null, so the later check proves that the opener clears the
    // pointer itself. It lives on the stack and must not be deleted through out.
    PosixFileStream placeholder(-1);
    IFileStream* out = &placeholder;
    EXPECT_EQ(opener.Open(nullptr, kFileModeRead, out), kFileStatusInvalidArguments);
    EXPECT_EQ(out, nullptr);
}

TEST_F(PosixFileServicesTest, WriteModesCreateTruncateOrAppend) {
    std::unique_ptr<IFileStream> stream;
    uint32_t moved = 0;
    // Write without create-always keeps the contents and starts at the front.
    ASSERT_EQ(Open("file.bin", kFileModeWrite, stream), kFileStatusSuccess);
    // Two bytes written at position 0 replace \"01\" and leave the other eight, giving ab23456789.
    EXPECT_EQ(stream->Write("ab", 2, moved), kFileStatusSuccess);
    EXPECT_EQ(moved, 2u);
    // The stream is closed before the file is read back, so the check sees its final contents.
    stream.reset();
    EXPECT_EQ(folder.Read("file.bin"), "ab23456789");

    ASSERT_EQ(Open("file.bin", kFileModeAppend, stream), kFileStatusSuccess);
    // The position must be 10, the old length, before anything is written: append moves to the end
    // at open.
    uint32_t position = 0;
    EXPECT_EQ(stream->Tell(position), kFileStatusSuccess);
    EXPECT_EQ(position, 10u);
    EXPECT_EQ(stream->Write("!", 1, moved), kFileStatusSuccess);
    stream.reset();
    EXPECT_EQ(folder.Read("file.bin"), "ab23456789!");

    // Opening with create-always is enough to empty the file, as no write follows.
    ASSERT_EQ(Open("file.bin", kFileModeWrite | kFileModeCreateAlways, stream), kFileStatusSuccess);
    stream.reset();
    EXPECT_EQ(folder.Read("file.bin"), "");

    ASSERT_EQ(Open("new.bin", kFileModeWrite, stream), kFileStatusSuccess);
    stream.reset();
    EXPECT_TRUE(std::filesystem::exists(folder / "new.bin"));

    // Read-only streams refuse writes.
    ASSERT_EQ(Open("new.bin", kFileModeRead, stream), kFileStatusSuccess);
    EXPECT_EQ(stream->Write("x", 1, moved), kFileStatusFailure);
    // The count must be set to zero on a refused write, not left at the value of the write before.
    EXPECT_EQ(moved, 0u);
}

// A file read whole at open answers as one read from the disk does.
TEST_F(PosixFileServicesTest, ReadSeekTellAndSize) {
    for (const uint32_t mode : {kFileModeRead, kFileModeRead | kFileModeReadWhole}) {
        SCOPED_TRACE(mode);
        // A fatal failure in the helper returns from the helper alone, so the other mode is still
        // tried. The trace names the mode that failed.
        ReadSeekTellAndSizeIn(mode);
    }
}

// The steps depend on each other, because the position left by one is where the next begins. Seeks
// and reads must therefore keep their order.
void PosixFileServicesTest::ReadSeekTellAndSizeIn(uint32_t mode) {
    std::unique_ptr<IFileStream> stream;
    ASSERT_EQ(Open("file.bin", mode, stream), kFileStatusSuccess);
    EXPECT_TRUE(stream->IsOpen());
    char buffer[16] = {};
    uint32_t got = 0;
    // Position 4 lies away from both ends, so a size query that left the position at the front or
    // at the end would make the next read differ from 456.
    ASSERT_EQ(stream->Seek(4, kFileSeekBegin), kFileStatusSuccess);
    uint32_t size = 0;
    // The size is found by seeking, but the position is where it was.
    ASSERT_EQ(stream->GetSize(size), kFileStatusSuccess);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(stream->Read(buffer, 3, got), kFileStatusSuccess);
    EXPECT_EQ(std::string(buffer, got), "456");
    // Two back from the end of ten bytes is position 8. The read asks for 16 bytes and gets the
    // two that remain, and a short read still counts as success.
    EXPECT_EQ(stream->Seek(-2, kFileSeekEnd), kFileStatusSuccess);
    EXPECT_EQ(stream->Read(buffer, sizeof(buffer), got), kFileStatusSuccess);
    EXPECT_EQ(std::string(buffer, got), "89");
    // At the end: still success, with nothing read.
    EXPECT_EQ(stream->Read(buffer, sizeof(buffer), got), kFileStatusSuccess);
    EXPECT_EQ(got, 0u);
    // Any other origin counts from the current position.
    EXPECT_EQ(stream->Seek(-3, 7), kFileStatusSuccess);
    uint32_t position = 0;
    EXPECT_EQ(stream->Tell(position), kFileStatusSuccess);
    EXPECT_EQ(position, 7u);
    // A position before the start of the file is refused.
    EXPECT_EQ(stream->Seek(-1, kFileSeekBegin), kFileStatusFailure);
    // Past the end is a position too, where nothing is read.
    EXPECT_EQ(stream->Seek(5, kFileSeekEnd), kFileStatusSuccess);
    EXPECT_EQ(stream->Tell(position), kFileStatusSuccess);
    // Five past the end of ten bytes is 15, and the seek does not make the file longer, as the
    // read back at the end shows.
    EXPECT_EQ(position, 15u);
    EXPECT_EQ(stream->Read(buffer, sizeof(buffer), got), kFileStatusSuccess);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(stream->Write("x", 1, got), kFileStatusFailure);
    EXPECT_EQ(folder.Read("file.bin"), "0123456789");
}

// Whole reads give every byte of a file of any length, read back in pieces of any size: one
// read for a short file, the size asked for anything longer, a stream from the disk past the
// limit.
TEST_F(PosixFileServicesTest, WholeReadsGiveEveryByteOfAnyLength) {
    // The lengths sit on both sides of the probe size and of the limit, where the way of reading
    // changes. Three probes and 7 bytes gives a length that is no multiple of the probe.
    const size_t lengths[] = {0,
                              1,
                              kWholeReadProbe - 1,
                              kWholeReadProbe,
                              kWholeReadProbe + 1,
                              3 * kWholeReadProbe + 7,
                              kWholeReadLimit,
                              kWholeReadLimit + 1};
    for (const size_t length : lengths) {
        SCOPED_TRACE(length);
        std::string content(length, '\0');
        for (size_t i = 0; i < length; ++i) {
            // The pattern steps by 7 letters and shifts by one more after each 251 bytes, so lost
            // or displaced blocks show up. Index 0 gives a, index 1 gives h, and index 251 gives
            // (1757 + 1) % 26 = 16, which is q.
            content[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
        }
        folder.Write("long.bin", content);
        std::unique_ptr<IFileStream> stream;
        ASSERT_EQ(Open("long.bin", kFileModeRead | kFileModeReadWhole, stream), kFileStatusSuccess);
        // The type of the stream tells which way was taken: a file of exactly the limit is held in
        // memory, and one byte more is read from the disk.
        EXPECT_EQ(dynamic_cast<LoadedFileStream*>(stream.get()) != nullptr,
                  length <= kWholeReadLimit);
        uint32_t size = 0;
        ASSERT_EQ(stream->GetSize(size), kFileStatusSuccess);
        EXPECT_EQ(size, length);
        std::string back;
        // An odd piece size keeps the reads from lining up with blocks whose size is a power of
        // two.
        char piece[4093];
        uint32_t got = 0;
        // A read of zero bytes with success marks the end. For the empty file this happens on the
        // first pass, so back stays empty.
        do {
            ASSERT_EQ(stream->Read(piece, sizeof piece, got), kFileStatusSuccess);
            back.append(piece, got);
        } while (got != 0);
        // Compared as a bool so that a failure prints the length reached and not the whole
        // contents.
        EXPECT_TRUE(back == content) << back.size();
    }
}

// The size asked for may be out of date by the time the bytes are read: a file that grew is
// read on to its end, one that shrank ends where it ends, and nothing read before is lost.
TEST_F(PosixFileServicesTest, ReadToEndFollowsTheFileNotTheSizeExpected) {
    std::string content(50000, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i % 251);
    }
    folder.Write("grown.bin", content);
    const int fd = ::open((folder / "grown.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The expected sizes fall far short of the real 50000 bytes, miss it by one on either side,
    // match it, and go far beyond it. The result must be the same for all of them.
    for (const size_t expected :
         {size_t{0}, size_t{10}, size_t{49999}, size_t{50000}, size_t{50001}, size_t{1} << 20}) {
        SCOPED_TRACE(expected);
        // The descriptor is shared by the passes and the previous one left it at the end, so it is
        // set back to 100 each time.
        ASSERT_EQ(::lseek(fd, 100, SEEK_SET), 100);
        // The vector already holds the first 100 bytes and the descriptor stands just after them.
        // The call must add the other 49900 behind them without overwriting any.
        std::vector<unsigned char> bytes(content.begin(), content.begin() + 100);
        ASSERT_TRUE(ReadToEnd(fd, bytes, expected));
        EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == content) << bytes.size();
    }
    ::close(fd);
    // A folder cannot be read to its end.
    const int folderFd = ::open((folder / "sub").c_str(), O_RDONLY | O_CLOEXEC);
    // A folder can be opened for reading on POSIX, so the failure expected below comes from the
    // read and not from the open.
    ASSERT_GE(folderFd, 0);
    std::vector<unsigned char> bytes;
    EXPECT_FALSE(ReadToEnd(folderFd, bytes, 0));
    ::close(folderFd);
}

// A whole read is for regular files only, whatever the caller believed: what is not one is
// refused without waiting, and an empty FIFO is not taken for an empty file.
TEST_F(PosixFileServicesTest, WholeReadsRefuseWhatIsNotARegularFile) {
    // The FIFO has no writer, so an ordinary blocking open for reading would wait here and hang
    // the test.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    // This device gives bytes without end, so a loop reading until the end would not finish. The
    // null device below ends at once and could pass for an empty file.
    std::filesystem::create_symlink("/dev/zero", folder / "zero");
    std::filesystem::create_symlink("/dev/null", folder / "null");
    folder.Write("empty", "");
    for (const char* name : {"pipe", "zero", "null", "sub"}) {
        std::unique_ptr<IFileStream> stream;
        EXPECT_EQ(Open(name, kFileModeRead | kFileModeReadWhole, stream), kFileStatusFailure)
            << name;
        EXPECT_EQ(stream, nullptr);
    }
    std::unique_ptr<IFileStream> stream;
    // The counterpart of the refusals: a regular file with no bytes is opened, and its size is
    // reported as 0. The variable starts at 1 to show that it was written.
    ASSERT_EQ(Open("empty", kFileModeRead | kFileModeReadWhole, stream), kFileStatusSuccess);
    uint32_t size = 1;
    EXPECT_EQ(stream->GetSize(size), kFileStatusSuccess);
    EXPECT_EQ(size, 0u);
}

TEST_F(PosixFileServicesTest, CreateFolderAndQueries) {
    EXPECT_EQ(opener.CreateFolder(folder.Wide("made").c_str()), kFileStatusSuccess);
    // An existing folder is a failure, not a silent success. The next call shows that missing
    // parents are not created: a does not exist, so a/b is answered with path not found.
    EXPECT_EQ(opener.CreateFolder(folder.Wide("made").c_str()), kFileStatusFailure);
    EXPECT_EQ(opener.CreateFolder(folder.Wide("a/b").c_str()), kFileStatusPathNotFound);
    EXPECT_EQ(opener.CreateFolder(nullptr), kFileStatusFailure);

    // Starts as true so that the false seen after the null path must have been written by the
    // query.
    bool exists = true;
    EXPECT_EQ(query.Exists(nullptr, exists), kFileStatusNullPath);
    EXPECT_FALSE(exists);
    for (const char* name : {"file.bin", "sub", "made"}) {
        exists = false;
        EXPECT_EQ(query.Exists(folder.Wide(name).c_str(), exists), kFileStatusSuccess);
        EXPECT_TRUE(exists) << name;
    }
    // Absence is an answer and not an error: the status is success and the flag, left true by the
    // loop, turns false.
    EXPECT_EQ(query.Exists(folder.Wide("nothing").c_str(), exists), kFileStatusSuccess);
    EXPECT_FALSE(exists);
    // Backslashes are separators.
    folder.Write("sub/inner.txt", "x");
    std::u16string backslashed = folder.Wide("sub\\inner.txt");
    EXPECT_EQ(query.Exists(backslashed.c_str(), exists), kFileStatusSuccess);
    EXPECT_TRUE(exists);

    // Moving never replaces; deleting takes files only.
    folder.Write("other.bin", "o");
    // The refused move must leave both files as they were. The target is read back here, and the
    // source is needed by the move that follows.
    EXPECT_EQ(query.Move(folder.Wide("other.bin").c_str(), folder.Wide("file.bin").c_str()),
              kFileStatusFailure);
    EXPECT_EQ(folder.Read("file.bin"), "0123456789");
    EXPECT_EQ(query.Move(folder.Wide("other.bin").c_str(), folder.Wide("moved.bin").c_str()),
              kFileStatusSuccess);
    EXPECT_EQ(folder.Read("moved.bin"), "o");
    EXPECT_EQ(query.Delete(folder.Wide("sub").c_str()), kFileStatusFailure);
    EXPECT_EQ(query.Delete(folder.Wide("moved.bin").c_str()), kFileStatusSuccess);
    // The file is already gone, so deleting it again fails.
    EXPECT_EQ(query.Delete(folder.Wide("moved.bin").c_str()), kFileStatusFailure);

    // The fourth question is not answered here, whatever it is given.
    int answer = 5;
    // The answer keeps its 5, so the query leaves the caller's storage alone, and null arguments
    // get the same status as real ones.
    EXPECT_EQ(query.ExtraQuery(folder.Wide("file.bin").c_str(), 1, &answer),
              kFileStatusNotSupported);
    EXPECT_EQ(query.ExtraQuery(nullptr, 0, nullptr), kFileStatusNotSupported);
    EXPECT_EQ(answer, 5);
}

TEST_F(PosixFileServicesTest, FinderMatchesWildcardsAndTellsFolders) {
    folder.Write("A.XML", "");
    folder.Write("b.xml", "");
    folder.Write("c.txt", "");
    PosixFileFinder finder;
    IFindResult* result = nullptr;
    std::vector<std::pair<std::u16string, bool>> found;
    ASSERT_TRUE(finder.FindFirst(folder.Wide("*.xml").c_str(), result));
    // FindFirst already delivers the first match, so the loop uses it before asking for the next.
    // The result must be closed once the search is over.
    do {
        found.emplace_back(std::u16string(result->Name(), result->NameLength()),
                           result->IsFolder());
    } while (finder.FindNext(result));
    finder.Close(result);
    // Folder entries come in no fixed order, so they are sorted before the comparison. A.XML also
    // shows that matching ignores case.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found,
              (std::vector<std::pair<std::u16string, bool>>{{u"A.XML", false}, {u"b.xml", false}}));

    found.clear();
    ASSERT_TRUE(finder.FindFirst(folder.Wide("*.*").c_str(), result));
    do {
        found.emplace_back(result->Name(), result->IsFolder());
    } while (finder.FindNext(result));
    finder.Close(result);
    // The five are file.bin, sub, A.XML, b.xml and c.txt. The pattern *.* thus takes in sub, which
    // has no dot, and the entries . and .. are left out.
    EXPECT_EQ(found.size(), 5u);
    EXPECT_EQ(std::count(found.begin(), found.end(), std::make_pair(std::u16string(u"sub"), true)),
              1);

    EXPECT_FALSE(finder.FindFirst(folder.Wide("*.none").c_str(), result));
    // The result must be null after a failed search, replacing the pointer left from the closed
    // one.
    EXPECT_EQ(result, nullptr);
    EXPECT_FALSE(finder.FindFirst(folder.Wide("nofolder/*").c_str(), result));
    finder.Close(nullptr);

    struct Match {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // A star may stand for nothing, a question mark needs exactly one character, and the pattern
    // must cover the whole name: *.pkg does not match x.pkg.bak.
    const Match matches[] = {{"*", "", true},
                             {"a?c", "ABC", true},
                             {"a?c", "ac", false},
                             {"*.pkg", "x.pkg.bak", false},
                             {"*a*b*", "xxaxxbxx", true},
                             {"data*", "dat", false}};
    for (const Match& m : matches) {
        EXPECT_EQ(MatchesWildcard(m.pattern, m.name), m.matches) << m.pattern << " " << m.name;
    }
}

TEST_F(PosixFileServicesTest, OverlappedReadsCompleteThroughPolling) {
    std::string content(1 << 20, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 7 + i / 251);
    }
    folder.Write("big.bin", content);
    std::unique_ptr<IAsyncFileStream> stream;
    ASSERT_EQ(OpenOverlapped("big.bin", kFileModeRead | kFileModeShare, stream),
              kFileStatusSuccess);
    EXPECT_TRUE(stream->IsOpen());
    EXPECT_EQ(stream->GetSize(), content.size());
    // Polling before a transfer has been started is a failure, so it cannot be mistaken for a
    // finished one.
    EXPECT_EQ(stream->PollResult(), kFileStatusFailure);

    std::vector<char> buffer(content.size());
    const int32_t started = stream->Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
    // A transfer may finish at once or stay pending, and the test accepts both before polling for
    // the final status.
    ASSERT_TRUE(started == kFileStatusSuccess || started == kFileStatusPending);
    ASSERT_EQ(PollUntilDone(*stream, started), kFileStatusSuccess);
    // A finished result is not used up by polling; asking again gives the same answer.
    EXPECT_EQ(stream->PollResult(), kFileStatusSuccess);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), content.begin()));
    EXPECT_EQ(stream->Tell(), content.size());

    // At the end of the file a read fails.
    EXPECT_EQ(PollUntilDone(*stream, stream->Read(buffer.data(), 16)), kFileStatusFailure);

    // Seeking answers 2 and moves where the next transfer starts.
    EXPECT_EQ(stream->Seek(100, kFileSeekBegin), kFileStatusPending);
    // From 100, moving back 200 would give -100, which is refused. The read that follows still
    // returns bytes 100 to 107, so the failed seek did not move the position.
    EXPECT_EQ(stream->Seek(-200, kFileSeekCurrent), kFileStatusFailure);
    EXPECT_EQ(PollUntilDone(*stream, stream->Read(buffer.data(), 8)), kFileStatusSuccess);
    EXPECT_EQ(std::string(buffer.data(), 8), content.substr(100, 8));
    EXPECT_EQ(stream->Seek(-4, kFileSeekEnd), kFileStatusPending);
    EXPECT_EQ(stream->Tell(), content.size() - 4);

    // After closing, the object still answers calls: reads fail and the size is 0.
    stream->Close();
    EXPECT_FALSE(stream->IsOpen());
    EXPECT_EQ(stream->Read(buffer.data(), 4), kFileStatusFailure);
    EXPECT_EQ(stream->GetSize(), 0u);
}

TEST_F(PosixFileServicesTest, OverlappedTransfersOneAtATimeAndCloseWaits) {
    std::string content(4 << 20, 'q');
    folder.Write("big.bin", content);
    std::unique_ptr<IAsyncFileStream> stream;
    ASSERT_EQ(OpenOverlapped("big.bin", kFileModeRead, stream), kFileStatusSuccess);
    std::vector<char> first(content.size());
    std::vector<char> second(16);
    const int32_t started = stream->Read(first.data(), static_cast<uint32_t>(first.size()));
    // The second read and the seek are tested only when the first transfer is pending, since it
    // may also have finished within the call.
    if (started == kFileStatusPending) {
        // The block of the first transfer is still in use.
        EXPECT_EQ(stream->Read(second.data(), 16), kFileStatusFailure);
        EXPECT_EQ(stream->Seek(0, kFileSeekBegin), kFileStatusFailure);
    }
    // Destroying the stream mid-transfer must not leave the transfer writing into freed memory
    // (the sanitizer watches the buffer, which is freed right after).
    stream.reset();
    first.clear();
    first.shrink_to_fit();

    // Append positions overlapped writes at the end.
    ASSERT_EQ(OpenOverlapped("file.bin", kFileModeAppend, stream), kFileStatusSuccess);
    // The position is 10, the file's length, before the write, so AB lands behind the old bytes
    // and the file grows to 12.
    EXPECT_EQ(stream->Tell(), 10u);
    EXPECT_EQ(PollUntilDone(*stream, stream->Write("AB", 2)), kFileStatusSuccess);
    stream.reset();
    EXPECT_EQ(folder.Read("file.bin"), "0123456789AB");
}
