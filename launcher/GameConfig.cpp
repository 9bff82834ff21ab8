#include "launcher/GameConfig.h"

#include "app/StartupConfig.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/RegularFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Regular files only: a FIFO or a device in the player's folder must not hold the launcher.
// The game reads no larger a file either.
bool ReadWholeFile(const std::string& path, std::string& out) {
    std::vector<uint8_t> bytes;
    int error = 0;
    if (!amv::os::ReadRegularFile(path, StartupConfig::kMaxFileBytes, bytes, error)) {
        if (error == EFBIG) {
            std::fprintf(stderr,
                         "Gatewick: %s is more than the %u bytes a start-up file may be; not "
                         "read\n",
                         path.c_str(), StartupConfig::kMaxFileBytes);
        }
        out.clear();
        return false;
    }
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// The last child of that name: the game's reader applies each in turn, so the last one counts.
const KRUXMLElement* ChildElement(const KRUXMLNode& parent, const char* name) {
    const KRUXMLElement* found = nullptr;
    for (const KRUXMLNode* n = parent.FirstChild(); n != nullptr; n = n->NextSibling()) {
        const KRUXMLElement* e = n->ToElement();
        if (e != nullptr && std::strcmp(e->Value(), name) == 0) {
            found = e;
        }
    }
    return found;
}

bool ModificationTime(const std::string& path, timespec& out) {
    out = timespec{0, 0};
    const int fd = amv::os::OpenRegularFile(path);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    const bool ok = fstat(fd, &info) == 0;
    close(fd);
    if (ok) {
        out = info.st_mtim;
    }
    return ok;
}

bool Older(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool MakeFolders(const std::string& folder) {
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at == folder.size() || folder[at] == '/') {
            const std::string part = folder.substr(0, at);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

namespace {

// Where a missing entry or attribute goes in the text, found by the walk below.
struct InsertionPoints {
    // In the wanted element's tag, where its attributes end ('/' or '>').
    size_t attributesEnd = std::string::npos;
    // The root's end tag, or the "/>" of a root without children.
    size_t rootClose = std::string::npos;
    size_t rootSelfClose = std::string::npos;
    std::string rootName;
    // The blanks that start the line of the root's last child element.
    std::string childIndent;
};

// Walks the root's children named element, counting them in seen; the one whose count is target
// takes the value (target -1 only counts).
bool ReplaceInChild(std::string& text, const std::string& element, const std::string& attribute,
                    const std::string& value, int target, int& seen,
                    InsertionPoints* points = nullptr) {
    auto skipTo = [&text](size_t from, const char* end) {
        const size_t at = text.find(end, from);
        return at == std::string::npos ? text.size() : at + std::strlen(end);
    };
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto nameEnd = [&](size_t from) {
        while (from < text.size() && !isSpace(text[from]) && text[from] != '=' &&
               text[from] != '/' && text[from] != '>') {
            ++from;
        }
        return from;
    };
    int depth = 0;
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string::npos) {
        if (text.compare(i, 4, "<!--") == 0) {
            i = skipTo(i + 4, "-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            i = skipTo(i + 9, "]]>");
        } else if (text.compare(i, 2, "<?") == 0) {
            i = skipTo(i + 2, "?>");
        } else if (text.compare(i, 2, "<!") == 0) {
            i = skipTo(i + 2, ">");
        } else if (text.compare(i, 2, "</") == 0) {
            if (depth == 1 && points != nullptr) {
                points->rootClose = i;
            }
            --depth;
            i = skipTo(i + 2, ">");
        } else {
            const size_t nameStart = i + 1;
            size_t p = nameEnd(nameStart);
            const bool named = depth == 1 && text.compare(nameStart, p - nameStart, element) == 0 &&
                               p - nameStart == element.size();
            const bool wanted = named && seen++ == target;
            if (points != nullptr && depth == 0) {
                points->rootName = text.substr(nameStart, p - nameStart);
            }
            if (points != nullptr && depth == 1) {
                size_t lineStart = i;
                while (lineStart > 0 &&
                       (text[lineStart - 1] == ' ' || text[lineStart - 1] == '\t')) {
                    --lineStart;
                }
                const bool ownLine = lineStart == 0 || text[lineStart - 1] == '\n';
                points->childIndent = ownLine ? text.substr(lineStart, i - lineStart) : "";
            }
            // The attributes, up to the end of the tag. A name given twice (a hand-edited file)
            // is read as the last by the game's XML code: each one takes the value, so that the
            // player's choice is the one read whichever that is.
            bool replaced = false;
            while (p < text.size() && text[p] != '>' && text[p] != '/') {
                while (p < text.size() && isSpace(text[p])) {
                    ++p;
                }
                const size_t attributeStart = p;
                p = nameEnd(p);
                const std::string name = text.substr(attributeStart, p - attributeStart);
                while (p < text.size() && (isSpace(text[p]) || text[p] == '=')) {
                    ++p;
                }
                if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) {
                    break;
                }
                const size_t close = text.find(text[p], p + 1);
                if (close == std::string::npos) {
                    return false;
                }
                if (wanted && name == attribute) {
                    text.replace(p + 1, close - p - 1, value);
                    replaced = true;
                    p += value.size() + 2;
                    continue;
                }
                p = close + 1;
            }
            if (wanted) {
                if (!replaced && points != nullptr && p < text.size()) {
                    points->attributesEnd = p;
                }
                return replaced;
            }
            const size_t end = text.find('>', p);
            if (end == std::string::npos) {
                return false;
            }
            if (text[end - 1] != '/') {
                ++depth;
            } else if (depth == 0 && points != nullptr) {
                points->rootSelfClose = end - 1;
            }
            i = end + 1;
        }
    }
    return false;
}

} // namespace

