/*
 * Compresses four-byte pixels to DXT1, one 4 x 4 block at a time. Encode gathers each block into a
 * small buffer, and EncodeBlock turns it into eight bytes: two 565 end colours, then sixteen 2-bit
 * palette indices. Blocks share no state, so they are written strictly left to right, top to
 * bottom.
 */
#include "render/ral/RALDXT1Encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

inline uint32_t Pack565(const uint8_t colour[3]) {
    // For example (255, 128, 0) becomes 31, 32 and 0, packed as 0xFC00.
    return static_cast<uint32_t>((colour[0] >> 3) << 11 | (colour[1] >> 2) << 5 | colour[2] >> 3);
}

inline int32_t Distance(const int32_t palette[3], const uint8_t* pixel) {
    return std::abs(palette[0] - pixel[0]) + std::abs(palette[1] - pixel[1]) +
           std::abs(palette[2] - pixel[2]);
}

} // namespace

void RALDXT1Encoder::EncodeBlock(const uint8_t pixels[64], uint8_t block[8]) {
    uint8_t low[3] = {255, 255, 255};
    uint8_t high[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            low[c] = std::min(low[c], pixels[4 * i + c]);
            high[c] = std::max(high[c], pixels[4 * i + c]);
        }
    }
    for (int c = 0; c < 3; ++c) {
        // Bounds 40 and 200 give an inset of 160 / 16 = 10, so the ends become 50 and 190. Twice
        // the inset never exceeds the range, so high stays at or above low.
        const int inset = (high[c] - low[c]) >> 4;
        low[c] = static_cast<uint8_t>(std::min(low[c] + inset, 255));
        high[c] = static_cast<uint8_t>(std::max(high[c] - inset, 0));
    }
    // High goes first because a decoder uses the four-colour palette only when colour0 is greater.
    // If both pack equal, all four entries below match and every index is 0, which is valid in
    // either mode.
    const uint32_t colour0 = Pack565(high);
    const uint32_t colour1 = Pack565(low);
    block[0] = static_cast<uint8_t>(colour0);
    block[1] = static_cast<uint8_t>(colour0 >> 8);
    block[2] = static_cast<uint8_t>(colour1);
    block[3] = static_cast<uint8_t>(colour1 >> 8);

    // The palette as the decoder expands the end colours.
    int32_t p[4][3];
    for (int e = 0; e < 2; ++e) {
        const uint8_t* k = e == 0 ? high : low;
        // The top bits are repeated at the bottom, as in 200 to 200 | 6 = 206.
        p[e][0] = (k[0] & 0xF8) | (k[0] >> 5);
        p[e][1] = (k[1] & 0xFC) | (k[1] >> 6);
        p[e][2] = (k[2] & 0xF8) | (k[2] >> 5);
    }
    for (int c = 0; c < 3; ++c) {
        p[2][c] = (2 * p[0][c] + p[1][c]) / 3;
        p[3][c] = (p[0][c] + 2 * p[1][c]) / 3;
    }

    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        const uint8_t* pixel = pixels + 4 * i;
        const int32_t d0 = Distance(p[0], pixel);
        const int32_t d1 = Distance(p[1], pixel);
        const int32_t d2 = Distance(p[2], pixel);
        const int32_t d3 = Distance(p[3], pixel);
        // Distances 90, 0, 60, 30 give bit1 = 0 and bit0 = 1, so index 1, the low end. Ties fall
        // to the lower entry through the strict comparisons.
        const uint32_t bit1 = static_cast<uint32_t>((d2 < d1 && d2 < d0) | (d3 < d1 && d3 < d0));
        const uint32_t bit0 = static_cast<uint32_t>(d3 < d2 && d3 < d0);
        indices |= (bit1 << 1 | bit0) << (2 * i);
    }
    block[4] = static_cast<uint8_t>(indices);
    block[5] = static_cast<uint8_t>(indices >> 8);
    block[6] = static_cast<uint8_t>(indices >> 16);
    block[7] = static_cast<uint8_t>(indices >> 24);
}

uint32_t RALDXT1Encoder::Encode(uint8_t* output, uint32_t size, const uint8_t* input,
                                uint32_t /*count*/) {
    if (size == 0 || m_width <= 0 || m_height <= 0 || m_width % 4 != 0 || m_height % 4 != 0) {
        return 0;
    }
    const auto width = static_cast<size_t>(m_width);
    const auto height = static_cast<size_t>(m_height);
    // Eight bytes per 16 pixels: 64 x 32 needs 1024.
    const size_t bytes = width * height / 2;
    if (bytes > size) {
        return 0;
    }
    uint8_t pixels[64];
    uint8_t* out = output;
    for (size_t y = 0; y < height; y += 4) {
        for (size_t x = 0; x < width; x += 4) {
            const uint8_t* source = input + (y * width + x) * 4;
            // Source rows lie a full image width apart; the buffer packs them 16 bytes apart.
            for (size_t row = 0; row < 4; ++row) {
                std::memcpy(pixels + row * 16, source + row * width * 4, 16);
            }
            EncodeBlock(pixels, out);
            out += 8;
        }
    }
    return static_cast<uint32_t>(bytes);
}

RALDXT1Encoder* CreateDXT1Encoder(int32_t width, int32_t height, uint32_t flag) {
    return new RALDXT1Encoder(width, height, flag);
}
