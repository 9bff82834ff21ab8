/*
 * Exports a photograph as a JPEG file in a folder below the player's files, named after its
 * caption. PhotoExporter::Export opens the folder, turns the caption or a stand-by text into a
 * bounded UTF-8 name, collects the image in memory and passes both to WriteUnderFreeName, which
 * fills a temporary file and then gives it the first free name. UserSubfolder holds the path they
 * share: m_path is empty until EnsureOpen succeeds and is emptied again when it fails, so
 * EnsureOpen has to run before the path is read.
 */
#include "progression/userfiles/PhotoFiles.h"

#include "core/platform/TextConversion.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "input/records/PhotoRecords.h"
#include "messages/KRGUIMessage.h"
#include "platform/os/OpenAddress.h"
#include "platform/os/RegularFile.h"
#include "ui/KRUITextLocalizer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// With four digits and ".jpeg" added, the longest exported name is 200 + 4 + 5 = 209 bytes, below
// the 255 that common Linux file systems allow.
constexpr size_t kMaxNameBytes = 200;
constexpr uint32_t kMaxNumber = 9999;

bool IsReplaced(char16_t c) {
    switch (c) {
    case u'\\':
    case u'/':
    case u'*':
    case u'?':
    case u'<':
    case u'>':
    case u'|':
    case u':':
    case u'"':
        return true;
    default:
        return c < 0x20 || c == 0x7f;
    }
}

char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Compares only the first count characters, so callers check the full length themselves. word must
// be upper case already, since only name is folded.
bool EqualsUpper(const std::u16string& name, const char16_t* word, size_t count) {
    if (name.size() < count) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (Upper(name[i]) != word[i]) {
            return false;
        }
    }
    return true;
}

// The whole name has to match: "nul" and "Com1" do, "COM10" does not.
bool IsDeviceName(const std::u16string& name) {
    if (name.size() == 3) {
        for (const char16_t* word : {u"AUX", u"NUL", u"CON", u"PRN"}) {
            if (EqualsUpper(name, word, 3)) {
                return true;
            }
        }
    }
    return name.size() == 4 && name[3] >= u'0' && name[3] <= u'9' &&
           (EqualsUpper(name, u"COM", 3) || EqualsUpper(name, u"LPT", 3));
}

// UTF-8 bytes of one code point starting at text[i]; i moves past it.
size_t Utf8Width(const std::u16string& text, size_t& i) {
    const char16_t c = text[i++];
    if (c < 0x80) {
        return 1;
    }
    if (c < 0x800) {
        return 2;
    }
    // A surrogate pair is two units of text but one character of four bytes, so i moves a second
    // time. An unpaired surrogate falls through and counts as three.
    if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
        ++i;
        return 4;
    }
    return 3;
}

