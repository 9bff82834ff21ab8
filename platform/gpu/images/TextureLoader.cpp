/*
 * Turns image files in memory into device textures. Both create functions decode the file into an
 * Image, let PrepareImage give it the requested level count and format, create the texture from
 * the resulting shape and copy the levels in. A 2D texture made from a cube file first drops to
 * one face, while the cube path insists on a cube file. The output pointer is cleared early and
 * set again only after the last copy, so a failing call with a valid out leaves it null.
 */
#include "platform/gpu/images/TextureLoader.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/images/Image.h"
#include "platform/gpu/images/ImageErrors.h"
#include "platform/gpu/images/ImageReader.h"
#include "platform/gpu/images/PixelCodec.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace amv::gpu {

namespace {

void SetError(const char** error, const char* text) {
    if (error != nullptr) {
        *error = text;
    }
}

// Copies the image's levels into surfaces the device made for it; their sizes must agree.
bool CopyLevel(const Image& image, uint32_t face, uint32_t level, Surface* surface) {
    // The single memcpy below relies on equal sizes; a surface the device does not have is refused
    // the same way.
    if (surface == nullptr || surface->ByteSize() != image.LevelSize(level)) {
        return false;
    }
    std::memcpy(surface->Bits(), image.Level(face, level), surface->ByteSize());
    surface->ForgetClear();
    return true;
}

// Used for cubes; the 2D path runs the same steps itself because KeepFirstFace has to come between
// reading and preparing.
bool Decode(const void* data, size_t size, const TextureLoadOptions& options, Image& image,
            ImageInfo* info, const char** error) {
    if (!ReadImage(data, size, options.limits, image, error)) {
        return false;
    }
    // Taken before PrepareImage, so the caller learns the format and level count of the file, not
    // those of the texture.
    if (info != nullptr) {
        *info = image.Info();
    }
    return PrepareImage(image, options, error);
}

constexpr size_t kFloatPixelBytes = 4 * sizeof(float);

// The float copy of the largest level a format conversion decodes.
size_t ConversionFloatBytes(const Image& image) {
    // Level 0 is the largest, so its size covers the smaller ones that reuse the buffer: 1024x1024
    // needs 1048576 * 16 bytes, or 16 MiB.
    return size_t{image.LevelWidth(0)} * image.LevelHeight(0) * kFloatPixelBytes;
}

// The two float levels that making mips from level kept - 1 holds at once.
size_t MipFloatBytes(const Image& image, uint32_t kept) {
    // kept must be at least 1. With kept = 1 and a 1024x1024 image this comes to 16 MiB for level
    // 0 plus 4 MiB for the 512x512 level.
    const uint32_t width = image.LevelWidth(kept - 1);
    const uint32_t height = image.LevelHeight(kept - 1);
    const size_t next = size_t{std::max(1u, width / 2)} * std::max(1u, height / 2);
    return (size_t{width} * height + next) * kFloatPixelBytes;
}

// Only face 0 of a cube file goes into a 2D texture.
bool KeepFirstFace(Image& image, const TextureLoadOptions& options) {
    if (image.FaceCount() == 1) {
        return true;
    }
    // A copy, because it is changed here and image is replaced at the end. If the allocation
    // fails, image keeps its faces.
    ImageInfo info = image.Info();
    info.kind = ImageKind::Texture;
    Image single;
    if (!single.Allocate(info, 1, options.limits)) {
        return false;
    }
    for (uint32_t level = 0; level < info.mipLevels; ++level) {
        std::memcpy(single.Level(0, level), image.Level(0, level), image.LevelSize(level));
    }
    image = std::move(single);
    return true;
}

} // namespace

// Works on a separate result and moves it into image as the last step, so a failure leaves image
// as it was.
bool PrepareImage(Image& image, const TextureLoadOptions& options, const char** error) {
    // Refers into image, so it may be read only until image is replaced at the end.
    const ImageInfo& info = image.Info();
    const uint32_t full = FullChainLength(info.width, info.height);
    uint32_t levels = options.levels;
    if (levels == 0) {
        // With no count requested, a file that brings its own mips keeps that number, and a file
        // with a single level gets a full chain.
        levels = info.mipLevels > 1 ? info.mipLevels : full;
    }
    if (levels > full) {
        SetError(error, ImageError::kBadLevels);
        return false;
    }
    const Format target = options.format == Format::Unknown ? info.format : options.format;
    // Nothing to change, so this also lets through formats that PixelCodec cannot convert.
    if (levels == info.mipLevels && target == info.format) {
        return true;
    }
    if (!IsCodecFormat(info.format) || !IsCodecFormat(target)) {
        SetError(error, ImageError::kConvertFailed);
        return false;
    }
    ImageInfo shaped = info;
    shaped.mipLevels = levels;
    shaped.format = target;
    // Levels taken from the file; the rest are generated. Asking for 5 of a file with 1 keeps 1
    // and makes 4; asking for 2 of a file with 7 keeps 2 and makes none.
    const uint32_t kept = std::min(levels, info.mipLevels);
    // The limit is on the whole work, not on the decoded file alone: the new image and the
    // float copies of levels live beside the decoded one.
    const size_t resultBytes = ChainByteSize(target, info.width, info.height, levels);
    // The larger float cost counts, not the sum, because the conversion buffer is freed before
    // mips are made. Converting a 1024x1024 image with one level and adding mips counts max(16,
    // 20) = 20 MiB of floats.
    const size_t peak = image.ByteSize() + resultBytes * image.FaceCount() +
                        std::max(target != info.format ? ConversionFloatBytes(image) : 0,
                                 kept < levels ? MipFloatBytes(image, kept) : 0);
    if (resultBytes == 0 || peak > options.limits.maxBytes) {
        SetError(error, ImageError::kTooLarge);
        return false;
    }
    Image result;
    if (!result.Allocate(shaped, image.FaceCount(), options.limits)) {
        SetError(error, ImageError::kTooLarge);
        return false;
    }
    std::vector<float> pixels;
    for (uint32_t face = 0; face < image.FaceCount(); ++face) {
        for (uint32_t level = 0; level < kept; ++level) {
            const uint32_t w = image.LevelWidth(level);
            const uint32_t h = image.LevelHeight(level);
            // Same format: the bytes are copied as they are, which spares block formats a lossy
            // second encoding.
            if (target == info.format) {
                std::memcpy(result.Level(face, level), image.Level(face, level),
                            image.LevelSize(level));
                continue;
            }
            pixels.resize(size_t{w} * h * 4);
            if (!DecodeLevel(info.format, image.Level(face, level), w, h, pixels.data()) ||
                !EncodeLevel(target, pixels.data(), w, h, result.Level(face, level))) {
                SetError(error, ImageError::kConvertFailed);
                return false;
            }
        }
    }
    // Swapping with an empty vector gives the memory back, which clear() would not; the peak
    // computed above depends on it.
    std::vector<float>().swap(pixels);
    // Works from the last kept level in its new format, and does nothing when kept equals levels.
    if (!GenerateMipLevels(result, kept)) {
        SetError(error, ImageError::kConvertFailed);
        return false;
    }
    image = std::move(result);
    return true;
}

