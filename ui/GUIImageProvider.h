#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "ui/GuiTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class IInstanceThumbnails;
class IPhotoPicture;
class PlaceholderTextureRef;

// The animal editor's thumbnails by index; implemented by the editor.
class IEditorThumbnailSet {
public:
    virtual ~IEditorThumbnailSet() = default;
    // Null when the set has no picture at that index.
    virtual KRIntrusivePointer<KRURefCounted> GetThumbnail(uint32_t index) = 0;
};

// The player's photographs by index; implemented by the photo system.
class IPhotoImageSet {
public:
    virtual ~IPhotoImageSet() = default;
    // Null when there is no such photo.
    virtual IPhotoPicture* GetPhoto(uint32_t index) = 0;
};

// A provider of "img://<name>/..." pictures: the address arrives split at "/" without empty
// parts ("img:", the name, then the provider's values).
class GUIImageProvider : public IImageProvider {
public:
    ~GUIImageProvider() override = default;
    // Null when the address is malformed or names no picture; one count for the caller.
    virtual KRIntrusivePointer<KRURefCounted> GetImage(const std::vector<std::string>& parts) = 0;

    KRIntrusivePointer<KRURefCounted> GetTexture(const std::vector<std::string>& parts) override {
        return GetImage(parts);
    }
};

// An address value as an index: decimal, negatives 0, fractions cut, too large the largest
// index (found nowhere), anything else 0.
uint32_t ParseImageIndex(const std::string& part);

// The address under which the editor screen shows thumbnail index ("img://editor/<index>").
std::string FormatEditorImageUrl(int32_t index);

class EditorImageProvider final : public GUIImageProvider {
public:
    explicit EditorImageProvider(IEditorThumbnailSet* thumbnails) : m_thumbnails(thumbnails) {}
    const StringToken& GetName() const override;
    KRIntrusivePointer<KRURefCounted> GetImage(const std::vector<std::string>& parts) override;

private:
    IEditorThumbnailSet* m_thumbnails;
};

class PhotoImageProvider final : public GUIImageProvider {
public:
    explicit PhotoImageProvider(IPhotoImageSet* photos) : m_photos(photos) {}
    const StringToken& GetName() const override;
    KRIntrusivePointer<KRURefCounted> GetImage(const std::vector<std::string>& parts) override;

private:
    IPhotoImageSet* m_photos;
};

// Stored thumbnails by id; a missing one shows as the pink placeholder, never as nothing.
class ThumbnailImageProvider final : public GUIImageProvider {
public:
    // The placeholder is not owned; it outlives the provider.
    ThumbnailImageProvider(IInstanceThumbnails* thumbnails, PlaceholderTextureRef* placeholder)
        : m_thumbnails(thumbnails), m_placeholder(placeholder) {}
    const StringToken& GetName() const override;
    KRIntrusivePointer<KRURefCounted> GetImage(const std::vector<std::string>& parts) override;

private:
    KRIntrusivePointer<KRURefCounted> Placeholder() const;

    IInstanceThumbnails* m_thumbnails;
    PlaceholderTextureRef* m_placeholder;
};
