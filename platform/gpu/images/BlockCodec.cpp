/*
 * Converts 4x4 texel blocks between 8-bit RGBA and the DXT1, DXT3 and DXT5 layouts. The three
 * formats share one colour coder, which works on 8 bytes: two 565 endpoints and sixteen 2-bit
 * palette indices. DXT3 and DXT5 put 8 bytes of alpha in front of it. The encoders build their
 * palettes with the same functions as the decoders, so each index is chosen against the values the
 * palette really yields.
 */
#include "platform/gpu/images/BlockCodec.h"

#include <cstring>

namespace amv::gpu {

namespace {

// Block fields are little-endian whatever the host: bytes 0x00 0xF8 give 0xF800, full red.
uint16_t Load16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void Store16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Expand565(uint16_t c, int out[3]) {
    const int r = (c >> 11) & 31;
    const int g = (c >> 5) & 63;
    const int b = c & 31;
    // Repeats the top bits in the low ones so the range reaches both ends: 31 becomes 255, 0 stays
    // 0 and 16 becomes 132.
    out[0] = (r << 3) | (r >> 2);
    out[1] = (g << 2) | (g >> 4);
    out[2] = (b << 3) | (b >> 2);
}

// Rounds to the nearest step and expects channels of 0 to 255: 128 becomes (128 * 31 + 127) / 255
// = 16 in red.
uint16_t Pack565(const int rgb[3]) {
    const int r = (rgb[0] * 31 + 127) / 255;
    const int g = (rgb[1] * 63 + 127) / 255;
    const int b = (rgb[2] * 31 + 127) / 255;
    return static_cast<uint16_t>((r << 11) | (g << 5) | b);
}

// The four palette entries of a colour block; fourColour forces the mode DXT3/5 always use.
void ColourPalette(const uint8_t* block, bool fourColour, int palette[4][4]) {
    const uint16_t c0 = Load16(block);
    const uint16_t c1 = Load16(block + 2);
    Expand565(c0, palette[0]);
    Expand565(c1, palette[1]);
    palette[0][3] = palette[1][3] = 255;
    // The order of the packed endpoints is itself the mode flag, so swapping them changes what
    // indices 2 and 3 mean.
    if (fourColour || c0 > c1) {
        for (int c = 0; c < 3; ++c) {
            // Thirds, rounded: endpoints 255 and 0 give 170 and 85.
            palette[2][c] = (2 * palette[0][c] + palette[1][c] + 1) / 3;
            palette[3][c] = (palette[0][c] + 2 * palette[1][c] + 1) / 3;
        }
        palette[2][3] = palette[3][3] = 255;
    } else {
        for (int c = 0; c < 3; ++c) {
            // One midpoint, rounded up: 255 and 0 give 128. Entry 3 becomes transparent black.
            palette[2][c] = (palette[0][c] + palette[1][c] + 1) / 2;
            palette[3][c] = 0;
        }
        palette[2][3] = 255;
        palette[3][3] = 0;
    }
}

void DecodeColours(const uint8_t* block, bool fourColour, uint8_t rgba[64]) {
    int palette[4][4];
    ColourPalette(block, fourColour, palette);
    // Texel 0 has the lowest two bits of the first index byte, texel 15 the highest two of the
    // last.
    const uint32_t indices = static_cast<uint32_t>(block[4]) | (uint32_t{block[5]} << 8) |
                             (uint32_t{block[6]} << 16) | (uint32_t{block[7]} << 24);
    for (int i = 0; i < 16; ++i) {
        const int* entry = palette[(indices >> (2 * i)) & 3];
        for (int c = 0; c < 4; ++c) {
            rgba[4 * i + c] = static_cast<uint8_t>(entry[c]);
        }
    }
}

void AlphaPalette(uint8_t a0, uint8_t a1, int out[8]) {
    out[0] = a0;
    out[1] = a1;
    // Here too the endpoint order picks the mode. With a0 255 and a1 0, six steps lie between
    // them, from 219 down to 36.
    if (a0 > a1) {
        for (int i = 1; i < 7; ++i) {
            out[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
        }
    } else {
        // Four steps leave room for exact 0 and 255: a0 0 and a1 255 give 51, 102, 153 and 204.
        for (int i = 1; i < 5; ++i) {
            out[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        }
        out[6] = 0;
        out[7] = 255;
    }
}

// Squared distance over red, green and blue; alpha plays no part. The largest value, 195075, fits
// an int easily.
int Distance(const int* a, const uint8_t* b) {
    const int dr = a[0] - b[0];
    const int dg = a[1] - b[1];
    const int db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
}

void EncodeColours(const uint8_t rgba[64], bool allowTransparent, uint8_t block[8]) {
    // Endpoints: the two texels farthest apart, so anti-correlated channels (red against
    // green) keep both colours, which the corners of the colour bounds would not.
    bool transparent = false;
    // Texels that will become transparent are left out, so their hidden colours cannot pull the
    // endpoints away.
    int opaque[16];
    int count = 0;
    for (int i = 0; i < 16; ++i) {
        if (allowTransparent && rgba[4 * i + 3] < 128) {
            transparent = true;
        } else {
            opaque[count++] = i;
        }
    }
    int high[3] = {0, 0, 0};
    int low[3] = {0, 0, 0};
    // With no opaque texel both endpoints stay black, which gives the three-colour mode, and each
    // index becomes 3.
    if (count > 0) {
        // Starting below zero lets the first pair win even at distance 0. A lone opaque texel has
        // no pair and serves as both endpoints.
        int best = -1;
        int first = opaque[0];
        int second = opaque[0];
        for (int a = 0; a < count; ++a) {
            for (int b = a + 1; b < count; ++b) {
                const int p[3] = {rgba[4 * opaque[a]], rgba[4 * opaque[a] + 1],
                                  rgba[4 * opaque[a] + 2]};
                const int d = Distance(p, rgba + 4 * opaque[b]);
                if (d > best) {
                    best = d;
                    first = opaque[a];
                    second = opaque[b];
                }
            }
        }
        for (int c = 0; c < 3; ++c) {
            high[c] = rgba[4 * first + c];
            low[c] = rgba[4 * second + c];
        }
    }
    uint16_t c0 = Pack565(high);
    uint16_t c1 = Pack565(low);
    // Four colours need c0 > c1, three colours c0 <= c1.
    if (transparent ? c0 > c1 : c0 < c1) {
        const uint16_t t = c0;
        c0 = c1;
        c1 = t;
    }
    Store16(block, c0);
    Store16(block + 2, c1);
    int palette[4][4];
    ColourPalette(block, false, palette);
    // Also true for an opaque block whose endpoints pack to the same value. Entry 3 is then kept
    // out of the search, as DXT1 would decode it as transparent.
    const bool threeColour = c0 <= c1;
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        const uint8_t* texel = rgba + 4 * i;
        uint32_t best = 0;
        if (transparent && texel[3] < 128) {
            best = 3;
        } else {
            const int entries = threeColour ? 3 : 4;
            int bestDistance = Distance(palette[0], texel);
            for (int e = 1; e < entries; ++e) {
                const int d = Distance(palette[e], texel);
                // Ties keep the lower index, so a block with equal endpoints uses index 0
                // throughout.
                if (d < bestDistance) {
                    bestDistance = d;
                    best = static_cast<uint32_t>(e);
                }
            }
        }
        indices |= best << (2 * i);
    }
    for (int b = 0; b < 4; ++b) {
        block[4 + b] = static_cast<uint8_t>(indices >> (8 * b));
    }
}

} // namespace

void DecodeDxt1Block(const uint8_t block[8], uint8_t rgba[64]) {
    DecodeColours(block, false, rgba);
}

void DecodeDxt3Block(const uint8_t block[16], uint8_t rgba[64]) {
    // Must come first: it writes alpha 255 into each texel, which the loop then replaces.
    DecodeColours(block + 8, true, rgba);
    for (int i = 0; i < 16; ++i) {
        // Even texels take the low half of a byte, odd ones the high half. Multiplying by 17 maps
        // 15 to 255 and 8 to 136.
        const int nibble = (block[i / 2] >> (4 * (i & 1))) & 15;
        rgba[4 * i + 3] = static_cast<uint8_t>(nibble * 17);
    }
}

void DecodeDxt5Block(const uint8_t block[16], uint8_t rgba[64]) {
    DecodeColours(block + 8, true, rgba);
    int palette[8];
    AlphaPalette(block[0], block[1], palette);
    // Gathered into one 48-bit number because 3-bit indices cross bytes: texel 5 uses bits 15 to
    // 17.
    uint64_t bits = 0;
    for (int b = 0; b < 6; ++b) {
        bits |= uint64_t{block[2 + b]} << (8 * b);
    }
    for (int i = 0; i < 16; ++i) {
        rgba[4 * i + 3] = static_cast<uint8_t>(palette[(bits >> (3 * i)) & 7]);
    }
}

void EncodeDxt1Block(const uint8_t rgba[64], uint8_t block[8]) {
    EncodeColours(rgba, true, block);
}

void EncodeDxt3Block(const uint8_t rgba[64], uint8_t block[16]) {
    // Needed because the loop merges two texels into each byte with OR.
    std::memset(block, 0, 8);
    for (int i = 0; i < 16; ++i) {
        const int nibble = (rgba[4 * i + 3] * 15 + 127) / 255;
        block[i / 2] = static_cast<uint8_t>(block[i / 2] | (nibble << (4 * (i & 1))));
    }
    EncodeColours(rgba, false, block + 8);
}

void EncodeDxt5Block(const uint8_t rgba[64], uint8_t block[16]) {
    uint8_t high = 0;
    uint8_t low = 255;
    for (int i = 0; i < 16; ++i) {
        const uint8_t a = rgba[4 * i + 3];
        high = a > high ? a : high;
        low = a < low ? a : low;
    }
    // Larger alpha first selects the eight-step mode. If all alphas are equal the other mode
    // applies, but entry 0 matches exactly.
    block[0] = high;
    block[1] = low;
    int palette[8];
    AlphaPalette(high, low, palette);
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        const int a = rgba[4 * i + 3];
        uint64_t best = 0;
        // One more than the largest possible difference, so entry 0 is always taken as the first
        // candidate.
        int bestDistance = 256;
        for (int e = 0; e < 8; ++e) {
            const int d = palette[e] > a ? palette[e] - a : a - palette[e];
            if (d < bestDistance) {
                bestDistance = d;
                best = static_cast<uint64_t>(e);
            }
        }
        bits |= best << (3 * i);
    }
    for (int b = 0; b < 6; ++b) {
        block[2 + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
    EncodeColours(rgba, false, block + 8);
}

} // namespace amv::gpu
