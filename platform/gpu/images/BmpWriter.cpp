/*
 * Turns a surface into the bytes of a BMP file and saves level 0 of a resource that way.
 * SaveTextureToBmp picks the surface with LevelZero, has EncodeBmp build the whole file in memory,
 * and only then passes the buffer to the file writer, so a failed encode never reaches the disk.
 * EncodeBmp decodes the pixels to floats first and then appends headers and rows strictly in file
 * order. The answer of HasAlpha sets the header type, the pixel size and the masks together, so
 * they cannot disagree.
 */
#include "platform/gpu/images/BmpWriter.h"

#include "platform/os/AtomicFile.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/images/ImageErrors.h"
#include "platform/gpu/images/PixelCodec.h"
#include "platform/gpu/raster/ColourCodec.h"
#include "platform/gpu/raster/Rasterizer.h"

#include <cstdio>
#include <string>

namespace amv::gpu {

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
// The 40 bytes of the info header, four masks and a colour space tag (20 bytes), and twelve more
// dwords (48 bytes): 40 + 20 + 48 = 108.
constexpr uint32_t kV4HeaderSize = 108;

// Low byte first, as BMP stores its fields; bits above the low 16 are dropped. Put32 of 0x12345678
// so appends 78 56 34 12.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

// Dxt1 counts because its blocks can mark single texels transparent.
bool HasAlpha(Format format) {
    switch (format) {
    case Format::A8R8G8B8:
    case Format::A8B8G8R8:
    case Format::A4R4G4B4:
    case Format::A8:
    case Format::A8L8:
    case Format::A16B16G16R16F:
    case Format::Dxt1:
    case Format::Dxt3:
    case Format::Dxt5:
        return true;
    default:
        return false;
    }
}

Surface* LevelZero(Resource* resource) {
    switch (resource->GetKind()) {
    case ResourceKind::Texture:
        return static_cast<Texture*>(resource)->PeekLevel(0);
    case ResourceKind::CubeTexture:
        return static_cast<CubeTexture*>(resource)->PeekSurface(CubeFace::PositiveX, 0);
    case ResourceKind::Surface:
        return static_cast<Surface*>(resource);
    default:
        return nullptr;
    }
}

} // namespace

bool EncodeBmp(const Surface& surface, std::vector<uint8_t>& out) {
    const Format format = surface.GetFormat();
    const uint32_t width = surface.GetWidth();
    const uint32_t height = surface.GetHeight();
    // The edge limit also keeps the 32-bit size fields from wrapping: 32767 rows of 131068 bytes
    // plus 122 bytes of headers come to 4294705278, just below 2^32.
    if (!IsCodecFormat(format) || width == 0 || height == 0 || width > 0x7fff || height > 0x7fff) {
        return false;
    }
    if (surface.GetDevice() != nullptr) {
        // Has to come before surface.Bits() is read below.
        surface.GetDevice()->GetRasterizer().Finish();
    }
    std::vector<float> pixels(size_t{width} * height * 4);
    if (!DecodeLevel(format, surface.Bits(), width, height, pixels.data())) {
        return false;
    }
    const bool alpha = HasAlpha(format);
    const uint32_t bytesPerPixel = alpha ? 4 : 3;
    // BMP rows end on a four-byte boundary: 5 pixels of 3 bytes take 15 bytes, rounded up to 16.
    const uint32_t rowBytes = (width * bytesPerPixel + 3) & ~3u;
    const uint32_t headerSize = kFileHeaderSize + (alpha ? kV4HeaderSize : kInfoHeaderSize);
    const uint32_t imageBytes = rowBytes * height;

    // Cleared only after the checks and the decode, so a refused surface leaves out as it was.
    out.clear();
    out.reserve(size_t{headerSize} + imageBytes);
    out.push_back('B');
    out.push_back('M');
    Put32(out, headerSize + imageBytes);
    Put32(out, 0);
    Put32(out, headerSize);
    Put32(out, alpha ? kV4HeaderSize : kInfoHeaderSize);
    Put32(out, width);
    Put32(out, height); // bottom-up, as most readers expect
    Put16(out, 1);
    Put16(out, bytesPerPixel * 8);
    Put32(out, alpha ? 3 : 0); // bit fields when there is an alpha mask to give
    Put32(out, imageBytes);
    Put32(out, 2835); // 72 dots per inch
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    if (alpha) {
        // Red, green, blue and alpha masks. Read as a little-endian dword they put blue in the
        // first byte, which is the order the pixel loop writes.
        Put32(out, 0x00ff0000);
        Put32(out, 0x0000ff00);
        Put32(out, 0x000000ff);
        Put32(out, 0xff000000);
        Put32(out, 0x73524742); // "sRGB"
        for (int i = 0; i < 12; ++i) {
            Put32(out, 0); // end points and gamma, unused with sRGB
        }
    }
    for (uint32_t row = 0; row < height; ++row) {
        // The file's first row is the image's last: with a height of 3 the rows are taken as 2, 1,
        // 0.
        const float* source = pixels.data() + size_t{height - 1 - row} * width * 4;
        for (uint32_t x = 0; x < width; ++x, source += 4) {
            out.push_back(static_cast<uint8_t>(ToUnorm(source[2], 255.0f)));
            out.push_back(static_cast<uint8_t>(ToUnorm(source[1], 255.0f)));
            out.push_back(static_cast<uint8_t>(ToUnorm(source[0], 255.0f)));
            if (alpha) {
                out.push_back(static_cast<uint8_t>(ToUnorm(source[3], 255.0f)));
            }
        }
        for (uint32_t pad = width * bytesPerPixel; pad < rowBytes; ++pad) {
            out.push_back(0);
        }
    }
    return true;
}

Result SaveTextureToBmp(const char* path, Resource* texture, const char** error) {
    const Surface* surface = texture != nullptr ? LevelZero(texture) : nullptr;
    // Each failure returns InvalidCall; only the text in error tells a bad argument or failed
    // write from a failed conversion.
    if (path == nullptr || surface == nullptr || surface->IsDepth()) {
        if (error != nullptr) {
            *error = ImageError::kWriteFailed;
        }
        return Result::InvalidCall;
    }
    std::vector<uint8_t> bytes;
    if (!EncodeBmp(*surface, bytes)) {
        if (error != nullptr) {
            *error = ImageError::kConvertFailed;
        }
        return Result::InvalidCall;
    }
    // A fresh temporary file: a planted link or file under a fixed name is never written.
    if (!os::WriteFileAtomically(path, bytes.data(), bytes.size())) {
        if (error != nullptr) {
            *error = ImageError::kWriteFailed;
        }
        return Result::InvalidCall;
    }
    return Result::Ok;
}

} // namespace amv::gpu
