/*
 * Converts single image levels between their stored formats and r, g, b, a floats, and builds mip
 * chains on top of that. DecodeLevel and EncodeLevel both ask FindLevelLayout which of three
 * storage kinds a format has, then walk 4x4 blocks, luminance-alpha pairs or plain colour pixels.
 * GenerateMipLevels decodes the last level present once per face, then alternates BoxDownsample
 * and EncodeLevel down the chain. Callers must bring buffers large enough for the level, since the
 * level functions are not told their size.
 */
#include "platform/gpu/images/PixelCodec.h"

#include "platform/gpu/FormatInfo.h"
#include "platform/gpu/images/BlockCodec.h"
#include "platform/gpu/images/Image.h"
#include "platform/gpu/raster/ColourCodec.h"

#include <algorithm>
#include <vector>

namespace amv::gpu {

namespace {

using BlockDecoder = void (*)(const uint8_t*, uint8_t*);
using BlockEncoder = void (*)(const uint8_t*, uint8_t*);

// Writes its outputs only when it returns true; bytes is the stored size of one 4x4 block.
bool BlockFunctions(Format format, BlockDecoder& decode, BlockEncoder& encode, uint32_t& bytes) {
    switch (format) {
    case Format::Dxt1:
        decode = DecodeDxt1Block;
        encode = EncodeDxt1Block;
        bytes = 8;
        return true;
    case Format::Dxt3:
        decode = DecodeDxt3Block;
        encode = EncodeDxt3Block;
        bytes = 16;
        return true;
    case Format::Dxt5:
        decode = DecodeDxt5Block;
        encode = EncodeDxt5Block;
        bytes = 16;
        return true;
    default:
        return false;
    }
}

uint8_t ToByte(float v) {
    return static_cast<uint8_t>(ToUnorm(v, 255.0f));
}

// How one level of a format is stored, as the level walks below need it.
struct LevelLayout {
    enum class Kind : uint8_t { Blocks, LuminanceAlpha, Colour } kind = Kind::Colour;
    BlockDecoder decode = nullptr;
    BlockEncoder encode = nullptr;
    uint32_t blockBytes = 0;
    ColourFormat colour = ColourFormat::Unknown;
    uint32_t pixelBytes = 0;
};

// Fills just the fields the kind needs: functions and block size for Blocks, nothing further for
// A8L8, colour and pixelBytes for the rest.
bool FindLevelLayout(Format format, LevelLayout& layout) {
    if (BlockFunctions(format, layout.decode, layout.encode, layout.blockBytes)) {
        layout.kind = LevelLayout::Kind::Blocks;
        return true;
    }
    if (format == Format::A8L8) {
        layout.kind = LevelLayout::Kind::LuminanceAlpha;
        return true;
    }
    layout.colour = ToColourFormat(format);
    const FormatInfo* info = FindFormatInfo(format);
    if (layout.colour == ColourFormat::Unknown || info == nullptr) {
        return false;
    }
    layout.pixelBytes = info->bytesPerPixel;
    return true;
}

// Calls visit(bx, by, byte offset) for each 4x4 block of a level, in storage order.
template <typename Visit>
void ForEachBlock(uint32_t width, uint32_t height, uint32_t blockBytes, Visit visit) {
    // Rounded up so that a partly covered block counts: a 5x5 level has (5 + 3) / 4 = 2 columns
    // and 2 rows. A width or height of 0 gives no blocks.
    const uint32_t columns = (width + 3) / 4;
    const uint32_t rows = (height + 3) / 4;
    for (uint32_t by = 0; by < rows; ++by) {
        for (uint32_t bx = 0; bx < columns; ++bx) {
            // In a DXT1 level 10 texels wide there are 3 columns, so block (1, 2) starts at (2 * 3
            // + 1) * 8 = 56 bytes.
            visit(bx, by, (size_t{by} * columns + bx) * blockBytes);
        }
    }
}

} // namespace

bool IsCodecFormat(Format format) {
    // These three only satisfy the signature of BlockFunctions; their values are not read.
    BlockDecoder decode;
    BlockEncoder encode;
    uint32_t bytes;
    return ToColourFormat(format) != ColourFormat::Unknown || format == Format::A8L8 ||
           BlockFunctions(format, decode, encode, bytes);
}

bool DecodeLevel(Format format, const uint8_t* source, uint32_t width, uint32_t height,
                 float* rgba) {
    LevelLayout layout;
    if (!FindLevelLayout(format, layout)) {
        return false;
    }
    if (layout.kind == LevelLayout::Kind::Blocks) {
        ForEachBlock(width, height, layout.blockBytes, [&](uint32_t bx, uint32_t by, size_t at) {
            uint8_t texels[64];
            layout.decode(source + at, texels);
            for (uint32_t i = 0; i < 16; ++i) {
                // Texels run along the rows of the block: i = 6 is column 6 & 3 = 2 and row 6 >> 2
                // = 1.
                const uint32_t x = bx * 4 + (i & 3);
                const uint32_t y = by * 4 + (i >> 2);
                // Edge blocks can reach past the level: at width 5 the second block covers x 4 to
                // 7, and x 4 alone is kept. Without the test the others would land in the next row
                // or past the end of rgba.
                if (x < width && y < height) {
                    float* out = rgba + (size_t{y} * width + x) * 4;
                    for (int c = 0; c < 4; ++c) {
                        out[c] = static_cast<float>(texels[4 * i + c]) / 255.0f;
                    }
                }
            }
        });
        return true;
    }
    const size_t count = size_t{width} * height;
    if (layout.kind == LevelLayout::Kind::LuminanceAlpha) {
        for (size_t i = 0; i < count; ++i) {
            const float l = static_cast<float>(source[2 * i]) / 255.0f;
            rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = l;
            rgba[4 * i + 3] = static_cast<float>(source[2 * i + 1]) / 255.0f;
        }
        return true;
    }
    for (size_t i = 0; i < count; ++i) {
        ReadColour(layout.colour, source + i * layout.pixelBytes, rgba + 4 * i);
    }
    return true;
}

bool EncodeLevel(Format format, const float* rgba, uint32_t width, uint32_t height,
                 uint8_t* target) {
    LevelLayout layout;
    if (!FindLevelLayout(format, layout)) {
        return false;
    }
    if (layout.kind == LevelLayout::Kind::Blocks) {
        ForEachBlock(width, height, layout.blockBytes, [&](uint32_t bx, uint32_t by, size_t at) {
            // Texels past the edge repeat the last ones inside, so they do not pull the
            // endpoints.
            uint8_t texels[64];
            for (uint32_t i = 0; i < 16; ++i) {
                // At width 5 the second block asks for x 4 to 7 and gets 4 each time. width - 1
                // cannot wrap here, because a level of width 0 has no blocks to visit.
                const uint32_t x = std::min(bx * 4 + (i & 3), width - 1);
                const uint32_t y = std::min(by * 4 + (i >> 2), height - 1);
                const float* in = rgba + (size_t{y} * width + x) * 4;
                for (int c = 0; c < 4; ++c) {
                    texels[4 * i + c] = ToByte(in[c]);
                }
            }
            layout.encode(texels, target + at);
        });
        return true;
    }
    const size_t count = size_t{width} * height;
    if (layout.kind == LevelLayout::Kind::LuminanceAlpha) {
        for (size_t i = 0; i < count; ++i) {
            // Luminance is taken from red alone; green and blue are dropped.
            target[2 * i] = ToByte(rgba[4 * i]);
            target[2 * i + 1] = ToByte(rgba[4 * i + 3]);
        }
        return true;
    }
    for (size_t i = 0; i < count; ++i) {
        WriteColour(layout.colour, target + i * layout.pixelBytes, rgba + 4 * i, kWriteAll);
    }
    return true;
}

void BoxDownsample(const float* source, uint32_t width, uint32_t height, float* target) {
    // Odd sides round down and their last column or row takes no part: width 5 gives 2 texels,
    // made from columns 0 to 3.
    const uint32_t outWidth = std::max(1u, width / 2);
    const uint32_t outHeight = std::max(1u, height / 2);
    // A side of 1 gets a step of 0, so both samples along it are the same texel and the sum of
    // four still averages correctly: a 1x2 image gives (a + a + b + b) * 0.25 = (a + b) / 2.
    const uint32_t stepX = width > 1 ? 1 : 0;
    const uint32_t stepY = height > 1 ? 1 : 0;
    for (uint32_t y = 0; y < outHeight; ++y) {
        const uint32_t y0 = y * 2 * stepY;
        const float* row0 = source + size_t{y0} * width * 4;
        const float* row1 = source + size_t{y0 + stepY} * width * 4;
        for (uint32_t x = 0; x < outWidth; ++x) {
            const uint32_t x0 = x * 2 * stepX;
            const uint32_t x1 = x0 + stepX;
            float* out = target + (size_t{y} * outWidth + x) * 4;
            for (int c = 0; c < 4; ++c) {
                out[c] =
                    (row0[x0 * 4 + c] + row0[x1 * 4 + c] + row1[x0 * 4 + c] + row1[x1 * 4 + c]) *
                    0.25f;
            }
        }
    }
}

bool GenerateMipLevels(Image& image, uint32_t firstMissing) {
    const Format format = image.Info().format;
    // Level 0 has no level before it to be made from. The format is checked even when no level is
    // missing.
    if (firstMissing == 0 || !IsCodecFormat(format)) {
        return false;
    }
    // Nothing missing counts as success; PrepareImage relies on this when the levels it kept are
    // the whole chain.
    if (firstMissing >= image.LevelCount()) {
        return true;
    }
    const uint32_t source = firstMissing - 1;
    std::vector<float> current;
    std::vector<float> next;
    for (uint32_t face = 0; face < image.FaceCount(); ++face) {
        uint32_t width = image.LevelWidth(source);
        uint32_t height = image.LevelHeight(source);
        current.resize(size_t{width} * height * 4);
        if (!DecodeLevel(format, image.Level(face, source), width, height, current.data())) {
            return false;
        }
        // Each level from the float image of the one before, not from its encoded bytes, so
        // block formats do not compound their error down the chain.
        for (uint32_t level = firstMissing; level < image.LevelCount(); ++level) {
            const uint32_t nextWidth = std::max(1u, width / 2);
            const uint32_t nextHeight = std::max(1u, height / 2);
            next.resize(size_t{nextWidth} * nextHeight * 4);
            BoxDownsample(current.data(), width, height, next.data());
            if (!EncodeLevel(format, next.data(), nextWidth, nextHeight,
                             image.Level(face, level))) {
                return false;
            }
            // The level just made becomes the source of the next. Swapping trades the buffers
            // without copying texels, and the resize above then fits the other one to its new
            // size.
            current.swap(next);
            width = nextWidth;
            height = nextHeight;
        }
    }
    return true;
}

} // namespace amv::gpu
