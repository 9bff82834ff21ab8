/*
 * Holds images by GUID in one map and, beside it, a set of GUIDs whose image was taken away.
 * Storing an image takes its GUID out of that set and dropping one puts it in, so no GUID is in
 * both. Encoding is lazy: SetImage only discards the old bytes, and GetSaved asks the codec on the
 * first request.
 */
#include "world/setting/ThumbnailRepository.h"

#include <utility>

KRIntrusivePointer<KRURefCounted> ThumbnailRepository::Find(uint32_t guid) const {
    const auto found = m_images.find(guid);
    return found != m_images.end() ? found->second.image : nullptr;
}

void ThumbnailRepository::SetImage(uint32_t guid, KRIntrusivePointer<KRURefCounted> image) {
    if (image == nullptr) {
        DropImage(guid);
        return;
    }
    Entry& entry = m_images[guid];
    entry.image = std::move(image);
    entry.saved.clear();
    entry.encoded = false;
    // A GUID that has an image again is no longer one to delete from the file.
    m_removed.erase(guid);
    m_changed = true;
}

bool ThumbnailRepository::SetSaved(uint32_t guid, const uint8_t* data, size_t size) {
    // Decoding comes before the map is touched, so bytes that fail leave an image already held for
    // the GUID as it was.
    KRIntrusivePointer<KRURefCounted> image =
        m_codec != nullptr && data != nullptr && size > 0 ? m_codec->Decode(data, size) : nullptr;
    if (image == nullptr) {
        return false;
    }
    Entry& entry = m_images[guid];
    entry.image = std::move(image);
    // The save's own bytes: keeping the picture again costs no new encoding, nor any loss.
    entry.saved.assign(data, data + size);
    entry.encoded = true;
    m_removed.erase(guid);
    return true;
}

const std::vector<uint8_t>* ThumbnailRepository::GetSaved(uint32_t guid) {
    const auto found = m_images.find(guid);
    if (found == m_images.end()) {
        return nullptr;
    }
    Entry& entry = found->second;
    if (!entry.encoded && m_codec != nullptr && entry.image != nullptr) {
        // Set before the call so that a failure is remembered too: later calls skip the codec and
        // return null from the empty buffer.
        entry.encoded = true;
        if (!m_codec->Encode(*entry.image, entry.saved)) {
            entry.saved.clear();
        }
    }
    return entry.saved.empty() ? nullptr : &entry.saved;
}

// The GUID is recorded even when no image was held for it, and m_changed stays as it was.
void ThumbnailRepository::DropImage(uint32_t guid) {
    m_images.erase(guid);
    m_removed.insert(guid);
}

void ThumbnailRepository::DropAndMarkChanged(uint32_t guid) {
    DropImage(guid);
    m_changed = true;
}

void ThumbnailRepository::Rekey(uint32_t oldGuid, uint32_t newGuid) {
    if (oldGuid == newGuid) {
        return;
    }
    const auto found = m_images.find(oldGuid);
    if (found == m_images.end()) {
        return;
    }
    // Taken out first, because inserting under the new GUID may rehash the map and invalidate the
    // iterator.
    Entry moved = std::move(found->second);
    m_images.erase(found);
    m_removed.insert(oldGuid);
    m_images[newGuid] = std::move(moved);
    m_removed.erase(newGuid);
    m_changed = true;
}

void ThumbnailRepository::ReleaseAll() {
    m_images.clear();
}

void ThumbnailRepository::Clear() {
    m_images.clear();
    m_removed.clear();
    m_changed = false;
}
