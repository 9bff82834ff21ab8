#include "platform/gpu/images/Image.h"
#include "platform/gpu/images/ImageCodecs.h"
#include "platform/gpu/images/ImageErrors.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace amv::gpu::images {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

void OnError(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(manager->jump, 1);
}

// Corrupt-data warnings are no reason to print.
void OnMessage(j_common_ptr) {}

// Data that ends early, at the end of the file or at a marker inside a scan, would decode to
// a full-size grey picture: a broken file, refused at once rather than after decoding all of
// it.
void OnEmit(j_common_ptr info, int level) {
    if (level < 0 &&
        (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER)) {
        std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
    }
    if (level < 0) {
        ++info->err->num_warnings;
    }
}

// The decompressor lives across two steps, each with its own setjmp and nothing with a
// destructor between the setjmp and the calls that may jump.
struct Decoder {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    bool created = false;

    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
    }

    bool ReadHeader(const uint8_t* data, size_t size) {
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = OnError;
        errors.base.output_message = OnMessage;
        errors.base.emit_message = OnEmit;
        if (setjmp(errors.jump)) {
            return false;
        }
        jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof(info));
        created = true;
        jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
        if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
            return false;
        }
        return true;
    }

    // Colour pictures come out as B G R X, the device's X8R8G8B8; grey ones as L8.
    bool Start(bool grey) {
        if (setjmp(errors.jump)) {
            return false;
        }
        info.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
        return jpeg_start_decompress(&info) == TRUE;
    }

    bool ReadRows(uint8_t* target, size_t pitch) {
        if (setjmp(errors.jump)) {
            return false;
        }
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = target + info.output_scanline * pitch;
            if (jpeg_read_scanlines(&info, &row, 1) != 1) {
                return false;
            }
        }
        return true;
    }
};

// The coefficient arrays the library keeps for the whole picture when it decodes in more than
// one scan (progressive, or components in scans of their own); 0 when it decodes row by row.
size_t WholePictureCoefficientBytes(const jpeg_decompress_struct& info) {
    if (!info.progressive_mode && info.comps_in_scan >= info.num_components) {
        return 0;
    }
    size_t total = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const auto roundUp = [](size_t value, size_t to) {
            return to == 0 ? value : (value + to - 1) / to * to;
        };
        total += roundUp(component.width_in_blocks, static_cast<size_t>(component.h_samp_factor)) *
                 roundUp(component.height_in_blocks, static_cast<size_t>(component.v_samp_factor)) *
                 sizeof(JBLOCK);
    }
    return total;
}

} // namespace

bool LooksLikeJpeg(const uint8_t* data, size_t size) {
    return size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
}

bool ReadJpeg(const uint8_t* data, size_t size, const ImageLimits& limits, ImageInfo& info,
              Image* image, const char*& error) {
    Decoder decoder;
    if (!decoder.ReadHeader(data, size)) {
        error = ImageError::kJpegFailed;
        return false;
    }
    const uint32_t width = decoder.info.image_width;
    const uint32_t height = decoder.info.image_height;
    if (width == 0 || height == 0 || width > limits.maxEdge || height > limits.maxEdge) {
        error = ImageError::kBadSize;
        return false;
    }
    const J_COLOR_SPACE space = decoder.info.jpeg_color_space;
    const bool grey = space == JCS_GRAYSCALE;
    if (!grey && space != JCS_YCbCr && space != JCS_RGB) {
        error = ImageError::kUnsupportedFormat;
        return false;
    }
    // Arithmetic-coded data that ends early draws no warning from the library, so such a
    // picture could not be refused; the game's pictures are Huffman-coded.
    if (decoder.info.arith_code) {
        error = ImageError::kUnsupportedFormat;
        return false;
    }
    const Format format = grey ? Format::L8 : Format::X8R8G8B8;
    // The library's own arrays count against the budget beside the decoded picture; checked
    // before either is allocated. The library fails, rather than grows, past what is left.
    const size_t pictureBytes = ChainByteSize(format, width, height, 1);
    const size_t coefficients = WholePictureCoefficientBytes(decoder.info);
    if (image != nullptr && pictureBytes <= limits.maxBytes &&
        coefficients > limits.maxBytes - pictureBytes) {
        error = ImageError::kTooLarge;
        return false;
    }
    const ReadStep step =
        StartImage(ImageFileFormat::Jpg, width, height, format, limits, info, image, error);
    if (step != ReadStep::Decode) {
        return step == ReadStep::Probed;
    }
    decoder.info.mem->max_memory_to_use =
        static_cast<long>(std::min<size_t>(limits.maxBytes - image->ByteSize(), LONG_MAX));
    if (!decoder.Start(grey) || decoder.info.output_width != width ||
        decoder.info.output_height != height ||
        !decoder.ReadRows(image->Level(0, 0), image->LevelPitch(0))) {
        error = ImageError::kJpegFailed;
        return false;
    }
    return true;
}

} // namespace amv::gpu::images
