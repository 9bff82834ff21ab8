#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "progression/userfiles/JpegEncoder.h"
#include "progression/userfiles/PhotoFiles.h"
#include "properties/util/IdGenerator.h"
#include "render/ral/RALTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IInstanceThumbnails;
class IKRPropertyContainer;
class IRALDevice;
class ISnapshotImage;
class InstanceDataStore;
class JpegDecoder;
class KRMessageManager;
class PropertyKeySchema;

// Reads the picture at the start of a block of bytes.
class IAnimalImageReader {
public:
    virtual ~IAnimalImageReader() = default;
    // The picture at 1/scale of its size, or null when it does not decode; consumed is the
    // number of bytes the picture took.
    virtual KRIntrusivePointer<KRURefCounted> Load(const uint8_t* data, uint32_t size,
                                                   uint32_t scale, uint32_t& consumed) = 0;
};

// JPEG pictures as textures of the render device, in the format the loader was given. A
// picture is a thumbnail: whatever size its header claims, the texture's longer edge is at most
// kMaxEdge pixels, the library shrinking it while decoding.
class ImageTextureLoader final : public IAnimalImageReader {
public:
    static constexpr uint32_t kMaxEdge = 256;

    // Nothing is owned.
    ImageTextureLoader(IRALDevice* device, KRMessageManager* messages, JpegDecoder* decoder,
                       RALFormat format = RALFormat::A8R8G8B8)
        : m_device(device), m_messages(messages), m_decoder(decoder), m_format(format) {}

    KRIntrusivePointer<KRURefCounted> Load(const uint8_t* data, uint32_t size, uint32_t scale,
                                           uint32_t& consumed) override;

private:
    IRALDevice* m_device;
    KRMessageManager* m_messages;
    JpegDecoder* m_decoder;
    RALFormat m_format;
};

// An exported animal's file: its portrait as an ordinary JPEG, then a trailer that carries the
// animal (tag, format, version, family, the animal's property map).
class AnimalFileCodec {
public:
    static constexpr uint32_t kTag = 0x416E4578;
    static constexpr uint32_t kFormat = 3;
    static constexpr uint32_t kVersion = 1;
    static constexpr int32_t kPortraitQuality = 80;
    static constexpr uint32_t kWindowBytes = 32768;
    // Larger files are not read at all.
    static constexpr size_t kMaxFileBytes = size_t{16} << 20;
    // An imported animal's "AnimalDisplayName" keeps at most this many UTF-16 units.
    static constexpr uint32_t kMaxNameLength = 256;

    // Neither is owned; the schema types the map's keys.
    AnimalFileCodec(const PropertyKeySchema& schema, IAnimalImageReader* images);
    ~AnimalFileCodec();

    // The whole file: false when the portrait or the map could not be written.
    bool Write(const ImageRowReader& pixels, IKRPropertyContainer& animal,
               std::vector<uint8_t>& out) const;
    // Whether the bytes are a sound exported animal of the family (its map included); image
    // (when given) gets the portrait at half size.
    bool Check(const uint8_t* data, size_t size, const StringToken& family,
               KRIntrusivePointer<KRURefCounted>* image) const;
    // The animal's map with its half-size portrait under "Thumbnail" (also in picture when
    // given); false for anything that is not a sound exported animal of the family.
    bool Read(const uint8_t* data, size_t size, const StringToken& family,
              KRIntrusivePointer<IKRPropertyContainer>& out,
              KRIntrusivePointer<KRURefCounted>* picture = nullptr) const;

private:
    struct Formats;
    bool Parse(const uint8_t* data, size_t size, const StringToken& family,
               KRIntrusivePointer<KRURefCounted>* image,
               KRIntrusivePointer<IKRPropertyContainer>& map) const;
    IAnimalImageReader* m_images;
    std::unique_ptr<Formats> m_formats;
};

class AnimalExporter;

// The setting instance store's refresh after an imported animal went in: whatever shows the
// instance takes the new animal in.
class IInstanceStoreRefresh {
public:
    virtual ~IInstanceStoreRefresh() = default;
    virtual void RefreshInstance(const StringToken& instance, uint32_t guid) = 0;
};

// One exported animal offered for import; its picture stays in the instance store while the
// item lives.
class ImportItem {
public:
    // animal is the file's checked map (its "Thumbnail" the listed picture); may be null.
    ImportItem(std::string path, const StringToken& family, uint32_t imageId,
               IInstanceThumbnails* images, AnimalExporter* exporter,
               KRIntrusivePointer<IKRPropertyContainer> animal = nullptr);
    ~ImportItem();
    ImportItem(const ImportItem&) = delete;
    ImportItem& operator=(const ImportItem&) = delete;

    const std::string& GetDisplayName() const { return m_displayName; }
    const std::string& GetPath() const { return m_path; }
    uint32_t GetImageId() const { return m_imageId; }
    // The animal's new GUID, or 0.
    uint32_t Import();
    // The animal as the list read it, handed over once, so that the file need not be read
    // again; null afterwards.
    KRIntrusivePointer<IKRPropertyContainer> TakeAnimal() { return std::move(m_animal); }

private:
    std::string m_path;
    std::string m_displayName;
    StringToken m_family;
    uint32_t m_imageId;
    IInstanceThumbnails* m_images;
    AnimalExporter* m_exporter;
    KRIntrusivePointer<IKRPropertyContainer> m_animal;
};

// Exports the edited animal as "My Amv Animals/<name>.jpeg" and imports such files back into
// the current setting.
class AnimalExporter {
public:
    static constexpr size_t kMaxListedNameLength = 50;
    // A list holds at most this many animals (the first in file-name order): each keeps its
    // picture while the list lives.
    static constexpr size_t kMaxListedImports = 64;

    // Nothing is owned; guids numbers imported animals (the entity GUIDs).
    AnimalExporter(const std::string& userFolder, const PropertyKeySchema& schema,
                   IAnimalImageReader* images, InstanceDataStore* store, IIdSource* guids);
    virtual ~AnimalExporter();

    bool IsAvailable() const { return true; }
    bool Exists(const IKRPropertyContainer* animal);
    // Replaces an earlier export of the same name only once the new file is whole.
    bool Export(IKRPropertyContainer* animal, const ISnapshotImage* image);
    // The family's exported animals, in file-name order; each file is read once.
    void ListImports(const StringToken& family, std::vector<std::unique_ptr<ImportItem>>& out);
    void FreeImportList(std::vector<std::unique_ptr<ImportItem>>& list) { list.clear(); }
    bool OpenInShell() { return m_folder.OpenInShell(); }
    bool OpenInShell(std::string& folder) { return m_folder.OpenInShell(folder); }
    // The new animal's GUID in the current setting instance, or 0.
    uint32_t Import(const std::string& path, const StringToken& family);

    // Told after every animal that an import added; null tells no one.
    void SetStoreRefresh(IInstanceStoreRefresh* refresh) { m_refresh = refresh; }

    UserSubfolder& GetFolder() { return m_folder; }
    const AnimalFileCodec& GetCodec() const { return m_codec; }
    // The animal's file name ("<name>.jpeg"), empty without a name.
    static std::string FileNameOf(const IKRPropertyContainer* animal);

private:
    UserSubfolder m_folder;
    AnimalFileCodec m_codec;
    InstanceDataStore* m_store;
    IIdSource* m_guids;
    IInstanceStoreRefresh* m_refresh = nullptr;
    IdGenerator m_imageIds{0x7fffffff};
};

// The whole file, when it is a regular file no larger than limit.
bool ReadWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>& out);
