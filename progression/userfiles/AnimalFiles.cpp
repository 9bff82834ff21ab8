#include "progression/userfiles/AnimalFiles.h"

#include "core/strings/KRUnicodeString.h"
#include "core/util/BinaryStream.h"
#include "core/util/GrowingStream.h"
#include "core/util/IKRStream.h"
#include "core/util/MemoryStream.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/RegularFile.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyValueMakers.h"
#include "render/scene/ProceduralTexture.h"
#include "resources/binary/BinaryPropertyMap.h"
#include "resources/images/JpegDecoder.h"
#include "resources/images/PhotoEncoding.h"
#include "ui/screens/AnimalInfoScreen.h"
#include "world/setting/InstanceDataStore.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Windows of 32 KB appended to the file's bytes.
class StreamSink final : public IJpegSink {
public:
    explicit StreamSink(std::vector<uint8_t>& out) : m_out(out), m_window(kWindow) {}
    uint8_t* GetWindow(uint32_t& size) override {
        size = kWindow;
        return m_window.data();
    }
    bool Commit(uint32_t count) override {
        m_out.insert(m_out.end(), m_window.begin(), m_window.begin() + count);
        return true;
    }
    // An attempt that failed leaves nothing behind for the next.
    void Rewind(size_t size) { m_out.resize(size); }

private:
    static constexpr uint32_t kWindow = AnimalFileCodec::kWindowBytes;
    std::vector<uint8_t>& m_out;
    std::vector<uint8_t> m_window;
};

// Decodes straight into a locked A8R8G8B8 texture.
class LockedTarget final : public IJpegTargetImage {
public:
    LockedTarget(uint8_t* pixels, int32_t pitch, uint32_t width, uint32_t height)
        : m_pixels(pixels), m_pitch(pitch), m_width(width), m_height(height) {}
    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    void SetPixel(uint32_t x, uint32_t y, uint8_t red, uint8_t green, uint8_t blue,
                  uint8_t alpha) override {
        if (x >= m_width || y >= m_height) {
            return;
        }
        const uint32_t value = (uint32_t{alpha} << 24) | (uint32_t{red} << 16) |
                               (uint32_t{green} << 8) | uint32_t{blue};
        std::memcpy(m_pixels + static_cast<size_t>(y) * static_cast<size_t>(m_pitch) + x * 4,
                    &value, 4);
    }

private:
    uint8_t* m_pixels;
    int32_t m_pitch;
    uint32_t m_width;
    uint32_t m_height;
};

// The decoder's picture, shrunk by the library, mapped onto a smaller texture by nearest pixel.
class ShrinkingTarget final : public IJpegTargetImage {
public:
    ShrinkingTarget(LockedTarget& texture, uint32_t decodedWidth, uint32_t decodedHeight)
        : m_texture(texture), m_width(decodedWidth), m_height(decodedHeight) {}
    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    void SetPixel(uint32_t x, uint32_t y, uint8_t red, uint8_t green, uint8_t blue,
                  uint8_t alpha) override {
        if (x >= m_width || y >= m_height) {
            return;
        }
        const uint64_t tx = uint64_t{x} * m_texture.GetWidth() / m_width;
        const uint64_t ty = uint64_t{y} * m_texture.GetHeight() / m_height;
        m_texture.SetPixel(static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), red, green, blue,
                           alpha);
    }

private:
    LockedTarget& m_texture;
    uint32_t m_width;
    uint32_t m_height;
};

const StringToken& FamilyKey() {
    static const StringToken key("AnimalFamily");
    return key;
}

bool EndsWithJpeg(const std::string& name) {
    static const char kExtension[] = ".jpeg";
    if (name.size() <= 5) {
        return false;
    }
    for (size_t i = 0; i < 5; ++i) {
        const char c = name[name.size() - 5 + i];
        if (std::tolower(static_cast<unsigned char>(c)) != kExtension[i]) {
            return false;
        }
    }
    return true;
}

// Characters, not bytes: the limit is on what the player sees.
size_t CharacterCount(const std::string& utf8) {
    size_t count = 0;
    for (const char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

} // namespace

bool ReadWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>& out) {
    int error = 0;
    return amv::os::ReadRegularFile(path, limit, out, error, amv::os::FinalLink::Refuse) &&
           !out.empty();
}

