#pragma once

#include <cstdint>

// Layout of a package archive: a 16-byte header, tagCount tag records of 40 bytes, entryCount
// entry records of 288 bytes, then the data area. Integers are little-endian; the reader and
// the package writer share these numbers.
namespace PackageFormat {

constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kTagRecordSize = 40;
constexpr uint32_t kEntryRecordSize = 288;

constexpr uint32_t kTagNameSize = 36;
constexpr uint32_t kEntryNameSize = 256;

// Header fields.
constexpr uint32_t kHeaderWord0 = 0;
constexpr uint32_t kHeaderWord1 = 4;
constexpr uint32_t kHeaderTagCount = 8;
constexpr uint32_t kHeaderEntryCount = 12;

// Tag record fields.
constexpr uint32_t kTagId = 0;
constexpr uint32_t kTagTypeName = 4;

// Entry record fields.
constexpr uint32_t kEntryNumber = 0;
constexpr uint32_t kEntryName = 4;
constexpr uint32_t kEntryDataOffset = 260;
constexpr uint32_t kEntryStoredSize = 264;
constexpr uint32_t kEntryUnpackedSize = 268;
constexpr uint32_t kEntryReserved = 272;
constexpr uint32_t kEntryCompression = 280;
// The two tag ids share one word: 0 there means the entry has no tags at all.
constexpr uint32_t kEntryTags = 284;

// The one compression value that means a zlib stream; anything else is stored as is.
constexpr uint32_t kCompressionZlib = 1;

// Deflate cannot shrink data by more than about 1032:1, so a compressed entry that claims
// more is corrupt; checked before any buffer is sized from unpackedSize.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 64;

inline uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void WriteU16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void WriteU32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

} // namespace PackageFormat

// One tag: the resource type name under which tagged entries are loaded.
struct PackageTagRecord {
    uint32_t tagId = 0;
    char typeName[PackageFormat::kTagNameSize] = {};
};

// One entry of the directory, as read from the file.
struct PackageEntryRecord {
    uint32_t number = 0;
    char name[PackageFormat::kEntryNameSize] = {};
    uint32_t dataOffset = 0;
    uint32_t storedSize = 0;
    uint32_t unpackedSize = 0;
    uint32_t compression = 0;
    uint16_t firstTag = 0;
    uint16_t secondTag = 0;
    // Null when the entry's bytes lie inside the data area and its sizes agree; otherwise the
    // text that an extraction of it reports.
    const char* fault = nullptr;
};
