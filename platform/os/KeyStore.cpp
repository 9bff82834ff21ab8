/*
 * Keeps named keys, each a map of typed values, in memory and in one text file. Load parses the
 * whole file, the getters and setters touch memory only, and Save writes everything back. A writer
 * should therefore hold a KeyStoreLock from before Load until after Save, or it may overwrite
 * another program's change. In the file a bracketed line opens a key, and each value line below it
 * holds a kind letter, a name and data, separated by tabs.
 */
#include "platform/os/KeyStore.h"

#include "platform/os/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace amv::os {

namespace {

// The store holds a few registrations; anything near this size is not ours.
constexpr size_t kMaxStoreBytes = 16u << 20;
// Begins with '#', so Load skips it like any other comment line.
constexpr char kHeader[] = "# Ambervale key store\n";

// Kept apart from the string because an empty override has a meaning of its own: there is no
// store.
bool g_pathOverridden = false;
std::string g_pathOverride;

// Leaves no raw tab, line break or zero byte in the output, so the file can be split at newlines
// and tabs before anything is unescaped. The backslash is doubled so that an original "\t" of two
// characters does not come back as a tab.
void AppendEscaped(std::string& out, const std::string& text) {
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            out += c;
            break;
        }
    }
}

// The strict inverse of AppendEscaped over [begin, end): an unknown escape or a lone backslash at
// the end fails instead of being kept as it is.
bool Unescape(const char* begin, const char* end, std::string& out) {
    out.clear();
    for (const char* c = begin; c < end; ++c) {
        if (*c != '\\') {
            out += *c;
            continue;
        }
        if (++c == end) {
            return false;
        }
        switch (*c) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case '0':
            out += '\0';
            break;
        default:
            return false;
        }
    }
    return true;
}

bool ParseNumber(const std::string& text, uint32_t& out) {
    // Ten digits are the length of the largest uint32_t, 4294967295, and cannot overflow the
    // 64-bit sum. 4294967296 passes here and is refused by the range check below. Signs and spaces
    // fail as non-digits.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > UINT32_MAX) {
        return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

// Splits a line at its tabs (escaped tabs are not tabs).
bool SplitFields(const char* begin, const char* end, std::vector<std::string>& fields) {
    fields.clear();
    const char* start = begin;
    for (const char* c = begin;; ++c) {
        // The end is tested before the character is read, since end may lie one past the text.
        // Reaching it also closes the last field, even an empty one: a name followed by a single
        // tab has an empty text after it.
        if (c == end || *c == '\t') {
            std::string field;
            if (!Unescape(start, c, field)) {
                return false;
            }
            fields.push_back(std::move(field));
            if (c == end) {
                return true;
            }
            start = c + 1;
        }
    }
}

bool MakeFolders(const std::string& filePath) {
    const size_t slash = filePath.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return true;
    }
    const std::string folder = filePath.substr(0, slash);
    // For the folder "/a/b" this makes "/a" and then "/a/b". Starting at 1 keeps the leading slash
    // from counting as an empty part. A part that exists is accepted as it stands, and its mode is
    // not changed.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at == folder.size() || folder[at] == '/') {
            const std::string part = folder.substr(0, at);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool KeyStore::Load(const std::string& path) {
    m_path = path;
    // Cleared before anything can fail, so after a false result the store is empty but still has
    // its path; a Save at that point would write the empty store over the file.
    m_keys.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is a store not written yet: empty, and a success.
        return errno == ENOENT;
    }
    struct stat info {};
    // Checked on the open descriptor, so the answer is about the very file that is read. The size
    // is bounded before the buffer is allocated from it.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) > kMaxStoreBytes) {
        close(fd);
        return false;
    }
    std::string text(static_cast<size_t>(info.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    text.resize(got);

    // Parsed aside and moved into m_keys only after the last line, so a malformed file never
    // leaves half its keys behind.
    std::map<std::string, Values> keys;
    Values* current = nullptr;
    std::vector<std::string> fields;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) {
            lineEnd = text.size();
        }
        const char* begin = text.data() + lineStart;
        const char* end = text.data() + lineEnd;
        lineStart = lineEnd + 1;
        if (begin == end || *begin == '#') {
            continue;
        }
        if (*begin == '[') {
            std::string key;
            // The length test keeps a lone '[' from passing. Only the first and last characters
            // are stripped, so brackets inside a key need no escape: "[a]b]" is the key "a]b".
            if (end - begin < 2 || end[-1] != ']' || !Unescape(begin + 1, end - 1, key)) {
                return false;
            }
            // The pointer stays valid while further keys are added, because map elements do not
            // move. A key that appears twice goes on filling the same values.
            current = &keys[key];
            continue;
        }
        // Refuses a value line before the first key, and guarantees that fields[1], the name,
        // exists.
        if (current == nullptr || !SplitFields(begin, end, fields) || fields.size() < 2) {
            return false;
        }
        Value value;
        if (fields[0] == "n" && fields.size() == 3) {
            value.kind = Value::Kind::Number;
            if (!ParseNumber(fields[2], value.number)) {
                return false;
            }
        } else if (fields[0] == "s" && fields.size() == 3) {
            value.kind = Value::Kind::Text;
            value.text = fields[2];
        } else if (fields[0] == "l") {
            value.kind = Value::Kind::TextList;
            // With no fields after the name the list is empty, while one empty field is a list
            // holding one empty text; Save writes the two differently as well.
            value.list.assign(fields.begin() + 2, fields.end());
        } else {
            return false;
        }
        (*current)[fields[1]] = std::move(value);
    }
    m_keys = std::move(keys);
    return true;
}

