/*
 * Resolves paths without regard to case from cached folder listings. Resolve keeps the answer for
 * a name's folder part and looks the last segment up in that folder's listing; Walk goes segment
 * by segment through Lookup, which returns a kept listing or reads the folder. One generation
 * number ties these caches together: reported events, a new clock tick without full watching,
 * Invalidate and Clear move it, and a folder answer stamped with an older number is worked out
 * again. Callers run Refresh first, since Resolve itself never reads the event queue.
 */
#include "resources/files/FolderListingCache.h"

#include "properties/PropertyErrorSink.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <string_view>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace amv::os {

namespace {

// Folder times are kept at the kernel's clock tick, which can be coarse; a listing made within
// this many seconds of the folder's last change is not trusted to be complete.
constexpr time_t kRacyWindowSeconds = 2;

// Tests equality, not order: a folder time that was set back is a change as well.
bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

std::string FoldCase(const std::string& text) {
    std::string folded(text);
    for (char& c : folded) {
        // Bytes of a multi-byte UTF-8 character are all 0x80 or above, so they cannot fall in this
        // range: "Ä.TXT" becomes "Ä.txt".
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

FolderListingCache::FolderListingCache(bool watchChanges) {
    if (watchChanges) {
        // Without it (no support, or the per-user limit of instances reached) folders are
        // checked by time.
        m_events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    ::clock_gettime(CLOCK_REALTIME_COARSE, &m_tick);
}

FolderListingCache::~FolderListingCache() {
    if (m_events >= 0) {
        ::close(m_events);
    }
}

uint64_t FolderListingCache::Refresh(bool current) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    const bool newTick = !SameTime(now, m_tick);
    m_tick = now;
    if (m_events >= 0 && (current || newTick || m_drainDue)) {
        m_drainDue = false;
        DrainEvents();
    }
    // Watched listings are kept current by events, so a new tick alone moves the number only if
    // some folder is checked by time. With one such listing, 5 becomes 6 and Lookup checks that
    // folder again.
    if (newTick && (m_events < 0 || m_unwatched != 0)) {
        ++m_generation;
    }
    return m_generation;
}

// Moving the number is not enough for watched listings, which Lookup returns without comparing it.
// The flag makes the next Refresh read the queue even within the same tick.
void FolderListingCache::Invalidate() {
    ++m_generation;
    m_drainDue = true;
}

void FolderListingCache::DrainEvents() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(m_events, buffer, sizeof buffer);
        if (got <= 0) {
            // EAGAIN: nothing (more) to report. EINTR leaves the rest for the next call.
            return;
        }
        // Moved before any listing is dropped: each FolderMemo holds a raw pointer into
        // m_listings, which is used only while its listingsAt equals this number.
        ++m_generation;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            // A record is the header followed by event.len bytes of name. The name is not needed,
            // because any change drops the folder's whole listing.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            // Events were lost, so no watched listing can be taken as current. Later records in
            // this buffer then find no watch in m_watched and are passed over.
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                Clear();
                continue;
            }
            const auto watched = m_watched.find(event.wd);
            if (watched == m_watched.end()) {
                continue;
            }
            // A copy, because Drop erases names from this very list and removes the list itself
            // with its last name.
            const std::vector<std::string> folders = watched->second;
            for (const std::string& folder : folders) {
                Drop(folder);
            }
        }
    }
}

// Keeps m_unwatched and m_watched in step with m_listings. folder must not refer to a string
// inside either map, since both are changed while it is still in use.
void FolderListingCache::Drop(const std::string& folder) {
    const auto found = m_listings.find(folder);
    if (found == m_listings.end()) {
        return;
    }
    const int watch = found->second.watch;
    if (watch < 0) {
        --m_unwatched;
    } else if (const auto watched = m_watched.find(watch); watched != m_watched.end()) {
        std::vector<std::string>& folders = watched->second;
        folders.erase(std::remove(folders.begin(), folders.end(), folder), folders.end());
        // If "data/" and "./data/" share a watch, dropping the first must leave the watch in place
        // for the second.
        if (folders.empty()) {
            // Fails harmlessly for a folder that is gone: its watch went with it.
            ::inotify_rm_watch(m_events, watch);
            m_watched.erase(watched);
        }
    }
    m_listings.erase(found);
}

// The folder memos point into m_listings, so both are emptied together. Moving the number also
// makes callers drop answers they kept under the old one.
void FolderListingCache::Clear() {
    m_folders.clear();
    for (const auto& [watch, folders] : m_watched) {
        ::inotify_rm_watch(m_events, watch);
    }
    m_watched.clear();
    m_listings.clear();
    m_unwatched = 0;
    ++m_generation;
}

