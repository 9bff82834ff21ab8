/*
 * Turns a B G R A pixel block into a PNG file through libpng. The pixels are first converted into
 * a tightly packed copy, then the rows are streamed by a callback into an atomic file writer,
 * which is committed on success and abandoned when encoding fails.
 */
#include "platform/gpu/PngWriter.h"

#include "platform/os/AtomicFile.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace amv::gpu {

namespace {

// The file is the pointer WriteRows gave to png_set_write_fn. png_error does not return: it jumps
// back to the setjmp there.
void WriteToFile(png_structp png, png_bytep data, png_size_t size) {
    auto* file = static_cast<os::AtomicFileWriter*>(png_get_io_ptr(png));
    if (!file->Write(data, size)) {
        png_error(png, "write failed");
    }
}

// Passed because a null flush callback makes libpng use its default, which treats the io pointer
// as a FILE.
void FlushNothing(png_structp) {}

// libpng reports errors by longjmp; nothing with a destructor may live between setjmp and
// the calls that can jump, so the rows are built before.
bool WriteRows(os::AtomicFileWriter* file, png_bytep* rows, uint32_t width, uint32_t height,
               bool keepAlpha) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Zero on the first pass; a later libpng error or failed write lands here again with non-zero,
    // and the structs are freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, file, WriteToFile, FlushNothing);
    png_set_IHDR(png, info, width, height, 8,
                 keepAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool WritePngBgra(const char* path, const uint8_t* pixels, uint32_t width, uint32_t height,
                  uint32_t pitch, bool keepAlpha) {
    // The width limit, 2097151, is tested before width * 4 so that product cannot wrap. Pitch may
    // exceed it for padded rows.
    if (path == nullptr || pixels == nullptr || width == 0 || height == 0 ||
        width > 0x7fffffu / 4 || height > 0x7fffffu || pitch < width * 4) {
        return false;
    }
    const uint32_t channels = keepAlpha ? 4 : 3;
    std::vector<uint8_t> converted(size_t{width} * height * channels);
    // Points into converted, which must not be resized while libpng reads the rows.
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* source = pixels + size_t{y} * pitch;
        uint8_t* target = converted.data() + size_t{y} * width * channels;
        rows[y] = target;
        for (uint32_t x = 0; x < width; ++x) {
            // Swaps red and blue: bytes 10 20 30 FF become 30 20 10, plus FF when alpha is kept.
            target[0] = source[2];
            target[1] = source[1];
            target[2] = source[0];
            if (keepAlpha) {
                target[3] = source[3];
            }
            source += 4;
            target += channels;
        }
    }
    // A fresh temporary file: a planted link or file under a fixed name is never written.
    os::AtomicFileWriter file;
    if (!file.Open(path)) {
        return false;
    }
    if (!WriteRows(&file, rows.data(), width, height, keepAlpha)) {
        file.Abandon();
        return false;
    }
    return file.Commit();
}

} // namespace amv::gpu
