#include "resources/files/FolderListingCache.h"

#include "properties/PropertyErrorSink.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace amv::os {

namespace {

// Folder times are kept at the kernel's clock tick, which can be coarse; a listing made within
// this many seconds of the folder's last change is not trusted to be complete.
constexpr time_t kRacyWindowSeconds = 2;

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

std::string FoldCase(const std::string& text) {
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

const FolderListingCache::Listing* FolderListingCache::Lookup(const std::string& folder) {
    const std::string path = folder.empty() ? std::string("./") : folder;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        m_listings.erase(folder);
        return nullptr;
    }
    auto found = m_listings.find(folder);
    if (found != m_listings.end() && !found->second.racy &&
        SameTime(found->second.modified, info.st_mtim)) {
        return &found->second;
    }
    DIR* handle = ::opendir(path.c_str());
    if (handle == nullptr) {
        m_listings.erase(folder);
        return nullptr;
    }
    Listing listing;
    listing.modified = info.st_mtim;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    listing.racy = now.tv_sec - info.st_mtim.tv_sec < kRacyWindowSeconds;
    while (const dirent* entry = ::readdir(handle)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        listing.byFoldedName[FoldCase(entry->d_name)].emplace_back(entry->d_name);
    }
    ::closedir(handle);
    for (auto& [folded, names] : listing.byFoldedName) {
        if (names.size() < 2) {
            continue;
        }
        std::sort(names.begin(), names.end());
        // Only once per change of the folder: a racy listing is read again without news.
        if (found == m_listings.end() || !SameTime(found->second.modified, info.st_mtim)) {
            ReportPropertyError("Files in '%s' differ only in case: '%s' and '%s'; '%s' is used.",
                                path.c_str(), names[0].c_str(), names[1].c_str(), names[0].c_str());
        }
    }
    auto& slot = m_listings[folder];
    slot = std::move(listing);
    return &slot;
}

bool FolderListingCache::Resolve(const std::string& root, const std::string& relative,
                                 std::string& resolved) {
    resolved.clear();
    std::string folder = root;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        const std::string segment = relative.substr(start, end - start);
        const bool last = end == relative.size();
        if (segment.empty() || segment == ".") {
            resolved += segment;
            if (!last) {
                resolved += '/';
            }
            start = end + 1;
            continue;
        }
        const Listing* listing = Lookup(folder);
        const std::vector<std::string>* names = nullptr;
        if (listing != nullptr) {
            const auto match = listing->byFoldedName.find(FoldCase(segment));
            if (match != listing->byFoldedName.end()) {
                names = &match->second;
            }
        }
        if (names == nullptr) {
            resolved += relative.substr(start);
            return false;
        }
        const auto exact = std::find(names->begin(), names->end(), segment);
        const std::string& chosen = exact != names->end() ? *exact : names->front();
        resolved += chosen;
        folder += chosen;
        if (!last) {
            resolved += '/';
            folder += '/';
        }
        start = end + 1;
    }
    return true;
}

} // namespace amv::os
