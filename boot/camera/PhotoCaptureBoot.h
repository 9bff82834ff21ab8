#pragma once

#include "boot/world/DelegatingSettingWorldFactory.h"
#include "camera/PhotoAlbumServices.h"
#include "camera/PhotoCapture.h"
#include "ui/GUIImageProvider.h"

#include <memory>

class IAnimalImageReader;
class IExhibitContext;
class IResourceRequester;
class ISettingResources;
class JpegDecoder;
class KRMessageManager;
class SettingManager;

// Until the player's photo album lands: no settings file, no encoder, and albums whose room is
// the gallery's limit less the photographs stored. "TakePhoto" therefore answers
// "PhotoFailed".
class NullPhotoAlbumServices final : public IPhotoAlbumServices {
public:
    std::unique_ptr<IPhotoConfigReader> MakeConfigReader() override { return nullptr; }
    std::unique_ptr<IPhotoAlbum> MakeGallery(PhotoImageStore& store,
                                             const PhotoConfig& config) override;
    std::unique_ptr<IPhotoAlbum> MakeExhibitAlbum(PhotoImageStore& store,
                                                  const PhotoConfig& config) override;
    std::unique_ptr<IPhotoActionListener> MakeActionListener(PhotoImageStore&) override {
        return nullptr;
    }
    std::unique_ptr<IPhotoElementHandlers> MakeElementHandlers(PhotoImageStore&, const PhotoConfig&,
                                                               IPhotoImageDecoder*,
                                                               JpegDecoder*) override {
        return nullptr;
    }
    IJpegEncoderFactory* GetEncoderFactory() override { return nullptr; }
};

// The GUI's "img://photo/<id>/..." pictures, from the photo store.
class StorePhotoImageSet final : public IPhotoImageSet {
public:
    explicit StorePhotoImageSet(PhotoImageStore& store) : m_store(store) {}
    IPhotoPicture* GetPhoto(uint32_t id) override;

private:
    PhotoImageStore& m_store;
};

// The exhibit-play screens' view of the current setting, as the photographs' labels read it.
class ExhibitPhotoSource final : public IPhotoExhibitSource {
public:
    explicit ExhibitPhotoSource(std::unique_ptr<IExhibitContext> exhibit);
    ~ExhibitPhotoSource() override;
    IKRPropertyContainer* GetExhibitMap() override;
    StringToken GetCurrentSettingName() override;
    KRIntrusivePointer<IKRPropertyContainer>
    RequestExhibitResource(const StringToken& key) override;

private:
    std::unique_ptr<IExhibitContext> m_exhibit;
};

// A photograph's pictures (full and half size) as textures, decoded by the image texture
// loader; without a loader a photograph has no picture.
class LoaderPhotoImages final : public IPhotoImageDecoder {
public:
    // Not owned.
    explicit LoaderPhotoImages(IAnimalImageReader* loader) : m_loader(loader) {}
    KRIntrusivePointer<ITextureResource> Decode(const uint8_t* data, uint32_t size,
                                                uint32_t divisor) override;

private:
    IAnimalImageReader* m_loader;
};

// Bootstrap step "PhotoCapture": the capture with its store, and the store as the GUI's photos.
struct PhotoCaptureStep {
    // None owned. The album side may be null (the named null is used); without an image loader
    // photographs are kept and saved but show no picture.
    PhotoCaptureStep(KRMessageManager* messages, JpegDecoder* codec,
                     IPhotoAlbumServices* albumSide = nullptr, ISnapshotSource* snapshots = nullptr,
                     PhotoImageStore* store = nullptr, IAnimalImageReader* images = nullptr);

    LoaderPhotoImages pictures;
    NullPhotoAlbumServices nullAlbums;
    std::unique_ptr<PhotoCapture> capture;
    std::unique_ptr<StorePhotoImageSet> photos;
};

// Bootstrap step "PhotoCaptureListener".
struct PhotoCaptureListenerStep {
    PhotoCaptureListenerStep(SettingManager* const* settings, IResourceRequester* resources);

    ExhibitPhotoSource exhibit;
    PhotoCaptureListener listener;
};

// The setting world's photo listener: each loaded setting's content makes its own, which lives
// and goes with that content.
class PhotoSettingWorldFactory final : public DelegatingSettingWorldFactory {
public:
    // Not owned.
    PhotoSettingWorldFactory(ISettingWorldFactory& rest, ISettingResources* resources)
        : DelegatingSettingWorldFactory(rest), m_resources(resources) {}
    std::unique_ptr<ISettingMember> CreateMember(SettingMemberKind kind,
                                                 const SettingWorldContext& context) override;

private:
    ISettingResources* m_resources;
};
