#pragma once

#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

namespace amv::os {

// Finds paths without regard to ASCII case on a case-sensitive file system. Resource names
// arrive lower-cased while data files keep mixed-case names, so each folder's listing is read
// once, kept by folded name, and read again only when the folder has changed since. Two names
// in one folder that differ only in case are reported as a data error; the exact spelling wins
// when asked for, else the first in byte order.
class FolderListingCache {
public:
    // Resolves relative ("a/b/c", "/"-separated, no ".." segments) below root (which ends in
    // "/" or is empty for the working folder). resolved gets the path relative to root with
    // every segment found spelt as on disk and the segments after the first one not found as
    // given. True when every segment was found.
    bool Resolve(const std::string& root, const std::string& relative, std::string& resolved);
    // Drops every listing (after this process changed folders, say).
    void Clear() { m_listings.clear(); }
    size_t GetListingCount() const { return m_listings.size(); }

private:
    struct Listing {
        timespec modified{};
        // Whether the listing may have missed a change made in the same clock tick as the last
        // change it saw; such a listing is read again on next use.
        bool racy = false;
        std::unordered_map<std::string, std::vector<std::string>> byFoldedName;
    };

    // The folder's listing, read or refreshed as needed; null when it cannot be read.
    const Listing* Lookup(const std::string& folder);

    std::unordered_map<std::string, Listing> m_listings;
};

// ASCII lower case of UTF-8 text; other bytes unchanged.
std::string FoldCase(const std::string& text);

} // namespace amv::os
