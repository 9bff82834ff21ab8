/*
 * Replaces files by writing a temporary sibling and renaming it over the target. A writer goes
 * through Open, any number of Write calls and then Commit; the first failed write sticks, so
 * Commit can be the only result checked. Leaving early at any point is covered by Abandon, which
 * the destructor also runs. WriteFileAtomically drives the same sequence, split into stages when
 * the global hook is set.
 */
#include "platform/os/AtomicFile.h"

#include "platform/os/RegularFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace amv::os {
namespace {

constexpr const char* kTemporaryTag = ".tmp-";

AtomicWriteHook g_hook = nullptr;

void RunHook(AtomicWriteStage stage, std::size_t written, std::size_t total) {
    if (g_hook != nullptr) {
        g_hook(stage, written, total);
    }
}

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".", so the result can always be opened as
// a folder.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The rename is only durable once the folder's entry is on disk too.
bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Some file systems do not support fsync on a folder and answer EINVAL; that counts as
    // success.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

// The mask can only be read by setting it, hence the second call that puts it back.
mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

AtomicFileWriter::~AtomicFileWriter() {
    Abandon();
}

bool AtomicFileWriter::Open(const std::string& path, mode_t mode) {
    // Reopening drops any replacement still in progress, so one writer can be used repeatedly.
    Abandon();
    if (path.empty() || path.back() == '/') {
        return false;
    }
    // A read-only file is the owner's way of keeping it: the rename would replace it anyway.
    if (!IsReplaceable(path)) {
        return false;
    }
    // "<folder>/.<name>.tmp-XXXXXX": hidden, beside the target so the rename stays on one
    // file system, and unique so two writers never share one.
    std::string pattern = FolderOf(path);
    pattern += "/.";
    pattern += BaseOf(path);
    pattern += kTemporaryTag;
    pattern += "XXXXXX";
    // mkostemp overwrites the six X characters in place, so pattern holds the real name only after
    // this call.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    m_fd = fd;
    m_target = path;
    m_temporary = pattern;
    // fchmod ignores the umask, so it is applied by hand: 0666 under umask 022 becomes 0644.
    m_mode = mode & ~CurrentUmask();
    m_failed = false;
    return true;
}

bool AtomicFileWriter::Write(const void* data, std::size_t size) {
    if (m_fd < 0 || m_failed) {
        m_failed = true;
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // write may accept fewer bytes than asked; the loop continues from where it stopped, and
        // an interrupted call is retried.
        const ssize_t written = ::write(m_fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            m_failed = true;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool AtomicFileWriter::Commit() {
    if (m_fd < 0) {
        return false;
    }
    // Contents and mode must reach the disk before the rename, or a crash could leave the new name
    // on incomplete data.
    bool ok = !m_failed && ::fchmod(m_fd, m_mode) == 0 && ::fsync(m_fd) == 0;
    // close stands first so that the descriptor is released even when an earlier step failed.
    ok = ::close(m_fd) == 0 && ok;
    m_fd = -1;
    // Checked again here: the file may have been made read-only since the writer opened.
    if (!ok || !IsReplaceable(m_target) || ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        // unlink may change errno, so the original cause is kept for the caller.
        const int error = errno;
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
        errno = error;
        return false;
    }
    // The temporary name no longer exists after the rename; clearing it keeps Abandon from
    // unlinking that path later.
    m_temporary.clear();
    return SyncFolder(FolderOf(m_target));
}

bool AtomicFileWriter::SyncForHook() {
    return m_fd >= 0 && !m_failed && ::fsync(m_fd) == 0;
}

void AtomicFileWriter::Abandon() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    m_failed = false;
}

bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size, mode_t mode) {
    AtomicFileWriter writer;
    if (g_hook == nullptr) {
        return writer.Open(path, mode) && writer.Write(data, size) && writer.Commit();
    }
    if (!writer.Open(path, mode)) {
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    RunHook(AtomicWriteStage::TemporaryWritten, 0, size);
    // End offsets of the pieces; those not beyond done are skipped. Size 10 gives 1, 5, 10; size 3
    // gives 1, 0, 3 and so two pieces; size 0 writes nothing.
    const std::size_t ends[] = {size < 1 ? size : 1, size / 2 > 1 ? size / 2 : 0, size};
    std::size_t done = 0;
    for (const std::size_t end : ends) {
        if (end <= done) {
            continue;
        }
        if (!writer.Write(bytes + done, end - done)) {
            return false;
        }
        done = end;
        RunHook(AtomicWriteStage::TemporaryWritten, done, size);
    }
    // The sync is part of the commit; a hook at Synced sees the file synced but not renamed.
    if (!writer.SyncForHook()) {
        return false;
    }
    RunHook(AtomicWriteStage::Synced, size, size);
    if (!writer.Commit()) {
        return false;
    }
    RunHook(AtomicWriteStage::Renamed, size, size);
    return true;
}

bool MoveFileOver(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty() || !IsReplaceable(to) ||
        ::rename(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    // The sync result is not returned, because the rename has already happened and false means
    // both files are as they were.
    SyncFolder(FolderOf(to));
    return true;
}

void SetAtomicWriteHook(AtomicWriteHook hook) {
    g_hook = hook;
}

// Expects a bare file name, not a path. For target "dir/save.dat" a match has 1 + 8 + 5 + 6 = 20
// characters, the last six being unchecked.
bool IsAtomicTemporaryOf(const std::string& target, const std::string& name) {
    const std::string base = BaseOf(target);
    const std::size_t tag = std::strlen(kTemporaryTag);
    return name.size() == 1 + base.size() + tag + 6 && name[0] == '.' &&
           name.compare(1, base.size(), base) == 0 &&
           name.compare(1 + base.size(), tag, kTemporaryTag) == 0;
}

} // namespace amv::os
