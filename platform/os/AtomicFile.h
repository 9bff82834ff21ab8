#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace amv::os {

// Replaces a file so that a reader, or the next start after a crash, finds either the old
// contents or the new, never a mix. The new contents go to a fresh temporary file in the
// target's folder (created exclusively, so an existing file or link under that name is never
// followed or reused); only when every write succeeded is it synced and renamed over the
// target, and the folder synced. Anything not committed is removed again. A read-only target
// (see IsReplaceable) is never replaced: Open and Commit fail with errno EACCES.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();

    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Starts a replacement of `path`; `mode` is the new file's mode (less the umask).
    bool Open(const std::string& path, mode_t mode = 0644);
    bool IsOpen() const { return m_fd >= 0; }

    // Appends bytes; a failed or short write fails the whole replacement.
    bool Write(const void* data, std::size_t size);
    bool Failed() const { return m_failed; }

    // Puts the new file in place. False, and the old file untouched, when anything failed.
    bool Commit();
    // Drops the new contents; the old file stays.
    void Abandon();
    // Syncs the temporary file ahead of the commit (the write hook's Synced stage).
    bool SyncForHook();

    // The temporary file's name while open (tests use it).
    const std::string& TemporaryPath() const { return m_temporary; }

private:
    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    mode_t m_mode = 0644;
    bool m_failed = false;
};

// One-call form of the writer above.
bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size,
                         mode_t mode = 0644);

// Renames from over to (on one file system) and syncs the folder, so that either stands
// whole under the name to; false, with both as they were, when to is read-only (see
// IsReplaceable) or the rename fails.
bool MoveFileOver(const std::string& from, const std::string& to);

// Where a replacement stands, for tests that end the process at one of these points.
enum class AtomicWriteStage {
    // written counts the bytes of the temporary file so far.
    TemporaryWritten,
    Synced,
    Renamed,
};

// Called by WriteFileAtomically at each stage; with a hook set the contents go out in pieces
// (1 byte, then up to half, then the rest) so each of those points is seen. Null removes it.
using AtomicWriteHook = void (*)(AtomicWriteStage stage, std::size_t written, std::size_t total);
void SetAtomicWriteHook(AtomicWriteHook hook);

// Whether `name` is a temporary file that a writer for `target` leaves only when its process
// died before committing or abandoning (callers sweep such leftovers on start).
bool IsAtomicTemporaryOf(const std::string& target, const std::string& name);

} // namespace amv::os
