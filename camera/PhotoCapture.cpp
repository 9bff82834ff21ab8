/*
 * Turns a TakePhoto message into a stored photograph and answers with PhotoTaken or PhotoFailed.
 * The constructor reads the settings, brings them into range and builds the encoder, the capture
 * job and the albums around a single photo store. The job is given StorePhotoMaker to make the
 * record and PendingPhoto to receive it. A photograph that succeeds clears m_ready, and
 * PhotoFreezeEnded sets it again. PhotoCaptureListener shares none of this state and answers only
 * from the exhibit source.
 */
#include "camera/PhotoCapture.h"

#include "app/flow/StoryDataReads.h"
#include "input/records/PhotoRecords.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "world/EntityWorldServices.h"

#include <string>

namespace {

// Without the album's encoder every picture fails to encode.
class NoJpegEncoders final : public IJpegEncoderFactory {
public:
    IJpegEncoder* Create(int32_t) override { return nullptr; }
};

// Used when the services give no view to photograph, so that the job can take its source by
// reference; each capture yields an empty image.
class NoSnapshots final : public ISnapshotSource {
public:
    KRIntrusivePointer<ISnapshotImage> Capture(uint32_t, uint32_t) override { return {}; }
};

// A value the file gives outside its range keeps the default, with one line saying so.
template <class T>
void Check(T& value, T fallback, T lowest, T highest, const char* key, IEntityLog* log) {
    // Both ends are allowed, and a value outside is replaced, not clamped: a quality of 100 passes
    // and 101 becomes 70, while a width of 4000 becomes 320 and not 2048.
    if (value >= lowest && value <= highest) {
        return;
    }
    value = fallback;
    if (log != nullptr) {
        const std::string line = std::string("photos: \"") + key + "\" out of range (" +
                                 std::to_string(lowest) + " to " + std::to_string(highest) +
                                 "); the default " + std::to_string(fallback) + " is kept";
        log->Line(line.c_str());
    }
}

PhotoConfig ReadConfig(IPhotoAlbumServices* albums, IEntityLog* log) {
    PhotoConfig config;
    std::unique_ptr<IPhotoConfigReader> reader =
        albums != nullptr ? albums->MakeConfigReader() : nullptr;
    // A failed read returns fresh defaults, so nothing the reader may have written into config
    // gets through.
    if (reader == nullptr || !reader->Read(config)) {
        return PhotoConfig();
    }
    KeepPhotoConfigInRange(config, log);
    return config;
}

} // namespace

void KeepPhotoConfigInRange(PhotoConfig& config, IEntityLog* log) {
    const PhotoConfig defaults;
    // The type is spelled out because the plain literals are int and would clash with the unsigned
    // fields when the template argument is deduced.
    Check<uint32_t>(config.photoWidth, defaults.photoWidth, 1, 2048, "PhotoWidth", log);
    Check<uint32_t>(config.photoHeight, defaults.photoHeight, 1, 2048, "PhotoHeight", log);
    Check<int32_t>(config.compressionQuality, defaults.compressionQuality, 0, 100,
                   "CompressionQuality", log);
    // This value becomes the initial capacity in the photo settings, so the upper end, 1 << 20 or
    // 1048576, bounds what the file can ask for.
    Check<uint32_t>(config.maxCompressedPhotoSize, defaults.maxCompressedPhotoSize, 1,
                    kMaxCompressedPhotoBytes, "MaxCompressedPhotoSize", log);
}

int32_t NextPhotoId(PhotoImageStore& store) {
    const int32_t count = store.Count();
    // The last record is taken for the highest id, which relies on the store being ordered by id.
    // An empty store gives 1; ids 1, 2 and 7 give 8, so gaps are not filled. A negative last id
    // gives 0, like a used-up range.
    const int32_t last = count > 0 ? store.At(count - 1)->GetId() : 0;
    return last >= 0 && last < kMaxPhotoId ? last + 1 : 0;
}

