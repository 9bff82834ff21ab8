/*
 * Builds fixed-size file images in memory, reads them back and passes them to and from the user
 * storage. An image is a magic, a header element with the file version, then one element whose
 * body holds the rest. Save runs Encode, which lets the writers fill the image before the storage
 * is touched; Load fetches an image and runs Decode, which hands that element to the caller's
 * registry. A section handler that meets damage marks the shared reader, so Decode can report a
 * partial load while other sections still take their state.
 */
#include "progression/userfiles/UserFileFormat.h"

#include "core/strings/StringToken.h"
#include "core/util/IKRStream.h"
#include "progression/userfiles/UserStorage.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "resources/binary/BinaryPropertyMap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// The buffer's stream, remembering whether any write came up short: the map writer has a
// writer of its own, so the outer writer cannot see that a section ran out of room.
class OverflowWatch final : public IKRStream {
public:
    explicit OverflowWatch(IKRStream& stream) : m_stream(stream) {}
    bool IsOpen() const override { return m_stream.IsOpen(); }
    uint32_t Read(void* destination, uint32_t count) override {
        return m_stream.Read(destination, count);
    }
    uint32_t Write(const void* source, uint32_t count) override {
        const uint32_t written = m_stream.Write(source, count);
        if (written != count) {
            // Never reset, so one short write condemns the whole image, even if a later, smaller
            // write fits.
            m_overflowed = true;
        }
        return written;
    }
    bool Seek(int32_t offset, int32_t origin) override { return m_stream.Seek(offset, origin); }
    uint32_t Tell() override { return m_stream.Tell(); }
    // The wrapped stream belongs to the buffer and must stay usable after the wrapper goes, so
    // closing does nothing.
    void Close() override {}
    uint32_t Size() override { return m_stream.Size(); }
    uint8_t* Data() override { return m_stream.Data(); }

    bool Overflowed() const { return m_overflowed; }

private:
    IKRStream& m_stream;
    bool m_overflowed = false;
};

constexpr int32_t kSectionMapLabel = 13;

} // namespace

// Sizes below 16 are raised to 16, which keeps the magic and the header check's bytes 4 and 5 in
// range. The stream works on the vector's own memory, so the vector must not be resized
// afterwards. A fresh buffer, the magic followed by zeros, is what IsCleared recognises.
MemoryFileBuffer::MemoryFileBuffer(uint32_t size)
    : m_bytes(size < 16 ? 16 : size, 0),
      m_stream(static_cast<uint32_t>(m_bytes.size()), m_bytes.data()),
      m_filled(static_cast<uint32_t>(m_bytes.size())) {
    std::memcpy(m_bytes.data(), kMagic, kMagicLength);
    m_stream.Seek(static_cast<int32_t>(kMagicLength), IKRStream::kSeekBegin);
}

// The source must hold at least as many bytes as the buffer, which can be more than the size asked
// for (16 for a request of 10).
void MemoryFileBuffer::CopyIn(const void* source) {
    std::memcpy(m_bytes.data(), source, m_bytes.size());
}

bool MemoryFileBuffer::HasValidHeader() const {
    return std::memcmp(m_bytes.data(), kMagic, kMagicLength) == 0 &&
           (m_bytes[4] != 0 || m_bytes[5] != 0);
}

