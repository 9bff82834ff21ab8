#include "world/setting/ThumbnailRepository.h"

#include <utility>

KRIntrusivePointer<KRURefCounted> ThumbnailRepository::Find(uint32_t guid) const {
    const auto found = m_images.find(guid);
    return found != m_images.end() ? found->second : nullptr;
}

void ThumbnailRepository::SetImage(uint32_t guid, KRIntrusivePointer<KRURefCounted> image) {
    if (image == nullptr) {
        DropImage(guid);
        return;
    }
    m_images[guid] = std::move(image);
    // A GUID that has an image again is no longer one to delete from the file.
    m_removed.erase(guid);
    m_changed = true;
}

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
    KRIntrusivePointer<KRURefCounted> image = std::move(found->second);
    m_images.erase(found);
    m_removed.insert(oldGuid);
    SetImage(newGuid, std::move(image));
}

void ThumbnailRepository::ReleaseAll() {
    m_images.clear();
}

void ThumbnailRepository::Clear() {
    m_images.clear();
    m_removed.clear();
    m_changed = false;
}
