#pragma once

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/images/ImageInfo.h"

#include <cstddef>
#include <cstdint>

namespace amv::gpu {

class CubeTexture;
class Device;
class Image;
class Texture;

struct TextureLoadOptions {
    // 0: the file's levels, or a full box-filtered chain when the file holds one level.
    // Levels asked for past those the file holds are box filtered from the last it holds.
    uint32_t levels = 0;
    // Unknown: the format the probe reports; any other texture format converts the pixels.
    Format format = Format::Unknown;
    uint32_t usage = 0;
    Pool pool = Pool::Managed;
    ImageLimits limits;
};

// The probe of ProbeImage as a device call: InvalidCall for data that is no readable image.
Result GetImageInfoFromMemory(const void* data, size_t size, ImageInfo& out,
                              const char** error = nullptr);

// A 2D texture of the file's size with the file's levels, made mips and format conversion as
// the options say. A cube file gives its +X face. info (when given) receives the probe.
Result CreateTextureFromMemory(Device* device, const void* data, size_t size,
                               const TextureLoadOptions& options, Texture** out,
                               ImageInfo* info = nullptr, const char** error = nullptr);

// A cube texture from a cube file; any other kind of file is refused.
Result CreateCubeTextureFromMemory(Device* device, const void* data, size_t size,
                                   const TextureLoadOptions& options, CubeTexture** out,
                                   ImageInfo* info = nullptr, const char** error = nullptr);

// Brings a decoded image to the level count and format the options ask for.
bool PrepareImage(Image& image, const TextureLoadOptions& options, const char** error = nullptr);

} // namespace amv::gpu