bool KeyStore::Save() const {
    // The path comes from Load, so a store that was never loaded has nowhere to be saved.
    // MakeFolders lets the first save succeed before the folder exists.
    if (m_path.empty() || !MakeFolders(m_path)) {
        return false;
    }
    std::string text = kHeader;
    // Maps iterate in sorted order, so equal contents give the same text whatever order they were
    // set in.
    for (const auto& [key, values] : m_keys) {
        text += '[';
        AppendEscaped(text, key);
        text += "]\n";
        for (const auto& [name, value] : values) {
            switch (value.kind) {
            case Value::Kind::Number:
                text += "n\t";
                AppendEscaped(text, name);
                text += '\t';
                text += std::to_string(value.number);
                break;
            case Value::Kind::Text:
                text += "s\t";
                AppendEscaped(text, name);
                text += '\t';
                AppendEscaped(text, value.text);
                break;
            case Value::Kind::TextList:
                text += "l\t";
                AppendEscaped(text, name);
                for (const std::string& item : value.list) {
                    text += '\t';
                    AppendEscaped(text, item);
                }
                break;
            }
            text += '\n';
        }
    }
    return WriteFileAtomically(m_path, text.data(), text.size(), 0600);
}

bool KeyStore::HasKey(const std::string& key) const {
    return m_keys.find(key) != m_keys.end();
}

void KeyStore::CreateKey(const std::string& key) {
    // The lookup alone inserts an empty key; one that exists keeps its values.
    m_keys[key];
}