bool ReplaceAttributeText(std::string& text, const std::string& element,
                          const std::string& attribute, const std::string& value) {
    // The game's reader applies an element given twice twice: the last is the one it keeps.
    int count = 0;
    ReplaceInChild(text, element, attribute, value, -1, count);
    // On a copy: a tag that turns out broken after one value was replaced changes nothing.
    std::string edited = text;
    int seen = 0;
    if (count > 0 && ReplaceInChild(edited, element, attribute, value, count - 1, seen)) {
        text.swap(edited);
        return true;
    }
    return false;
}

bool WriteAttributeText(std::string& text, const std::string& element, const std::string& attribute,
                        const std::string& value) {
    InsertionPoints points;
    int count = 0;
    ReplaceInChild(text, element, attribute, value, -1, count, &points);
    const std::string pair = attribute + "=\"" + value + "\"";
    if (count > 0) {
        int seen = 0;
        InsertionPoints last;
        std::string edited = text;
        if (ReplaceInChild(edited, element, attribute, value, count - 1, seen, &last)) {
            text.swap(edited);
            return true;
        }
        const size_t at = last.attributesEnd;
        if (at == std::string::npos) {
            return false;
        }
        const bool blankBefore = text[at - 1] == ' ' || text[at - 1] == '\t';
        text.insert(at, blankBefore ? pair + " " : " " + pair);
        return true;
    }
    const std::string entry = "<" + element + " " + pair + "/>";
    if (points.rootClose != std::string::npos) {
        // On a line of its own, as the root's other children are, when the end tag has one.
        size_t lineStart = points.rootClose;
        while (lineStart > 0 && (text[lineStart - 1] == ' ' || text[lineStart - 1] == '\t')) {
            --lineStart;
        }
        if (lineStart > 0 && text[lineStart - 1] == '\n') {
            const bool crlf = lineStart > 1 && text[lineStart - 2] == '\r';
            text.insert(lineStart, points.childIndent + entry + (crlf ? "\r\n" : "\n"));
        } else {
            text.insert(points.rootClose, entry);
        }
        return true;
    }
    if (points.rootSelfClose != std::string::npos && !points.rootName.empty()) {
        text.replace(points.rootSelfClose, 2, ">" + entry + "</" + points.rootName + ">");
        return true;
    }
    return false;
}

int LeadingNumber(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    // The game reads " 1024" and "+1024" as 1024: so must the launcher, or its options would
    // not find the player's size and OK would write another over it.
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
        ++p;
    }
    if (*p == '+') {
        ++p;
    }
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) {
            return 0;
        }
    }
    return static_cast<int>(value);
}

GameConfig::GameConfig() : m_document(std::make_unique<KRUXMLDocument>()) {}

GameConfig::~GameConfig() = default;

bool GameConfig::Load(const std::string& path) {
    m_document->Clear();
    m_loaded = false;
    m_text.clear();
    m_edits.clear();
    m_unwritten = false;
    std::string text;
    if (!ReadWholeFile(path, text)) {
        return false;
    }
    if (text.find('\0') != std::string::npos || !m_document->Parse(text.c_str())) {
        std::printf("%s: not well-formed XML\n", path.c_str());
        m_document->Clear();
        return false;
    }
    m_text = std::move(text);
    m_loaded = true;
    return true;
}

