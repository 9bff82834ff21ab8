/*
 * Keeps the photo album's rules around the photograph store: its limits, its counts, the browser's
 * actions and its form in the save file. On reading, element handlers gather one photograph at a
 * time in a shared builder, and the finished record goes to the store through a counter that
 * enforces the limit. On writing, each record becomes an element whose nested records become
 * nested elements. PhotoCounter holds a count that is only as fresh as its last refresh or load,
 * while the exhibit's count is worked out from the store on each call.
 */
#include "progression/userfiles/PhotoAlbum.h"

#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "input/PhotoImageStore.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "resources/images/JpegDecoder.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

namespace {

void ReadInt(const IKRPropertyContainer& map, const char* key, int32_t& field) {
    int32_t value = 0;
    if (KRPropertyMap::GetInt(map, StringToken(key), value)) {
        field = value;
    }
}

// Negative values are dropped, not cast: -1 would otherwise become a size of 4294967295.
void ReadSize(const IKRPropertyContainer& map, const char* key, uint32_t& field) {
    int32_t value = 0;
    if (KRPropertyMap::GetInt(map, StringToken(key), value) && value >= 0) {
        field = static_cast<uint32_t>(value);
    }
}

// Takes every pixel and keeps none: decoding into it only proves that the picture decodes.
class DiscardingTarget final : public IJpegTargetImage {
public:
    uint32_t GetWidth() const override { return 1; }
    uint32_t GetHeight() const override { return 1; }
    void SetPixel(uint32_t, uint32_t, uint8_t, uint8_t, uint8_t, uint8_t) override {}
};

class PhotoHandler final : public IBinaryElementHandler {
public:
    PhotoHandler(PhotoRecordBuilder& builder, PhotoAddCounter& added)
        : m_builder(builder), m_added(added) {}

    // The id is read first, then the nested elements, whose handlers fill the same builder between
    // Start and TakeFinished. A picture that was rejected leaves the builder without one, so the
    // photograph is rejected as well.
    void Handle(BinaryStreamReader& reader, ElementHandlerRegistry& registry, uint32_t fileVersion,
                uint32_t /*elementVersion*/) override {
        uint32_t id = 0;
        // Ids the camera gives run from 1 to kMaxPhotoId.
        if (!reader.ReadUInt32(id)) {
            return;
        }
        // The comparison is unsigned, so an id stored as -1 reads as 4294967295 and fails the
        // upper bound.
        if (id == 0 || id > static_cast<uint32_t>(kMaxPhotoId)) {
            reader.MarkDamaged();
            return;
        }
        m_builder.Start(static_cast<int32_t>(id));
        reader.ReadElements(registry, fileVersion);
        PhotoImageSource* photo = m_builder.TakeFinished();
        // A photograph without its picture, or one more than the album has places for, is not
        // read: the file is not read whole.
        if (photo == nullptr) {
            reader.MarkDamaged();
        } else if (!m_added.Add(photo)) {
            // The store owns the record only when Add succeeds; after a refusal it still belongs
            // to this method.
            delete photo;
            reader.MarkDamaged();
        }
    }
    uint16_t GetElementType() const override { return photo_element::kPhoto; }
    uint32_t GetElementVersion() const override { return 0; }

private:
    PhotoRecordBuilder& m_builder;
    PhotoAddCounter& m_added;
};

class ImageHandler final : public IBinaryElementHandler {
public:
    ImageHandler(PhotoRecordBuilder& builder, JpegDecoder* codec)
        : m_builder(builder), m_codec(codec) {}

