#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The string tables of the interface's languages: a little-endian file of 2 bytes not read, a
// 16-bit entry count, 24-byte entries (a name of at most 20 bytes, zero-padded, and the 32-bit
// offset of its text in UTF-16 code units), then the text area of records, each a 16-bit
// length and that many UTF-16 code units.
namespace stringtable {

struct Entry {
    std::string name;
    std::u16string text;
};

constexpr size_t kMaxEntries = 32767;
constexpr size_t kMaxNameBytes = 20;

// False, with the reason, for too many entries, an empty or too long name, or a text longer
// than 65535 code units.
bool Write(const std::vector<Entry>& entries, std::vector<uint8_t>& out, std::string& error);

// The entries of a source document: <StringTable><String id="NAME">text</String>...</StringTable>.
bool ReadXml(const std::string& xml, std::vector<Entry>& out, std::string& error);

} // namespace stringtable