KRIntrusivePointer<KRURefCounted> ImageTextureLoader::Load(const uint8_t* data, uint32_t size,
                                                           uint32_t scale, uint32_t& consumed) {
    consumed = 0;
    if (m_decoder == nullptr || m_device == nullptr || data == nullptr || scale == 0) {
        return nullptr;
    }
    JpegImageInfo info;
    JpegMemorySource header(data, size);
    if (!m_decoder->ReadHeader(header, info)) {
        return nullptr;
    }
    uint32_t width = info.width / scale;
    uint32_t height = info.height / scale;
    if (width == 0 || height == 0) {
        return nullptr;
    }
    // The header's size is only a claim: the texture is a thumbnail's, whatever it says.
    const uint32_t longer = std::max(width, height);
    if (longer > kMaxEdge) {
        width = std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{width} * kMaxEdge / longer));
        height = std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{height} * kMaxEdge / longer));
    }
    // The library shrinks by 1/2, 1/4 or 1/8 while decoding; the rest is done by sampling.
    const uint32_t shrink = JpegDecoder::ScaleDenominator(info.width, info.height, width, height);
    const uint32_t decodedWidth = std::max<uint32_t>(width, info.width / shrink);
    const uint32_t decodedHeight = std::max<uint32_t>(height, info.height / shrink);
    KRIntrusivePointer<ProceduralTexture> texture =
        CreateProceduralTexture(m_device, m_messages, width, height, 1, m_format, false, false);
    if (texture == nullptr) {
        return nullptr;
    }
    int32_t pitch = 0;
    auto* pixels = static_cast<uint8_t*>(texture->Lock(0, &pitch));
    if (pixels == nullptr || pitch < static_cast<int32_t>(width * 4)) {
        if (pixels != nullptr) {
            texture->Unlock();
        }
        return nullptr;
    }
    LockedTarget target(pixels, pitch, width, height);
    ShrinkingTarget shrinking(target, decodedWidth, decodedHeight);
    JpegMemorySource source(data, size);
    consumed = m_decoder->Decode(source, shrinking);
    texture->Unlock();
    if (consumed == 0) {
        return nullptr;
    }
    return KRIntrusivePointer<KRURefCounted>(texture.Get());
}

struct AnimalFileCodec::Formats {
    explicit Formats(const PropertyKeySchema& schema) : loader(schema), saver(schema, nullptr) {}
    BinaryPropertyMapFormat loader;
    BinaryPropertyMapWriter saver;
};

AnimalFileCodec::AnimalFileCodec(const PropertyKeySchema& schema, IAnimalImageReader* images)
    : m_images(images), m_formats(std::make_unique<Formats>(schema)) {}

AnimalFileCodec::~AnimalFileCodec() = default;

bool AnimalFileCodec::Write(const ImageRowReader& pixels, IKRPropertyContainer& animal,
                            std::vector<uint8_t>& out) const {
    out.clear();
    StreamSink sink(out);
    // The sink accepts every window, so an attempt fails only when the library does; what a
    // failed attempt wrote is dropped before the next.
    int32_t quality = kPortraitQuality;
    uint32_t written = 0;
    for (;;) {
        sink.Rewind(0);
        written = JpegEncoder::EncodeOnce(sink, pixels, quality);
        if (written != 0 || quality <= 0) {
            break;
        }
        quality -= 5;
    }
    if (written == 0 || written != out.size()) {
        out.clear();
        return false;
    }
    GrowingStream trailer;
    BinaryStreamWriter writer(trailer);
    StringToken family;
    KRPropertyMap::GetStringToken(animal, FamilyKey(), family);
    const char* familyText = family.IsEmpty() ? "" : family.CStr();
    writer.WriteUInt32(kTag);
    writer.WriteUInt32(kFormat);
    writer.WriteUInt32(kVersion);
    writer.WriteString(familyText, static_cast<uint32_t>(std::strlen(familyText)));
    if (writer.Failed() || !m_formats->saver.Write(&animal, trailer)) {
        out.clear();
        return false;
    }
    out.insert(out.end(), trailer.Bytes().begin(), trailer.Bytes().end());
    return true;
}