    // Reads a byte count and then that many bytes, and hands them to the builder only once they
    // have decoded. A failure on the way leaves the builder's picture unset, which PhotoHandler
    // then reports as damage.
    void Handle(BinaryStreamReader& reader, ElementHandlerRegistry& /*registry*/,
                uint32_t /*fileVersion*/, uint32_t /*elementVersion*/) override {
        uint32_t count = 0;
        // A count past the element's end fails here, before anything is allocated.
        if (!reader.ReadUInt32(count) || !reader.Expect(count)) {
            return;
        }
        KRIntrusivePointer<ByteBuffer> bytes(
            count != 0 ? new (std::nothrow) ByteBuffer(count, kPhotoAllocationLabel) : nullptr);
        // Reached for a count of 0 as well as for a failed allocation: an empty picture is damage,
        // not a photograph without one.
        if (bytes == nullptr) {
            reader.MarkDamaged();
            return;
        }
        std::vector<uint8_t> block(count);
        if (!reader.ReadRaw(block.data(), count)) {
            return;
        }
        if (m_codec != nullptr) {
            JpegMemorySource source(block.data(), count);
            DiscardingTarget discard;
            if (m_codec->Decode(source, discard) == 0) {
                reader.MarkDamaged();
                return;
            }
        }
        bytes->Append(block.data(), block.size());
        m_builder.SetPicture(std::move(bytes));
    }
    uint16_t GetElementType() const override { return photo_element::kImage; }
    uint32_t GetElementVersion() const override { return 0; }

private:
    PhotoRecordBuilder& m_builder;
    JpegDecoder* m_codec;
};

class LabelHandler final : public IBinaryElementHandler {
public:
    explicit LabelHandler(PhotoRecordBuilder& builder) : m_builder(builder) {}

    // This element is optional: without it TakeFinished supplies an empty caption. Any flag byte
    // other than 0 marks a favorite.
    void Handle(BinaryStreamReader& reader, ElementHandlerRegistry& /*registry*/,
                uint32_t /*fileVersion*/, uint32_t /*elementVersion*/) override {
        uint8_t flag = 0;
        std::u16string label;
        if (!reader.ReadByte(flag) || !reader.ReadWideString(label)) {
            return;
        }
        m_builder.SetCaption(flag != 0, label.c_str(), static_cast<uint32_t>(label.size()));
    }
    uint16_t GetElementType() const override { return photo_element::kLabel; }
    uint32_t GetElementVersion() const override { return 0; }

private:
    PhotoRecordBuilder& m_builder;
};

} // namespace

// Both typed captions and captions read from a file pass through here, which keeps them within the
// room that FileSizeFor reserves for each photograph.
KRUnicodeString BoundCaption(const KRUnicodeString& text) {
    return LeadingText(text, kMaxPhotoCaptionLength);
}

void ApplyPhotoConfig(const IKRPropertyContainer& map, PhotoAlbumLimits& limits,
                      PhotoSettings& settings) {
    ReadInt(map, "CompressionQuality", settings.quality);
    ReadSize(map, "MaxCompressedPhotoSize", settings.initialCapacity);
    ReadSize(map, "PhotoWidth", settings.captureWidth);
    ReadSize(map, "PhotoHeight", settings.captureHeight);
    // The photo limits may come in negative; PhotoCounter and ExhibitPhotoLimit treat such values
    // as 0.
    ReadInt(map, "MaxExhibitPhotos", limits.maxExhibitPhotos);
    ReadInt(map, "MaxGalleryPhotos", limits.maxGalleryPhotos);
    ReadInt(map, "SaveFileVersion", limits.saveFileVersion);
}

bool LoadPhotoConfig(IResourceRequester* resources, PhotoAlbumLimits& limits,
                     PhotoSettings& settings) {
    if (resources == nullptr) {
        return false;
    }
    KRIntrusivePointer<IKRPropertyContainer> map = resources->RequestPropertyMap(
        UnicodeStringToken(u"Config/Photos/PhotoConfig.xml"), kResourceLoadSynchronous);
    if (map == nullptr) {
        return false;
    }
    ApplyPhotoConfig(*map, limits, settings);
    return true;
}

uint32_t PhotoCounter::GetMaximum() const {
    return m_limits != nullptr ? static_cast<uint32_t>(std::max(m_limits->maxGalleryPhotos, 0)) : 0;
}

// Works from the count of the last Refresh or LoadState, not from the store as it stands. With a
// maximum of 44, a count of 40 leaves 4 places and a count of 50 leaves 0.
uint32_t PhotoCounter::GetFreeGalleryPlaces() const {
    const uint32_t maximum = GetMaximum();
    return m_count < maximum ? maximum - m_count : 0;
}

int32_t PhotoCounter::GetPhotoCount() const {
    return m_store != nullptr ? std::max(m_store->Count(), 0) : static_cast<int32_t>(m_count);
}

