#include "core/strings/Crc32.h"

#include <array>

namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

// Table 0 is the classic byte-at-a-time table; tables 1..7 let the loop fold eight bytes per
// step (slicing by eight), which keeps token interning of long names cheap.
constexpr Tables MakeTables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        for (size_t k = 1; k < 8; ++k) {
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
        }
    }
    return t;
}

constexpr Tables kTables = MakeTables();

uint32_t LoadLittleEndian32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

uint32_t Crc32(const void* data, size_t length, uint32_t crc) {
    const auto* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    while (length >= 8) {
        const uint32_t lo = LoadLittleEndian32(p) ^ crc;
        const uint32_t hi = LoadLittleEndian32(p + 4);
        crc = kTables[7][lo & 0xFFu] ^ kTables[6][(lo >> 8) & 0xFFu] ^
              kTables[5][(lo >> 16) & 0xFFu] ^ kTables[4][lo >> 24] ^ kTables[3][hi & 0xFFu] ^
              kTables[2][(hi >> 8) & 0xFFu] ^ kTables[1][(hi >> 16) & 0xFFu] ^ kTables[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    if (length >= 4) {
        // Half a step of the same kind for the tail of short names.
        const uint32_t lo = LoadLittleEndian32(p) ^ crc;
        crc = kTables[3][lo & 0xFFu] ^ kTables[2][(lo >> 8) & 0xFFu] ^
              kTables[1][(lo >> 16) & 0xFFu] ^ kTables[0][lo >> 24];
        p += 4;
        length -= 4;
    }
    while (length-- > 0) {
        crc = kTables[0][(crc ^ *p++) & 0xFFu] ^ (crc >> 8);
    }
    return ~crc;
}
