/*
 * Joins photo capture, the photo album and the exhibit's photo limits around one shared album
 * object. The album step loads the configuration, corrects it and holds the store, counter and
 * limits; the capture services and the browser then read from that object, so they work with the
 * same corrected values. The scene view draws the picture to be captured. Limits depend on what
 * the store holds, so the counter is refreshed before a limit is read.
 */
#include "boot/progression/PhotoBoot.h"

#include "app/flow/SettingManager.h"
#include "camera/PhotoCapture.h"
#include "input/records/PhotoRecords.h"
#include "progression/userfiles/UserStorage.h"
#include "render/lighting/LightRig.h"
#include "render/scene/SceneRenderer.h"
#include "world/EntityWorldServices.h"

#include <algorithm>
#include <cstdio>

// Draws one view for a photograph and reports whether the renderer did so. Zero sizes are refused
// first because the height divides the width: 1280 by 720 gives an aspect of about 1.78.
bool SceneSnapshotView::DrawView(uint32_t width, uint32_t height) {
    if (m_scene == nullptr || width == 0 || height == 0) {
        return false;
    }
    SceneFrameArgs args;
    // The picture is of the park alone: no overlays, nothing presented.
    args.normal = false;
    args.present = false;
    args.aspect = static_cast<float>(width) / static_cast<float>(height);
    SettingManager* settings = m_settings != nullptr ? *m_settings : nullptr;
    // Without a setting manager the view is still drawn, with the light rig and object group left
    // at their defaults.
    if (settings != nullptr) {
        args.lightRig = dynamic_cast<LightRig*>(settings->GetLightRig());
        args.objectGroup = settings->GetEnvironmentName();
    }
    return m_scene->RenderView(args);
}

namespace {

// The settings' corrections, gathered for the start-up line.
class CorrectionLines final : public IEntityLog {
public:
    // Only a reference is kept, so the string must outlive this log.
    explicit CorrectionLines(std::string& out) : m_out(out) {}
    void Line(const char* text) override {
        // The separator goes before every entry, so the gathered text can be appended directly to
        // a finished line.
        m_out += "; ";
        m_out += text;
    }

private:
    std::string& m_out;
};

} // namespace

int32_t ExhibitPhotoCounts::GetPhotoCount() const {
    // The count is unsigned and the result signed, so it is capped before the cast: 3000000000
    // becomes 2147483647 and not a negative number.
    return static_cast<int32_t>(std::min<uint32_t>(m_limit->GetCurrentCount(), 0x7fffffffu));
}

int32_t ExhibitPhotoCounts::GetSlotCount() const {
    // The limit leaves out the places the rest of the album takes: counted as the store holds
    // it now, after the browser's deletions.
    m_counter->Refresh();
    return static_cast<int32_t>(std::min<uint32_t>(m_limit->GetLimit(), 0x7fffffffu));
}

// Loading the configuration fills the limits and the settings, and several members are handed the
// addresses of their siblings, so the object must stay where it was built. The encoders get the
// address of the initial capacity, not its value, so the correction made in the body is there to
// be read through it.
PhotoAlbumStep::PhotoAlbumStep(KRMessageManager* messages, IResourceRequester* resources)
    : configLoaded(LoadPhotoConfig(resources, limits, settings)), counter(&limits, &store),
      exhibit(messages, &store), exhibitLimit(&limits, &counter, &exhibit),
      exhibitCounts(&counter, &exhibitLimit), remover(&store), lookup(&store),
      actions(messages, &store, &remover), encoders(&settings.initialCapacity) {
    // The capture takes these values as they stand: a value out of range is put back here, so
    // that the encoder's window and the photo file's places agree with what the log says.
    PhotoConfig config;
    // Only these four capture values go through the range check and back; the album's limits stay
    // as they were loaded.
    config.compressionQuality = settings.quality;
    config.maxCompressedPhotoSize = settings.initialCapacity;
    config.photoWidth = settings.captureWidth;
    config.photoHeight = settings.captureHeight;
    CorrectionLines lines(corrections);
    // Changes the configuration in place and reports through the log, whose text ends up in the
    // corrections that Describe appends.
    KeepPhotoConfigInRange(config, &lines);
    settings.quality = config.compressionQuality;
    settings.initialCapacity = config.maxCompressedPhotoSize;
    settings.captureWidth = config.photoWidth;
    settings.captureHeight = config.photoHeight;
}

// Gives the start-up line, using the settings as corrected by the constructor.
std::string PhotoAlbumStep::Describe() const {
    // The formatted part is cut to fit this buffer, terminator included. The corrections can be of
    // any length, so they are joined afterwards as a string.
    char line[160];
    std::snprintf(line, sizeof(line),
                  "photos: album of %d (exhibit %d), %ux%u at quality %d in %u bytes%s",
                  limits.maxGalleryPhotos, limits.maxExhibitPhotos, settings.captureWidth,
                  settings.captureHeight, settings.quality, settings.initialCapacity,
                  configLoaded ? "" : " (no PhotoConfig.xml)");
    return line + corrections;
}

// Only the concrete storage class can tell its folder. Null or another implementation falls back
// to the default user folder.
std::string UserExportsStep::UserFolderOf(IUserStorage* storage) {
    if (auto* files = dynamic_cast<UserStorage*>(storage); files != nullptr) {
        return files->GetFolder();
    }
    std::string folder;
    UserStorage::GetDefaultFolder(folder);
    return folder;
}