void PhotoCounter::Refresh() {
    m_count = m_store != nullptr ? static_cast<uint32_t>(std::max(m_store->Count(), 0)) : 0;
}

// Starts from 0, so an older save, a missing key or a negative number does not leave the previous
// count behind. A loaded count stands until the next Refresh.
void PhotoCounter::LoadState(IKRPropertyContainer& map, int32_t fileVersion) {
    m_count = 0;
    if (fileVersion < kFirstVersionWithCount) {
        return;
    }
    int32_t count = 0;
    if (KRPropertyMap::GetInt(map, StringToken("PhotoCount"), count) && count > 0) {
        m_count = static_cast<uint32_t>(count);
    }
}

// Saves the count as last refreshed, so a caller that changed the store has to refresh first;
// WritePhotos does.
void PhotoCounter::SaveState(IKRPropertyContainer& map) {
    KRPropertyMap::SetInt(map, StringToken("PhotoCount"), static_cast<int32_t>(m_count));
}

ExhibitPhotoVisit::ExhibitPhotoVisit(KRMessageManager* messages, IPhotoRecordList* store)
    : KRUListener(messages), m_store(store) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::SettingActivated, this);
    }
}

ExhibitPhotoVisit::~ExhibitPhotoVisit() = default;

// Beginning again during a visit starts a new one: the photographs held by now no longer count.
void ExhibitPhotoVisit::Begin() {
    m_visiting = true;
    m_mark = HighestId();
}

void ExhibitPhotoVisit::OnMessage(KRMessage* message) {
    if (message != nullptr && message->GetTypeId() == MsgType::SettingActivated) {
        Begin();
    }
}

// Takes the last record's id, so it relies on the store keeping its records in ascending order of
// id. An empty store gives 0, which is below every id a saved photograph may have.
int32_t ExhibitPhotoVisit::HighestId() const {
    const int32_t count = m_store != nullptr ? m_store->Count() : 0;
    return count > 0 ? m_store->At(count - 1)->GetId() : 0;
}

// Counts back from the newest record to the first one at or below the mark, which again needs
// ascending ids. The mark is mutable because this const method lowers it. With a mark of 7,
// deleting photograph 7 leaves 6 as the highest; a call then moves the mark to 6, and a new
// photograph 7 is counted.
uint32_t ExhibitPhotoVisit::GetExhibitPhotoCount() const {
    if (!m_visiting || m_store == nullptr) {
        return 0;
    }
    // Deleted photographs free their ids for the next ones, which are this visit's.
    m_mark = std::min(m_mark, HighestId());
    uint32_t taken = 0;
    for (int32_t i = m_store->Count() - 1; i >= 0 && m_store->At(i)->GetId() > m_mark; --i) {
        ++taken;
    }
    return taken;
}

// The smaller of the exhibit's own limit and the room the gallery had before this visit. With 10
// per exhibit, 44 in the gallery and 40 counted, 3 of them from this visit, 37 were there before;
// that leaves room for 7, so the limit is 7 and GetFreePlaces answers 4. Without a counter the
// room is unknown and the limit is 0.
uint32_t ExhibitPhotoLimit::GetLimit() const {
    const uint32_t own =
        m_limits != nullptr ? static_cast<uint32_t>(std::max(m_limits->maxExhibitPhotos, 0)) : 0;
    if (m_counter == nullptr) {
        return 0;
    }
    // The gallery's free places as the exhibit found them: its own photographs already take
    // places, and must not lower its limit as they are taken.
    const uint32_t current = GetCurrentCount();
    const uint32_t count = m_counter->GetCount();
    // The counter may lag behind the store while the exhibit's count does not, so the difference
    // is held at 0 to keep it from wrapping.
    const uint32_t before = count > current ? count - current : 0;
    const uint32_t maximum = m_counter->GetMaximum();
    const uint32_t room = before < maximum ? maximum - before : 0;
    return std::min(own, room);
}

uint32_t ExhibitPhotoLimit::GetCurrentCount() const {
    return m_exhibit != nullptr ? m_exhibit->GetExhibitPhotoCount() : 0;
}

