#pragma once

#include "core/util/BinaryStream.h"
#include "core/util/MemoryStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BinaryPropertyMapFormat;
class BinaryPropertyMapWriter;
class IKRPropertyContainer;
class IUserStorage;

// The whole image of one user file: its fixed size, "KR01" in front, the rest zeros until
// written. A file on disk always has exactly this many bytes.
class MemoryFileBuffer {
public:
    static constexpr char kMagic[] = "KR01";
    static constexpr uint32_t kMagicLength = 4;
    // Where the payload element starts: behind the magic and the header element.
    static constexpr uint32_t kPayloadOffset = 18;

    explicit MemoryFileBuffer(uint32_t size);
    MemoryFileBuffer(const MemoryFileBuffer&) = delete;
    MemoryFileBuffer& operator=(const MemoryFileBuffer&) = delete;
    virtual ~MemoryFileBuffer() = default;

    virtual uint32_t GetSize() const { return static_cast<uint32_t>(m_bytes.size()); }
    virtual uint8_t* GetData() { return m_bytes.data(); }
    // Copies GetSize bytes from source.
    virtual void CopyIn(const void* source);
    // How many of the bytes came from the file: the rest of a short file's image is zeros that
    // no element may be read from. All of them unless a read said otherwise.
    uint32_t GetFilled() const { return m_filled; }
    void SetFilled(uint32_t count) { m_filled = count < GetSize() ? count : GetSize(); }
    // Over the bytes; it stands behind the magic when the buffer is made. Its reads and writes
    // stop at the buffer's end.
    virtual MemoryStream& GetStream() { return m_stream; }
    // The magic and a first element with a type: a cleared file (zeros behind the magic)
    // holds nothing.
    virtual bool HasValidHeader() const;
    // Whether the bytes are those of a cleared file: the magic, then zeros only.
    bool IsCleared() const;

private:
    std::vector<uint8_t> m_bytes;
    MemoryStream m_stream;
    uint32_t m_filled;
};

// Element types of the user files.
inline constexpr uint16_t kContainerElementType = 1;
inline constexpr uint16_t kFileHeaderElementType = 4;

// The element behind the magic: the version of the whole file's layout.
class FileHeaderElement final : public IBinaryWritableElement {
public:
    static constexpr uint32_t kVersion = 2;

    explicit FileHeaderElement(uint32_t fileVersion) : m_fileVersion(fileVersion) {}
    bool WriteBody(BinaryStreamWriter& writer) override {
        return writer.WriteUInt32(m_fileVersion);
    }
    uint16_t GetElementType() const override { return kFileHeaderElementType; }
    uint32_t GetElementVersion() const override { return kVersion; }

private:
    uint32_t m_fileVersion;
};

// The container element (type 1, version 1): its body is each listed element in order.
class ElementWriterList final : public IBinaryWritableElement {
public:
    explicit ElementWriterList(bool owning) : m_owning(owning) {}
    ElementWriterList(const ElementWriterList&) = delete;
    ElementWriterList& operator=(const ElementWriterList&) = delete;
    ~ElementWriterList() override;

    void Add(IBinaryWritableElement* element);
    size_t Count() const { return m_elements.size(); }

    bool WriteBody(BinaryStreamWriter& writer) override;
    uint16_t GetElementType() const override { return kContainerElementType; }
    uint32_t GetElementVersion() const override { return 1; }

private:
    std::vector<IBinaryWritableElement*> m_elements;
    bool m_owning;
};

// Reads a container's elements through the same registry; other versions are skipped.
class ContainerHandler final : public IBinaryElementHandler {
public:
    void Handle(BinaryStreamReader& reader, ElementHandlerRegistry& registry, uint32_t fileVersion,
                uint32_t elementVersion) override;
    uint16_t GetElementType() const override { return kContainerElementType; }
    uint32_t GetElementVersion() const override { return 1; }
};

// A part of the game whose state goes into a save as one property map. fileVersion is the
// version of the file the map came from (0 for a file that held nothing).
class ISaveStateTarget {
public:
    virtual ~ISaveStateTarget() = default;
    virtual void LoadState(IKRPropertyContainer& map, int32_t fileVersion) = 0;
    virtual void SaveState(IKRPropertyContainer& map) = 0;
};

// Why a section's map did not reach its target.
class ISectionDamageSink {
public:
    virtual ~ISectionDamageSink() = default;
    virtual void OnDamagedSection(uint16_t sectionId) = 0;
};

