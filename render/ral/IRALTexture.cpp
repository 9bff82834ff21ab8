/*
 * Locates one texel's channel bytes inside an image the caller already has in memory; the results
 * point into that image, so nothing is copied.
 */
#include "render/ral/IRALTexture.h"

bool IRALTexture::GetTexelChannelsAt(uint32_t x, uint32_t y, uint8_t* base, RALFormat format,
                                     int32_t pitch, uint8_t** red, uint8_t** green, uint8_t** blue,
                                     uint8_t** alpha) {
    const ptrdiff_t row = static_cast<ptrdiff_t>(y) * pitch;
    switch (format) {
    case RALFormat::A8R8G8B8:
    case RALFormat::R8G8B8: {
        // R8G8B8 also steps four bytes per texel, so x = 3 starts 12 bytes into the row.
        uint8_t* pixel = base + row + static_cast<ptrdiff_t>(x) * 4;
        *blue = pixel;
        *green = pixel + 1;
        *red = pixel + 2;
        *alpha = format == RALFormat::A8R8G8B8 ? pixel + 3 : nullptr;
        return true;
    }
    case RALFormat::A8:
    case RALFormat::L8:
        *red = nullptr;
        *green = nullptr;
        *blue = nullptr;
        *alpha = base + row + x;
        return true;
    // The output pointers stay as the caller left them.
    default:
        return false;
    }
}
