#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Turns a thumbnail into the bytes a save keeps of it, and back.
class IThumbnailCodec {
public:
    virtual ~IThumbnailCodec() = default;
    // False when the image is of no kind the codec can read.
    virtual bool Encode(KRURefCounted& image, std::vector<uint8_t>& out) = 0;
    // Null when the bytes are no picture.
    virtual KRIntrusivePointer<KRURefCounted> Decode(const uint8_t* data, size_t size) = 0;
};

// The thumbnails that go with the zoo's save, by GUID.
class ISavedThumbnails {
public:
    using Saved = std::vector<std::pair<uint32_t, const std::vector<uint8_t>*>>;

    virtual ~ISavedThumbnails() = default;
    // The pictures to keep, in GUID order; the bytes stay valid until the thumbnails change.
    virtual void CollectSaved(Saved& out) = 0;
    // A kept picture becomes the GUID's image again; false when the bytes do not decode.
    virtual bool RestoreSaved(uint32_t guid, const uint8_t* data, size_t size) = 0;
};

// The thumbnail images of entity instances, by GUID, held in memory. Whoever writes the
// thumbnail file later learns from it which GUIDs lost their image and whether anything
// changed since it was written; an image is encoded for the save once, when first asked for.
class ThumbnailRepository {
public:
    ThumbnailRepository() = default;
    ThumbnailRepository(const ThumbnailRepository&) = delete;
    ThumbnailRepository& operator=(const ThumbnailRepository&) = delete;

    // Not owned; without one nothing is encoded nor decoded.
    void SetCodec(IThumbnailCodec* codec) { m_codec = codec; }

    // The GUID's image with a reference for the caller, or null.
    KRIntrusivePointer<KRURefCounted> Find(uint32_t guid) const;
    bool Contains(uint32_t guid) const { return m_images.count(guid) != 0; }
    // Replaces the GUID's image; null drops it.
    void SetImage(uint32_t guid, KRIntrusivePointer<KRURefCounted> image);
    // The picture as a save kept it becomes the GUID's image; false, and nothing held, when
    // it does not decode.
    bool SetSaved(uint32_t guid, const uint8_t* data, size_t size);
    // The bytes a save keeps of the GUID's image; null when it has none or the codec cannot
    // encode it.
    const std::vector<uint8_t>* GetSaved(uint32_t guid);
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
    struct Entry {
        KRIntrusivePointer<KRURefCounted> image;
        std::vector<uint8_t> saved;
        // Whether saved holds the encoding, or the codec was asked and could not.
        bool encoded = false;
    };

    std::unordered_map<uint32_t, Entry> m_images;
    std::unordered_set<uint32_t> m_removed;
    IThumbnailCodec* m_codec = nullptr;
    bool m_changed = false;
};
