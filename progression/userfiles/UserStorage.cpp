/*
 * Keeps fixed-size user files as plain files in one folder and asks for an error dialog when one
 * fails. Files are registered first; EnsureFiles then makes the folder, clears leftover
 * temporaries and creates what is missing. PathOf turns a name into a path, and CheckedPathOf also
 * refuses a folder that leads elsewhere. ReadFile moves an unreadable file aside; if that fails,
 * its name goes into m_held, which WriteFile and ReplaceFile consult before they overwrite
 * anything.
 */
#include "progression/userfiles/UserStorage.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/RegularFile.h"
#include "platform/os/SpecialFolders.h"
#include "progression/userfiles/UserFileFormat.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/KRPropertyType.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names come from the game's own code, but a path is only ever made of a plain file name.
bool IsPlainName(const std::string& name) {
    // The system calls take the path as a C string, so a name with a 0 in it would be cut there
    // and reach a different file.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

void LogFailure(const char* what, const std::string& path, int error) {
    // Error 0 means that no call failed, as when a file of zero bytes is read.
    std::fprintf(stderr, "user files: cannot %s %s: %s\n", what, path.c_str(),
                 error != 0 ? std::strerror(error) : "no data");
}

// Copies of a file that the storage itself makes beside it.
const char* const kCompanionSuffixes[] = {"", ".bad", ".new"};

} // namespace

bool UserStorage::GetDefaultFolder(std::string& out) {
    std::string data;
    if (!amv::os::GetDataFolder(data)) {
        out.clear();
        return false;
    }
    out = data + "/" + kFolderName;
    return true;
}

UserStorage::UserStorage(KRMessageManager* messages, std::string folder)
    : m_messages(messages), m_folder(std::move(folder)) {
    // FolderStaysInside takes what stands before the last slash as the parent. With "/data/game/"
    // that would be the folder itself, and the check would compare it with itself. A lone "/" is
    // kept.
    while (m_folder.size() > 1 && m_folder.back() == '/') {
        m_folder.pop_back();
    }
}

std::string UserStorage::PathOf(const std::string& name) const {
    // With an empty folder, "Locale" would otherwise become "/Locale", in the root directory.
    if (m_folder.empty() || !IsPlainName(name)) {
        return std::string();
    }
    return m_folder + "/" + name;
}

