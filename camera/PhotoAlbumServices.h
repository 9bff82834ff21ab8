#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"

#include <cstdint>
#include <memory>

class IJpegEncoderFactory;
class IKRPropertyContainer;
class IPhotoImageDecoder;
class JpegDecoder;
class PhotoImageStore;

// The highest id a photograph takes: the camera gives the next one after the highest held and
// refuses a photograph (as with a full album) once this one is held, and the photo file reads
// no higher, so a photograph that is taken is always read back and no id ever wraps.
inline constexpr int32_t kMaxPhotoId = 0x7ffffffe;
// The characters a photograph's caption keeps (the photo file leaves room for this many).
inline constexpr uint32_t kMaxPhotoCaptionLength = 256;

// The photo system's settings: what "Config/Photos/PhotoConfig.xml" may change.
struct PhotoConfig {
    int32_t compressionQuality = 70;
    uint32_t maxCompressedPhotoSize = 20480;
    uint32_t photoWidth = 320;
    uint32_t photoHeight = 240;
    int32_t maxExhibitPhotos = 10;
    int32_t maxGalleryPhotos = 44;
    int32_t saveFileVersion = 1;
};

// Reads the photo settings file over the values given; a key the file lacks keeps its value.
class IPhotoConfigReader {
public:
    virtual ~IPhotoConfigReader() = default;
    // False, changing nothing, when there is no file.
    virtual bool Read(PhotoConfig& config) = 0;
};

// A collection of photographs over the store, limited by the album settings.
class IPhotoAlbum {
public:
    virtual ~IPhotoAlbum() = default;
    virtual int32_t GetPhotoCount() const = 0;
    // The limit minus the photographs held; not positive when the album is full.
    virtual int32_t GetRoom() const = 0;
};

// Answers the photo browser's "PhotoAction" messages while it lives.
class IPhotoActionListener {
public:
    virtual ~IPhotoActionListener() = default;
};

// Writes and reads the photographs in the player's save while they live.
class IPhotoElementHandlers {
public:
    virtual ~IPhotoElementHandlers() = default;
};

// What the player's photo album makes over the photo store for the capture: the two albums
// (gallery and exhibit), the action listener and the save's element handlers, and the JPEG
// encoder factory. Each part may be null; the capture then does without it.
class IPhotoAlbumServices {
public:
    virtual ~IPhotoAlbumServices() = default;
    virtual std::unique_ptr<IPhotoConfigReader> MakeConfigReader() = 0;
    virtual std::unique_ptr<IPhotoAlbum> MakeGallery(PhotoImageStore& store,
                                                     const PhotoConfig& config) = 0;
    virtual std::unique_ptr<IPhotoAlbum> MakeExhibitAlbum(PhotoImageStore& store,
                                                          const PhotoConfig& config) = 0;
    virtual std::unique_ptr<IPhotoActionListener> MakeActionListener(PhotoImageStore& store) = 0;
    // The photographs read back get their pictures through images and codec (neither owned).
    virtual std::unique_ptr<IPhotoElementHandlers> MakeElementHandlers(PhotoImageStore& store,
                                                                       const PhotoConfig& config,
                                                                       IPhotoImageDecoder* images,
                                                                       JpegDecoder* codec) = 0;
    // Not owned by the caller; null without an encoder.
    virtual IJpegEncoderFactory* GetEncoderFactory() = 0;
};

// The current exhibit as the photographs are labelled with it.
class IPhotoExhibitSource {
public:
    virtual ~IPhotoExhibitSource() = default;
    // Null outside an exhibit.
    virtual IKRPropertyContainer* GetExhibitMap() = 0;
    // Empty when no setting is loaded.
    virtual StringToken GetCurrentSettingName() = 0;
    // The resource the exhibit names under key, loaded; null when it names none.
    virtual KRIntrusivePointer<IKRPropertyContainer>
    RequestExhibitResource(const StringToken& key) = 0;
};