// Each failure gives the same result code; the error text tells them apart.
Result GetImageInfoFromMemory(const void* data, size_t size, ImageInfo& out, const char** error) {
    return ProbeImage(data, size, out, error) ? Result::Ok : Result::InvalidCall;
}

Result CreateTextureFromMemory(Device* device, const void* data, size_t size,
                               const TextureLoadOptions& options, Texture** out, ImageInfo* info,
                               const char** error) {
    if (out == nullptr) {
        return Result::InvalidCall;
    }
    *out = nullptr;
    if (device == nullptr) {
        SetError(error, ImageError::kNoDevice);
        return Result::InvalidCall;
    }
    Image image;
    if (!ReadImage(data, size, options.limits, image, error)) {
        return Result::InvalidCall;
    }
    if (info != nullptr) {
        *info = image.Info();
    }
    // Runs before PrepareImage, so that no work goes into converting or filtering faces that are
    // dropped.
    if (!KeepFirstFace(image, options)) {
        SetError(error, ImageError::kTooLarge);
        return Result::OutOfVideoMemory;
    }
    if (!PrepareImage(image, options, error)) {
        return Result::InvalidCall;
    }
    // The shape after PrepareImage, which can differ from what info reported.
    const ImageInfo& shaped = image.Info();
    Texture* texture = nullptr;
    const Result created =
        device->CreateTexture(shaped.width, shaped.height, shaped.mipLevels, options.usage,
                              shaped.format, options.pool, &texture);
    // The device's own code is passed on, while the text says only that creation failed.
    if (created != Result::Ok) {
        SetError(error, ImageError::kCreateFailed);
        return created;
    }
    // With automatic mip-maps the texture shows one level; the device makes the rest.
    for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
        if (!CopyLevel(image, 0, level, texture->PeekLevel(level))) {
            // The texture has not been handed out yet, so it must be released here or it would
            // leak.
            texture->Release();
            SetError(error, ImageError::kCreateFailed);
            return Result::InvalidCall;
        }
    }
    *out = texture;
    return Result::Ok;
}

Result CreateCubeTextureFromMemory(Device* device, const void* data, size_t size,
                                   const TextureLoadOptions& options, CubeTexture** out,
                                   ImageInfo* info, const char** error) {
    if (out == nullptr) {
        return Result::InvalidCall;
    }
    *out = nullptr;
    if (device == nullptr) {
        SetError(error, ImageError::kNoDevice);
        return Result::InvalidCall;
    }
    // Probing first refuses a file of the wrong kind before its pixels are decoded.
    ImageInfo probed;
    if (!ProbeImage(data, size, probed, error)) {
        return Result::InvalidCall;
    }
    if (probed.kind != ImageKind::CubeTexture) {
        SetError(error, ImageError::kWrongKind);
        return Result::InvalidCall;
    }
    Image image;
    if (!Decode(data, size, options, image, info, error)) {
        return Result::InvalidCall;
    }
    const ImageInfo& shaped = image.Info();
    CubeTexture* cube = nullptr;
    // One edge length is enough, as the faces of a cube are square.
    const Result created = device->CreateCubeTexture(shaped.width, shaped.mipLevels, options.usage,
                                                     shaped.format, options.pool, &cube);
    if (created != Result::Ok) {
        SetError(error, ImageError::kCreateFailed);
        return created;
    }
    // The face index is cast straight to CubeFace, so the order of faces in Image must match that
    // enum.
    for (uint32_t face = 0; face < 6; ++face) {
        for (uint32_t level = 0; level < cube->GetLevelCount(); ++level) {
            if (!CopyLevel(image, face, level,
                           cube->PeekSurface(static_cast<CubeFace>(face), level))) {
                cube->Release();
                SetError(error, ImageError::kCreateFailed);
                return Result::InvalidCall;
            }
        }
    }
    *out = cube;
    return Result::Ok;
}

} // namespace amv::gpu
