/*
 * Checks a stream adapter that forwards reads, writes, seeks and position queries to a file object
 * it owns. A scripted file stands in for the real one, and writes each request as text into a
 * journal that lives outside it. The tests compare that journal with the expected call sequence,
 * and vary the file's answers to see how failures are turned into false or 0. The journal also
 * shows when the file is destroyed, which must happen on close or on deletion of the stream.
 */
#include "core/platform/FileServiceCodes.h"
#include "core/platform/IFileStream.h"
#include "core/util/FileStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Kept apart from the file because the stream deletes the file, and the tests still read the calls
// and the flag afterwards. It must be declared before the stream so that it outlives it.
struct Journal {
    std::vector<std::string> calls;
    bool destroyed = false;
};

// A file that records what it is asked and answers from a script.
class RecordingFile final : public IFileStream {
public:
    explicit RecordingFile(Journal& journal) : m_journal(journal) {}
    ~RecordingFile() override { m_journal.destroyed = true; }

    bool IsOpen() const override { return open; }
    int32_t Read(void* buffer, uint32_t count, uint32_t& bytesRead) override {
        m_journal.calls.push_back("Read " + std::to_string(count));
        // A short read is scripted by lowering readAnswer: a request for 8 with readAnswer 5
        // delivers 5 bytes.
        bytesRead = count < readAnswer ? count : readAnswer;
        std::memset(buffer, 'r', bytesRead);
        return status;
    }
    int32_t Write(const void* buffer, uint32_t count, uint32_t& bytesWritten) override {
        m_journal.calls.push_back("Write " + std::string(static_cast<const char*>(buffer), count));
        bytesWritten = count;
        return status;
    }
    int32_t Seek(int32_t distance, int32_t origin) override {
        m_journal.calls.push_back("Seek " + std::to_string(distance) + " " +
                                  std::to_string(origin));
        // The move depends on status while the return value is seekAnswer, so a test can script
        // the two separately. Negative distances work through unsigned wrap: 12 plus the cast of
        // -2 gives 10.
        if (status == kFileStatusSuccess) {
            position = origin == kFileSeekBegin ? static_cast<uint32_t>(distance)
                       : origin == kFileSeekEnd ? size + static_cast<uint32_t>(distance)
                                                : position + static_cast<uint32_t>(distance);
        }
        return seekAnswer;
    }
    int32_t Tell(uint32_t& out) override {
        m_journal.calls.push_back("Tell");
        // On a failing status the output is left untouched, so the caller cannot take a position
        // from it.
        if (status == kFileStatusSuccess) {
            out = position;
        }
        return status;
    }

    bool open = true;
    int32_t status = kFileStatusSuccess;
    int32_t seekAnswer = kFileStatusSuccess;
    uint32_t readAnswer = 1000;
    uint32_t position = 0;
    uint32_t size = 640;

private:
    Journal& m_journal;
};

} // namespace

TEST(FileStreamAdapter, PassesEveryOperationToTheFile) {
    Journal journal;
    // The stream takes ownership, so this raw pointer is only for scripting and is dangling after
    // Close.
    auto* file = new RecordingFile(journal);
    FileStream stream(file);
    EXPECT_TRUE(stream.HasFile());
    EXPECT_TRUE(stream.IsOpen());

    char buffer[8] = {};
    file->readAnswer = 5;
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(std::string(buffer, 5), "rrrrr");
    EXPECT_EQ(stream.Write("abc", 3), 3u);
    EXPECT_TRUE(stream.Seek(12, IKRStream::kSeekBegin));
    EXPECT_TRUE(stream.Seek(-2, IKRStream::kSeekCurrent));
    EXPECT_EQ(stream.Tell(), 10u);
    EXPECT_EQ(stream.Size(), 640u);
    EXPECT_EQ(stream.GetSize(), 640u);
    // Size leaves the position alone.
    EXPECT_EQ(stream.Tell(), 10u);
    EXPECT_EQ(stream.Data(), nullptr);

    // Size has no call of its own on the file. It asks for the position, seeks to the end, asks
    // again and seeks back, so Size and GetSize each add "Tell, Seek 0 2, Tell, Seek 10 0" between
    // the plain Tell calls.
    const std::vector<std::string> expected = {
        "Read 8", "Write abc", "Seek 12 0", "Seek -2 1", "Tell", "Tell",      "Seek 0 2",
        "Tell",   "Seek 10 0", "Tell",      "Seek 0 2",  "Tell", "Seek 10 0", "Tell"};
    EXPECT_EQ(journal.calls, expected);

    file->open = false;
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_FALSE(journal.destroyed);
    stream.Close();
    EXPECT_TRUE(journal.destroyed);
    EXPECT_FALSE(stream.HasFile());
}

TEST(FileStreamAdapter, SeekSucceedsOnlyWhenTheFileAnswersOne) {
    // -1 is in the list because it is nonzero: testing the answer merely for truth would report it
    // as success.
    const int32_t answers[] = {kFileStatusFailure, kFileStatusPathNotFound,
                               kFileStatusInvalidArguments, -1};
    for (const int32_t answer : answers) {
        Journal journal;
        auto* file = new RecordingFile(journal);
        file->seekAnswer = answer;
        FileStream stream(file);
        EXPECT_FALSE(stream.Seek(0, IKRStream::kSeekEnd)) << "answer " << answer;
    }
}

TEST(FileStreamAdapter, FailingTellOrSizeAnswersZero) {
    Journal journal;
    auto* file = new RecordingFile(journal);
    // A nonzero position makes sure that the 0 expected below comes from the failure and not from
    // the file.
    file->position = 77;
    file->status = kFileStatusInvalidArguments;
    FileStream stream(file);
    EXPECT_EQ(stream.Tell(), 0u);
    EXPECT_EQ(stream.Size(), 0u);
}

TEST(FileStreamAdapter, WithoutFileEverythingAnswersZero) {
    FileStream empty(nullptr);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_FALSE(empty.HasFile());
    EXPECT_FALSE(empty.IsOpen());
    EXPECT_EQ(empty.Read(buffer, 4), 0u);
    // The buffer keeps its content when there is no file to read from.
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(empty.Write(buffer, 4), 0u);
    EXPECT_FALSE(empty.Seek(0, IKRStream::kSeekBegin));
    EXPECT_EQ(empty.Tell(), 0u);
    EXPECT_EQ(empty.Size(), 0u);
    empty.Close();

    // A closed stream behaves the same, and closing twice is harmless.
    Journal journal;
    FileStream closed(new RecordingFile(journal));
    closed.Close();
    closed.Close();
    EXPECT_TRUE(journal.destroyed);
    EXPECT_FALSE(closed.IsOpen());
    EXPECT_EQ(closed.Read(buffer, 4), 0u);
    EXPECT_FALSE(closed.Seek(1, IKRStream::kSeekCurrent));
    // After Close no request reaches the file, which is already deleted by then.
    EXPECT_TRUE(journal.calls.empty());
}

TEST(FileStreamAdapter, DeletingTheStreamDeletesTheFile) {
    Journal journal;
    {
        // Deletion goes through the interface pointer and without Close, so the destructor alone
        // has to release the file.
        IKRStream* stream = new FileStream(new RecordingFile(journal));
        EXPECT_FALSE(journal.destroyed);
        delete stream;
    }
    EXPECT_TRUE(journal.destroyed);
}