KRIntrusivePointer<IPhotoImageSource> StorePhotoMaker::MakeSource(ByteBuffer& encoded) {
    // The id is computed, not reserved: until the record is added to the store, another call would
    // give the same one.
    const int32_t id = NextPhotoId(m_store);
    if (id == 0) {
        return nullptr;
    }
    auto picture = std::make_unique<PhotoJpegData>(&encoded, m_images, m_codec);
    return KRIntrusivePointer<IPhotoImageSource>(
        new PhotoImageSource(id, std::move(picture), std::make_unique<UnicodeNameHolder>()));
}

void PendingPhoto::Receive(IPhotoImageSource& photo) {
    // Only a PhotoImageSource can be stored; another kind of photo is dropped and the earlier
    // pending one stays.
    auto* record = dynamic_cast<PhotoImageSource*>(&photo);
    if (record == nullptr) {
        return;
    }
    // The pending reference is separate from the store, so Clear lets go of this one without
    // removing the photograph from the album.
    m_photo = KRIntrusivePointer<PhotoImageSource>(record);
    m_store.Add(record);
}

// Members are initialised in the order the class declares them: m_ownStore exists before m_store
// may refer to it, and m_store is bound before the maker and the pending photo take it.
PhotoCapture::PhotoCapture(const Services& services)
    : KRUListener(1, services.messages), m_messages(services.messages),
      m_config(ReadConfig(services.albums, services.log)),
      m_store(services.store != nullptr ? *services.store : m_ownStore),
      m_maker(m_store, services.images, services.codec), m_pending(m_store),
      m_cursorMap(new KRPropertyMap()) {
    // These must be filled in before the encoder and the job below are built with them.
    m_photoSettings.quality = m_config.compressionQuality;
    m_photoSettings.initialCapacity = m_config.maxCompressedPhotoSize;
    m_photoSettings.captureWidth = m_config.photoWidth;
    m_photoSettings.captureHeight = m_config.photoHeight;
    IJpegEncoderFactory* factory =
        services.albums != nullptr ? services.albums->GetEncoderFactory() : nullptr;
    if (factory == nullptr) {
        m_nullEncoder = std::make_unique<NoJpegEncoders>();
        factory = m_nullEncoder.get();
    }
    m_encoder = std::make_unique<ImageEncodingService>(*factory, m_photoSettings);
    ISnapshotSource* snapshots = services.snapshots;
    if (snapshots == nullptr) {
        m_nullSnapshots = std::make_unique<NoSnapshots>();
        snapshots = m_nullSnapshots.get();
    }
    m_job = std::make_unique<PhotoCaptureJob>(m_maker, *snapshots, *m_encoder, m_pending,
                                              m_photoSettings);
    if (services.albums != nullptr) {
        m_gallery = services.albums->MakeGallery(m_store, m_config);
        m_exhibitAlbum = services.albums->MakeExhibitAlbum(m_store, m_config);
        m_actions = services.albums->MakeActionListener(m_store);
        m_elements = services.albums->MakeElementHandlers(m_store, m_config, services.images,
                                                          services.codec);
    }
    KRPropertyMap::SetStringToken(*m_cursorMap, "CursorName", StringToken("CameraAnimation"));
    // Subscribing comes last, when the job, the albums and the cursor map that TakePhoto uses are
    // in place.
    if (m_messages != nullptr) {
        m_messages->Subscribe(MsgType::TakePhoto, this);
        m_messages->Subscribe(MsgType::PhotoFreezeEnded, this);
    }
}

// The parts made over the store are released while it still exists. Doing it by hand also sets the
// order, albums first and element handlers after the action listener, where member destruction
// would run the other way round.
PhotoCapture::~PhotoCapture() {
    m_gallery.reset();
    m_exhibitAlbum.reset();
    m_cursorMap = nullptr;
    m_actions.reset();
    m_elements.reset();
    m_pending.Clear();
}

void PhotoCapture::Send(int32_t type) const {
    if (m_messages != nullptr) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(type));
        m_messages->Send(message.Get());
    }
}