bool MemoryFileBuffer::IsCleared() const {
    if (std::memcmp(m_bytes.data(), kMagic, kMagicLength) != 0) {
        return false;
    }
    for (size_t i = kMagicLength; i < m_bytes.size(); ++i) {
        if (m_bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

// An owning list deletes its elements, so an element may be added to it only once and to no other
// owner.
ElementWriterList::~ElementWriterList() {
    if (m_owning) {
        for (IBinaryWritableElement* element : m_elements) {
            delete element;
        }
    }
}

void ElementWriterList::Add(IBinaryWritableElement* element) {
    if (element != nullptr) {
        m_elements.push_back(element);
    }
}

bool ElementWriterList::WriteBody(BinaryStreamWriter& writer) {
    bool whole = true;
    for (IBinaryWritableElement* element : m_elements) {
        // The write stands before the && so that later elements are still written after one has
        // failed.
        whole = writer.WriteElement(*element) && whole;
    }
    return whole;
}

void ContainerHandler::Handle(BinaryStreamReader& reader, ElementHandlerRegistry& registry,
                              uint32_t fileVersion, uint32_t elementVersion) {
    // A container of another version is passed over without marking damage.
    if (elementVersion == GetElementVersion()) {
        reader.ReadElements(registry, fileVersion);
    }
}

// Without a target the section is still written, as an empty map.
bool PropertyMapSectionWriter::WriteBody(BinaryStreamWriter& writer) {
    KRIntrusivePointer<IKRPropertyContainer> map(new KRPropertyMap());
    if (m_target != nullptr) {
        m_target->SaveState(*map);
    }
    return m_saver != nullptr && m_saver->Write(map.Get(), writer.GetStream());
}

void PropertyMapSectionHandler::Handle(BinaryStreamReader& reader,
                                       ElementHandlerRegistry& /*registry*/, uint32_t fileVersion,
                                       uint32_t elementVersion) {
    // A version mismatch leaves the target as it was and is not counted as damage.
    if (elementVersion != GetElementVersion() || m_loader == nullptr || m_target == nullptr) {
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> map =
        m_loader->LoadFromBinaryReader(reader, UnicodeStringToken(), kSectionMapLabel);
    // Bytes behind the map mean a count that came short: the map would be a part of the state.
    if (map == nullptr || reader.BytesRemaining() != 0) {
        // This mark turns Decode's result into Partial. LoadState has not run yet, so the target
        // never sees half a map.
        reader.MarkDamaged();
        std::fprintf(stderr, "user files: section %u is damaged; its state is kept\n",
                     static_cast<unsigned>(m_id));
        if (m_damage != nullptr) {
            m_damage->OnDamagedSection(m_id);
        }
        return;
    }
    // The file's version is unsigned; the loaders take it signed and reset below their first
    // version. A version past the signed range (an edited or damaged header) is held at its
    // top, so it still counts as newer than every threshold and the saved state is read.
    const uint32_t highest = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    // Version 11 passes as 11; 4294967295 becomes 2147483647, where a plain cast would give -1.
    m_target->LoadState(*map, static_cast<int32_t>(fileVersion < highest ? fileVersion : highest));
}

bool UserFileService::Encode(MemoryFileBuffer& buffer, uint32_t fileVersion,
                             IBinaryWritableElement& element) {
    OverflowWatch stream(buffer.GetStream());
    BinaryStreamWriter writer(stream);
    FileHeaderElement header(fileVersion);
    writer.WriteElement(header);
    writer.WriteElement(element);
    return !writer.Failed() && !stream.Overflowed();
}

UserFileLoad UserFileService::Decode(MemoryFileBuffer& buffer, uint32_t defaultVersion,
                                     ElementHandlerRegistry& registry, uint32_t minimumVersion,
                                     uint32_t* fileVersion) {
    if (fileVersion != nullptr) {
        *fileVersion = 0;
    }
    if (!buffer.HasValidHeader()) {
        // The magic followed by zeros is a cleared file; a wrong magic is damage, even if all
        // bytes are zero.
        return buffer.IsCleared() ? UserFileLoad::Empty : UserFileLoad::Damaged;
    }
    buffer.GetStream().Seek(static_cast<int32_t>(MemoryFileBuffer::kMagicLength),
                            IKRStream::kSeekBegin);
    // Zeros behind a file cut short are not the player's: an element reaching into them is damaged
    // (a cut settings file would otherwise turn the sound off).
    BinaryStreamReader reader(buffer.GetStream(), buffer.GetFilled());
    uint16_t type = 0;
    uint32_t version = 0;
    uint32_t bodySize = 0;
    if (!reader.ReadElementHeader(type, version, bodySize) || type != kFileHeaderElementType) {
        return UserFileLoad::Damaged;
    }
    // Taken before the version is read, so the seek below finds the next element however much of
    // the body was used: a body at offset 12 with size 4 leads to 16.
    const uint32_t bodyEnd = reader.GetStream().Tell() + bodySize;
    // Header version 1 stores the file version in one byte, version 2 in four; other header
    // versions leave the caller's default.
    uint32_t found = defaultVersion;
    if (version == 1) {
        uint8_t small = 0;
        if (!reader.ReadByte(small)) {
            return UserFileLoad::Damaged;
        }
        found = small;
    } else if (version == 2) {
        if (!reader.ReadUInt32(found)) {
            return UserFileLoad::Damaged;
        }
    }
    reader.GetStream().Seek(static_cast<int32_t>(bodyEnd), IKRStream::kSeekBegin);
    // Checked before any handler runs, so a file that is too old changes no state and its version
    // is reported as 0.
    if (found < minimumVersion) {
        return UserFileLoad::TooOld;
    }
    if (fileVersion != nullptr) {
        *fileVersion = found;
    }
    // Handlers run inside this read. On Damaged, some targets may already hold new state, and the
    // caller has to reset them if it wants defaults.
    if (!reader.ReadElementHeader(type, version, bodySize) ||
        !reader.ReadElementBody(type, version, bodySize, registry, found) || reader.Failed() ||
        reader.IsBroken()) {
        return UserFileLoad::Damaged;
    }
    return reader.IsDamaged() ? UserFileLoad::Partial : UserFileLoad::Loaded;
}

UserFileLoad UserFileService::Load(const std::string& name, uint32_t size, uint32_t defaultVersion,
                                   ElementHandlerRegistry& registry, uint32_t minimumVersion,
                                   uint32_t* fileVersion) {
    if (fileVersion != nullptr) {
        *fileVersion = 0;
    }
    MemoryFileBuffer buffer(size);
    // A file that cannot be read counts as Empty: no copy is kept and no message shown.
    if (m_storage == nullptr || !m_storage->ReadFile(name, buffer)) {
        return UserFileLoad::Empty;
    }
    const UserFileLoad result =
        Decode(buffer, defaultVersion, registry, minimumVersion, fileVersion);
    if (result == UserFileLoad::Damaged || result == UserFileLoad::Partial) {
        std::fprintf(stderr, "user files: %s does not read whole; kept as %s.bad\n", name.c_str(),
                     name.c_str());
        // The next save writes what was read: the player's copy stays beside it.
        m_storage->KeepDamagedCopy(name, buffer);
        // The copy is made on each damaged load, but the player is told once per name until a save
        // of that file succeeds.
        if (std::find(m_reported.begin(), m_reported.end(), name) == m_reported.end()) {
            m_reported.push_back(name);
            m_storage->ShowFileError();
        }
    }
    return result;
}

bool UserFileService::Save(const std::string& name, uint32_t size, uint32_t fileVersion,
                           IBinaryWritableElement& element) {
    MemoryFileBuffer buffer(size);
    // A save that does not fit ends here, so the stored file keeps its previous content.
    if (!Encode(buffer, fileVersion, element)) {
        std::fprintf(stderr, "user files: %s: the save does not fit its %u bytes; not written\n",
                     name.c_str(), static_cast<unsigned>(size));
        if (m_storage != nullptr) {
            m_storage->ShowFileError();
        }
        return false;
    }
    if (m_storage == nullptr || !m_storage->WriteFile(name, buffer)) {
        return false;
    }
    // Forgetting the name lets damage found after this save be shown to the player again.
    m_reported.erase(std::remove(m_reported.begin(), m_reported.end(), name), m_reported.end());
    return true;
}

// Writes a fresh image rather than removing the file; the next load finds it cleared and answers
// Empty.
bool UserFileService::Clear(const std::string& name, uint32_t size) {
    MemoryFileBuffer buffer(size);
    return m_storage != nullptr && m_storage->WriteFile(name, buffer);
}
