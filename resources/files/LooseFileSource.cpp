#include "resources/files/LooseFileSource.h"

#include "core/platform/FileServiceCodes.h"
#include "core/platform/IFileOpener.h"
#include "core/platform/IFileQuery.h"
#include "core/platform/IFileStream.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/StreamFactory.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "resources/files/FileCacheFilter.h"
#include "resources/files/PosixPath.h"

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

bool LooseFileSource::PathFor(const char16_t* name, std::u16string& path) {
    std::string nativeName;
    if (!amv::os::ToNativePath(name, nativeName) || !IsConfined(nativeName)) {
        return false;
    }
    path = m_root + WithForwardSlashes(name);
    if (PathExists(path)) {
        return true;
    }
    std::string resolved;
    m_listings.Resolve(m_nativeRoot, nativeName, resolved);
    if (resolved != nativeName) {
        // Even a partial match helps: a new file goes into the folder that is there.
        path = m_root + amv::os::FromNativePath(resolved);
    }
    return true;
}

bool LooseFileSource::Exists(const char16_t* name) {
    std::u16string path;
    return PathFor(name, path) && PathExists(path);
}

IKRStream* LooseFileSource::Open(const char16_t* name, int32_t mode, int32_t kind,
                                 int32_t /*label*/) {
    std::u16string path;
    if (!PathFor(name, path) || m_opener == nullptr) {
        return m_factory.CreateFileStream(nullptr);
    }
    if (m_filter != nullptr && !m_filter->KnowsPath((m_root + WithForwardSlashes(name)).c_str())) {
        if (m_sink != nullptr) {
            KRMessage message(MsgType::UncachedFileLoadedFromDisk);
            m_sink->Send(&message);
        }
    }
    const uint32_t flags = OpenFlagsFor(mode, kind);
    IFileStream* file = nullptr;
    int32_t status = m_opener->Open(path.c_str(), flags, file);
    if (status != kFileStatusSuccess) {
        delete file;
        file = nullptr;
    }
    if (status == kFileStatusPathNotFound && (mode & kFileAccessCreate) != 0 && MakeFolders(path)) {
        status = m_opener->Open(path.c_str(), flags, file);
        if (status != kFileStatusSuccess) {
            delete file;
            file = nullptr;
        }
    }
    return m_factory.CreateFileStream(file);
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
