/*
 * Decodes PNG files in memory through libpng into L8, A8L8, X8R8G8B8 or A8R8G8B8 pixels. ReadPng
 * drives a PngDecoder in a fixed order: ReadHeader reads the header and sets up the conversions,
 * FormatOf names the resulting format, StartImage ends a probe or allocates the image, and
 * ReadRows decodes straight into that image. Once a step has set its jump point, a libpng error
 * surfaces as a false return from that step.
 */
#include "platform/gpu/images/Image.h"
#include "platform/gpu/images/ImageCodecs.h"
#include "platform/gpu/images/ImageErrors.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace amv::gpu::images {

namespace {

// A read position over bytes the caller owns; at stays at or below size.
struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    // Comparing with what is left cannot wrap while at <= size, whereas at + count could.
    // png_error does not return, so the copy below runs only when the bytes are there.
    if (count > source->size - source->at) {
        png_error(png, "read past the end");
    }
    std::memcpy(out, source->data + source->at, count);
    source->at += count;
}

// libpng's own handlers print; ours keep quiet and leave the reason to the caller's text.
void OnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

// Opaque entries whose three channels agree: an 8-bit grey image stored with a palette.
bool GreyPalette(png_structp png, png_infop info) {
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) == 0 || palette == nullptr ||
        png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (palette[i].red != palette[i].green || palette[i].green != palette[i].blue) {
            return false;
        }
    }
    return true;
}

// libpng reports errors by longjmp: the two steps below keep nothing with a destructor alive
// between their setjmp and the calls that may jump.
struct PngDecoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    MemorySource source{};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;

    // One call frees both structs; info is still null if its creation failed.
    ~PngDecoder() {
        if (png != nullptr) {
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        }
    }

    bool ReadHeader(uint32_t maxEdge) {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
        if (png == nullptr) {
            return false;
        }
        info = png_create_info_struct(png);
        if (info == nullptr) {
            return false;
        }
        if (setjmp(png_jmpbuf(png))) {
            return false;
        }
        // Set before png_read_info, so that a picture with a longer edge is refused while its
        // header is read.
        png_set_user_limits(png, maxEdge, maxEdge);
        // libpng keeps the address of source, so the decoder must stay in place until ReadRows is
        // done.
        png_set_read_fn(png, &source, ReadFromMemory);
        png_read_info(png, info);
        // Everything to 8 bits per channel: palettes and transparency keys to colour and
        // alpha, small grey depths widened, 16-bit channels cut.
        png_set_expand(png);
        png_set_strip_16(png);
        // This is the type stored in the file; the getters report the converted one only after
        // png_read_update_info.
        const png_byte type = png_get_color_type(png, info);
        if (type == PNG_COLOR_TYPE_PALETTE && GreyPalette(png, info)) {
            // libpng keeps the grey of an entry whose three channels agree, exactly.
            png_set_rgb_to_gray_fixed(png, 1, -1, -1);
        } else if ((type & PNG_COLOR_MASK_COLOR) != 0) {
            // Gives the B, G, R byte order of the device's colour formats. Other palette images
            // come here too, as the palette type includes the colour bit.
            png_set_bgr(png);
            if ((type & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS)) {
                png_set_filler(png, 0xff, PNG_FILLER_AFTER);
            }
        }
        // Has to come before png_read_update_info, so that png_read_image can merge the passes of
        // an interlaced file into whole rows.
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        width = png_get_image_width(png, info);
        height = png_get_image_height(png, info);
        channels = png_get_channels(png, info);
        if ((png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) != 0 && channels == 3) {
            // The filler is not counted among the channels.
            channels = 4;
        }
        // Holds when each channel takes one byte: 100 pixels of B G R X make 400 bytes.
        return png_get_rowbytes(png, info) == size_t{width} * channels;
    }

    // Needs its own setjmp, because the one in ReadHeader belongs to a call that has returned.
    bool ReadRows(png_bytepp rows) {
        if (setjmp(png_jmpbuf(png))) {
            return false;
        }
        png_read_image(png, rows);
        return true;
    }
};

Format FormatOf(const PngDecoder& decoder) {
    const bool colour = (png_get_color_type(decoder.png, decoder.info) & PNG_COLOR_MASK_COLOR) != 0;
    if (!colour) {
        return decoder.channels == 1 ? Format::L8 : Format::A8L8;
    }
    const bool alpha = (png_get_color_type(decoder.png, decoder.info) & PNG_COLOR_MASK_ALPHA) != 0;
    return alpha ? Format::A8R8G8B8 : Format::X8R8G8B8;
}

} // namespace

bool LooksLikePng(const uint8_t* data, size_t size) {
    return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

bool ReadPng(const uint8_t* data, size_t size, const ImageLimits& limits, ImageInfo& info,
             Image* image, const char*& error) {
    PngDecoder decoder;
    // Starts at 0, since libpng reads the signature again itself.
    decoder.source = MemorySource{data, size, 0};
    if (!decoder.ReadHeader(limits.maxEdge)) {
        error = ImageError::kPngFailed;
        return false;
    }
    if (decoder.width == 0 || decoder.height == 0 || decoder.width > limits.maxEdge ||
        decoder.height > limits.maxEdge) {
        error = ImageError::kBadSize;
        return false;
    }
    const ReadStep step = StartImage(ImageFileFormat::Png, decoder.width, decoder.height,
                                     FormatOf(decoder), limits, info, image, error);
    if (step != ReadStep::Decode) {
        return step == ReadStep::Probed;
    }
    // Built here and not in ReadRows, so that a jump out of libpng skips no destructor.
    std::vector<png_bytep> rows(decoder.height);
    const size_t pitch = image->LevelPitch(0);
    for (uint32_t y = 0; y < decoder.height; ++y) {
        rows[y] = image->Level(0, 0) + y * pitch;
    }
    if (!decoder.ReadRows(rows.data())) {
        error = ImageError::kPngFailed;
        return false;
    }
    return true;
}

} // namespace amv::gpu::images