bool AnimalFileCodec::Check(const uint8_t* data, size_t size, const StringToken& family,
                            KRIntrusivePointer<KRURefCounted>* image) const {
    KRIntrusivePointer<IKRPropertyContainer> map;
    return Parse(data, size, family, image, map);
}

bool AnimalFileCodec::Read(const uint8_t* data, size_t size, const StringToken& family,
                           KRIntrusivePointer<IKRPropertyContainer>& out,
                           KRIntrusivePointer<KRURefCounted>* picture) const {
    KRIntrusivePointer<KRURefCounted> portrait;
    if (!Parse(data, size, family, &portrait, out)) {
        return false;
    }
    out->Set(StringToken("Thumbnail"), MakeTextureRefValue(portrait.Get()));
    if (picture != nullptr) {
        *picture = portrait;
    }
    return true;
}

bool AnimalFileCodec::Parse(const uint8_t* data, size_t size, const StringToken& family,
                            KRIntrusivePointer<KRURefCounted>* image,
                            KRIntrusivePointer<IKRPropertyContainer>& map) const {
    map = nullptr;
    if (m_images == nullptr || data == nullptr || size == 0 || size > kMaxFileBytes) {
        return false;
    }
    uint32_t consumed = 0;
    KRIntrusivePointer<KRURefCounted> picture =
        m_images->Load(data, static_cast<uint32_t>(size), 2, consumed);
    if (picture == nullptr || consumed == 0 || consumed > size) {
        return false;
    }
    MemoryStream stream(static_cast<uint32_t>(size), const_cast<uint8_t*>(data));
    if (!stream.Seek(static_cast<int32_t>(consumed), IKRStream::kSeekBegin)) {
        return false;
    }
    BinaryStreamReader reader(stream);
    uint32_t tag = 0;
    uint32_t format = 0;
    uint32_t version = 0;
    std::string storedFamily;
    if (!reader.ReadUInt32(tag) || tag != kTag || !reader.ReadUInt32(format) || format != kFormat ||
        !reader.ReadUInt32(version) || version != kVersion || !reader.ReadString(storedFamily)) {
        return false;
    }
    const char* expected = family.IsEmpty() ? "" : family.CStr();
    if (storedFamily != expected) {
        return false;
    }
    // The map is read whether or not it is wanted: a file whose animal cannot be imported is
    // not offered. The reader refuses a map that is damaged, too deep or too large as a whole.
    map = m_formats->loader.LoadFromBinaryReader(reader, UnicodeStringToken(), 13);
    // The map is the file's last part: bytes behind it mean a count that came short, and the
    // map read would be a part of the animal.
    if (map == nullptr || reader.BytesRemaining() != 0) {
        map = nullptr;
        return false;
    }
    // A file may carry a backstory or a name of megabytes: the zoo's save keeps what a typed one
    // may be, or it would no longer fit its file once the animal is in.
    AnimalInfoScreen::BoundBackstory(*map);
    static const StringToken nameKey("AnimalDisplayName");
    const KRUnicodeString* name = KRPropertyMap::FindValue<KRUnicodeString>(*map, nameKey);
    if (name != nullptr && name->GetLength() > kMaxNameLength) {
        KRPropertyMap::SetUnicodeString(*map, nameKey, LeadingText(*name, kMaxNameLength));
    }
    // The size goes into the animal's world matrix: one that is no size at all is left to the
    // default rather than spawning an animal of no, negative or endless size.
    static const StringToken scaleKey("EntityScale");
    float scale = 1.0f;
    if (KRPropertyMap::GetFloat(*map, scaleKey, scale) && !(std::isfinite(scale) && scale > 0.0f)) {
        map->Remove(scaleKey);
    }
    if (image != nullptr) {
        *image = picture;
    }
    return true;
}

ImportItem::ImportItem(std::string path, const StringToken& family, uint32_t imageId,
                       IInstanceThumbnails* images, AnimalExporter* exporter,
                       KRIntrusivePointer<IKRPropertyContainer> animal)
    : m_path(std::move(path)), m_family(family), m_imageId(imageId), m_images(images),
      m_exporter(exporter), m_animal(std::move(animal)) {
    // The folder's path already ends in "/"; a backslash is a character of the file's name.
    const size_t slash = m_path.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = m_path.rfind('.');
    m_displayName = m_path.substr(start, dot == std::string::npos || dot < start ? std::string::npos
                                                                                 : dot - start);
}

