#pragma once

#include "core/strings/KRString.h"

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

// Builds package archives in the reader's exact format: the header, the tag records (one per
// type name, ids from 1), the entry records in the order added, then the entries' bytes back
// to back. Names are stored as the resource database normalises requests.
// Used by the package writer program, the tests and the benchmarks.
class PackageWriter {
public:
    // One entry as it will be written. Compressed entries hold the zlib stream.
    struct Entry {
        KRString name;
        std::vector<uint8_t> bytes;
        uint32_t unpackedSize = 0;
        uint32_t compression = 0;
        uint16_t firstTag = 0;
        uint16_t secondTag = 0;
    };

    PackageWriter() = default;
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;

    // The id of the tag with this type name, adding it when new; 0 (no tag) for an empty name
    // or one longer than a tag record holds.
    uint16_t AddTag(const char* typeName);
    // Adds a file under its normalised resource name with up to two tags (type names) and,
    // when compress is set, as a zlib stream. False, with a last error, for a name that does
    // not normalise or is too long for a record, one that repeats an entry already added (after
    // normalisation), or for a third tag.
    bool AddEntry(const char* name, std::span<const uint8_t> data,
                  std::span<const KRString> typeNames, bool compress);

    // The whole archive; false when it would not fit the format's 32-bit offsets.
    bool Build(std::vector<uint8_t>& out);
    // Writes the archive to a temporary file beside path and renames it over path, so that a
    // failed write never leaves a half package behind.
    bool WriteFile(const char* path);

    // The name a package stores for name: the resource database's normalised form (lower case,
    // "/" as separator, no leading "/", no "./" steps). Empty when the name cannot be stored.
    static KRString NormaliseName(const char* name);

    const std::vector<Entry>& GetEntries() const { return m_entries; }
    // For tests that shape a package by hand.
    std::vector<Entry>& GetEntries() { return m_entries; }
    const KRString& GetLastError() const { return m_lastError; }

private:
    struct Tag {
        uint16_t id;
        KRString typeName;
    };

    std::vector<Tag> m_tags;
    std::vector<Entry> m_entries;
    std::unordered_set<std::string> m_names;
    KRString m_lastError;
};
