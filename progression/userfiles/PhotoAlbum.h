#pragma once

#include "camera/PhotoAlbumServices.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/util/BinaryStream.h"
#include "input/records/PhotoRecords.h"
#include "messages/KRUListener.h"
#include "progression/userfiles/UserFileFormat.h"
#include "resources/images/PhotoEncoding.h"
#include "ui/ToolWellServices.h"

#include <cstdint>
#include <memory>

class ByteBuffer;
class IKRPropertyContainer;
class IPhotoRecordList;
class IPhotoRecordTable;
class IResourceRequester;
class JpegDecoder;
class KRMessage;
class KRMessageManager;
class PhotoImageSource;
class PhotoImageStore;

// How many photos the album and one exhibit may hold.
struct PhotoAlbumLimits {
    int32_t maxExhibitPhotos = 10;
    int32_t maxGalleryPhotos = 44;
    int32_t saveFileVersion = 1;
};

// The settings' keys that the map holds replace the fields; absent keys (and sizes below 0)
// keep what the fields held.
void ApplyPhotoConfig(const IKRPropertyContainer& map, PhotoAlbumLimits& limits,
                      PhotoSettings& settings);
// "Config/Photos/PhotoConfig.xml", read at once; false (everything kept) when it does not load.
bool LoadPhotoConfig(IResourceRequester* resources, PhotoAlbumLimits& limits,
                     PhotoSettings& settings);

// How many photographs the album holds, saved as "PhotoCount".
class PhotoCounter final : public ISaveStateTarget, public IPhotoAlbumCounts {
public:
    // Saves before this version counted no photos.
    static constexpr int32_t kFirstVersionWithCount = 8;

    // Neither is owned; the store may be null (Refresh then counts nothing).
    PhotoCounter(const PhotoAlbumLimits* limits, IPhotoRecordList* store)
        : m_limits(limits), m_store(store) {}

    uint32_t GetCount() const { return m_count; }
    uint32_t GetMaximum() const;
    // Never below 0, also when the album holds more than its maximum.
    uint32_t GetFreeGalleryPlaces() const;
    void Refresh();

    void LoadState(IKRPropertyContainer& map, int32_t fileVersion) override;
    void SaveState(IKRPropertyContainer& map) override;

    // The tool well's photo slots: photos held and places in all. The photos held are the
    // store's as it stands: the camera and the browser's deletions change it between refreshes.
    int32_t GetPhotoCount() const override;
    int32_t GetSlotCount() const override { return static_cast<int32_t>(GetMaximum()); }

private:
    const PhotoAlbumLimits* m_limits;
    IPhotoRecordList* m_store;
    uint32_t m_count = 0;
};

// How many photographs the current exhibit holds.
class IExhibitPhotoView {
public:
    virtual ~IExhibitPhotoView() = default;
    virtual uint32_t GetExhibitPhotoCount() const = 0;
};

// The photographs of the current visit to an exhibit: those taken since "SettingActivated"
// that the store still holds. The camera numbers each photograph above every one held, so they
// are the ids above the highest held when the visit began (a mark that comes down with
// deletions, so that a photograph numbered after them still counts). Before the first visit
// there is no exhibit and it counts none.
class ExhibitPhotoVisit final : public KRUListener, public IExhibitPhotoView {
public:
    // Neither is owned; messages may be null (no visit begins but by Begin).
    ExhibitPhotoVisit(KRMessageManager* messages, IPhotoRecordList* store);
    ~ExhibitPhotoVisit() override;

    void Begin();
    void OnMessage(KRMessage* message) override;
    uint32_t GetExhibitPhotoCount() const override;

private:
    int32_t HighestId() const;

    IPhotoRecordList* m_store;
    bool m_visiting = false;
    mutable int32_t m_mark = 0;
};

// How many more photographs the current exhibit may take: its own limit, and no more than
// the album has room for.
class ExhibitPhotoLimit {
public:
    ExhibitPhotoLimit(const PhotoAlbumLimits* limits, const PhotoCounter* counter,
                      const IExhibitPhotoView* exhibit)
        : m_limits(limits), m_counter(counter), m_exhibit(exhibit) {}

    uint32_t GetLimit() const;
    uint32_t GetCurrentCount() const;
    // 0, never wrapping, when the exhibit already holds more than its limit.
    uint32_t GetFreePlaces() const;

private:
    const PhotoAlbumLimits* m_limits;
    const PhotoCounter* m_counter;
    const IExhibitPhotoView* m_exhibit;
};

// Adds photographs to the store and counts them; the camera resets the count.
class PhotoAddCounter {
public:
    explicit PhotoAddCounter(IPhotoRecordTable* store) : m_store(store) {}
    // The store takes the record; false when it did not, or when the limit's count was added.
    bool Add(PhotoImageSource* photo);
    uint32_t GetCount() const { return m_count; }
    void Reset() { m_count = 0; }
    // 0 adds without a limit.
    void SetLimit(uint32_t limit) { m_limit = limit; }

private:
    IPhotoRecordTable* m_store;
    uint32_t m_count = 0;
    uint32_t m_limit = 0;
};

class PhotoRemover {
public:
    explicit PhotoRemover(IPhotoRecordTable* store) : m_store(store) {}
    void Remove(int32_t id);

private:
    IPhotoRecordTable* m_store;
};

