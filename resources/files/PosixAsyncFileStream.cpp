/*
 * Runs one read or write at a time on a file descriptor through POSIX asynchronous I/O. Read and
 * Write both go through Start, which fills the control block, queues it and polls once; later
 * PollResult calls answer pending until Complete reaps the result. The file position lives in
 * m_position, not in the descriptor, and moves only when a transfer is reaped or Seek sets it.
 * While m_state is Pending, new transfers and seeks are refused.
 */
#include "resources/files/PosixAsyncFileStream.h"

#include "core/platform/FileServiceCodes.h"

#include <aio.h>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace amv::os {

PosixAsyncFileStream::PosixAsyncFileStream(int fd) : m_fd(fd) {}

PosixAsyncFileStream::~PosixAsyncFileStream() {
    Close();
}

int32_t PosixAsyncFileStream::Read(void* buffer, uint32_t count) {
    return Start(false, buffer, count);
}

int32_t PosixAsyncFileStream::Write(const void* buffer, uint32_t count) {
    // aio_write only reads from the buffer; the block just has one pointer type.
    return Start(true, const_cast<void*>(buffer), count);
}

int32_t PosixAsyncFileStream::Start(bool write, void* buffer, uint32_t count) {
    if (m_fd < 0 || m_state == State::Pending || (buffer == nullptr && count != 0)) {
        return kFileStatusFailure;
    }
    m_writing = write;
    m_requested = count;
    m_lastTransferred = 0;
    // Nothing is queued for an empty transfer, so it also succeeds at the end of the file, where a
    // longer read fails.
    if (count == 0) {
        m_state = State::Finished;
        return kFileStatusSuccess;
    }
    // Allocated by the first transfer that needs it and then reused, which works because a second
    // transfer cannot start while one is pending.
    if (m_block == nullptr) {
        m_block.reset(new (std::nothrow) aiocb);
        if (m_block == nullptr) {
            m_state = State::Failed;
            return kFileStatusOutOfMemory;
        }
    }
    std::memset(m_block.get(), 0, sizeof(aiocb));
    m_block->aio_fildes = m_fd;
    m_block->aio_buf = buffer;
    m_block->aio_nbytes = count;
    m_block->aio_offset = static_cast<off_t>(m_position);
    m_block->aio_sigevent.sigev_notify = SIGEV_NONE;
    const int started = write ? ::aio_write(m_block.get()) : ::aio_read(m_block.get());
    if (started != 0) {
        m_state = State::Failed;
        return kFileStatusFailure;
    }
    m_state = State::Pending;
    // Asking at once lets a transfer that is already done answer success instead of pending.
    return PollResult();
}

int32_t PosixAsyncFileStream::PollResult() {
    switch (m_state) {
    case State::Idle:
    case State::Failed:
        return kFileStatusFailure;
    case State::Finished:
        return kFileStatusSuccess;
    case State::Pending:
        break;
    }
    const int error = ::aio_error(m_block.get());
    if (error == EINPROGRESS) {
        return kFileStatusPending;
    }
    return Complete(error);
}

// aio_return may be called only once per transfer, so every path out of here leaves the Pending
// state.
int32_t PosixAsyncFileStream::Complete(int error) {
    const ssize_t moved = ::aio_return(m_block.get());
    if (error != 0 || moved < 0) {
        m_state = State::Failed;
        return kFileStatusFailure;
    }
    // A short transfer still succeeds: a read of 100 bytes with 40 left records 40 and moves the
    // position by 40; the next read moves 0 and fails.
    m_lastTransferred = static_cast<uint32_t>(moved);
    m_position += static_cast<uint64_t>(moved);
    if (!m_writing && moved == 0 && m_requested != 0) {
        // Reading at the end of the file is a failure for overlapped reads.
        m_state = State::Failed;
        return kFileStatusFailure;
    }
    m_state = State::Finished;
    return kFileStatusSuccess;
}

void PosixAsyncFileStream::WaitForTransfer() {
    if (m_state != State::Pending) {
        return;
    }
    ::aio_cancel(m_fd, m_block.get());
    // The cancel request may not stop a transfer already being carried out, so the loop waits
    // until the system is done with the buffer.
    int error = ::aio_error(m_block.get());
    while (error == EINPROGRESS) {
        const aiocb* list[1] = {m_block.get()};
        ::aio_suspend(list, 1, nullptr);
        // aio_suspend can return early, for instance on a signal, so only aio_error decides
        // whether the wait is over.
        error = ::aio_error(m_block.get());
    }
    Complete(error);
}

int32_t PosixAsyncFileStream::Seek(int32_t distance, int32_t origin) {
    if (m_fd < 0 || m_state == State::Pending) {
        return kFileStatusFailure;
    }
    // An origin that is neither begin nor end counts from the current position.
    int64_t base = static_cast<int64_t>(m_position);
    if (origin == kFileSeekBegin) {
        base = 0;
    } else if (origin == kFileSeekEnd) {
        struct stat info {};
        if (::fstat(m_fd, &info) != 0) {
            return kFileStatusFailure;
        }
        base = static_cast<int64_t>(info.st_size);
    }
    // With a size of 100, a distance of -30 from the end gives 70, while -101 gives -1 and is
    // refused with the position unchanged.
    const int64_t target = base + distance;
    if (target < 0) {
        return kFileStatusFailure;
    }
    m_position = static_cast<uint64_t>(target);
    return kFileStatusPending;
}

uint32_t PosixAsyncFileStream::GetSize() {
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(info.st_size));
}

void PosixAsyncFileStream::Close() {
    if (m_fd < 0) {
        return;
    }
    // The caller's buffer may still be written into; the descriptor must outlive the transfer.
    WaitForTransfer();
    ::close(m_fd);
    // Makes a second Close, such as the destructor's, do nothing.
    m_fd = -1;
}

} // namespace amv::os
