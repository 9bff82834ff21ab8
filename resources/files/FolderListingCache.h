#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace amv::os {

// Finds paths without regard to ASCII case on a case-sensitive file system. Resource names
// arrive lower-cased while data files keep mixed-case names, so each folder's listing is read
// once, kept by folded name, and read again only when the folder has changed since. Two names
// in one folder that differ only in case are reported as a data error; the exact spelling wins
// when asked for, else the first in byte order.
//
// How a change is noticed: with watchChanges, each listed folder is watched (inotify), so a
// listing stays valid until the kernel reports a change, and looking costs one read of the
// event queue. Without it (or where the system refuses a watch), a listing is checked against
// its folder's modification time at most once per clock tick.
class FolderListingCache {
public:
    explicit FolderListingCache(bool watchChanges = false);
    ~FolderListingCache();
    FolderListingCache(const FolderListingCache&) = delete;
    FolderListingCache& operator=(const FolderListingCache&) = delete;

    // Takes in the changes reported since the last look, and answers a number that stays the
    // same while the listings stand, so that answers drawn from them may be kept until it
    // moves. Changes are looked for once per clock tick, after Invalidate, and whenever
    // current is set (before trusting that something is missing, say).
    uint64_t Refresh(bool current = false);
    // This process changed a folder: every listing is checked again before its next use.
    void Invalidate();

    // Resolves relative ("a/b/c", "/"-separated, no ".." segments) below root (which ends in
    // "/" or is empty for the working folder). resolved gets the path relative to root with
    // every segment found spelt as on disk and the segments after the first one not found as
    // given. True when every segment was found. When a folder on the way cannot be listed
    // (no read permission, say), unlisted (if given) is set: the answer is then no proof that
    // the path is missing. regular (if given) tells whether the last segment was listed as a
    // regular file (not a link, a folder or anything else).
    bool Resolve(const std::string& root, const std::string& relative, std::string& resolved,
                 bool* unlisted = nullptr, bool* regular = nullptr);
    // Drops every listing (after this process changed folders, say).
    void Clear();
    size_t GetListingCount() const { return m_listings.size(); }
    // Whether folders are being watched (else they are checked by time).
    bool IsWatching() const { return m_events >= 0; }

private:
    struct Entry {
        std::string name;
        bool regular = false;
    };
    struct Listing {
        timespec modified{};
        // Whether the listing may have missed a change made in the same clock tick as the last
        // change it saw; such a listing is read again, at most once per clock tick.
        bool racy = false;
        timespec readAt{};
        // The watch that reports changes of the folder, or -1 when it is checked by time.
        int watch = -1;
        // The Refresh number at which the listing was last known to be current.
        uint64_t checked = 0;
        std::unordered_map<std::string, std::vector<Entry>> byFoldedName;
    };

    // The folder part of a name as Resolve answered it, while the listings stand.
    struct FolderMemo {
        uint64_t generation = 0;
        bool found = false;
        bool unlisted = false;
        std::string resolved;
        // The folder's own listing, while the number is still listingsAt.
        const Listing* listing = nullptr;
        uint64_t listingsAt = 0;
    };
    static constexpr size_t kMaxFolderMemos = 16384;

    // Resolve, segment by segment.
    bool Walk(const std::string& root, const std::string& relative, std::string& resolved,
              bool* unlisted, bool* regular = nullptr);
    // The entry named segment (exact spelling first) of a listing, or null.
    static const Entry* Find(const Listing& listing, std::string_view segment);
    // The folder's listing, read or refreshed as needed; null when it cannot be read.
    const Listing* Lookup(const std::string& folder);
    // Forgets the listing of folder (and its watch, once no listing uses it).
    void Drop(const std::string& folder);
    void DrainEvents();

    int m_events = -1;
    bool m_drainDue = false;
    size_t m_unwatched = 0;
    uint64_t m_generation = 1;
    timespec m_tick{};
    std::unordered_map<std::string, Listing> m_listings;
    // Watch -> the folders listed through it (one folder reached by two paths has one watch).
    std::unordered_map<int, std::vector<std::string>> m_watched;
    std::unordered_map<std::string, FolderMemo> m_folders;
    std::string m_memoKey;
};

// ASCII lower case of UTF-8 text; other bytes unchanged.
std::string FoldCase(const std::string& text);

} // namespace amv::os
