/*
 * Names each failure text once as a constant, so code can hand out the pointer as its error
 * without allocating or freeing anything. Being inline, a constant is the same object in every
 * source file that includes it.
 */
#pragma once

// The texts the image readers and writers give for a failure. Tests compare against these.
namespace amv::gpu::ImageError {

inline constexpr const char* kEmpty = "image data is empty";
inline constexpr const char* kUnknownFileFormat = "unknown image file format";
// For DDS, fewer bytes than the fixed header; kTruncatedData means the header was whole but the
// palette or pixels it promises are not all there.
inline constexpr const char* kTruncatedHeader = "truncated image header";
inline constexpr const char* kTruncatedData = "truncated image data";
inline constexpr const char* kBadHeader = "malformed image header";
inline constexpr const char* kUnsupportedFormat = "unsupported pixel format";
// For DDS, an edge that is zero or past maxEdge, while kTooLarge means Image::Allocate refused the
// storage.
inline constexpr const char* kBadSize = "image size out of range";
inline constexpr const char* kTooLarge = "image too large to decode";
inline constexpr const char* kBadMipCount = "mip level count past the full chain";
inline constexpr const char* kIncompleteCube = "cube map without all six faces";
inline constexpr const char* kVolume = "volume textures are not supported";
inline constexpr const char* kCompressedBitmap = "compressed bitmaps are not supported";
inline constexpr const char* kBadPalette = "palette index out of range";
inline constexpr const char* kBadRunLength = "run-length data overruns the image";
inline constexpr const char* kPngFailed = "PNG data could not be decoded";
inline constexpr const char* kJpegFailed = "JPEG data could not be decoded";
inline constexpr const char* kWrongKind = "image is not of the requested kind";
inline constexpr const char* kNoDevice = "no device";
inline constexpr const char* kCreateFailed = "texture could not be created";
inline constexpr const char* kConvertFailed = "image cannot be converted to the requested format";
inline constexpr const char* kBadLevels = "level count past the full chain";
inline constexpr const char* kLockFailed = "texture could not be locked";
// The BMP writer also gives this for a null path or a resource it cannot save.
inline constexpr const char* kWriteFailed = "image file could not be written";

} // namespace amv::gpu::ImageError
