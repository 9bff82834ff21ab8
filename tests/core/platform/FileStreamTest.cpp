/*
 * Tests GetSize, which works through the stream's own Seek and Tell, on a file held in memory.
 * GetSize notes the position, seeks to the end, takes the position there as the size and seeks
 * back. That makes two Tell and two Seek calls, and the test file can fail any one of them by its
 * number.
 */
#include "core/platform/FileServiceCodes.h"
#include "core/platform/IFileStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A file in memory whose Seek and Tell can be made to fail.
class MemoryFile final : public IFileStream {
public:
    explicit MemoryFile(uint32_t size) : m_bytes(size, 0x5A) {}

    bool IsOpen() const override { return true; }
    int32_t Read(void* buffer, uint32_t count, uint32_t& bytesRead) override {
        bytesRead = std::min<uint32_t>(count, static_cast<uint32_t>(m_bytes.size()) - m_pos);
        std::memcpy(buffer, m_bytes.data() + m_pos, bytesRead);
        m_pos += bytesRead;
        return kFileStatusSuccess;
    }
    int32_t Write(const void*, uint32_t, uint32_t& bytesWritten) override {
        bytesWritten = 0;
        return kFileStatusFailure;
    }
    int32_t Seek(int32_t distance, int32_t origin) override {
        // The counter is raised before the comparison and so is at least 1, which makes 0 mean
        // that no call fails. A failing Seek leaves m_pos alone.
        if (m_failSeekAt == ++m_seeks) {
            return kFileStatusFailure;
        }
        // Worked out in 64 bits so that a negative distance subtracts properly from the unsigned
        // position.
        const int64_t base = origin == kFileSeekBegin ? 0
                             : origin == kFileSeekEnd ? static_cast<int64_t>(m_bytes.size())
                                                      : m_pos;
        m_pos = static_cast<uint32_t>(base + distance);
        return kFileStatusSuccess;
    }
    int32_t Tell(uint32_t& position) override {
        if (m_failTellAt == ++m_tells) {
            // Differs from the status of a failing Seek, so the result shows which kind of step
            // failed.
            return kFileStatusInvalidArguments;
        }
        position = m_pos;
        return kFileStatusSuccess;
    }

    int m_failSeekAt = 0;
    int m_failTellAt = 0;

private:
    std::vector<unsigned char> m_bytes;
    uint32_t m_pos = 0;
    int m_seeks = 0;
    int m_tells = 0;
};

} // namespace

TEST(FileStream, GetSizeLeavesThePositionWhereItWas) {
    MemoryFile file(300);
    ASSERT_EQ(file.Seek(120, kFileSeekBegin), kFileStatusSuccess);
    uint32_t size = 0;
    EXPECT_EQ(file.GetSize(size), kFileStatusSuccess);
    EXPECT_EQ(size, 300u);
    uint32_t position = 0;
    file.Tell(position);
    EXPECT_EQ(position, 120u);
}

TEST(FileStream, GetSizeStopsAtTheFirstFailingStepAndKeepsSize) {
    struct Case {
        int failSeekAt; // counted from the first Seek inside GetSize
        int failTellAt;
        int32_t status;
    };
    const Case cases[] = {
        {0, 1, kFileStatusInvalidArguments},
        {1, 0, kFileStatusFailure},
        {0, 2, kFileStatusInvalidArguments},
        {2, 0, kFileStatusFailure},
    };
    for (const Case& c : cases) {
        // A fresh file for each case, because the call counters are never reset.
        MemoryFile file(64);
        file.m_failSeekAt = c.failSeekAt;
        file.m_failTellAt = c.failTellAt;
        // 7 is not the real size, 64, so the check below notices if size is written before the
        // last Seek has succeeded.
        uint32_t size = 7;
        EXPECT_EQ(file.GetSize(size), c.status) << c.failSeekAt << "/" << c.failTellAt;
        EXPECT_EQ(size, 7u);
    }
}
