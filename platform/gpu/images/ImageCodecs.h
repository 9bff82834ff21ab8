#pragma once

#include "platform/gpu/images/ImageInfo.h"

#include <cstddef>
#include <cstdint>

// The readers behind ImageReader, one per container. Each checks every header field against
// the bytes it has before use, fills info, and decodes into image when one is given (a probe
// passes none). On failure error names the reason.
namespace amv::gpu {

class Image;

namespace images {

bool LooksLikeDds(const uint8_t* data, size_t size);
bool LooksLikeBmp(const uint8_t* data, size_t size);
bool LooksLikePng(const uint8_t* data, size_t size);
bool LooksLikeJpeg(const uint8_t* data, size_t size);

bool ReadDds(const uint8_t* data, size_t size, const ImageLimits& limits, ImageInfo& info,
             Image* image, const char*& error);
bool ReadBmp(const uint8_t* data, size_t size, const ImageLimits& limits, ImageInfo& info,
             Image* image, const char*& error);
// TGA has no signature: a header that fails the checks is no TGA.
bool ReadTga(const uint8_t* data, size_t size, const ImageLimits& limits, ImageInfo& info,
             Image* image, const char*& error);
bool ReadPng(const uint8_t* data, size_t size, const ImageLimits& limits, ImageInfo& info,
             Image* image, const char*& error);
bool ReadJpeg(const uint8_t* data, size_t size, const ImageLimits& limits, ImageInfo& info,
              Image* image, const char*& error);

// What a reader does once its header has passed the checks.
enum class ReadStep : uint8_t { Failed, Probed, Decode };

// The shared end of the single-image readers: reports a one-face, one-level image of the given
// size and loaded format in info, then, unless the call is a probe (no image), sizes image for
// it. Failed leaves the reason in error.
ReadStep StartImage(ImageFileFormat file, uint32_t width, uint32_t height, Format format,
                    const ImageLimits& limits, ImageInfo& info, Image* image, const char*& error);

inline uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Rec. 601 luma of an 8-bit colour, rounded.
inline uint8_t Luminance(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
}

} // namespace images
} // namespace amv::gpu
