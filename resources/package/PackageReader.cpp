#include "resources/package/PackageReader.h"

#include "core/platform/FileServiceCodes.h"
#include "core/platform/IAsyncFileStream.h"
#include "core/platform/IFileOpener.h"
#include "resources/package/PackageStreamHolder.h"

#include <libdeflate.h>

#include <cstring>
#include <new>

using namespace PackageFormat;

namespace {

// True when the fixed-size field holds a NUL, so that it can be read as a C string.
bool IsTerminated(const char* field, size_t size) {
    return std::memchr(field, '\0', size) != nullptr;
}

} // namespace

PackageReader::PackageReader(IFileOpener* opener) : m_opener(opener) {}

PackageReader::~PackageReader() {
    Close();
}

bool PackageReader::Open(const char16_t* path) {
    Close();
    IAsyncFileStream* stream = nullptr;
    if (m_opener == nullptr ||
        m_opener->OpenOverlapped(path, kFileModeRead, stream) != kFileStatusSuccess ||
        stream == nullptr) {
        delete stream;
        m_lastError.AssignCString(kErrorCannotOpen);
        return false;
    }
    m_holder = std::make_unique<PackageStreamHolder>(stream);

    const uint32_t size = m_holder->GetSize();
    // The buffer is a whole number of 32-byte blocks; the slack past the file stays zero.
    const uint64_t rounded = (uint64_t{size} + 31u) & ~uint64_t{31u};
    if (size == 0 || rounded >= AlignedAllocator::kFirstRefusedSize) {
        m_holder.reset();
        return false;
    }
    m_buffer =
        static_cast<uint8_t*>(m_allocator.Allocate(static_cast<uint32_t>(rounded), kBufferLabel));
    if (m_buffer == nullptr) {
        m_holder.reset();
        return false;
    }
    std::memset(m_buffer + size, 0, static_cast<size_t>(rounded - size));
    m_fileSize = size;

    // Only the file's own bytes are asked for: a read that ran past the end could be refused.
    const int32_t status = m_holder->Read(m_buffer, size);
    if (status == kFileStatusFailure || (status == kFileStatusSuccess && !ReadWhole())) {
        m_holder.reset();
        m_allocator.Free(m_buffer);
        m_buffer = nullptr;
        m_fileSize = 0;
        return false;
    }
    m_readDone = status == kFileStatusSuccess;
    m_open = true;
    return true;
}

int32_t PackageReader::PollRead() {
    if (m_readDone) {
        return kFileStatusSuccess;
    }
    if (m_holder == nullptr) {
        return kFileStatusFailure;
    }
    const int32_t status = m_holder->PollResult();
    if (status == kFileStatusSuccess) {
        if (!ReadWhole()) {
            // Without the stream every later poll answers failure too.
            m_holder.reset();
            return kFileStatusFailure;
        }
        m_readDone = true;
    }
    return status;
}

bool PackageReader::ReadWhole() {
    // A finished transfer leaves the position after the bytes it moved. One that came up short
    // (the file shrank since its size was read, or the system moved less in one go) left the
    // rest of the buffer unwritten.
    if (m_holder->Tell() == m_fileSize) {
        return true;
    }
    m_lastError.AssignCString(kErrorReadShort);
    return false;
}

bool PackageReader::ReadDirectory() {
    ClearDirectory();
    if (m_buffer == nullptr || !m_readDone) {
        m_lastError.AssignCString(kErrorNotRead);
        return false;
    }
    if (m_fileSize < kHeaderSize) {
        m_lastError.AssignCString(kErrorTooShort);
        return false;
    }
    m_headerValue0 = ReadU16(m_buffer + kHeaderWord0);
    m_headerValue1 = ReadU16(m_buffer + kHeaderWord0 + 2);
    m_headerValue2 = ReadU32(m_buffer + kHeaderWord1);
    const uint32_t tagCount = ReadU32(m_buffer + kHeaderTagCount);
    const uint32_t entryCount = ReadU32(m_buffer + kHeaderEntryCount);

    // 64-bit sums cannot wrap for 32-bit counts, so a huge count is simply past the end.
    const uint64_t tagsEnd = uint64_t{kHeaderSize} + uint64_t{tagCount} * kTagRecordSize;
    const uint64_t entriesEnd = tagsEnd + uint64_t{entryCount} * kEntryRecordSize;
    if (entriesEnd > m_fileSize) {
        m_lastError.AssignCString(kErrorRecordsPastEnd);
        return false;
    }

    m_tags.resize(tagCount);
    const uint8_t* record = m_buffer + kHeaderSize;
    for (PackageTagRecord& tag : m_tags) {
        tag.tagId = ReadU32(record + kTagId);
        std::memcpy(tag.typeName, record + kTagTypeName, kTagNameSize);
        if (!IsTerminated(tag.typeName, kTagNameSize)) {
            ClearDirectory();
            m_lastError.AssignCString(kErrorTagName);
            return false;
        }
        record += kTagRecordSize;
    }

    m_dataStart = entriesEnd;
    const uint64_t dataSize = m_fileSize - entriesEnd;
    m_entries.resize(entryCount);
    for (PackageEntryRecord& entry : m_entries) {
        entry.number = ReadU32(record + kEntryNumber);
        std::memcpy(entry.name, record + kEntryName, kEntryNameSize);
        if (!IsTerminated(entry.name, kEntryNameSize)) {
            ClearDirectory();
            m_lastError.AssignCString(kErrorEntryName);
            return false;
        }
        entry.dataOffset = ReadU32(record + kEntryDataOffset);
        entry.storedSize = ReadU32(record + kEntryStoredSize);
        entry.unpackedSize = ReadU32(record + kEntryUnpackedSize);
        entry.compression = ReadU32(record + kEntryCompression);
        entry.firstTag = ReadU16(record + kEntryTags);
        entry.secondTag = ReadU16(record + kEntryTags + 2);
        // A bad entry fails on its own; the rest of the package stays usable.
        if (uint64_t{entry.dataOffset} + entry.storedSize > dataSize) {
            entry.fault = kErrorDataPastEnd;
        } else if (entry.compression == kCompressionZlib &&
                   uint64_t{entry.unpackedSize} >
                       uint64_t{entry.storedSize} * kMaxInflateRatio + kInflateSlack) {
            entry.fault = kErrorBadSizes;
        }
        record += kEntryRecordSize;
    }

    m_nameIndex.reserve(m_entries.size());
    for (uint32_t i = 0; i < m_entries.size(); ++i) {
        // emplace keeps the first entry of a name, as a scan in file order would find it.
        m_nameIndex.emplace(std::string_view(m_entries[i].name), i);
    }
    m_cursor = 0;
    m_directoryRead = true;
    return true;
}