ImportItem::~ImportItem() {
    if (m_images != nullptr) {
        m_images->DropThumbnail(m_imageId);
    }
}

uint32_t ImportItem::Import() {
    return m_exporter != nullptr ? m_exporter->Import(m_path, m_family) : 0;
}

AnimalExporter::AnimalExporter(const std::string& userFolder, const PropertyKeySchema& schema,
                               IAnimalImageReader* images, InstanceDataStore* store,
                               IIdSource* guids)
    : m_folder(userFolder, "My Amv Animals/"), m_codec(schema, images), m_store(store),
      m_guids(guids) {}

AnimalExporter::~AnimalExporter() = default;

std::string AnimalExporter::FileNameOf(const IKRPropertyContainer* animal) {
    if (animal == nullptr) {
        return std::string();
    }
    const KRUnicodeString* name =
        KRPropertyMap::FindValue<KRUnicodeString>(*animal, StringToken("AnimalDisplayName"));
    // Without a name there would only be a hidden ".jpeg".
    if (name == nullptr || name->IsEmpty()) {
        return std::string();
    }
    return ToUtf8(SanitizeFileName(std::u16string(name->CStr()))) + ".jpeg";
}

bool AnimalExporter::Exists(const IKRPropertyContainer* animal) {
    const std::string name = FileNameOf(animal);
    return !name.empty() && m_folder.Exists(name);
}

bool AnimalExporter::Export(IKRPropertyContainer* animal, const ISnapshotImage* image) {
    const std::string name = FileNameOf(animal);
    if (name.empty() || image == nullptr || !m_folder.EnsureOpen()) {
        return false;
    }
    std::vector<uint8_t> file;
    if (!m_codec.Write(ImageRowReader(*image), *animal, file)) {
        return false;
    }
    return amv::os::WriteFileAtomically(m_folder.GetPath() + name, file.data(), file.size());
}

void AnimalExporter::ListImports(const StringToken& family,
                                 std::vector<std::unique_ptr<ImportItem>>& out) {
    if (!m_folder.EnsureOpen()) {
        return;
    }
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(m_folder.GetPath().c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // A name may begin with a dot (the player's ".Luna"): the extension and the check of
            // the content tell exported animals, not whether the file looks hidden.
            if (EndsWithJpeg(name) && CharacterCount(name) <= kMaxListedNameLength) {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<uint8_t> bytes;
    for (const std::string& name : names) {
        if (out.size() >= kMaxListedImports) {
            std::fprintf(stderr, "exported animals: only the first %zu are listed\n",
                         kMaxListedImports);
            break;
        }
        const std::string path = m_folder.GetPath() + name;
        // One read and one picture a file: the list's picture is the map's "Thumbnail".
        KRIntrusivePointer<IKRPropertyContainer> animal;
        KRIntrusivePointer<KRURefCounted> image;
        if (!ReadWholeFile(path, AnimalFileCodec::kMaxFileBytes, bytes) ||
            !m_codec.Read(bytes.data(), bytes.size(), family, animal, &image)) {
            continue;
        }
        const uint32_t id = m_imageIds.NextId();
        if (m_store != nullptr) {
            m_store->SetThumbnail(id, image);
        }
        out.push_back(std::make_unique<ImportItem>(path, family, id, m_store, this, animal));
    }
}

uint32_t AnimalExporter::Import(const std::string& path, const StringToken& family) {
    std::vector<uint8_t> bytes;
    KRIntrusivePointer<IKRPropertyContainer> map;
    if (m_store == nullptr || m_guids == nullptr ||
        !ReadWholeFile(path, AnimalFileCodec::kMaxFileBytes, bytes) ||
        !m_codec.Read(bytes.data(), bytes.size(), family, map)) {
        return 0;
    }
    const uint32_t guid = m_guids->NextId();
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
    // The store keeps the picture under the new GUID and the map without it.
    const StringToken instance = m_store->GetCurrentInstance();
    if (!m_store->AddEntityInstanceWithGUID(instance, map, false)) {
        return 0;
    }
    if (m_refresh != nullptr) {
        m_refresh->RefreshInstance(instance, guid);
    }
    return guid;
}
