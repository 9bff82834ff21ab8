/*
 * Builds DDS, BMP and TGA files in memory for the image tests. The header functions write fields
 * in file order through two little-endian helpers and return a growable byte vector. A test then
 * appends palette or pixel bytes, while the BMP builder takes them as arguments because its size
 * fields depend on them. Nothing checks that the payload fits the header, so a test can make the
 * two disagree.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

// Small image files built byte by byte, so each test shows the header it feeds the readers.
namespace amv::gpu::test {

// Low byte first; bits above 16 are dropped, so 0x12345 is stored as 45 23.
inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

struct DdsPixelFormat {
    uint32_t flags = 0;
    uint32_t fourCc = 0;
    uint32_t bits = 0;
    uint32_t r = 0, g = 0, b = 0, a = 0;
};

inline constexpr uint32_t kDdsFourCc = 0x4;
inline constexpr uint32_t kDdsRgb = 0x40;
inline constexpr uint32_t kDdsAlphaPixels = 0x1;
inline constexpr uint32_t kDdsAlpha = 0x2;
inline constexpr uint32_t kDdsLuminance = 0x20000;
inline constexpr uint32_t kDdsPalette8 = 0x20;
inline constexpr uint32_t kDdsCubeAllFaces = 0x200 | 0xFC00;

// The array of five is four characters plus the terminator, so other lengths don't compile. The
// first character lands in the low byte, which makes Put32 write the code in reading order. Going
// through uint8_t keeps a negative char from spreading its sign bit.
inline constexpr uint32_t FourCc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) |
           (uint32_t(uint8_t(s[2])) << 16) | (uint32_t(uint8_t(s[3])) << 24);
}

// The 128-byte signature and header; the caller appends palette and pixels.
inline std::vector<uint8_t> DdsHeader(uint32_t width, uint32_t height, uint32_t mips,
                                      const DdsPixelFormat& pf, uint32_t caps2 = 0,
                                      uint32_t depth = 0) {
    std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
    Put32(out, 124);
    // The mip and depth bits are set only when those values are used: four mips without depth give
    // 0x21007.
    Put32(out, 0x1007 | (mips > 1 ? 0x20000u : 0u) | (depth != 0 ? 0x800000u : 0u));
    Put32(out, height);
    Put32(out, width);
    Put32(out, 0);
    Put32(out, depth);
    Put32(out, mips);
    for (int i = 0; i < 11; ++i) {
        Put32(out, 0);
    }
    Put32(out, 32);
    Put32(out, pf.flags);
    Put32(out, pf.fourCc);
    Put32(out, pf.bits);
    Put32(out, pf.r);
    Put32(out, pf.g);
    Put32(out, pf.b);
    Put32(out, pf.a);
    Put32(out, 0x1000 | (mips > 1 ? 0x400008u : 0u));
    Put32(out, caps2);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    return out;
}

// A repeatable pattern: seed 5 gives 5, 42, 79. As 37 is odd, no value recurs within 256 bytes, so
// shifted data shows up.
inline std::vector<uint8_t> Bytes(size_t count, uint8_t seed) {
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<uint8_t>(seed + i * 37);
    }
    return out;
}

inline void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// A BMP with a 40-byte header; pixels are the rows as stored (padding included).
inline std::vector<uint8_t> Bmp(int32_t width, int32_t height, uint32_t bits, uint32_t compression,
                                const std::vector<uint8_t>& extra,
                                const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out = {'B', 'M'};
    const uint32_t offset = 14 + 40 + static_cast<uint32_t>(extra.size());
    Put32(out, offset + static_cast<uint32_t>(pixels.size()));
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    // A negative height keeps its two's complement bits, which BMP readers take as rows stored top
    // to bottom.
    Put32(out, static_cast<uint32_t>(height));
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, compression);
    Put32(out, static_cast<uint32_t>(pixels.size()));
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Append(out, extra);
    Append(out, pixels);
    return out;
}

// Yields 18 bytes; the colour map flag follows from mapLength being nonzero.
inline std::vector<uint8_t> TgaHeader(uint8_t type, uint16_t width, uint16_t height, uint8_t bits,
                                      uint8_t descriptor, uint16_t mapLength = 0,
                                      uint8_t mapBits = 0) {
    std::vector<uint8_t> out = {0, static_cast<uint8_t>(mapLength != 0 ? 1 : 0), type};
    Put16(out, 0);
    Put16(out, mapLength);
    out.push_back(mapBits);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, width);
    Put16(out, height);
    out.push_back(bits);
    out.push_back(descriptor);
    return out;
}

} // namespace amv::gpu::test
