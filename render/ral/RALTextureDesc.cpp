/*
 * Compares texture descriptions and works out image sizes from their formats.
 */
#include "render/ral/RALTextureDesc.h"

bool RALTextureDesc::operator==(const RALTextureDesc& other) const {
    return width == other.width && height == other.height && levels == other.levels &&
           format == other.format && dynamic == other.dynamic && managed == other.managed &&
           cubeMap == other.cubeMap && systemMemory == other.systemMemory;
}

// Looser than equality: the dynamic, managed and system memory flags may differ, while size,
// levels, format and cube map must agree.
bool RALTextureDesc::IsCompatible(const RALTextureDesc& other) const {
    return width == other.width && height == other.height && levels == other.levels &&
           format == other.format && cubeMap == other.cubeMap;
}

// Fractional because DXT1 packs a 4x4 block into 8 bytes, half a byte per pixel; DXT3 and DXT5 use
// 16 bytes, so one.
float RALFormatBytesPerPixel(RALFormat format) {
    switch (format) {
    case RALFormat::A8:
    case RALFormat::L8:
    case RALFormat::DXT3:
    case RALFormat::DXT5:
        return 1.0f;
    case RALFormat::A4R4G4B4:
    case RALFormat::Short16:
    case RALFormat::R16F:
    case RALFormat::A8L8:
    case RALFormat::D15S1:
    case RALFormat::D16:
        return 2.0f;
    case RALFormat::A16B16G16R16F:
        return 8.0f;
    case RALFormat::DXT1:
        return 0.5f;
    case RALFormat::Unknown:
        return 0.0f;
    default:
        return 4.0f;
    }
}

uint32_t RALImageByteSize(const RALTextureDesc& desc) {
    // Multiplying as doubles avoids 32-bit overflow in width times height. Levels do not count:
    // 256x256 in DXT1 gives 32768.
    return static_cast<uint32_t>(static_cast<double>(desc.width) *
                                 static_cast<double>(desc.height) *
                                 RALFormatBytesPerPixel(desc.format));
}
