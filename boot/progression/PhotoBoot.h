#pragma once

#include "boot/camera/PhotoCaptureBoot.h"
#include "camera/PhotoAlbumServices.h"
#include "input/PhotoImageStore.h"
#include "progression/editor/EditorSnapshots.h"
#include "progression/userfiles/AnimalFiles.h"
#include "progression/userfiles/JpegEncoder.h"
#include "progression/userfiles/PhotoAlbum.h"
#include "progression/userfiles/PhotoFiles.h"
#include "resources/images/PhotoEncoding.h"
#include "ui/HubScreenServices.h"

#include <memory>
#include <string>
#include <vector>

class IIdSource;
class IRALDevice;
class IResourceRequester;
class IUserStorage;
class InstanceDataStore;
class JpegDecoder;
class KRMessageManager;
class PropertyKeySchema;
class SceneRenderer;
class SettingManager;

// The loaded setting's current view as the scene renderer draws it, without overlays.
class SceneSnapshotView final : public ISnapshotView {
public:
    // settings is the place of the setting manager, read at each use.
    SceneSnapshotView(SceneRenderer* scene, SettingManager* const* settings)
        : m_scene(scene), m_settings(settings) {}
    bool DrawView(uint32_t width, uint32_t height) override;

private:
    SceneRenderer* m_scene;
    SettingManager* const* m_settings;
};

// Bootstrap step "SnapshotRenderer": pictures of the current view, for the editor and the
// photo camera.
struct SnapshotRendererStep {
    SnapshotRendererStep(IRALDevice* device, KRMessageManager* messages, SceneRenderer* scene,
                         SettingManager* const* settings)
        : view(scene, settings), renderer(device, messages, &view) {}
    SceneSnapshotView view;
    SnapshotRenderer renderer;
};

// The current visit's photographs against the places the visit has, as the camera counts
// them: the tool well shows these, since the visit's limit is what refuses a photograph.
class ExhibitPhotoCounts final : public IPhotoAlbumCounts {
public:
    // Neither is owned; both outlive the counts.
    ExhibitPhotoCounts(PhotoCounter* counter, const ExhibitPhotoLimit* limit)
        : m_counter(counter), m_limit(limit) {}
    int32_t GetPhotoCount() const override;
    int32_t GetSlotCount() const override;

private:
    PhotoCounter* m_counter;
    const ExhibitPhotoLimit* m_limit;
};

// The photo album: its settings from the config (out-of-range values back at their defaults,
// the same values the capture, the encoder and the photo file use), the photographs, their
// count (the save's section), the current exhibit's visit and limit, the browser's actions and
// the encoders of the photos.
struct PhotoAlbumStep {
    PhotoAlbumStep(KRMessageManager* messages, IResourceRequester* resources);
    // The start-up log's line, with the settings that were put back to their defaults.
    std::string Describe() const;

    PhotoAlbumLimits limits;
    PhotoSettings settings;
    bool configLoaded = false;
    std::string corrections;
    PhotoImageStore store;
    PhotoCounter counter;
    ExhibitPhotoVisit exhibit;
    ExhibitPhotoLimit exhibitLimit;
    ExhibitPhotoCounts exhibitCounts;
    PhotoRemover remover;
    PhotoLookup lookup;
    PhotoActionListener actions;
    PhotoJpegEncoderFactory encoders;
};

// Bootstrap step "SnapshotRenderer", with the album that the photo camera fills: both live
// until the screens, the saves and the camera are gone.
struct ParkPicturesStep {
    ParkPicturesStep(IRALDevice* device, KRMessageManager* messages, SceneRenderer* scene,
                     SettingManager* const* settings, IResourceRequester* resources)
        : snapshots(device, messages, scene, settings), album(messages, resources) {}
    SnapshotRendererStep snapshots;
    PhotoAlbumStep album;
};

// The exports below the player's files: photographs and edited animals.
struct UserExportsStep {
    UserExportsStep(const std::string& userFolder, const PropertyKeySchema& schema,
                    IAnimalImageReader* images, InstanceDataStore* store, IIdSource* guids)
        : photos(userFolder), animals(userFolder, schema, images, store, guids) {}
    // The folder of the player's files: the storage's, else the default one.
    static std::string UserFolderOf(IUserStorage* storage);

    PhotoExporter photos;
    AnimalExporter animals;
};

// The album as the photo capture reads it: its settings file, its gallery room, the current
// exhibit's room and its JPEG encoders.
class AlbumCaptureServices final : public IPhotoAlbumServices {
public:
    // Not owned; the album outlives the capture.
    explicit AlbumCaptureServices(PhotoAlbumStep* album) : m_album(album) {}
    std::unique_ptr<IPhotoConfigReader> MakeConfigReader() override;
    std::unique_ptr<IPhotoAlbum> MakeGallery(PhotoImageStore& store,
                                             const PhotoConfig& config) override;
    std::unique_ptr<IPhotoAlbum> MakeExhibitAlbum(PhotoImageStore& store,
                                                  const PhotoConfig& config) override;
    std::unique_ptr<IPhotoActionListener> MakeActionListener(PhotoImageStore&) override {
        return nullptr;
    }
    // The album's photographs in the save: the capture owns them, the slot's photo file
    // writes and reads them.
    std::unique_ptr<IPhotoElementHandlers> MakeElementHandlers(PhotoImageStore& store,
                                                               const PhotoConfig& config,
                                                               IPhotoImageDecoder* images,
                                                               JpegDecoder* codec) override;
    IJpegEncoderFactory* GetEncoderFactory() override { return &m_album->encoders; }
    // The elements the capture was given; null before it was built.
    IPhotoSaveElements* GetSaveElements() const { return m_elements; }

private:
    PhotoAlbumStep* m_album;
    PhotoAlbumElements* m_elements = nullptr;
    // The gallery's room is the stored photographs against the configured limit.
    NullPhotoAlbumServices m_rooms;
};

// The album as the photo browser lists and exports it: the stored photographs under their
// captions, the slots of the gallery and of one exhibit, and the photo exporter.
class AlbumPhotoBrowser final : public IPhotoBrowserAlbum {
public:
    // Neither is owned; without an exporter nothing exports.
    AlbumPhotoBrowser(PhotoAlbumStep* album, PhotoExporter* exporter)
        : m_album(album), m_exporter(exporter) {}

    // Takes the album's photographs afresh; the items of At stay until the next Count.
    int32_t Count() const override;
    const IPhotoListItem* At(int32_t index) const override;
    // The smaller of the exhibit's own limit and the gallery's free places.
    int32_t GetExhibitPhotoLimit() override;
    int32_t GetGalleryPhotoMax() override;
    bool IsExportAvailable() override;
    bool Export(int32_t photoId) override;
    bool OpenExportFolder(std::string& folder) override;

private:
    class Photo final : public IBrowserPhoto {
    public:
        const KRUnicodeString& GetDisplayName() const override { return label; }
        // Photographs carry no score: the later one (the higher id) ranks first.
        uint32_t GetValue() const override { return static_cast<uint32_t>(id); }
        bool IsFlagged() const override { return favorite; }
        int32_t GetPhotoId() const override { return id; }

        int32_t id = 0;
        KRUnicodeString label;
        bool favorite = false;
    };

    PhotoAlbumStep* m_album;
    PhotoExporter* m_exporter;
    mutable std::vector<Photo> m_photos;
};