namespace {

// The album's settings file, read into the capture's settings.
class AlbumConfigReader final : public IPhotoConfigReader {
public:
    explicit AlbumConfigReader(PhotoAlbumStep* album) : m_album(album) {}
    bool Read(PhotoConfig& config) override {
        // Without a loaded file the answer is false and the caller's configuration is left
        // untouched, although the album itself still holds settings.
        if (!m_album->configLoaded) {
            return false;
        }
        // These are the values after the album's correction, so the capture works with the same
        // numbers that the start-up line shows.
        config.compressionQuality = m_album->settings.quality;
        config.maxCompressedPhotoSize = m_album->settings.initialCapacity;
        config.photoWidth = m_album->settings.captureWidth;
        config.photoHeight = m_album->settings.captureHeight;
        config.maxExhibitPhotos = m_album->limits.maxExhibitPhotos;
        config.maxGalleryPhotos = m_album->limits.maxGalleryPhotos;
        config.saveFileVersion = m_album->limits.saveFileVersion;
        return true;
    }

private:
    PhotoAlbumStep* m_album;
};

} // namespace

// The reader borrows the album and reads it only when asked, so the album must outlive it.
std::unique_ptr<IPhotoConfigReader> AlbumCaptureServices::MakeConfigReader() {
    return std::make_unique<AlbumConfigReader>(m_album);
}

std::unique_ptr<IPhotoAlbum> AlbumCaptureServices::MakeGallery(PhotoImageStore& store,
                                                               const PhotoConfig& config) {
    return m_rooms.MakeGallery(store, config);
}

namespace {

// The current exhibit's share of the album: its limit less the photographs of this visit.
class ExhibitRoomAlbum final : public IPhotoAlbum {
public:
    explicit ExhibitRoomAlbum(PhotoAlbumStep* album) : m_album(album) {}
    int32_t GetPhotoCount() const override {
        return static_cast<int32_t>(m_album->exhibitLimit.GetCurrentCount());
    }
    // Room is the limit less the current count: a limit of 10 with 4 photographs leaves 6. It can
    // fall below zero, as a limit of 3 with 5 photographs gives -2, so callers should test for
    // more than zero. The count is capped before the cast to keep it from turning negative.
    int32_t GetRoom() const override {
        m_album->counter.Refresh();
        const ExhibitPhotoLimit& limit = m_album->exhibitLimit;
        return static_cast<int32_t>(limit.GetLimit()) -
               static_cast<int32_t>(std::min<uint32_t>(limit.GetCurrentCount(), 0x7fffffffu));
    }

private:
    PhotoAlbumStep* m_album;
};

} // namespace

// The store and configuration passed in are not used; the album's own exhibit limit and counter
// decide.
std::unique_ptr<IPhotoAlbum> AlbumCaptureServices::MakeExhibitAlbum(PhotoImageStore& /*store*/,
                                                                    const PhotoConfig& /*config*/) {
    return std::make_unique<ExhibitRoomAlbum>(m_album);
}

std::unique_ptr<IPhotoElementHandlers>
AlbumCaptureServices::MakeElementHandlers(PhotoImageStore& store, const PhotoConfig& config,
                                          IPhotoImageDecoder* images, JpegDecoder* codec) {
    auto elements =
        std::make_unique<PhotoAlbumElements>(store, config, images, codec, &m_album->counter);
    // Ownership goes to the caller, and this pointer is only borrowed: it is valid just as long as
    // the caller keeps the elements.
    m_elements = elements.get();
    return elements;
}

// Rebuilds the browser's list from the store as well as counting it. Pointers handed out by At
// point into this list, so they must not be kept across another call.
int32_t AlbumPhotoBrowser::Count() const {
    PhotoImageStore& store = m_album->store;
    // A negative store count is treated as an empty album, as it would otherwise become a huge
    // size.
    m_photos.assign(static_cast<size_t>(std::max(store.Count(), 0)), Photo());
    for (int32_t i = 0; i < store.Count(); ++i) {
        const PhotoImageSource* record = store.At(i);
        Photo& photo = m_photos[static_cast<size_t>(i)];
        photo.id = record->GetId();
        photo.label = record->GetCaption().GetText();
        photo.favorite = record->GetCaption().IsFavorite();
    }
    return static_cast<int32_t>(m_photos.size());
}

// Serves the list made by the last Count, not the store, so Count has to come first and again
// after the album changes. An index outside the list gives null.
const IPhotoListItem* AlbumPhotoBrowser::At(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_photos.size()) {
        return nullptr;
    }
    return &m_photos[static_cast<size_t>(index)];
}

int32_t AlbumPhotoBrowser::GetExhibitPhotoLimit() {
    // The limit is worked out from the counter, so the refresh has to come before the read.
    m_album->counter.Refresh();
    return static_cast<int32_t>(m_album->exhibitLimit.GetLimit());
}

int32_t AlbumPhotoBrowser::GetGalleryPhotoMax() {
    return static_cast<int32_t>(m_album->counter.GetMaximum());
}

bool AlbumPhotoBrowser::IsExportAvailable() {
    return m_exporter != nullptr && m_exporter->IsAvailable();
}

bool AlbumPhotoBrowser::Export(int32_t photoId) {
    // An id of 0 means no photograph and is not looked up. A missing photograph, a missing
    // exporter and a failed export all give false.
    PhotoImageSource* photo = photoId != 0 ? m_album->lookup.Find(photoId) : nullptr;
    return photo != nullptr && m_exporter != nullptr && m_exporter->Export(*photo);
}

bool AlbumPhotoBrowser::OpenExportFolder(std::string& folder) {
    // Cleared first, so the caller finds no stale path when there is no exporter.
    folder.clear();
    return m_exporter != nullptr && m_exporter->OpenInShell(folder);
}