const FolderListingCache::Listing* FolderListingCache::Lookup(const std::string& folder) {
    auto found = m_listings.find(folder);
    // A watched listing needs no check, because a reported change removes it from the map. One
    // checked by time holds only for the number it was last checked under.
    if (found != m_listings.end() &&
        (found->second.watch >= 0 || found->second.checked == m_generation)) {
        return &found->second;
    }
    // System calls reject an empty path, so the working folder gets a name for them while its
    // listing stays under the empty key.
    const std::string path = folder.empty() ? std::string("./") : folder;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    int watch = -1;
    struct stat info {};
    if (m_events >= 0) {
        // Watched before it is read, so that no change can fall between the two.
        watch = ::inotify_add_watch(m_events, path.c_str(),
                                    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    }
    // The time is taken before the folder is read: a change made during the read then leaves the
    // older time in modified, and the next check can see the difference.
    if (watch < 0) {
        if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            Drop(folder);
            return nullptr;
        }
        // An unchanged time proves a listing current only if it is not racy. A racy one is reused
        // just within the tick in which it was read.
        if (found != m_listings.end() && found->second.watch < 0 &&
            SameTime(found->second.modified, info.st_mtim) &&
            (!found->second.racy || SameTime(found->second.readAt, now))) {
            found->second.checked = m_generation;
            return &found->second;
        }
    }
    DIR* handle = ::opendir(path.c_str());
    if (handle == nullptr) {
        // The watch may already serve another path to the same folder; it is removed only if no
        // listing uses it.
        if (watch >= 0 && m_watched.count(watch) == 0) {
            ::inotify_rm_watch(m_events, watch);
        }
        Drop(folder);
        return nullptr;
    }
    Listing listing;
    listing.watch = watch;
    listing.readAt = now;
    listing.checked = m_generation;
    if (watch < 0) {
        listing.modified = info.st_mtim;
        timespec wall{};
        ::clock_gettime(CLOCK_REALTIME, &wall);
        // A folder changed at second 100 and read at 101 gives 1, below 2, so it is read again in
        // a later tick. Read at 102 it gives 2, and its time is enough from then on. A folder time
        // in the future gives a negative value and counts as racy.
        listing.racy = wall.tv_sec - info.st_mtim.tv_sec < kRacyWindowSeconds;
    }
    while (const dirent* entry = ::readdir(handle)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        // DT_UNKNOWN (file systems that do not say) counts as not regular: the opener asks.
        listing.byFoldedName[FoldCase(entry->d_name)].push_back(
            Entry{entry->d_name, entry->d_type == DT_REG});
    }
    ::closedir(handle);
    // Only once per change of the folder: a racy listing is read again without news.
    const bool news = found == m_listings.end() || found->second.watch >= 0 || watch >= 0 ||
                      !SameTime(found->second.modified, listing.modified);
    for (auto& [folded, entries] : listing.byFoldedName) {
        if (entries.size() < 2) {
            continue;
        }
        // The order of readdir is not fixed, so sorting makes the choice repeatable. Capitals come
        // first in byte order: "A.txt" goes before "a.txt" and becomes the entry Find falls back
        // on.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
        if (news) {
            ReportPropertyError("Files in '%s' differ only in case: '%s' and '%s'; '%s' is used.",
                                path.c_str(), entries[0].name.c_str(), entries[1].name.c_str(),
                                entries[0].name.c_str());
        }
    }
    // The old listing goes first, so that the folder is counted once in m_unwatched or in its
    // watch's list.
    Drop(folder);
    if (watch >= 0) {
        m_watched[watch].push_back(folder);
    } else {
        ++m_unwatched;
    }
    // Elements of an unordered_map stay in place when it grows, so the returned pointer holds
    // until this folder's listing is dropped.
    auto& slot = m_listings[folder];
    slot = std::move(listing);
    return &slot;
}

const FolderListingCache::Entry* FolderListingCache::Find(const Listing& listing,
                                                          std::string_view segment) {
    const auto match = listing.byFoldedName.find(FoldCase(std::string(segment)));
    if (match == listing.byFoldedName.end()) {
        return nullptr;
    }
    const std::vector<Entry>& entries = match->second;
    for (const Entry& entry : entries) {
        if (entry.name == segment) {
            return &entry;
        }
    }
    // The list cannot be empty, since a key is made only when an entry is added under it.
    return &entries.front();
}