bool UserStorage::MakeFolder() {
    if (m_folder.empty()) {
        return false;
    }
    // Each missing level in turn, as "mkdir -p" does.
    for (size_t slash = m_folder.find('/', 1);; slash = m_folder.find('/', slash + 1)) {
        // For "/a/b" the search starts behind the root slash and gives "/a"; then no slash is
        // left, substr returns the whole path, and the loop ends after that level.
        const std::string level = m_folder.substr(0, slash);
        if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) {
            LogFailure("make the folder", level, errno);
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    // mkdir reports EEXIST for a regular file of that name too, so the last level must still prove
    // to be a directory.
    struct stat info {};
    return ::stat(m_folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool UserStorage::FolderStaysInside() const {
    // The parent of "game" is ".", that of "/game" is "/", and that of "/data/game" is "/data".
    const size_t slash = m_folder.find_last_of('/');
    const std::string above = slash == std::string::npos ? std::string(".")
                              : slash == 0               ? std::string("/")
                                                         : m_folder.substr(0, slash);
    return amv::os::StaysInside(m_folder, above);
}

std::string UserStorage::CheckedPathOf(const std::string& name, const char* what) const {
    const std::string path = PathOf(name);
    // PathOf sets no errno, so a fixed EINVAL stands for a bad name or an empty folder.
    if (path.empty()) {
        LogFailure(what, name, EINVAL);
        return path;
    }
    // A link that takes the folder elsewhere would read or write the player's files there.
    if (!FolderStaysInside()) {
        const bool there = !amv::os::ResolvedPath(m_folder).empty();
        std::fprintf(stderr, "user files: cannot %s %s: %s\n", what, path.c_str(),
                     there ? "the folder is a link out of the data folder" : std::strerror(errno));
        return std::string();
    }
    return path;
}

void UserStorage::SweepTemporaries() {
    DIR* folder = ::opendir(m_folder.c_str());
    if (folder == nullptr) {
        return;
    }
    // Paths are collected first and unlinked after closedir, because readdir makes no promise
    // about entries that are removed during the scan.
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(folder)) {
        for (const auto& file : m_files) {
            const bool leftover = std::any_of(
                std::begin(kCompanionSuffixes), std::end(kCompanionSuffixes),
                [&](const char* suffix) {
                    // For "Locale" this matches the temporaries of "Locale", "Locale.bad" and
                    // "Locale.new", but not those files themselves.
                    return amv::os::IsAtomicTemporaryOf(file.first + suffix, entry->d_name);
                });
            if (leftover) {
                leftovers.push_back(m_folder + "/" + entry->d_name);
                break;
            }
        }
    }
    ::closedir(folder);
    for (const std::string& path : leftovers) {
        ::unlink(path.c_str());
    }
}

bool UserStorage::EnsureFiles() {
    if (!MakeFolder()) {
        ShowFileError();
        return false;
    }
    if (!FolderStaysInside()) {
        std::fprintf(stderr, "user files: %s is a link out of the data folder; not used\n",
                     m_folder.c_str());
        ShowFileError();
        return false;
    }
    // This deletes files, so it must stay behind the folder check: otherwise it would sweep
    // wherever a link leads.
    SweepTemporaries();
    bool all = true;
    for (const auto& [name, size] : m_files) {
        const std::string path = PathOf(name);
        struct stat info {};
        if (path.empty()) {
            all = false;
            continue;
        }
        // An existing file is the player's: it is never replaced here, whatever it holds.
        if (::lstat(path.c_str(), &info) == 0) {
            // lstat does not follow links, so even a link that points nowhere counts as an
            // existing file and is left alone.
            continue;
        }
        MemoryFileBuffer fresh(size);
        // WriteFile stands on the left of && so that it runs even after an earlier failure. The
        // other way round, one failed file would keep the rest from being made.
        all = WriteFile(name, fresh) && all;
    }
    return all;
}

void UserStorage::RegisterFile(const std::string& name, uint32_t size) {
    m_files.emplace_back(name, size);
}

bool UserStorage::WriteFile(const std::string& name, MemoryFileBuffer& buffer) {
    const std::string path = CheckedPathOf(name, "write");
    // Cleared so that the log below does not show an error left over from the path checks.
    errno = 0;
    if (!path.empty() && IsHeld(name)) {
        // It did not read and could not be set aside: writing would lose it.
        LogFailure("write", path, EBUSY);
        ShowFileError();
        return false;
    }
    if (path.empty() || !amv::os::WriteFileAtomically(path, buffer.GetData(), buffer.GetSize())) {
        // An empty path was already logged by CheckedPathOf; the dialog is asked for in both
        // cases.
        if (!path.empty()) {
            LogFailure("write", path, errno);
        }
        ShowFileError();
        return false;
    }
    return true;
}

bool UserStorage::ReadFile(const std::string& name, MemoryFileBuffer& buffer) {
    const std::string path = CheckedPathOf(name, "read");
    // Only a regular file, never through a link, and never waiting on a FIFO or a device.
    const int fd = path.empty() ? -1 : amv::os::OpenRegularFile(path, amv::os::FinalLink::Refuse);
    if (fd < 0) {
        // Saved at once, since logging can change errno and the choice below depends on it.
        const int error = errno;
        if (!path.empty()) {
            LogFailure("read", path, error);
            // A missing file leaves nothing to set aside. With any other error something may be
            // there that the next save would replace.
            if (error != ENOENT) {
                SetAside(name, path);
            }
        }
        ShowFileError();
        return false;
    }
    // Bytes past a short file stay zero rather than keep what the buffer held.
    std::vector<uint8_t> block(buffer.GetSize(), 0);
    int error = 0;
    const size_t total = amv::os::ReadFully(fd, block.data(), block.size(), error);
    ::close(fd);
    // A file of zero bytes also fails, but it is not set aside, as it holds nothing to keep. After
    // a read error the file is moved away even if some bytes arrived.
    if (total == 0 || error != 0) {
        LogFailure("read", path, error);
        if (error != 0) {
            SetAside(name, path);
        }
        ShowFileError();
        return false;
    }
    // The caller's buffer is touched only after a good read. A 300-byte file read into a 1024-byte
    // buffer gives 300 filled bytes and 724 zeros.
    buffer.CopyIn(block.data());
    buffer.SetFilled(static_cast<uint32_t>(total));
    return true;
}

void UserStorage::SetAside(const std::string& name, const std::string& path) {
    const std::string aside = PathOf(SetAsideName(name));
    if (!aside.empty() && amv::os::MoveFileOver(path, aside)) {
        std::fprintf(stderr, "user files: %s does not read; kept as %s\n", name.c_str(),
                     SetAsideName(name).c_str());
        // The name is free again, so the next WriteFile can create the file anew.
        return;
    }
    std::fprintf(stderr,
                 "user files: %s does not read and cannot be set aside; it is not "
                 "written again\n",
                 name.c_str());
    // Repeated failures add the name once. Nothing takes it out again, so the hold lasts as long
    // as this object.
    if (!IsHeld(name)) {
        m_held.push_back(name);
    }
}

bool UserStorage::HasFile(const std::string& name) {
    // PathOf is used instead of CheckedPathOf because the latter logs, and this query has to stay
    // silent. A link counts as present here although ReadFile refuses to open it.
    const std::string path = PathOf(name);
    struct stat info {};
    return !path.empty() && FolderStaysInside() && ::lstat(path.c_str(), &info) == 0;
}

bool UserStorage::ReplaceFile(const std::string& from, const std::string& to) {
    const std::string source = CheckedPathOf(from, "move");
    const std::string target = PathOf(to);
    // Both names lie in the same folder, so the check made for the source covers the target. A
    // held target is refused because the move would destroy the file that could not be set aside.
    if (source.empty() || target.empty() || IsHeld(to)) {
        return false;
    }
    if (!amv::os::MoveFileOver(source, target)) {
        LogFailure("replace", target, errno);
        return false;
    }
    return true;
}

bool UserStorage::RemoveFile(const std::string& name) {
    const std::string path = PathOf(name);
    // unlink removes a link itself, not the file it points to.
    return !path.empty() && FolderStaysInside() && ::unlink(path.c_str()) == 0;
}

void UserStorage::AddForceParameters(KRPropertyVector& parameters) {
    parameters.AppendValue(KRPropertyType::StringToken,
                           StringTokenValue::Create(StringToken("UI_ERROR_OK")));
}

// Sends one request per failure and does not merge them: if EnsureFiles cannot write three files,
// three requests go out.
void UserStorage::ShowFileError() {
    if (m_messages == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyMap> request(new KRPropertyMap());
    KRUnicodeString text;
    FormatLocIdText(StringToken("PLPC_FILEERROR"), text);
    KRPropertyMap::SetInt(*request, StringToken("IntValue"), 1);
    KRPropertyMap::SetBool(*request, StringToken("BoolValue"), true);
    KRPropertyMap::SetUnicodeString(*request, StringToken("ErrorText"), text);
    KRPropertyMap::SetBool(*request, StringToken("ShowSavingIcon"), false);
    // The dialog only hands this back; an address would not fit its 32 bits.
    KRPropertyMap::SetUnsignedIntValue(*request, StringToken("SlotIndex"), 1);
    // The dialog's buttons travel inside the request as a vector of values, which
    // AddForceParameters fills.
    KRIntrusivePointer<KRPropertyVector> buttons(new KRPropertyVector());
    AddForceParameters(*buttons);
    KRPropertyMap::SetObject(*request, StringToken("GUIActionToForceParameters"), buttons.Get());
    KRIntrusivePointer<KRMessage> message(
        new KRPropertyMapMessage(MsgType::ErrorMessageActivate, request.Get()));
    m_messages->Send(message.Get());
}

bool UserStorage::KeepDamagedCopy(const std::string& name, MemoryFileBuffer& buffer) {
    // Goes past WriteFile, so a failure here brings up no dialog and the held names are not
    // consulted. The whole image is written, including the zeros behind a short file's own bytes,
    // and the file under its own name stays where it is.
    const std::string path = CheckedPathOf(SetAsideName(name), "write");
    return !path.empty() && amv::os::WriteFileAtomically(path, buffer.GetData(), buffer.GetSize());
}