// One target's state as a binary property map in an element of type sectionId, version 1.
class PropertyMapSectionWriter final : public IBinaryWritableElement {
public:
    PropertyMapSectionWriter(uint16_t sectionId, ISaveStateTarget* target,
                             const BinaryPropertyMapWriter* saver)
        : m_id(sectionId), m_target(target), m_saver(saver) {}
    bool WriteBody(BinaryStreamWriter& writer) override;
    uint16_t GetElementType() const override { return m_id; }
    uint32_t GetElementVersion() const override { return 1; }

private:
    uint16_t m_id;
    ISaveStateTarget* m_target;
    const BinaryPropertyMapWriter* m_saver;
};

// Hands the map of a version-1 section to its target. A body that is no sound map, or holds
// more than its map, leaves the target as it was and is reported as damaged.
class PropertyMapSectionHandler final : public IBinaryElementHandler {
public:
    PropertyMapSectionHandler(uint16_t sectionId, ISaveStateTarget* target,
                              BinaryPropertyMapFormat* loader, ISectionDamageSink* damage = nullptr)
        : m_id(sectionId), m_target(target), m_loader(loader), m_damage(damage) {}
    void Handle(BinaryStreamReader& reader, ElementHandlerRegistry& registry, uint32_t fileVersion,
                uint32_t elementVersion) override;
    uint16_t GetElementType() const override { return m_id; }
    uint32_t GetElementVersion() const override { return 1; }

private:
    uint16_t m_id;
    ISaveStateTarget* m_target;
    BinaryPropertyMapFormat* m_loader;
    ISectionDamageSink* m_damage;
};

// What the photo camera keeps in its save file: the album's photographs as photo elements,
// read back through the handlers it registered.
class IPhotoSaveElements {
public:
    virtual ~IPhotoSaveElements() = default;
    // The file's registered size and the version it is written with.
    virtual uint32_t GetFileSize() const = 0;
    virtual uint32_t GetFileVersion() const = 0;
    // Every photograph, each as one element.
    virtual bool WritePhotos(BinaryStreamWriter& writer) = 0;
    // Changes whenever a photograph, its picture or its caption does.
    virtual uint64_t GetDigest() = 0;
    // Empties the album for a read through the handlers (their container handler included).
    virtual ElementHandlerRegistry& BeginRead() = 0;
    // After a read, whether or not anything was read.
    virtual void EndRead() = 0;
};

// What a load found in a file.
enum class UserFileLoad {
    // The payload was read whole (elements the registry does not know were skipped).
    Loaded,
    // The elements held together, but the content of some did not read: the rest was read.
    Partial,
    // No file, or one that was cleared: nothing to read, nothing wrong.
    Empty,
    // Older than the reader's minimum version.
    TooOld,
    // The file is there but is not a user file, or its elements do not hold together: what
    // stood before the break may have been read, nothing behind it.
    Damaged,
};

// Reads and writes whole user files through the storage: magic, header, one payload element.
class UserFileService {
public:
    explicit UserFileService(IUserStorage* storage) : m_storage(storage) {}
    virtual ~UserFileService() = default;

    // The header's version (defaultVersion when the header has none) goes to every handler.
    // fileVersion receives it (0 when nothing was read). A file that is there but does not read
    // whole is kept as "<name>.bad" and the player is told (once, until it is saved again).
    virtual UserFileLoad Load(const std::string& name, uint32_t size, uint32_t defaultVersion,
                              ElementHandlerRegistry& registry, uint32_t minimumVersion,
                              uint32_t* fileVersion = nullptr);
    // False, with the file as it was, when the content does not fit size or the write failed.
    virtual bool Save(const std::string& name, uint32_t size, uint32_t fileVersion,
                      IBinaryWritableElement& element);
    // Writes the empty image (magic and zeros).
    virtual bool Clear(const std::string& name, uint32_t size);

    // The image Save would write; false when the content does not fit.
    static bool Encode(MemoryFileBuffer& buffer, uint32_t fileVersion,
                       IBinaryWritableElement& element);
    // Reads an image as Load does (the storage is not involved).
    static UserFileLoad Decode(MemoryFileBuffer& buffer, uint32_t defaultVersion,
                               ElementHandlerRegistry& registry, uint32_t minimumVersion,
                               uint32_t* fileVersion = nullptr);

    IUserStorage* GetStorage() const { return m_storage; }

private:
    IUserStorage* m_storage;
    // Files whose damage the player was told of: a file read again before its next save (the
    // slot index, each time the menu shows) is not reported again.
    std::vector<std::string> m_reported;
};