// Tries mkdir on each longer prefix: "/a/b/" makes "/a/" and then "/a/b/". The size test skips the
// lone leading slash.
bool MakeFolders(const std::string& path) {
    std::string part;
    for (size_t i = 0; i < path.size(); ++i) {
        part.push_back(path[i]);
        if ((path[i] == '/' && part.size() > 1) || i + 1 == path.size()) {
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    struct stat info {};
    // EEXIST is also what mkdir reports when a plain file has the name, so only this check proves
    // that the path ends in a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        // An interrupted write has taken no bytes, so the same range is tried again.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as failure too; otherwise a descriptor that takes nothing would keep the
        // loop running for ever.
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Links the finished temporary file to name only when name is free.
int LinkNoReplace(const std::string& temporary, const std::string& name) {
    // link tests for the name and creates it in one step, so no other process can take the name in
    // between.
    if (::link(temporary.c_str(), name.c_str()) == 0) {
        return 0;
    }
    const int linkError = errno;
    if (linkError == EEXIST) {
        return EEXIST;
    }
#ifdef RENAME_NOREPLACE
    // File systems without hard links can still refuse to replace on rename.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // EEXIST from the rename sends the caller on to the next number, just as it does from link.
    return errno;
#else
    return linkError;
#endif
}

// Holds a copy of the latest non-empty write, which lets Export find out that there is no image
// before any file is made.
class VectorSink final : public IPhotoByteSink {
public:
    void Write(const uint8_t* data, uint32_t length) override {
        if (data != nullptr && length > 0) {
            bytes.assign(data, data + length);
        }
    }
    std::vector<uint8_t> bytes;
};

} // namespace

std::u16string SanitizeFileName(const std::u16string& name) {
    std::u16string out;
    out.reserve(name.size());
    size_t bytes = 0;
    for (size_t i = 0; i < name.size();) {
        const size_t start = i;
        const size_t width = Utf8Width(name, i);
        // Whole characters are counted before they are added: 66 characters of three bytes make
        // 198, and a 67th would make 201, so it is dropped. Replaced characters are one byte wide,
        // as "_" is, so the count stays right.
        if (bytes + width > kMaxNameBytes) {
            break;
        }
        bytes += width;
        for (size_t j = start; j < i; ++j) {
            out.push_back(IsReplaced(name[j]) ? u'_' : name[j]);
        }
    }
    // Checked last, on the text as it will be used. The extra "_" cannot break the byte limit,
    // because device names have at most four characters.
    if (IsDeviceName(out)) {
        out.push_back(u'_');
    }
    return out;
}

std::string ToUtf8(const std::u16string& text) {
    const uint32_t length = Utf16ToUtf8Length(text.c_str());
    if (length == 0) {
        return std::string();
    }
    std::string out(length, '\0');
    Utf16ToUtf8(text.c_str(), length, out.data());
    // length includes the terminator, which must not become part of the string. It is unsigned, so
    // without the early return a zero would wrap round here.
    out.resize(length - 1);
    return out;
}

UserSubfolder::UserSubfolder(std::string root, std::string sub)
    : m_root(std::move(root)), m_sub(std::move(sub)) {
    // EnsureOpen takes the parent from the last slash. With "/data/Demo/" left as it is, that
    // parent would be "/data/Demo" itself instead of "/data".
    while (m_root.size() > 1 && m_root.back() == '/') {
        m_root.pop_back();
    }
}

bool UserSubfolder::EnsureOpen() {
    if (m_root.empty()) {
        return false;
    }
    // The data folder above the player's folder: links that lead out of it are not followed,
    // whether they are made before the folder is first used or after.
    const size_t slash = m_root.find_last_of('/');
    // "/data/Demo" gives "/data", "/Demo" gives "/" and a bare "Demo" gives ".".
    const std::string data = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : m_root.substr(0, slash);
    const std::string path = m_root + "/" + m_sub;
    // A root that does not exist yet cannot be resolved, so it is tested only when present, and
    // before MakeFolders could create anything through a link. The last test covers the full path
    // on each call, even when the folder was opened earlier.
    const bool rootThere = !amv::os::ResolvedPath(m_root).empty();
    if ((rootThere && !amv::os::StaysInside(m_root, data)) ||
        (m_path.empty() && !MakeFolders(path)) || !amv::os::StaysInside(path, data)) {
        std::fprintf(stderr, "user files: cannot use %s: not a folder inside %s\n", path.c_str(),
                     data.c_str());
        // With the path empty, the next call tries to make the folders again.
        m_path.clear();
        return false;
    }
    m_path = path;
    return true;
}

bool UserSubfolder::Exists(const std::string& fileName) {
    if (!EnsureOpen() || fileName.empty()) {
        return false;
    }
    struct stat info {};
    // lstat looks at the link itself, so a link whose target is gone still counts as existing.
    return ::lstat((m_path + fileName).c_str(), &info) == 0;
}

bool UserSubfolder::OpenInShell(std::string& folder) {
    // This call sets or clears m_path, so the path is copied only afterwards.
    const bool shown = OpenInShell();
    folder = m_path;
    return shown;
}

bool UserSubfolder::OpenInShell() {
    if (!EnsureOpen()) {
        return false;
    }
    if (!amv::os::OpenAddress(m_path.c_str())) {
        std::fprintf(stderr, "user files: cannot show %s\n", m_path.c_str());
        return false;
    }
    return true;
}

bool WriteUnderFreeName(const std::string& folder, const std::string& base,
                        const std::string& extension, const uint8_t* data, size_t size,
                        std::string* takenName) {
    if (folder.empty() || base.empty()) {
        return false;
    }
    // Made in the target folder because neither a hard link nor a rename can cross file systems.
    // folder must end with "/".
    std::string temporary = folder + ".export-XXXXXX";
    // mkostemp writes the chosen letters into the string itself. The file starts out readable by
    // its owner only, hence the fchmod.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::fchmod(fd, 0644);
    // The data is synced before the file gets its final name, so that name does not appear for
    // half-written bytes.
    const bool whole = WriteAll(fd, data, size) && ::fsync(fd) == 0;
    // Closed whatever happened above, so the descriptor is not leaked; close can also report a
    // late write error.
    const bool closed = ::close(fd) == 0;
    bool claimed = false;
    if (whole && closed) {
        // For "Lion" the order is Lion.jpeg, Lion1.jpeg, Lion2.jpeg and so on. Only a taken name
        // moves on to the next number; any other error ends the search.
        for (uint32_t i = 0; i <= kMaxNumber; ++i) {
            std::string name = base;
            if (i != 0) {
                name += std::to_string(i);
            }
            name += extension;
            const int result = LinkNoReplace(temporary, folder + name);
            if (result == EEXIST) {
                continue;
            }
            if (result == 0) {
                claimed = true;
                if (takenName != nullptr) {
                    *takenName = name;
                }
            }
            break;
        }
    }
    // After a rename the temporary name is gone already.
    ::unlink(temporary.c_str());
    return claimed;
}

PhotoExporter::PhotoExporter(const std::string& userFolder)
    : m_folder(userFolder, "My Amv Animals/Photos/") {}

std::u16string PhotoExporter::UnlabelledName() const {
    KRUnicodeString reference;
    FormatLocIdText(StringToken("UI_PHOTO"), reference);
    std::u16string name;
    if (m_texts != nullptr && reference.CStr() != nullptr) {
        m_texts->Translate(reference.CStr(), name);
    }
    // A table without the text, or one whose text is itself a reference, would name the file
    // after the reference's braces.
    if (name.empty() || name.find_first_of(u"{}") != std::u16string::npos) {
        name = kUnlabelledName;
    }
    return name;
}

bool PhotoExporter::Export(PhotoImageSource& photo) {
    // Cleared first, so a failed export does not leave the previous file's name behind.
    m_lastName.clear();
    if (!m_folder.EnsureOpen()) {
        return false;
    }
    const KRUnicodeString& caption = photo.GetCaption().GetText();
    const std::u16string wide = !caption.IsEmpty() && caption.CStr() != nullptr
                                    ? std::u16string(caption.CStr())
                                    : UnlabelledName();
    // A caption "Lion: 1/2" becomes "Lion_ 1_2".
    const std::string name = ToUtf8(SanitizeFileName(wide));
    VectorSink jpeg;
    photo.WriteJpeg(jpeg);
    if (jpeg.bytes.empty()) {
        return false;
    }
    return WriteUnderFreeName(m_folder.GetPath(), name, ".jpeg", jpeg.bytes.data(),
                              jpeg.bytes.size(), &m_lastName);
}