void PhotoCapture::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::TakePhoto) {
        // A message that carries no integer counts as player 0.
        const auto* player = dynamic_cast<IntMessage*>(message);
        TakePhoto(player != nullptr ? player->GetValue() : 0);
    } else if (message->GetTypeId() == MsgType::PhotoFreezeEnded) {
        m_ready = true;
    }
}

void PhotoCapture::TakePhoto(int32_t player) {
    // A request during the freeze frame is dropped without a PhotoFailed answer.
    if (!m_ready) {
        return;
    }
    // A full album, an exhibit that took all its photographs, or no id left: the album-full
    // answer, and the camera stays ready.
    if (m_gallery == nullptr || m_gallery->GetRoom() <= 0 ||
        (m_exhibitAlbum != nullptr && m_exhibitAlbum->GetRoom() <= 0) ||
        NextPhotoId(m_store) == 0) {
        // With a gallery limit of 44, 43 photographs leave room for 1 and pass, while 44 leave 0
        // and end here. A missing gallery refuses as well, but a missing exhibit album sets no
        // limit.
        Send(MsgType::PhotoFailed);
        return;
    }
    // Only a photograph that exists is announced: no picture, encoding or record means the
    // camera tool may try again at once.
    if (m_job->Run() == nullptr) {
        Send(MsgType::PhotoFailed);
        return;
    }
    Send(MsgType::PhotoTaken);
    // The one map serves every cursor message, so the player is written before the message is
    // made; the cursor name stays from the constructor.
    KRPropertyMap::SetInt(*m_cursorMap, "PlayerID", player);
    if (m_messages != nullptr) {
        KRIntrusivePointer<KRMessage> cursor(
            new KRPropertyMapMessage(MsgType::PlayCursorAnimation, m_cursorMap.Get()));
        m_messages->Send(cursor.Get());
    }
    m_ready = false;
}

// A missing source and being outside an exhibit both give null, so the methods below need a single
// test.
IKRPropertyContainer* PhotoCaptureListener::GetCurrentExhibit() const {
    return m_exhibit != nullptr ? m_exhibit->GetExhibitMap() : nullptr;
}

StringToken PhotoCaptureListener::GetCurrentSettingName() const {
    return m_exhibit != nullptr ? m_exhibit->GetCurrentSettingName() : StringToken();
}

KRIntrusivePointer<IKRPropertyContainer>
PhotoCaptureListener::RequestResource(const StringToken& key) const {
    return m_exhibit != nullptr ? m_exhibit->RequestExhibitResource(key)
                                : KRIntrusivePointer<IKRPropertyContainer>();
}

bool PhotoCaptureListener::IsNursery() const {
    const IKRPropertyContainer* exhibit = GetCurrentExhibit();
    return exhibit != nullptr && story_data::IsNurseryExhibit(*exhibit);
}

KRUnicodeString PhotoCaptureListener::GetDisplayName() const {
    const IKRPropertyContainer* exhibit = GetCurrentExhibit();
    static const StringToken displayKey("DisplayName");
    const KRUnicodeString none;
    // The lookup is given the address of none and its result is dereferenced, so the text is
    // copied out while none is still alive.
    return exhibit != nullptr ? *exhibit->GetValueOrDefault<KRUnicodeString>(displayKey, &none)
                              : none;
}

StringToken PhotoCaptureListener::GetAnimalFamily() {
    const IKRPropertyContainer* exhibit = GetCurrentExhibit();
    static const StringToken familyKey("AnimalFamily");
    const StringToken none;
    return exhibit != nullptr ? *exhibit->GetValueOrDefault<StringToken>(familyKey, &none) : none;
}

KRIntrusivePointer<KRURefCounted> PhotoCaptureListener::GetLocalizedTextResource() {
    static const StringToken textKey("GUILocalizedTextResource");
    KRIntrusivePointer<IKRPropertyContainer> tables = RequestResource(textKey);
    // The cast goes across from the container interface to the counted base and gives null when
    // there is no resource or it lacks that base. The local tables keeps its reference until the
    // returned pointer is made.
    return KRIntrusivePointer<KRURefCounted>(dynamic_cast<KRURefCounted*>(tables.Get()));
}
