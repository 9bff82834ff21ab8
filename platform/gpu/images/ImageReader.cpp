/*
 * Recognises an image file in memory by its leading bytes and hands it to the matching reader.
 * ProbeImage and ReadImage both go through Run; the probe passes no Image, which tells the reader
 * to stop after the header. The PNG and JPEG readers call StartImage once they know size and
 * format, and it tells them whether to go on decoding.
 */
#include "platform/gpu/images/ImageReader.h"

#include "platform/gpu/images/Image.h"
#include "platform/gpu/images/ImageCodecs.h"
#include "platform/gpu/images/ImageErrors.h"

namespace amv::gpu {

namespace {

using Reader = bool (*)(const uint8_t*, size_t, const ImageLimits&, ImageInfo&, Image*,
                        const char*&);

Reader PickReader(const uint8_t* bytes, size_t size) {
    if (images::LooksLikeDds(bytes, size)) {
        return images::ReadDds;
    }
    if (images::LooksLikePng(bytes, size)) {
        return images::ReadPng;
    }
    if (images::LooksLikeJpeg(bytes, size)) {
        return images::ReadJpeg;
    }
    if (images::LooksLikeBmp(bytes, size)) {
        return images::ReadBmp;
    }
    // TGA takes whatever no test above claimed, so the result is never null and Run can call it
    // directly.
    return images::ReadTga;
}

bool Run(const void* data, size_t size, const ImageLimits& limits, ImageInfo& info, Image* image,
         const char** error) {
    const char* reason = nullptr;
    bool ok = false;
    if (data == nullptr || size == 0) {
        reason = ImageError::kEmpty;
    } else {
        const auto* bytes = static_cast<const uint8_t*>(data);
        ok = PickReader(bytes, size)(bytes, size, limits, info, image, reason);
    }
    // A reader that fails without a reason still yields a text; on success *error is left as it
    // was.
    if (!ok && error != nullptr) {
        *error = reason != nullptr ? reason : ImageError::kUnknownFileFormat;
    }
    return ok;
}

} // namespace

namespace images {

ReadStep StartImage(ImageFileFormat file, uint32_t width, uint32_t height, Format format,
                    const ImageLimits& limits, ImageInfo& info, Image* image, const char*& error) {
    ImageInfo result;
    result.fileFormat = file;
    result.width = width;
    result.height = height;
    result.format = format;
    // Set before the allocation, so an image refused as too large still reports its size.
    info = result;
    if (image == nullptr) {
        return ReadStep::Probed;
    }
    if (!image->Allocate(result, 1, limits)) {
        error = ImageError::kTooLarge;
        return ReadStep::Failed;
    }
    return ReadStep::Decode;
}

} // namespace images

bool ProbeImage(const void* data, size_t size, ImageInfo& out, const char** error) {
    ImageInfo info;
    if (!Run(data, size, ImageLimits{}, info, nullptr, error)) {
        return false;
    }
    out = info;
    return true;
}

bool ReadImage(const void* data, size_t size, const ImageLimits& limits, Image& out,
               const char** error) {
    ImageInfo info;
    return Run(data, size, limits, info, &out, error);
}

} // namespace amv::gpu
