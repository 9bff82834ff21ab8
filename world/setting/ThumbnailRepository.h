#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

// The thumbnail images of entity instances, by GUID, held in memory. Whoever writes the
// thumbnail file later learns from it which GUIDs lost their image and whether anything
// changed since it was written.
class ThumbnailRepository {
public:
    ThumbnailRepository() = default;
    ThumbnailRepository(const ThumbnailRepository&) = delete;
    ThumbnailRepository& operator=(const ThumbnailRepository&) = delete;

    // The GUID's image with a reference for the caller, or null.
    KRIntrusivePointer<KRURefCounted> Find(uint32_t guid) const;
    bool Contains(uint32_t guid) const { return m_images.count(guid) != 0; }
    // Replaces the GUID's image; null drops it.
    void SetImage(uint32_t guid, KRIntrusivePointer<KRURefCounted> image);
    // Removes the GUID's image and remembers the GUID as removed.
    void DropImage(uint32_t guid);
    // DropImage, and the repository counts as changed.
    void DropAndMarkChanged(uint32_t guid);
    // The old GUID's image now belongs to the new one (replacing what that had).
    void Rekey(uint32_t oldGuid, uint32_t newGuid);
    // Lets go of every image; what was removed and the changed mark stay.
    void ReleaseAll();
    // Forgets everything: images, removed GUIDs, the changed mark.
    void Clear();

    bool IsChanged() const { return m_changed; }
    bool WasRemoved(uint32_t guid) const { return m_removed.count(guid) != 0; }
    size_t GetImageCount() const { return m_images.size(); }

private:
    std::unordered_map<uint32_t, KRIntrusivePointer<KRURefCounted>> m_images;
    std::unordered_set<uint32_t> m_removed;
    bool m_changed = false;
};