bool GameConfig::Save(const std::string& path) const {
    if (!m_loaded || m_unwritten) {
        return false;
    }
    std::string text = m_text;
    for (const auto& [where, value] : m_edits) {
        if (!WriteAttributeText(text, where.first, where.second, value)) {
            return false;
        }
    }
    return amv::os::WriteFileAtomically(path, text.data(), text.size());
}

KRUXMLElement* GameConfig::Entry(const char* element) const {
    const KRUXMLElement* config = ChildElement(*m_document, "Config");
    const KRUXMLElement* entry = config != nullptr ? ChildElement(*config, element) : nullptr;
    return const_cast<KRUXMLElement*>(entry);
}

const char* GameConfig::Read(const char* element, const char* attribute) const {
    const KRUXMLElement* entry = Entry(element);
    const KRUXMLAttribute* a = entry != nullptr ? entry->FindAttribute(attribute) : nullptr;
    return a != nullptr ? a->Value() : nullptr;
}

void GameConfig::Write(const char* element, const char* attribute, const char* text) {
    // A choice the file has no entry for is added: dropping it would leave OK saying done while
    // the game starts as before.
    auto* config = const_cast<KRUXMLElement*>(ChildElement(*m_document, "Config"));
    KRUXMLElement* entry = Entry(element);
    if (entry == nullptr && config != nullptr) {
        entry = KRUXMLElement::Create(StringToken(element));
        config->LinkEndChild(entry);
    }
    if (entry == nullptr) {
        m_unwritten = true;
        return;
    }
    entry->SetAttribute(attribute, text);
    m_edits[{element, attribute}] = text;
}

int GameConfig::GetWidth() const {
    return LeadingNumber(Read("VideoConfig", "Width"));
}

int GameConfig::GetHeight() const {
    return LeadingNumber(Read("VideoConfig", "Height"));
}

void GameConfig::SetWidth(int width) {
    Write("VideoConfig", "Width", std::to_string(width).c_str());
}

void GameConfig::SetHeight(int height) {
    Write("VideoConfig", "Height", std::to_string(height).c_str());
}

bool GameConfig::IsFullScreen() const {
    // Shown as the game will run: only the exact "windowed" gives a window, and a mode element
    // without the attribute means full screen; without the element the game runs in a window.
    if (Entry("VideoMode") == nullptr) {
        return false;
    }
    const char* mode = Read("VideoMode", "mode");
    return mode == nullptr || std::strcmp(mode, "windowed") != 0;
}

void GameConfig::SetScreenMode(bool fullScreen) {
    Write("VideoMode", "mode", fullScreen ? "fullscreen" : "windowed");
}

std::string GameConfig::GetLocale() const {
    const char* locale = Read("Language", "locale");
    return locale != nullptr ? locale : "US";
}

std::string GetLauncherConfigPath() {
    KRUnicodeString folder;
    if (!GetPlayerFolder(folder)) {
        return {};
    }
    KRString narrow;
    narrow.AssignWide(folder.CStr());
    std::string path = narrow.CStr();
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    if (!MakeFolders(path)) {
        std::fprintf(stderr, "Gatewick: cannot make the folder %s\n", path.c_str());
    }
    return path + "/StartPC.cfg";
}

bool SyncLauncherConfig(const std::string& path, const std::string& workingCopy) {
    // Something other than a file under the player's name is the player's business: neither
    // read nor replaced.
    struct stat entry {};
    if (stat(path.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode)) {
        std::fprintf(stderr, "Gatewick: %s is not a file; not copied over\n", path.c_str());
        return false;
    }
    timespec player{}, working{};
    ModificationTime(path, player);
    ModificationTime(workingCopy, working);
    if (!Older(player, working)) {
        return false;
    }
    std::string bytes;
    if (!ReadWholeFile(workingCopy, bytes) ||
        !amv::os::WriteFileAtomically(path, bytes.data(), bytes.size())) {
        std::fprintf(stderr, "Gatewick: cannot copy %s to %s\n", workingCopy.c_str(), path.c_str());
        return false;
    }
    // A copy keeps its source's time, as the system's file copy does: only the player's own
    // changes make the player's copy newer.
    const timespec times[2] = {{0, UTIME_OMIT}, working};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    return true;
}
