/*
 * Connects photo capture to its image store, decoder, albums and setting data. PhotoCaptureStep
 * fills in the services, builds the capture, then exposes the capture's store as the GUI's picture
 * source. Stored pictures are looked up by id and decoded through the image loader. Separately,
 * the setting world factory makes a photo listener as the data accessor of each setting content
 * and passes other member kinds on.
 */
#include "boot/camera/PhotoCaptureBoot.h"

#include "boot/ui/ScreenServicesBoot.h"
#include "camera/SettingPhotoCaptureListener.h"
#include "input/records/PhotoRecords.h"
#include "progression/userfiles/AnimalFiles.h"
#include "render/scene/ITextureResource.h"
#include "ui/ToolWellServices.h"

namespace {

// Keeps no count of its own: the room follows the store as it changes. With a limit of 10 and 7
// stored the room is 3; it is not clamped, so 12 stored gives -2.
class StoreRoomAlbum final : public IPhotoAlbum {
public:
    StoreRoomAlbum(PhotoImageStore& store, int32_t limit) : m_store(store), m_limit(limit) {}
    int32_t GetPhotoCount() const override { return m_store.Count(); }
    int32_t GetRoom() const override { return m_limit - m_store.Count(); }

private:
    PhotoImageStore& m_store;
    int32_t m_limit;
};

} // namespace

std::unique_ptr<IPhotoAlbum> NullPhotoAlbumServices::MakeGallery(PhotoImageStore& store,
                                                                 const PhotoConfig& config) {
    return std::make_unique<StoreRoomAlbum>(store, config.maxGalleryPhotos);
}

std::unique_ptr<IPhotoAlbum> NullPhotoAlbumServices::MakeExhibitAlbum(PhotoImageStore& store,
                                                                      const PhotoConfig& config) {
    // Measured against the gallery's limit too, so both albums report the same room for the same
    // store.
    return std::make_unique<StoreRoomAlbum>(store, config.maxGalleryPhotos);
}

IPhotoPicture* StorePhotoImageSet::GetPhoto(uint32_t id) {
    // The store is searched by signed id; anything above 0x7fffffff would turn negative in the
    // cast, so it is refused first.
    if (id > 0x7fffffffu) {
        return nullptr;
    }
    PhotoImageSource* photo = m_store.Find(static_cast<int32_t>(id));
    // The store's null record is turned into a null pointer, so callers need to test for null
    // only.
    return photo == PhotoImageStore::NullRecord() ? nullptr : photo;
}

ExhibitPhotoSource::ExhibitPhotoSource(std::unique_ptr<IExhibitContext> exhibit)
    : m_exhibit(std::move(exhibit)) {}

ExhibitPhotoSource::~ExhibitPhotoSource() = default;

IKRPropertyContainer* ExhibitPhotoSource::GetExhibitMap() {
    return m_exhibit->GetExhibitMap();
}

StringToken ExhibitPhotoSource::GetCurrentSettingName() {
    return m_exhibit->GetCurrentSettingName();
}

KRIntrusivePointer<IKRPropertyContainer>
ExhibitPhotoSource::RequestExhibitResource(const StringToken& key) {
    return m_exhibit->RequestExhibitResource(key);
}

PhotoCaptureStep::PhotoCaptureStep(KRMessageManager* messages, JpegDecoder* codec,
                                   IPhotoAlbumServices* albumSide, ISnapshotSource* snapshots,
                                   PhotoImageStore* store, IAnimalImageReader* images)
    : pictures(images) {
    PhotoCapture::Services services;
    services.images = &pictures;
    services.messages = messages;
    services.codec = codec;
    services.snapshots = snapshots;
    // The fallback is a member of this step, declared ahead of capture, so it is destroyed after
    // the capture that was given its address. The same holds for pictures.
    services.albums = albumSide != nullptr ? albumSide : &nullAlbums;
    services.store = store;
    capture = std::make_unique<PhotoCapture>(services);
    // Needs the finished capture, since the store is asked from it and not taken from the store
    // argument, which may be null.
    photos = std::make_unique<StorePhotoImageSet>(capture->GetImageStore());
}

// exhibit is declared before listener, so it exists when its address is passed and is destroyed
// after it.
PhotoCaptureListenerStep::PhotoCaptureListenerStep(SettingManager* const* settings,
                                                   IResourceRequester* resources)
    : exhibit(std::make_unique<SettingExhibitContext>(settings, resources)), listener(&exhibit) {}

std::unique_ptr<ISettingMember>
PhotoSettingWorldFactory::CreateMember(SettingMemberKind kind, const SettingWorldContext& context) {
    if (kind == SettingMemberKind::SettingDataAccessor) {
        return std::make_unique<SettingPhotoCaptureListener>(context.instanceName, m_resources);
    }
    return DelegatingSettingWorldFactory::CreateMember(kind, context);
}

KRIntrusivePointer<ITextureResource> LoaderPhotoImages::Decode(const uint8_t* data, uint32_t size,
                                                               uint32_t divisor) {
    if (m_loader == nullptr) {
        return nullptr;
    }
    uint32_t consumed = 0;
    KRIntrusivePointer<KRURefCounted> loaded = m_loader->Load(data, size, divisor, consumed);
    // The cast gives null both when nothing was loaded and when the loaded object is not a
    // texture.
    return KRIntrusivePointer<ITextureResource>(dynamic_cast<ITextureResource*>(loaded.Get()));
}