uint32_t ExhibitPhotoLimit::GetFreePlaces() const {
    const uint32_t limit = GetLimit();
    const uint32_t current = GetCurrentCount();
    return current < limit ? limit - current : 0;
}

bool PhotoAddCounter::Add(PhotoImageSource* photo) {
    // The limit is tested before the store is asked, so a refused record never reaches it. On
    // false the caller still has to dispose of the photograph.
    if (m_store == nullptr || (m_limit != 0 && m_count >= m_limit) || !m_store->Add(photo)) {
        return false;
    }
    ++m_count;
    return true;
}

void PhotoRemover::Remove(int32_t id) {
    if (m_store != nullptr) {
        m_store->Remove(id);
    }
}

PhotoImageSource* PhotoLookup::Find(int32_t id) const {
    if (m_store == nullptr) {
        return nullptr;
    }
    PhotoImageSource* photo = m_store->Find(id);
    // The store marks an unknown id with its null record; callers of this method can test for a
    // null pointer instead.
    return photo == PhotoImageStore::NullRecord() ? nullptr : photo;
}

PhotoActionListener::PhotoActionListener(KRMessageManager* messages, IPhotoRecordTable* store,
                                         PhotoRemover* remover)
    : KRUListener(messages), m_store(store), m_remover(remover) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::PhotoAction, this);
    }
}

PhotoActionListener::~PhotoActionListener() = default;

// Reads the action's name and the photograph's id from the message's property map and applies the
// action to the store. A message of another type is ignored, and one without a usable payload
// changes no photograph.
void PhotoActionListener::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::PhotoAction) {
        return;
    }
    // Set before the payload is looked at, so an action that could not be carried out counts as
    // well.
    m_acted = true;
    if (!message->IsPropertyMapMessage() || m_store == nullptr) {
        return;
    }
    const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
    if (payload == nullptr) {
        return;
    }
    StringToken action;
    KRPropertyMap::GetStringToken(*payload, StringToken("UIAction"), action);
    uint32_t id = 0;
    KRPropertyMap::GetGuid(*payload, StringToken("PhotoID"), id);
    const int32_t photoId = static_cast<int32_t>(id);
    if (action == StringToken("Favorite")) {
        IPhotoCaption& caption = m_store->Find(photoId)->GetCaption();
        // The message carries no wanted state: each one flips the mark, so sending it twice
        // restores the first state.
        caption.SetFavorite(!caption.IsFavorite());
    } else if (action == StringToken("Delete")) {
        // A single deletion goes through the remover and does nothing without one, whereas
        // DeleteAll clears the store directly.
        if (m_remover != nullptr) {
            m_remover->Remove(photoId);
        }
    } else if (action == StringToken("DeleteAll")) {
        m_store->Clear();
    } else if (action == StringToken("SavePhotoLabel")) {
        StringToken label;
        KRPropertyMap::GetStringToken(*payload, StringToken("PhotoLabel"), label);
        // The movie hands the typed text over as UTF-8.
        KRUnicodeString text;
        text.AssignNarrow(label.IsEmpty() ? "" : label.CStr());
        m_store->Find(photoId)->GetCaption().SetText(BoundCaption(text));
    }
}

// Drops whatever an unfinished photograph left behind, so its picture or caption cannot end up in
// the next record.
void PhotoRecordBuilder::Start(int32_t id) {
    m_id = id;
    m_started = true;
    m_picture = nullptr;
    m_caption.reset();
}

void PhotoRecordBuilder::SetPicture(KRIntrusivePointer<ByteBuffer> jpeg) {
    m_picture = std::move(jpeg);
}

void PhotoRecordBuilder::SetCaption(bool favorite, const char16_t* label, uint32_t length) {
    auto caption = std::make_unique<UnicodeNameHolder>();
    caption->SetFavorite(favorite);
    // The file is the player's: a caption is kept at the album's bound, which the photo file
    // leaves room for, so that a full album still saves.
    caption->SetText(BoundCaption(KRUnicodeString(label, length)));
    m_caption = std::move(caption);
}

