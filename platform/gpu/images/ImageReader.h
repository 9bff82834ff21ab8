#pragma once

#include "platform/gpu/images/ImageInfo.h"

#include <cstddef>

namespace amv::gpu {

class Image;

// Image files in memory: DDS, BMP, TGA, PNG and JPEG, told apart by their first bytes (TGA,
// which has none, last). Failures leave a text from ImageError in *error when error is given.

// Reads only the header.
bool ProbeImage(const void* data, size_t size, ImageInfo& out, const char** error = nullptr);

// Decodes every face and level the file holds, in the format the probe reports. Volume
// images are probed but not decoded.
bool ReadImage(const void* data, size_t size, const ImageLimits& limits, Image& out,
               const char** error = nullptr);

} // namespace amv::gpu
