/*
 * Decodes single texels and whole 4x4 blocks from texture memory. ReadTexel works out a texel's
 * address from the format, pitch and position, then converts it to four floats. For DXT formats it
 * builds the block's four-entry palette, picks an entry by the texel's 2-bit code and, for DXT3
 * and DXT5, replaces the alpha from the block's first eight bytes. The three block decoders use
 * the same palette and alpha helpers, so both routes agree on every texel's bytes. No state is
 * kept between calls.
 */
#include "platform/gpu/shading/TexelDecode.h"

#include "platform/gpu/raster/ColourCodec.h"

#include <cstring>

namespace amv::gpu {

namespace {

constexpr float kInv255 = 1.0f / 255.0f;

// Assembled byte by byte, so the address needs no alignment and the low byte comes first on any
// host.
uint16_t Load16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened to unsigned before the shift; a plain int shifted by 24 could run into the
// sign bit.
uint32_t Load32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// 5:6:5 to 8-bit channels by repeating the top bits, so that full scale stays 255.
void Expand565(uint16_t c, uint8_t rgb[3]) {
    const uint32_t r = (c >> 11) & 31u;
    const uint32_t g = (c >> 5) & 63u;
    const uint32_t b = c & 31u;
    // For example 16 becomes 128 | 4 = 132, and 31 becomes 248 | 7 = 255.
    rgb[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
    rgb[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
    rgb[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
}

// The four codes of a colour block as B G R A. Three-colour mode only for DXT1.
void ColourPalette(const uint8_t* block, bool allowThreeColour, uint8_t palette[4][4]) {
    // block points at the colour half: two 16-bit end points, then 32 bits of codes. DXT3 and DXT5
    // callers therefore pass their block plus 8.
    const uint16_t c0 = Load16(block);
    const uint16_t c1 = Load16(block + 2);
    uint8_t a[3];
    uint8_t b[3];
    Expand565(c0, a);
    Expand565(c1, b);
    // The packed 16-bit values are compared, not the expanded colours; equal end points select
    // three-colour mode.
    const bool four = !allowThreeColour || c0 > c1;
    for (int k = 0; k < 3; ++k) {
        const int ch = 2 - k; // B G R order in the palette
        palette[0][ch] = a[k];
        palette[1][ch] = b[k];
        if (four) {
            // The added 1 rounds thirds to the nearest value: end points 255 and 0 give 170 and
            // 85.
            palette[2][ch] = static_cast<uint8_t>((2 * a[k] + b[k] + 1) / 3);
            palette[3][ch] = static_cast<uint8_t>((a[k] + 2 * b[k] + 1) / 3);
        } else {
            palette[2][ch] = static_cast<uint8_t>((a[k] + b[k] + 1) / 2);
            palette[3][ch] = 0;
        }
    }
    palette[0][3] = palette[1][3] = palette[2][3] = 255;
    palette[3][3] = four ? 255 : 0;
}

// Texel 0 sits in the lowest two bits; texel 5 (row 1, column 1) is bits 10 and 11.
uint32_t ColourCode(const uint8_t* block, uint32_t index) {
    return (Load32(block + 4) >> (2 * index)) & 3u;
}

// Two texels share a byte, the even one in the low half. Multiplying by 17 spreads 0-15 over
// 0-255: 8 becomes 136 and 15 becomes 255.
uint8_t ExplicitAlpha(const uint8_t* block, uint32_t index) {
    const uint32_t nibble = (block[index / 2] >> (4 * (index & 1u))) & 15u;
    return static_cast<uint8_t>(nibble * 17u);
}

uint8_t InterpolatedAlpha(const uint8_t* block, uint32_t index) {
    const uint32_t a0 = block[0];
    const uint32_t a1 = block[1];
    // 48 bits of 3-bit codes after the two end points.
    uint64_t bits = 0;
    for (int k = 0; k < 6; ++k) {
        bits |= uint64_t{block[2 + k]} << (8 * k);
    }
    // A 3-bit code can straddle two bytes (texel 2 uses bits 6 to 8), which is why all six bytes
    // are joined first.
    const uint32_t code = static_cast<uint32_t>((bits >> (3 * index)) & 7u);
    if (code == 0) {
        return static_cast<uint8_t>(a0);
    }
    if (code == 1) {
        return static_cast<uint8_t>(a1);
    }
    // Eight-value mode: six steps between the end points. With 200 and 60, code 2 gives (6 * 200 +
    // 60 + 3) / 7 = 180.
    if (a0 > a1) {
        return static_cast<uint8_t>(((8 - code) * a0 + (code - 1) * a1 + 3) / 7);
    }
    if (code == 6) {
        return 0;
    }
    if (code == 7) {
        return 255;
    }
    // Six-value mode, reached with codes 2 to 5 only, so 6 - code stays positive in unsigned
    // maths. With 60 and 200, code 2 gives (4 * 60 + 200 + 2) / 5 = 88.
    return static_cast<uint8_t>(((6 - code) * a0 + (code - 1) * a1 + 2) / 5);
}

void BgraToFloat(const uint8_t bgra[4], float out[4]) {
    out[0] = bgra[2] * kInv255;
    out[1] = bgra[1] * kInv255;
    out[2] = bgra[0] * kInv255;
    out[3] = bgra[3] * kInv255;
}

} // namespace

void DecodeDxt1Block(const uint8_t block[8], uint8_t out[16][4]) {
    uint8_t palette[4][4];
    ColourPalette(block, true, palette);
    for (uint32_t i = 0; i < 16; ++i) {
        std::memcpy(out[i], palette[ColourCode(block, i)], 4);
    }
}

void DecodeDxt3Block(const uint8_t block[16], uint8_t out[16][4]) {
    uint8_t palette[4][4];
    ColourPalette(block + 8, false, palette);
    for (uint32_t i = 0; i < 16; ++i) {
        std::memcpy(out[i], palette[ColourCode(block + 8, i)], 4);
        // Has to follow the copy, which brings the palette's alpha of 255 with it.
        out[i][3] = ExplicitAlpha(block, i);
    }
}

void DecodeDxt5Block(const uint8_t block[16], uint8_t out[16][4]) {
    uint8_t palette[4][4];
    ColourPalette(block + 8, false, palette);
    for (uint32_t i = 0; i < 16; ++i) {
        std::memcpy(out[i], palette[ColourCode(block + 8, i)], 4);
        out[i][3] = InterpolatedAlpha(block, i);
    }
}

// Keep this list in step with the cases of ReadTexel: a format listed here without a case there
// would read as opaque black.
bool IsSampleableFormat(Format format) {
    switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::R8G8B8:
    case Format::A8B8G8R8:
    case Format::A4R4G4B4:
    case Format::A8:
    case Format::L8:
    case Format::A8L8:
    case Format::R16F:
    case Format::R32F:
    case Format::A16B16G16R16F:
    case Format::Dxt1:
    case Format::Dxt3:
    case Format::Dxt5:
        return true;
    default:
        return false;
    }
}

void ReadTexel(Format format, const uint8_t* bits, uint32_t pitch, uint32_t x, uint32_t y,
               float out[4]) {
    switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::R8G8B8: {
        // All three formats step 4 bytes per texel; the fourth byte counts only for A8R8G8B8.
        ReadBgra8(bits + size_t{pitch} * y + size_t{x} * 4, format == Format::A8R8G8B8, out);
        return;
    }
    case Format::A8B8G8R8: {
        const uint8_t* p = bits + size_t{pitch} * y + size_t{x} * 4;
        out[0] = p[0] * kInv255;
        out[1] = p[1] * kInv255;
        out[2] = p[2] * kInv255;
        out[3] = p[3] * kInv255;
        return;
    }
    case Format::A4R4G4B4: {
        // Alpha is the top nibble: 0xF840 reads as red 8/15, green 4/15, blue 0 and alpha 1.
        const uint16_t v = Load16(bits + size_t{pitch} * y + size_t{x} * 2);
        out[0] = static_cast<float>((v >> 8) & 15u) / 15.0f;
        out[1] = static_cast<float>((v >> 4) & 15u) / 15.0f;
        out[2] = static_cast<float>(v & 15u) / 15.0f;
        out[3] = static_cast<float>(v >> 12) / 15.0f;
        return;
    }
    case Format::A8:
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = bits[size_t{pitch} * y + x] * kInv255;
        return;
    case Format::L8:
        out[0] = out[1] = out[2] = bits[size_t{pitch} * y + x] * kInv255;
        out[3] = 1.0f;
        return;
    case Format::A8L8: {
        const uint8_t* p = bits + size_t{pitch} * y + size_t{x} * 2;
        out[0] = out[1] = out[2] = p[0] * kInv255;
        out[3] = p[1] * kInv255;
        return;
    }
    case Format::R16F:
        out[0] = HalfToFloat(Load16(bits + size_t{pitch} * y + size_t{x} * 2));
        out[1] = out[2] = out[3] = 1.0f;
        return;
    case Format::R32F: {
        // Copied as raw bytes, so the source needs no alignment and the value is not limited to
        // 0-1.
        std::memcpy(out, bits + size_t{pitch} * y + size_t{x} * 4, sizeof(float));
        out[1] = out[2] = out[3] = 1.0f;
        return;
    }
    case Format::A16B16G16R16F: {
        const uint8_t* p = bits + size_t{pitch} * y + size_t{x} * 8;
        for (int k = 0; k < 4; ++k) {
            out[k] = HalfToFloat(Load16(p + 2 * k));
        }
        return;
    }
    case Format::Dxt1:
    case Format::Dxt3:
    case Format::Dxt5: {
        const bool dxt1 = format == Format::Dxt1;
        // The pitch spans a row of blocks, hence y / 4. Texel (6, 5) lies in block column 1 of
        // block row 1, and its index there is 1 * 4 + 2 = 6.
        const uint8_t* block = bits + size_t{pitch} * (y / 4) + size_t{x / 4} * (dxt1 ? 8 : 16);
        const uint32_t index = (y & 3u) * 4 + (x & 3u);
        uint8_t palette[4][4];
        const uint8_t* colour = dxt1 ? block : block + 8;
        ColourPalette(colour, dxt1, palette);
        uint8_t texel[4];
        std::memcpy(texel, palette[ColourCode(colour, index)], 4);
        if (format == Format::Dxt3) {
            texel[3] = ExplicitAlpha(block, index);
        } else if (format == Format::Dxt5) {
            texel[3] = InterpolatedAlpha(block, index);
        }
        BgraToFloat(texel, out);
        return;
    }
    default:
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
}

} // namespace amv::gpu
