#pragma once

#include "app/services/SettingServices.h"
#include "camera/PhotoAlbumServices.h"
#include "input/PhotoImageStore.h"
#include "input/records/PhotoRecords.h"
#include "messages/KRUListener.h"
#include "resources/images/PhotoCaptureJob.h"
#include "resources/images/PhotoEncoding.h"

#include <cstdint>
#include <memory>

class IEntityLog;
class IPhotoImageDecoder;
class JpegDecoder;
class KRMessageManager;
class KRPropertyMap;

// The largest "MaxCompressedPhotoSize" taken from the settings file.
inline constexpr uint32_t kMaxCompressedPhotoBytes = 1u << 20;

// Puts each setting the file gave outside its range back to its default, with one line to the
// log (may be null) saying so. The capture, the encoder and the photo file all use the result.
void KeepPhotoConfigInRange(PhotoConfig& config, IEntityLog* log);

// The id of the next photograph: one above the highest held; 0 once kMaxPhotoId is held.
int32_t NextPhotoId(PhotoImageStore& store);

// Makes a photograph's record from its JPEG bytes: the next free id and no caption; none when
// no id is left.
class StorePhotoMaker final : public IPhotoImageStore {
public:
    // None owned.
    StorePhotoMaker(PhotoImageStore& store, IPhotoImageDecoder* images, JpegDecoder* codec)
        : m_store(store), m_images(images), m_codec(codec) {}
    KRIntrusivePointer<IPhotoImageSource> MakeSource(ByteBuffer& encoded) override;

private:
    PhotoImageStore& m_store;
    IPhotoImageDecoder* m_images;
    JpegDecoder* m_codec;
};

// The photograph just taken: kept until the photo screen clears it, and put into the store.
class PendingPhoto final : public IPhotoReceiver {
public:
    explicit PendingPhoto(PhotoImageStore& store) : m_store(store) {}
    void Receive(IPhotoImageSource& photo) override;
    PhotoImageSource* Get() const { return m_photo.Get(); }
    void Clear() { m_photo = nullptr; }

private:
    PhotoImageStore& m_store;
    KRIntrusivePointer<PhotoImageSource> m_photo;
};

// The camera tool's photographs: "TakePhoto" captures the view into the photo store when the
// album has room, announces the photograph and plays the camera cursor; the next one waits
// for the photo screen's freeze frame to end.
class PhotoCapture final : public KRUListener {
public:
    struct Services {
        KRMessageManager* messages = nullptr;
        // The view to photograph; null takes no pictures.
        ISnapshotSource* snapshots = nullptr;
        // What a record decodes its picture with; not owned.
        IPhotoImageDecoder* images = nullptr;
        JpegDecoder* codec = nullptr;
        // The album side; null leaves the albums out and takes no pictures.
        IPhotoAlbumServices* albums = nullptr;
        // Where bad settings are reported.
        IEntityLog* log = nullptr;
        // The photographs' store when the album keeps it; null keeps one of the capture's own.
        PhotoImageStore* store = nullptr;
    };

    explicit PhotoCapture(const Services& services);
    ~PhotoCapture() override;
    PhotoCapture(const PhotoCapture&) = delete;
    PhotoCapture& operator=(const PhotoCapture&) = delete;

    void OnMessage(KRMessage* message) override;

    PhotoImageStore& GetImageStore() { return m_store; }
    const PhotoConfig& GetConfig() const { return m_config; }
    // Whether the album side gave an encoder: without one every photograph fails.
    bool CanEncode() const { return m_nullEncoder == nullptr; }
    bool IsReady() const { return m_ready; }
    PhotoImageSource* GetPendingPhoto() const { return m_pending.Get(); }
    void ClearPending() { m_pending.Clear(); }
    // The album that must have room for a new photograph, and the current exhibit's share of
    // it (a photograph needs room in both); null without albums.
    IPhotoAlbum* GetReceivingAlbum() const { return m_gallery.get(); }
    IPhotoAlbum* GetExhibitAlbum() const { return m_exhibitAlbum.get(); }
    // The photo screens' counts: album 0 is the gallery, 1 the exhibit's; 0 without it.
    int32_t GetAlbumPhotoCount(int32_t album) const {
        const IPhotoAlbum* chosen = album == 0   ? m_gallery.get()
                                    : album == 1 ? m_exhibitAlbum.get()
                                                 : nullptr;
        return chosen != nullptr ? chosen->GetPhotoCount() : 0;
    }
    bool HasPendingPhoto() const { return m_pending.Get() != nullptr; }

private:
    void TakePhoto(int32_t player);
    void Send(int32_t type) const;

    KRMessageManager* m_messages;
    PhotoConfig m_config;
    PhotoSettings m_photoSettings;
    std::unique_ptr<IJpegEncoderFactory> m_nullEncoder;
    std::unique_ptr<ImageEncodingService> m_encoder;
    PhotoImageStore m_ownStore;
    PhotoImageStore& m_store;
    StorePhotoMaker m_maker;
    PendingPhoto m_pending;
    std::unique_ptr<ISnapshotSource> m_nullSnapshots;
    std::unique_ptr<PhotoCaptureJob> m_job;
    std::unique_ptr<IPhotoAlbum> m_gallery;
    std::unique_ptr<IPhotoAlbum> m_exhibitAlbum;
    std::unique_ptr<IPhotoActionListener> m_actions;
    std::unique_ptr<IPhotoElementHandlers> m_elements;
    bool m_ready = true;
    KRIntrusivePointer<KRPropertyMap> m_cursorMap;
};

// What the photographs are labelled with: the current exhibit and setting. It is also the
// setting data the play-time tracker and the setting's text listener read.
class PhotoCaptureListener : public IActiveSettingData {
public:
    // Not owned; null answers as outside an exhibit.
    explicit PhotoCaptureListener(IPhotoExhibitSource* exhibit) : m_exhibit(exhibit) {}

    IKRPropertyContainer* GetCurrentExhibit() const;
    StringToken GetCurrentSettingName() const;
    KRIntrusivePointer<IKRPropertyContainer> RequestResource(const StringToken& key) const;
    // Whether the exhibit's "ExhibitTypes" list holds "Nursery".
    bool IsNursery() const;
    // The exhibit's "DisplayName"; empty without one.
    KRUnicodeString GetDisplayName() const;
    // The exhibit's "AnimalFamily"; empty outside an exhibit.
    StringToken GetAnimalFamily() override;
    // The table list the exhibit names under "GUILocalizedTextResource"; null for none.
    KRIntrusivePointer<KRURefCounted> GetLocalizedTextResource() override;

private:
    IPhotoExhibitSource* m_exhibit;
};