// Makes a record only after Start and with a picture set; a missing caption is no obstacle. The
// builder is emptied either way, so a second call without a new Start answers null.
PhotoImageSource* PhotoRecordBuilder::TakeFinished() {
    PhotoImageSource* made = nullptr;
    if (m_started && m_picture != nullptr) {
        auto picture = std::make_unique<PhotoJpegData>(m_picture.Get(), m_images, m_codec);
        // Every record gets a caption object, since the browser's actions and the digest use
        // GetCaption without asking whether there is one.
        auto caption =
            m_caption != nullptr ? std::move(m_caption) : std::make_unique<UnicodeNameHolder>();
        made = new (std::nothrow) PhotoImageSource(m_id, std::move(picture), std::move(caption));
    }
    m_started = false;
    m_id = 0;
    // Released only after the record is made, because the picture data was built from a plain
    // pointer to this buffer.
    m_picture = nullptr;
    m_caption.reset();
    return made;
}

// The three photo handlers work on one builder and keep references to it and to the counter, so
// both must outlive the registry. PhotoAlbumElements declares its registry after them, so it is
// destroyed first.
void RegisterPhotoElementHandlers(ElementHandlerRegistry& registry, PhotoRecordBuilder& builder,
                                  JpegDecoder* codec, PhotoAddCounter& added) {
    registry.Register(new ContainerHandler());
    registry.Register(new PhotoHandler(builder, added));
    registry.Register(new ImageHandler(builder, codec));
    registry.Register(new LabelHandler(builder));
}

// The record writes its own fields through an adapter, and a failure in a nested record or in the
// stream shows up in the adapter's state, not in a result of Write.
bool PhotoElement::WriteBody(BinaryStreamWriter& writer) {
    PhotoElementWriter fields(writer);
    m_record.Write(fields);
    return !fields.Failed();
}

// Records are read back by this number, so a record's type id has to match the photo_element
// constant that its handler answers to, and has to fit 16 bits.
uint16_t PhotoElement::GetElementType() const {
    return static_cast<uint16_t>(m_record.GetTypeId());
}

void PhotoElementWriter::WriteInt(int32_t value) {
    m_writer.WriteInt32(value);
}

void PhotoElementWriter::WriteBool(bool value) {
    m_writer.WriteBool(value);
}

void PhotoElementWriter::WriteString(const KRUnicodeString& text) {
    m_writer.WriteWideString(text.CStr(), text.GetLength());
}

// Adds no count of its own. ImageHandler expects one ahead of the bytes, so the record has to
// write it first.
void PhotoElementWriter::WriteBytes(const uint8_t* data, uint32_t length) {
    if (length > 0 && data != nullptr) {
        m_writer.WriteRaw(data, length);
    }
}

// Nesting works by recursion: the element's body is written through a new PhotoElementWriter,
// which may come back here. A failure is remembered and not cleared by later successes.
void PhotoElementWriter::WriteObject(IPhotoWritable& object) {
    PhotoElement element(object);
    if (!m_writer.WriteElement(element)) {
        m_failed = true;
    }
}

namespace {

// Per photograph: the photo element with its id, the picture's element and count, and the
// caption's element with its mark and length.
constexpr uint64_t kPhotoFrameBytes = 10 + 4 + 10 + 4 + 10 + 1 + 4;
// The file's magic, header element, container and stamp element.
constexpr uint64_t kFileFrameBytes = 4 + 14 + 10 + 18;

// A running 64-bit hash that XORs in each byte and then multiplies, so the order of the bytes
// matters as well as their values. Overflow wraps, as unsigned arithmetic does.
class Digest {
public:
    void Add(const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            m_value = (m_value ^ bytes[i]) * 0x100000001b3ull;
        }
    }
    template <class T>
    void AddValue(T value) {
        // Hashes the value as it lies in memory, so its width and byte order affect the result.
        // Types with padding do not belong here, as their unused bytes may differ between equal
        // values.
        Add(&value, sizeof(value));
    }
    uint64_t Get() const { return m_value; }

private:
    uint64_t m_value = 0xcbf29ce484222325ull;
};

} // namespace