bool KeyStore::DeleteKeyTree(const std::string& key) {
    // The separator limits the match to real descendants: deleting "A" also removes "A\B" but
    // leaves "AB". Every key is compared, and the answer is false when none matched.
    const std::string below = key + '\\';
    bool removed = false;
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        if (it->first == key || it->first.compare(0, below.size(), below) == 0) {
            it = m_keys.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

// The answer points into m_keys, so it must not be kept across a Load or the deletion of its key.
const KeyStore::Value* KeyStore::FindValue(const std::string& key, const std::string& name) const {
    const auto values = m_keys.find(key);
    if (values == m_keys.end()) {
        return nullptr;
    }
    const auto value = values->second.find(name);
    return value != values->second.end() ? &value->second : nullptr;
}

bool KeyStore::GetNumber(const std::string& key, const std::string& name, uint32_t& out) const {
    const Value* value = FindValue(key, name);
    // A value of another kind counts as missing, and out is left untouched; the other two getters
    // do the same.
    if (value == nullptr || value->kind != Value::Kind::Number) {
        return false;
    }
    out = value->number;
    return true;
}

bool KeyStore::GetText(const std::string& key, const std::string& name, std::string& out) const {
    const Value* value = FindValue(key, name);
    if (value == nullptr || value->kind != Value::Kind::Text) {
        return false;
    }
    out = value->text;
    return true;
}

bool KeyStore::GetTextList(const std::string& key, const std::string& name,
                           std::vector<std::string>& out) const {
    const Value* value = FindValue(key, name);
    if (value == nullptr || value->kind != Value::Kind::TextList) {
        return false;
    }
    out = value->list;
    return true;
}

void KeyStore::SetNumber(const std::string& key, const std::string& name, uint32_t number) {
    Value& value = m_keys[key][name];
    // Wipes what an earlier value of another kind held, such as a text or a list, before the new
    // kind is set. The key and the value are created when missing.
    value = Value{};
    value.kind = Value::Kind::Number;
    value.number = number;
}

void KeyStore::SetText(const std::string& key, const std::string& name, const std::string& text) {
    Value& value = m_keys[key][name];
    value = Value{};
    value.kind = Value::Kind::Text;
    value.text = text;
}

void KeyStore::SetTextList(const std::string& key, const std::string& name,
                           const std::vector<std::string>& list) {
    Value& value = m_keys[key][name];
    value = Value{};
    value.kind = Value::Kind::TextList;
    value.list = list;
}

// Does not report failure itself: m_fd is set only once the lock is held, and every other way out
// leaves it alone. The folders are made first because open creates the lock file but not the path
// to it.
KeyStoreLock::KeyStoreLock(const std::string& storePath) {
    const std::string lockPath = storePath + ".lock";
    if (storePath.empty() || !MakeFolders(lockPath)) {
        return;
    }
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    // Holders keep it for one read-change-write; a second of waiting covers any of them.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Tried without blocking so that the wait has a limit: 100 tries with pauses of 10 ms come
        // to about a second.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            // Every writer saves under this lock: what a save left now is a dead one's.
            RemoveStaleTemporaries(storePath);
            return;
        }
        // Only a lock held elsewhere or an interrupted call is worth another try; other errors
        // would just repeat.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            break;
        }
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    close(fd);
}

// Run only while the lock is held; otherwise it could delete the temporary file of a save still in
// progress.
void KeyStoreLock::RemoveStaleTemporaries(const std::string& storePath) {
    const size_t slash = storePath.rfind('/');
    // The slash is kept, so a store directly under the root gives "/" and not an empty folder
    // name.
    const std::string folder = slash == std::string::npos ? "." : storePath.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? storePath : storePath.substr(slash + 1);
    // Earlier versions wrote "<store>.new<pid>".
    const std::string legacy = base + ".new";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        bool stale = IsAtomicTemporaryOf(storePath, name);
        if (!stale && name.size() > legacy.size() && name.compare(0, legacy.size(), legacy) == 0) {
            char* end = nullptr;
            const long pid = std::strtol(name.c_str() + legacy.size(), &end, 10);
            // All of the rest of the name must be a positive number, since kill takes 0 and
            // negative values as process groups. Signal 0 delivers nothing and only asks whether
            // the process exists. ESRCH alone counts as gone: a refusal for lack of rights means
            // that it still runs.
            stale = end != nullptr && *end == 0 && pid > 0 &&
                    (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
        }
        if (stale) {
            unlinkat(dirfd(dir), name.c_str(), 0);
        }
    }
    closedir(dir);
}

KeyStoreLock::~KeyStoreLock() {
    if (m_fd >= 0) {
        // The lock file stays on disk. Deleting it would let a newcomer lock a fresh file while
        // another program still holds or waits for the old one.
        flock(m_fd, LOCK_UN);
        close(m_fd);
    }
}

// An override wins outright, and an empty one makes this fail. Next comes XDG_CONFIG_HOME, then
// .config under HOME. Relative values are passed over, because the store would then move with the
// current folder.
bool GetKeyStorePath(std::string& out) {
    out.clear();
    if (g_pathOverridden) {
        out = g_pathOverride;
        return !out.empty();
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        out = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            return false;
        }
        out = home;
        out += "/.config";
    }
    out += "/Ambervale Demo/keys";
    return true;
}

// Null returns to the environment's choice, while "" stays an override and leaves the program
// without a store path.
void SetKeyStorePathOverride(const char* path) {
    g_pathOverridden = path != nullptr;
    g_pathOverride = path != nullptr ? path : "";
}

} // namespace amv::os