bool FolderListingCache::Resolve(const std::string& root, const std::string& relative,
                                 std::string& resolved, bool* unlisted, bool* regular) {
    if (regular != nullptr) {
        *regular = false;
    }
    const size_t slash = relative.rfind('/');
    if (slash == std::string::npos) {
        return Walk(root, relative, resolved, unlisted, regular);
    }
    // Names share their folders: the folder part is walked once per state of the listings.
    m_memoKey.assign(root).append(relative, 0, slash);
    // A full map is emptied whole, which bounds memory without tracking age. A key already present
    // adds nothing and needs no clearing.
    if (m_folders.size() >= kMaxFolderMemos && m_folders.count(m_memoKey) == 0) {
        m_folders.clear();
    }
    FolderMemo& memo = m_folders[m_memoKey];
    // A new memo has generation 0, while m_generation starts at 1 and only grows, so 0 means not
    // worked out yet.
    if (memo.generation != m_generation) {
        memo.found = Walk(root, relative.substr(0, slash), memo.resolved, &memo.unlisted);
        memo.resolved += '/';
        // Unlisted folders are not watched: what was found there is not kept.
        memo.generation = memo.unlisted ? 0 : m_generation;
    }
    if (!memo.found) {
        if (unlisted != nullptr) {
            *unlisted = memo.unlisted;
        }
        resolved = memo.resolved;
        // For "GFX/new/a.dds" with only "gfx" on disk, the memo holds "gfx/new/" and the result is
        // "gfx/new/a.dds".
        resolved.append(relative, slash + 1);
        return false;
    }
    const std::string_view leaf(relative.data() + slash + 1, relative.size() - slash - 1);
    // A trailing slash or "." means the folder itself, which has no entry in its own listing. Walk
    // passes such a segment through as found.
    if (leaf.empty() || leaf == ".") {
        std::string walked;
        const bool found = Walk(root + memo.resolved, std::string(leaf), walked, unlisted);
        resolved = memo.resolved + walked;
        return found;
    }
    // One segment in a folder already found: its listing answers without a walk.
    if (unlisted != nullptr) {
        *unlisted = false;
    }
    // Every name in the folder asks for its listing: it is kept while the listings stand (any
    // change to them moves the number first).
    const uint64_t generation = m_generation;
    const Listing* listing = memo.listingsAt == generation ? memo.listing : nullptr;
    if (listing == nullptr) {
        // Not a member: an error reported while the folder is read may come back here.
        const std::string folder = root + memo.resolved;
        listing = Lookup(folder);
        memo.listing = listing;
        // A folder that could not be read is stamped 0, so the next name in it tries again.
        memo.listingsAt = listing != nullptr ? generation : 0;
    }
    resolved.assign(memo.resolved);
    if (listing == nullptr) {
        if (unlisted != nullptr) {
            *unlisted = true;
        }
        resolved.append(leaf);
        return false;
    }
    const Entry* entry = Find(*listing, leaf);
    if (entry == nullptr) {
        resolved.append(leaf);
        return false;
    }
    resolved.append(entry->name);
    if (regular != nullptr) {
        *regular = entry->regular;
    }
    return true;
}

bool FolderListingCache::Walk(const std::string& root, const std::string& relative,
                              std::string& resolved, bool* unlisted, bool* regular) {
    resolved.clear();
    if (regular != nullptr) {
        *regular = false;
    }
    if (unlisted != nullptr) {
        *unlisted = false;
    }
    // folder is the path to list and resolved is the same path without the root; both grow by the
    // spelling on disk.
    std::string folder = root;
    size_t start = 0;
    // The equal case gives "a/" its final empty segment and lets an empty relative pass once and
    // succeed.
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        const std::string segment = relative.substr(start, end - start);
        const bool last = end == relative.size();
        // These segments go into resolved but not into folder, so "a//b" still uses the listing
        // kept for "a/".
        if (segment.empty() || segment == ".") {
            resolved += segment;
            if (!last) {
                resolved += '/';
            }
            start = end + 1;
            continue;
        }
        const Listing* listing = Lookup(folder);
        const Entry* entry = listing != nullptr ? Find(*listing, segment) : nullptr;
        if (entry == nullptr) {
            if (listing == nullptr && unlisted != nullptr) {
                *unlisted = true;
            }
            resolved += relative.substr(start);
            return false;
        }
        const std::string& chosen = entry->name;
        if (last && regular != nullptr) {
            *regular = entry->regular;
        }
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