const PackageEntryRecord* PackageReader::FindEntry(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    const auto found = m_nameIndex.find(std::string_view(name));
    return found != m_nameIndex.end() ? &m_entries[found->second] : nullptr;
}

const PackageTagRecord* PackageReader::FindTag(uint16_t tagId) const {
    for (const PackageTagRecord& tag : m_tags) {
        if (tag.tagId == tagId) {
            return &tag;
        }
    }
    return nullptr;
}

bool PackageReader::Contains(const char* name) const {
    return FindEntry(name) != nullptr;
}

uint32_t PackageReader::GetEntrySize(const char* name) {
    const PackageEntryRecord* entry = FindEntry(name);
    if (entry == nullptr) {
        return 0;
    }
    if (entry->fault != nullptr) {
        // Nothing may be sized from a record that does not fit the file.
        m_lastError.AssignCString(entry->fault);
        return 0;
    }
    return entry->compression == kCompressionZlib ? entry->unpackedSize : entry->storedSize;
}

bool PackageReader::Extract(const char16_t* name, int32_t mode, int32_t /*kind*/, void* buffer,
                            uint32_t length) {
    if (mode != 1) {
        m_lastError.AssignCString(kErrorReadOnly);
        return false;
    }
    if (name == nullptr || buffer == nullptr || length == 0) {
        m_lastError.AssignCString(kErrorInvalidArguments);
        return false;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    m_nameScratch.AssignWide(name);
    const PackageEntryRecord* entry = FindEntry(m_nameScratch.CStr());
    // The buffer ends up zero-filled past the entry's bytes, and wholly zero on any failure.
    if (entry == nullptr) {
        std::memset(out, 0, length);
        m_lastError.AssignCString(kErrorNotFound);
        return false;
    }
    if (entry->fault != nullptr) {
        std::memset(out, 0, length);
        m_lastError.AssignCString(entry->fault);
        return false;
    }
    const uint8_t* source = m_buffer + m_dataStart + entry->dataOffset;
    const bool compressed = entry->compression == kCompressionZlib;
    const uint32_t size = compressed ? entry->unpackedSize : entry->storedSize;
    if (size > length) {
        std::memset(out, 0, length);
        m_lastError.AssignCString(kErrorBufferTooSmall);
        return false;
    }
    std::memset(out + size, 0, length - size);
    if (!compressed) {
        std::memcpy(out, source, size);
        return true;
    }
    if (!Inflate(*entry, source, out)) {
        std::memset(out, 0, size);
        m_lastError.AssignCString(kErrorInflate);
        m_open = false;
        return false;
    }
    return true;
}

bool PackageReader::Inflate(const PackageEntryRecord& entry, const uint8_t* source, uint8_t* out) {
    if (m_inflater == nullptr) {
        m_inflater = {libdeflate_alloc_decompressor(), libdeflate_free_decompressor};
        if (m_inflater == nullptr) {
            return false;
        }
    }
    // The whole zlib stream into exactly unpackedSize bytes, Adler-32 checked: with no count
    // asked back, a stream that ends early, runs over or fails its check is refused.
    return libdeflate_zlib_decompress(m_inflater.get(), source, entry.storedSize, out,
                                      entry.unpackedSize, nullptr) == LIBDEFLATE_SUCCESS;
}

bool PackageReader::GetCurrentName(KRString& out) const {
    if (!HasCurrentEntry()) {
        return false;
    }
    out.AssignCString(m_entries[m_cursor].name);
    return true;
}

void PackageReader::NextEntry() {
    if (HasCurrentEntry()) {
        ++m_cursor;
    }
}

void PackageReader::GetCurrentTagNames(std::vector<KRString>& out) const {
    if (!HasCurrentEntry()) {
        return;
    }
    const PackageEntryRecord& entry = m_entries[m_cursor];
    if (entry.firstTag == 0 && entry.secondTag == 0) {
        return;
    }
    for (const uint16_t tagId : {entry.firstTag, entry.secondTag}) {
        if (const PackageTagRecord* tag = FindTag(tagId)) {
            out.emplace_back(tag->typeName);
        }
    }
}

void PackageReader::ClearDirectory() {
    m_nameIndex.clear();
    m_tags.clear();
    m_entries.clear();
    m_cursor = 0;
    m_dataStart = 0;
    m_directoryRead = false;
}

void PackageReader::Close() {
    // The stream goes first: a read still under way must not land in a freed buffer.
    m_holder.reset();
    m_allocator.Free(m_buffer);
    m_buffer = nullptr;
    m_fileSize = 0;
    m_readDone = false;
    m_open = false;
    ClearDirectory();
}
