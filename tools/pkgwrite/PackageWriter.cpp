/*
 * Collects files in memory and lays them out as one package archive. AddEntry normalises the name,
 * turns type names into tag ids through AddTag and keeps the bytes, zlib-packed on request. Build
 * then puts header, tag records, entry records and data into one buffer, which WriteFile stores on
 * disk. AddTag and NormaliseName signal a refusal by 0 or an empty name, and AddEntry turns that
 * into a message in m_lastError.
 */
#include "tools/pkgwrite/PackageWriter.h"

#include "core/strings/KRUnicodeString.h"
#include "platform/os/AtomicFile.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/package/PackageFormat.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

using namespace PackageFormat;

uint16_t PackageWriter::AddTag(const char* typeName) {
    if (typeName == nullptr || typeName[0] == '\0' || std::strlen(typeName) >= kTagNameSize) {
        return 0;
    }
    for (const Tag& tag : m_tags) {
        if (tag.typeName.Equals(typeName)) {
            return tag.id;
        }
    }
    // Entry records hold 16-bit ids and 0 means no tag, so ids run from 1 to 65535. An id is the
    // tag's position plus 1, which stays unique as long as tags are not removed.
    if (m_tags.size() >= 0xFFFFu) {
        return 0;
    }
    const auto id = static_cast<uint16_t>(m_tags.size() + 1);
    m_tags.push_back(Tag{id, KRString(typeName)});
    return id;
}

KRString PackageWriter::NormaliseName(const char* name) {
    // The database looks entries up by the normalised request, byte for byte: a name stored in
    // any other form could never be loaded.
    KRUnicodeString wide;
    wide.AssignNarrow(name != nullptr ? name : "");
    if (!ResourceDatabase::Normalize(wide)) {
        return KRString("");
    }
    // The same conversion the reader makes of a request.
    KRString stored;
    stored.AssignWide(wide.CStr());
    // Strictly shorter than the field: Build copies the name without its terminator and relies on
    // at least one zero byte being left after it.
    if (stored.GetLength() >= kEntryNameSize) {
        return KRString("");
    }
    return stored;
}

bool PackageWriter::AddEntry(const char* name, std::span<const uint8_t> data,
                             std::span<const KRString> typeNames, bool compress) {
    Entry entry;
    entry.name = NormaliseName(name);
    if (entry.name.IsEmpty()) {
        m_lastError.Format("Entry name \"%s\" cannot be stored.", name != nullptr ? name : "");
        return false;
    }
    if (m_names.count(entry.name.CStr()) != 0) {
        m_lastError.Format("Entry \"%s\" is already in the package.", entry.name.CStr());
        return false;
    }
    if (typeNames.size() > 2) {
        m_lastError.Format("Entry \"%s\" has more than two types.", entry.name.CStr());
        return false;
    }
    // The record's size fields are 32 bits wide; the check also keeps the casts below exact.
    if (data.size() > 0xFFFFFFFFu) {
        m_lastError.Format("Entry \"%s\" is too large.", entry.name.CStr());
        return false;
    }
    uint16_t tags[2] = {0, 0};
    for (size_t i = 0; i < typeNames.size(); ++i) {
        tags[i] = AddTag(typeNames[i].CStr());
        if (tags[i] == 0) {
            m_lastError.Format("Type name \"%s\" cannot be stored.", typeNames[i].CStr());
            return false;
        }
    }
    entry.firstTag = tags[0];
    entry.secondTag = tags[1];
    entry.unpackedSize = static_cast<uint32_t>(data.size());
    if (compress) {
        // compressBound gives the worst-case size for the buffer; compress2 then lowers size to
        // what it used, and the second resize cuts the rest. Empty data still makes an 8-byte
        // stream.
        uLongf size = compressBound(static_cast<uLong>(data.size()));
        entry.bytes.resize(size);
        if (compress2(entry.bytes.data(), &size, data.data(), static_cast<uLong>(data.size()),
                      Z_BEST_COMPRESSION) != Z_OK) {
            m_lastError.Format("Entry \"%s\" could not be compressed.", entry.name.CStr());
            return false;
        }
        entry.bytes.resize(size);
        entry.compression = kCompressionZlib;
    } else {
        entry.bytes.assign(data.begin(), data.end());
    }
    // Recorded after the last check, so a refused entry does not block its name, and before the
    // move takes the name out of entry.
    m_names.insert(entry.name.CStr());
    m_entries.push_back(std::move(entry));
    return true;
}

bool PackageWriter::Build(std::vector<uint8_t>& out) {
    // Summed in 64 bits, so that the limit check sees the true total rather than a wrapped one.
    const uint64_t dataStart = uint64_t{kHeaderSize} + uint64_t{kTagRecordSize} * m_tags.size() +
                               uint64_t{kEntryRecordSize} * m_entries.size();
    uint64_t total = dataStart;
    for (const Entry& entry : m_entries) {
        total += entry.bytes.size();
    }
    if (total > 0xFFFFFFFFu) {
        m_lastError.AssignCString("Package would be larger than 4 GiB.");
        return false;
    }
    // The zero fill ends the names copied below and pads their fields.
    out.assign(static_cast<size_t>(total), 0);
    uint8_t* p = out.data();
    WriteU16(p + kHeaderWord0, 0);
    WriteU16(p + kHeaderWord0 + 2, 0);
    WriteU32(p + kHeaderWord1, 1);
    WriteU32(p + kHeaderTagCount, static_cast<uint32_t>(m_tags.size()));
    WriteU32(p + kHeaderEntryCount, static_cast<uint32_t>(m_entries.size()));
    p += kHeaderSize;
    for (const Tag& tag : m_tags) {
        WriteU32(p + kTagId, tag.id);
        std::memcpy(p + kTagTypeName, tag.typeName.CStr(), tag.typeName.GetLength());
        p += kTagRecordSize;
    }
    uint32_t offset = 0;
    uint32_t number = 0;
    for (const Entry& entry : m_entries) {
        WriteU32(p + kEntryNumber, number++);
        std::memcpy(p + kEntryName, entry.name.CStr(), entry.name.GetLength());
        // Offsets count from the start of the data area, not of the file: stored sizes of 100 and
        // 50 give offsets 0 and 100.
        WriteU32(p + kEntryDataOffset, offset);
        WriteU32(p + kEntryStoredSize, static_cast<uint32_t>(entry.bytes.size()));
        WriteU32(p + kEntryUnpackedSize, entry.unpackedSize);
        WriteU32(p + kEntryCompression, entry.compression);
        WriteU16(p + kEntryTags, entry.firstTag);
        WriteU16(p + kEntryTags + 2, entry.secondTag);
        if (!entry.bytes.empty()) {
            std::memcpy(out.data() + dataStart + offset, entry.bytes.data(), entry.bytes.size());
        }
        offset += static_cast<uint32_t>(entry.bytes.size());
        p += kEntryRecordSize;
    }
    return true;
}

bool PackageWriter::WriteFile(const char* path) {
    std::vector<uint8_t> bytes;
    if (!Build(bytes)) {
        return false;
    }
    // A fresh temporary file: a planted link or file under a fixed name is never written.
    if (!amv::os::WriteFileAtomically(path, bytes.data(), bytes.size())) {
        m_lastError.Format("Cannot write \"%s\".", path);
        return false;
    }
    return true;
}
