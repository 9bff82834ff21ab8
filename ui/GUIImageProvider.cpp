/*
 * Resolves image requests, already split into parts, for three provider names. Each provider reads
 * the image index from the third part through ParseImageIndex and asks its source for the picture;
 * the photo provider also takes a size from the fourth. Requests with too few parts give an empty
 * pointer, and only the thumbnail provider can fall back to a placeholder.
 */
#include "ui/GUIImageProvider.h"

#include "input/records/PhotoRecords.h"
#include "render/scene/ProceduralTexture.h"
#include "world/setting/InstanceDataStore.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

std::string FormatEditorImageUrl(int32_t index) {
    char text[32];
    // The longest result has 13 characters of prefix and 11 of number, so with the terminator it
    // needs 25 of the 32 bytes.
    std::snprintf(text, sizeof(text), "img://editor/%i", index);
    return text;
}

// Reads leading digits and ignores what follows: "12abc" gives 12, "-3" and "" give 0, and
// "4294967296" is held at 4294967295.
uint32_t ParseImageIndex(const std::string& part) {
    // Parsed by hand, so that the locale's decimal mark and hostile lengths change nothing.
    size_t i = 0;
    bool negative = false;
    if (i < part.size() && (part[i] == '-' || part[i] == '+')) {
        negative = part[i] == '-';
        ++i;
    }
    const size_t digitsStart = i;
    uint64_t value = 0;
    bool overflow = false;
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
        // Adding stops at the first overflow, so even a very long run of digits can't wrap the
        // 64-bit value back into range.
        if (!overflow) {
            value = value * 10 + static_cast<uint64_t>(part[i] - '0');
            overflow = value > std::numeric_limits<uint32_t>::max();
        }
    }
    if (i == digitsStart || negative) {
        return 0;
    }
    return overflow ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(value);
}

const StringToken& EditorImageProvider::GetName() const {
    static const StringToken name("editor");
    return name;
}

KRIntrusivePointer<KRURefCounted>
EditorImageProvider::GetImage(const std::vector<std::string>& parts) {
    if (parts.size() < 3 || m_thumbnails == nullptr) {
        return {};
    }
    return m_thumbnails->GetThumbnail(ParseImageIndex(parts[2]));
}

const StringToken& PhotoImageProvider::GetName() const {
    static const StringToken name("photo");
    return name;
}

KRIntrusivePointer<KRURefCounted>
PhotoImageProvider::GetImage(const std::vector<std::string>& parts) {
    if (parts.size() < 4 || m_photos == nullptr) {
        return {};
    }
    IPhotoPicture* photo = m_photos->GetPhoto(ParseImageIndex(parts[2]));
    if (photo == nullptr) {
        return {};
    }
    // The selector is read as an integer of its own: "-1" asks for the half size too.
    const bool full = std::strtoll(parts[3].c_str(), nullptr, 10) == 0;
    KRIntrusivePointer<ITextureResource> image;
    // Text without a leading number also reads as 0 and so gets the full image.
    if (full) {
        photo->GetFullImage(image);
    } else {
        photo->GetHalfImage(image);
    }
    return KRIntrusivePointer<KRURefCounted>(image.Get());
}

const StringToken& ThumbnailImageProvider::GetName() const {
    static const StringToken name("thumbnail");
    return name;
}

KRIntrusivePointer<KRURefCounted> ThumbnailImageProvider::Placeholder() const {
    if (m_placeholder == nullptr) {
        return {};
    }
    return KRIntrusivePointer<KRURefCounted>(m_placeholder->GetTexture());
}

KRIntrusivePointer<KRURefCounted>
ThumbnailImageProvider::GetImage(const std::vector<std::string>& parts) {
    // Too few parts give nothing at all, whereas an empty index, a missing source or an unknown
    // thumbnail gives the placeholder, if there is one.
    if (parts.size() < 3) {
        return {};
    }
    if (parts[2].empty() || m_thumbnails == nullptr) {
        return Placeholder();
    }
    KRIntrusivePointer<KRURefCounted> image = m_thumbnails->GetThumbnail(ParseImageIndex(parts[2]));
    return image != nullptr ? image : Placeholder();
}