// Keeps its own copy of the settings, so later changes to the caller's config reach neither the
// limit set here nor the file size. The handlers are registered once and serve every later read.
PhotoAlbumElements::PhotoAlbumElements(PhotoImageStore& store, const PhotoConfig& config,
                                       IPhotoImageDecoder* images, JpegDecoder* codec,
                                       PhotoCounter* counter)
    : m_store(store), m_config(config), m_counter(counter), m_builder(images, codec),
      m_added(&store) {
    RegisterPhotoElementHandlers(m_handlers, m_builder, codec, m_added);
    m_added.SetLimit(GetMaxPhotos());
}

uint32_t PhotoAlbumElements::GetMaxPhotos() const {
    // Added in 64 bits, because two large 32-bit settings could overflow. Places of 44 and 10 give
    // 54, and the result stops at 65535.
    const int64_t places = int64_t{std::max(m_config.maxGalleryPhotos, 0)} +
                           int64_t{std::max(m_config.maxExhibitPhotos, 0)};
    return static_cast<uint32_t>(std::min<int64_t>(places, 0xffff));
}

// Each photograph takes its picture bytes, 43 bytes of framing and two bytes per caption
// character; the file itself adds 46. The sum is rounded up to whole pages, so no photographs at
// all still give 4096 bytes. The arithmetic is done in 64 bits so that the cap is applied to the
// true size and not to a wrapped one.
uint32_t PhotoAlbumElements::FileSizeFor(uint32_t photos, uint32_t photoBytes) {
    const uint64_t place = photoBytes + kPhotoFrameBytes + 2 * uint64_t{kLabelRoom};
    const uint64_t bytes = kFileFrameBytes + uint64_t{photos} * place;
    const uint64_t pages = (bytes + 4095) / 4096 * 4096;
    return static_cast<uint32_t>(std::min<uint64_t>(pages, kMaxFileSize));
}

uint32_t PhotoAlbumElements::GetFileSize() const {
    return FileSizeFor(GetMaxPhotos(), m_config.maxCompressedPhotoSize);
}

uint32_t PhotoAlbumElements::GetFileVersion() const {
    return static_cast<uint32_t>(std::max(m_config.saveFileVersion, 0));
}

bool PhotoAlbumElements::WritePhotos(BinaryStreamWriter& writer) {
    // The count goes into the information file that is written next: it is the one written here.
    if (m_counter != nullptr) {
        m_counter->Refresh();
    }
    bool ok = true;
    for (int32_t i = 0; i < m_store.Count(); ++i) {
        PhotoElement element(*m_store.At(i));
        // The write stands before the test of ok, so the remaining photographs are still written
        // after one has failed.
        ok = writer.WriteElement(element) && ok;
    }
    return ok;
}

// Covers what the photographs put into the file: ids, favorite marks, captions and picture bytes,
// in the store's order. Unchanged contents give the same value on every call.
uint64_t PhotoAlbumElements::GetDigest() {
    Digest digest;
    digest.AddValue(m_store.Count());
    for (int32_t i = 0; i < m_store.Count(); ++i) {
        PhotoImageSource* photo = m_store.At(i);
        const IPhotoCaption& caption = photo->GetCaption();
        digest.AddValue(photo->GetId());
        digest.AddValue(caption.IsFavorite());
        const KRUnicodeString& label = caption.GetText();
        // Lengths go in ahead of the contents, so moving characters from one field to the next
        // cannot give the same sequence of bytes.
        digest.AddValue(label.GetLength());
        digest.Add(label.CStr(), label.GetLength() * sizeof(char16_t));
        // Holds a reference for the rest of this pass, so the bytes stay valid while they are
        // hashed.
        const KRIntrusivePointer<ByteBuffer> picture = photo->GetData();
        const size_t size = picture != nullptr ? picture->GetSize() : 0;
        digest.AddValue(size);
        if (size != 0) {
            digest.Add(picture->GetData(), size);
        }
    }
    return digest.Get();
}

// Must be called before each read. The photographs held are gone from here on, even if the read
// then fails, and the added count returns to 0 so that an earlier read does not use up this one's
// limit.
ElementHandlerRegistry& PhotoAlbumElements::BeginRead() {
    m_store.Clear();
    m_added.Reset();
    return m_handlers;
}

// Call it once the elements are read: adding photographs goes past the counter, which would
// otherwise keep its old count.
void PhotoAlbumElements::EndRead() {
    if (m_counter != nullptr) {
        m_counter->Refresh();
    }
}
