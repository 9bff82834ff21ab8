#pragma once

#include "core/platform/IAsyncFileStream.h"

#include <cstdint>
#include <memory>

struct aiocb;

namespace amv::os {

// The overlapped file stream of the POSIX file services, over POSIX asynchronous I/O. One
// transfer at a time: it starts at the stream's position (0 after opening, the end with append)
// and a finished transfer moves the position past the bytes it moved. The buffer belongs to the
// caller's transfer until PollResult (or Read, when it finished at once) answered 1 or 0; the
// stream never touches it. Closing waits for a transfer under way.
class PosixAsyncFileStream final : public IAsyncFileStream {
public:
    // Takes ownership of fd (-1 for a stream that is not open).
    explicit PosixAsyncFileStream(int fd);
    ~PosixAsyncFileStream() override;

    bool IsOpen() const override { return m_fd >= 0; }
    // 1 when the transfer finished at once, 2 while it is under way, 0 when it failed, could
    // not start, another transfer is under way or the read found the end of the file.
    int32_t Read(void* buffer, uint32_t count) override;
    int32_t Write(const void* buffer, uint32_t count) override;
    // 2 when the position was set; 0 for a position before the start or while a transfer is
    // under way.
    int32_t Seek(int32_t distance, int32_t origin) override;
    uint32_t Tell() override { return static_cast<uint32_t>(m_position); }
    uint32_t GetSize() override;
    // The last transfer: 1 finished, 2 under way, 0 failed (or nothing was ever started).
    int32_t PollResult() override;
    void Close() override;

    // Bytes moved by the last finished transfer.
    uint32_t GetLastTransferred() const { return m_lastTransferred; }

private:
    enum class State { Idle, Pending, Finished, Failed };

    int32_t Start(bool write, void* buffer, uint32_t count);
    // Reaps a transfer that is no longer in progress and answers its status code.
    int32_t Complete(int error);
    void WaitForTransfer();

    int m_fd = -1;
    uint64_t m_position = 0;
    // Held apart: the C block ends in a zero-length array, which a member may not.
    std::unique_ptr<aiocb> m_block;
    State m_state = State::Idle;
    bool m_writing = false;
    uint32_t m_requested = 0;
    uint32_t m_lastTransferred = 0;
};

} // namespace amv::os
