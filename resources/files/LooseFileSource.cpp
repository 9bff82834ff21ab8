#include "resources/files/LooseFileSource.h"

#include "core/memory/IMemoryReportSink.h"
#include "core/platform/FileServiceCodes.h"
#include "core/platform/IFileOpener.h"
#include "core/platform/IFileQuery.h"
#include "core/platform/IFileStream.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/StreamFactory.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "resources/files/FileCacheFilter.h"
#include "resources/files/PosixFileOpener.h"
#include "resources/files/PosixPath.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

std::u16string WithForwardSlashes(const char16_t* text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        if (c == u'\\') {
            c = u'/';
        }
    }
    return out;
}

// Names come from data and requests: they must stay below the root.
bool IsConfined(const std::string& name) {
    if (!name.empty() && name.front() == '/') {
        return false;
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        if (name.compare(start, end - start, "..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// The real path of path itself (withSelf) or of its folder, or else of the nearest folder
// above that exists. exists tells whether that was path (or its folder) itself; it is left
// alone when withSelf is false.
bool NearestRealFolder(const std::string& path, bool withSelf, std::string& real, bool& exists) {
    std::string folder = path;
    bool first = true;
    for (;;) {
        if (!first || !withSelf) {
            const size_t slash = folder.find_last_of('/');
            folder = slash == std::string::npos ? std::string(".")
                     : slash == 0               ? std::string("/")
                                                : folder.substr(0, slash);
        }
        char* found = ::realpath(folder.c_str(), nullptr);
        if (found != nullptr) {
            real = found;
            std::free(found);
            if (withSelf) {
                exists = first;
            }
            return true;
        }
        if (errno != ENOENT || folder == "/" || folder == ".") {
            return false;
        }
        first = false;
    }
}

} // namespace

uint32_t OpenFlagsFor(int32_t mode, int32_t kind) {
    uint32_t flags = 0;
    switch (mode) {
    case kFileAccessRead:
        flags = kFileModeRead | kFileModeShare;
        break;
    case kFileAccessWrite:
        flags = kFileModeWrite;
        break;
    case kFileAccessAppend:
        flags = kFileModeAppend;
        break;
    case kFileAccessCreate:
        flags = kFileModeWrite | kFileModeCreateAlways;
        break;
    default:
        break;
    }
    if (kind == kFileContentKind1) {
        flags |= 0x10;
    } else if (kind == kFileContentKind2) {
        flags |= 0x08;
    }
    return flags;
}

LooseFileSource::LooseFileSource(IFileOpener* opener, IFileQuery* query, IFileFinder* finder,
                                 StreamFactory& factory, const char16_t* root,
                                 IFileCacheFilter* filter, KRMessageManager* sink)
    : m_opener(opener), m_query(query), m_finder(finder), m_factory(factory),
      m_root(WithForwardSlashes(root != nullptr ? root : u"")), m_filter(filter), m_sink(sink) {
    if (m_root.empty() || m_root.back() != u'/') {
        m_root.push_back(u'/');
    }
    amv::os::ToNativePath(m_root.c_str(), m_nativeRoot);
}

LooseFileSource::~LooseFileSource() = default;

bool LooseFileSource::PathExists(const std::u16string& path) {
    bool exists = false;
    return m_query != nullptr && m_query->Exists(path.c_str(), exists) == kFileStatusSuccess &&
           exists;
}

void LooseFileSource::Compute(const char16_t* name, uint64_t generation, Resolution& resolution) {
    resolution = Resolution();
    resolution.generation = generation;
    std::string nativeName;
    if (!amv::os::ToNativePath(name, nativeName) || !IsConfined(nativeName)) {
        resolution.refused = true;
        return;
    }
    std::string resolved;
    bool unlisted = false;
    // The listing answers first: on a case-sensitive file system the name as asked for is
    // rarely the spelling on disk, and a listing costs no system call once read.
    resolution.exists =
        m_listings.Resolve(m_nativeRoot, nativeName, resolved, &unlisted, &resolution.regular);
    // Even a partial match helps: a new file goes into the folder that is there.
    resolution.path = m_root + amv::os::FromNativePath(resolved);
    if (unlisted) {
        // A folder that cannot be listed may still be searched; such an answer is not kept.
        resolution.exists = PathExists(resolution.path);
        resolution.regular = false;
        resolution.generation = 0;
    }
}

const LooseFileSource::Resolution* LooseFileSource::Resolve(const char16_t* name) {
    if (name == nullptr) {
        return nullptr;
    }
    uint64_t generation = m_listings.Refresh();
    // A request looks a name up twice in a row (is it there, then open it): the second time
    // the slot is already at hand.
    if (m_last == nullptr || m_key != name) {
        m_key.assign(name);
        if (m_resolved.size() >= kMaxResolvedNames && m_resolved.count(m_key) == 0) {
            m_resolved.clear();
        }
        m_last = &m_resolved[m_key];
    }
    Resolution& slot = *m_last;
    if (slot.generation != generation) {
        Compute(name, generation, slot);
    }
    // A file found may have gone since, which the open will tell; a file missing may have just
    // been made, so that answer is given only after looking for news.
    if (!slot.refused && !slot.exists && slot.generation != 0) {
        const uint64_t current = m_listings.Refresh(true);
        if (current != generation) {
            Compute(name, current, slot);
        }
    }
    return slot.refused ? nullptr : &slot;
}

bool LooseFileSource::Exists(const char16_t* name) {
    const Resolution* resolution = Resolve(name);
    return resolution != nullptr && resolution->exists && m_query != nullptr;
}

IKRStream* LooseFileSource::Open(const char16_t* name, int32_t mode, int32_t kind,
                                 int32_t /*label*/) {
    if (mode != kFileAccessRead) {
        // What is written goes where the folder stands now.
        m_listings.Refresh(true);
    }
    const Resolution* resolution = Resolve(name);
    if (resolution == nullptr || m_opener == nullptr) {
        return m_factory.CreateFileStream(nullptr);
    }
    // Kept apart: a message sent below may come back here and reuse the cache.
    const std::u16string path = resolution->path;
    const bool regular = resolution->regular;
    if (m_filter != nullptr && !m_filter->KnowsPath((m_root + WithForwardSlashes(name)).c_str())) {
        if (m_sink != nullptr) {
            KRMessage message(MsgType::UncachedFileLoadedFromDisk);
            m_sink->Send(&message);
        }
    }
    uint32_t flags = OpenFlagsFor(mode, kind);
    // Data files are small and read through: one read instead of asking the size first.
    const uint32_t whole = mode == kFileAccessRead ? amv::os::kFileModeReadWhole : 0;
    if (regular) {
        flags |= whole;
    }
    if (mode != kFileAccessRead) {
        // Reading may go through links (data folders are often linked in), but what this
        // source writes stays inside its root: a link in the data could point anywhere.
        if (!WritesInsideRoot(path)) {
            return m_factory.CreateFileStream(nullptr);
        }
        flags |= amv::os::kFileModeNoFollow;
        // What was missing may be there after this open.
        m_listings.Invalidate();
    }
    IFileStream* file = nullptr;
    int32_t status = m_opener->Open(path.c_str(), flags, file);
    if (status != kFileStatusSuccess) {
        delete file;
        file = nullptr;
    }
    if (status != kFileStatusSuccess && mode == kFileAccessRead) {
        // The file found may have gone or changed its spelling since: look again once.
        const uint64_t generation = m_listings.Refresh(true);
        const Resolution* again = Resolve(name);
        if (again != nullptr && again->exists && again->generation == generation &&
            again->path != path) {
            status = m_opener->Open(again->path.c_str(),
                                    again->regular ? flags | whole : flags & ~whole, file);
            if (status != kFileStatusSuccess) {
                delete file;
                file = nullptr;
            }
        }
    }
    if (status == kFileStatusPathNotFound && (mode & kFileAccessCreate) != 0 && MakeFolders(path)) {
        status = m_opener->Open(path.c_str(), flags, file);
        if (status != kFileStatusSuccess) {
            delete file;
            file = nullptr;
        }
    }
    uint32_t size = 0;
    if (file != nullptr && mode == kFileAccessRead &&
        (file->GetSize(size) != kFileStatusSuccess || size > kDataFileLimit)) {
        // A size past 4 GiB is not even told.
        ReportTooLong(path);
        delete file;
        file = nullptr;
    }
    return m_factory.CreateFileStream(file);
}

void LooseFileSource::ReportTooLong(const std::u16string& path) const {
    if (m_reports == nullptr) {
        return;
    }
    KRString narrow;
    narrow.AssignWide(path.c_str());
    std::string text = "'";
    text += narrow.CStr();
    text += "' is longer than " + std::to_string(kDataFileLimit) +
            " bytes, the most a data file may be; it is not read.\n";
    m_reports->Write(text.c_str());
}

bool LooseFileSource::WritesInsideRoot(const std::u16string& path) const {
    std::string native;
    if (!amv::os::ToNativePath(path.c_str(), native)) {
        return false;
    }
    std::string root = m_nativeRoot;
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    bool rootExists = false;
    std::string realRoot;
    std::string realFolder;
    if (!NearestRealFolder(root.empty() ? std::string(".") : root, true, realRoot, rootExists) ||
        !NearestRealFolder(native, false, realFolder, rootExists)) {
        return false;
    }
    if (!rootExists) {
        // Nothing of the root is there yet: everything is made below the same folder.
        return realFolder == realRoot;
    }
    if (realRoot.back() != '/') {
        realRoot.push_back('/');
    }
    realFolder.push_back('/');
    return realFolder.compare(0, realRoot.size(), realRoot) == 0;
}

bool LooseFileSource::MakeFolders(const std::u16string& path) {
    const size_t separator = path.find_last_of(u"\\/");
    if (separator == std::u16string::npos) {
        return false;
    }
    const std::u16string parent = path.substr(0, separator);
    int32_t status = m_opener->CreateFolder(parent.c_str());
    if (status == kFileStatusPathNotFound && MakeFolders(parent)) {
        status = m_opener->CreateFolder(parent.c_str());
    }
    return status == kFileStatusSuccess;
}

bool LooseFileSource::FindVariant(KRUnicodeString& name, IFileCandidateEnumerator& candidates,
                                  int32_t searchMode) {
    if (searchMode == kFindVariantPackages) {
        return false;
    }
    KRUnicodeString candidate;
    candidates.Reset();
    while (!candidates.IsAtEnd()) {
        candidates.BuildCandidate(name, candidate);
        if (Exists(candidate.CStr())) {
            name = candidate;
            return true;
        }
        candidates.Advance();
    }
    return false;
}