class PhotoLookup {
public:
    explicit PhotoLookup(IPhotoRecordTable* store) : m_store(store) {}
    // Null when the store holds no photograph of that id.
    PhotoImageSource* Find(int32_t id) const;

private:
    IPhotoRecordTable* m_store;
};

// A caption as the album keeps it: its first kMaxPhotoCaptionLength characters.
KRUnicodeString BoundCaption(const KRUnicodeString& text);

// The photo browser's actions on the album: "Favorite", "Delete", "DeleteAll" and
// "SavePhotoLabel" on "PhotoAction" (a caption keeps at most kMaxPhotoCaptionLength characters,
// as many as the photo file has room for).
class PhotoActionListener final : public KRUListener {
public:
    PhotoActionListener(KRMessageManager* messages, IPhotoRecordTable* store,
                        PhotoRemover* remover);
    ~PhotoActionListener() override;

    void OnMessage(KRMessage* message) override;
    // Whether any photo action arrived since creation.
    bool HasActed() const { return m_acted; }

private:
    IPhotoRecordTable* m_store;
    PhotoRemover* m_remover;
    bool m_acted = false;
};

// Gathers one photograph from the album's elements: its id, its JPEG bytes and its caption.
class PhotoRecordBuilder {
public:
    // The decoders go to the records made; neither is owned, both may be null.
    PhotoRecordBuilder(IPhotoImageDecoder* images, JpegDecoder* codec)
        : m_images(images), m_codec(codec) {}

    void Start(int32_t id);
    void SetPicture(KRIntrusivePointer<ByteBuffer> jpeg);
    void SetCaption(bool favorite, const char16_t* label, uint32_t length);
    // The photograph when it has a picture (the caller owns it), else null; starts afresh.
    PhotoImageSource* TakeFinished();

private:
    IPhotoImageDecoder* m_images;
    JpegDecoder* m_codec;
    int32_t m_id = 0;
    bool m_started = false;
    KRIntrusivePointer<ByteBuffer> m_picture;
    std::unique_ptr<UnicodeNameHolder> m_caption;
};

// The album's element types.
namespace photo_element {
inline constexpr uint16_t kPhoto = 11;
inline constexpr uint16_t kImage = 12;
inline constexpr uint16_t kLabel = 13;
} // namespace photo_element

// Registers the container handler and the photo, image and label handlers. codec checks that
// a picture decodes (null takes every picture); nothing is owned but the handlers, which the
// registry must own.
void RegisterPhotoElementHandlers(ElementHandlerRegistry& registry, PhotoRecordBuilder& builder,
                                  JpegDecoder* codec, PhotoAddCounter& added);

// A photograph (or any photo record) as an element of the album: its type id is the element
// type, version 0, its fields the body.
class PhotoElement final : public IBinaryWritableElement {
public:
    explicit PhotoElement(IPhotoWritable& record) : m_record(record) {}
    bool WriteBody(BinaryStreamWriter& writer) override;
    uint16_t GetElementType() const override;
    uint32_t GetElementVersion() const override { return 0; }

private:
    IPhotoWritable& m_record;
};

// The photo records' writer over the element stream: numbers as 32 bits, flags as a byte,
// texts wide, nested records as nested elements.
class PhotoElementWriter final : public IPhotoObjectWriter {
public:
    explicit PhotoElementWriter(BinaryStreamWriter& writer) : m_writer(writer) {}
    void WriteInt(int32_t value) override;
    void WriteBool(bool value) override;
    void WriteString(const KRUnicodeString& text) override;
    void WriteBytes(const uint8_t* data, uint32_t length) override;
    void WriteObject(IPhotoWritable& object) override;
    bool Failed() const { return m_failed || m_writer.Failed(); }

private:
    BinaryStreamWriter& m_writer;
    bool m_failed = false;
};

// The photo camera's photographs in its save file: the element handlers registered over the
// store, and the store written as photo elements. At most the gallery's and an exhibit's
// places of photographs are read back.
class PhotoAlbumElements final : public IPhotoElementHandlers, public IPhotoSaveElements {
public:
    // Each photograph's place in the file leaves room for a caption of this many characters.
    static constexpr uint32_t kLabelRoom = kMaxPhotoCaptionLength;
    // Whatever the settings say, no file is made larger.
    static constexpr uint32_t kMaxFileSize = 64u << 20;

    // None is owned; counter may be null. config gives the places and the photographs' size.
    PhotoAlbumElements(PhotoImageStore& store, const PhotoConfig& config,
                       IPhotoImageDecoder* images, JpegDecoder* codec,
                       PhotoCounter* counter = nullptr);

    uint32_t GetMaxPhotos() const;
    // A file for that many photographs of up to photoBytes each, in whole 4 KiB pages.
    static uint32_t FileSizeFor(uint32_t photos, uint32_t photoBytes);

    uint32_t GetFileSize() const override;
    uint32_t GetFileVersion() const override;
    bool WritePhotos(BinaryStreamWriter& writer) override;
    uint64_t GetDigest() override;
    ElementHandlerRegistry& BeginRead() override;
    // Counts the photographs afresh.
    void EndRead() override;

    const PhotoAddCounter& GetAddCounter() const { return m_added; }

private:
    PhotoImageStore& m_store;
    PhotoConfig m_config;
    PhotoCounter* m_counter;
    PhotoRecordBuilder m_builder;
    PhotoAddCounter m_added;
    ElementHandlerRegistry m_handlers{true};
};
