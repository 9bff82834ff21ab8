/*
 * Compresses rows of RGB pixels into JPEG data, lowering the quality until the sink has room for
 * the result. Each attempt runs libjpeg from start to end, with callbacks that take output space
 * from the sink and commit what was filled. When the sink refuses more space or the library fails,
 * control jumps back into Compress, which frees the compressor and reports 0. The retry loop then
 * starts over at a lower quality, so a sink must be ready to hand out its space anew for each
 * attempt.
 */
#include "progression/userfiles/JpegEncoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>
#include <new>

namespace {

// Everything an attempt keeps lives in plain structs: the library leaves an attempt through
// longjmp, which must not skip a destructor.
struct ErrorManager {
    // Must stay the first member: ErrorExit casts the library's pointer to it back to the whole
    // struct.
    jpeg_error_mgr base;
    std::jmp_buf recovery;
};

struct Destination {
    // Must stay first too, since the callbacks cast info->dest back to Destination.
    jpeg_destination_mgr base;
    IJpegSink* sink;
    uint8_t* window;
    uint32_t windowSize;
    uint32_t total;
    bool stopped;
};

[[noreturn]] void ErrorExit(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(errors->recovery, 1);
}

void SilentMessage(j_common_ptr /*info*/) {}

[[noreturn]] void Fail(j_compress_ptr info, int code) {
    info->err->msg_code = code;
    ErrorExit(reinterpret_cast<j_common_ptr>(info));
}

// Runs when compression starts and again after each window the sink accepted. A null or empty
// window ends the attempt here, before the library writes a byte into it.
void InitDestination(j_compress_ptr info) {
    auto* dest = reinterpret_cast<Destination*>(info->dest);
    uint32_t size = 0;
    dest->window = dest->sink->GetWindow(size);
    dest->windowSize = dest->window != nullptr ? size : 0;
    dest->base.next_output_byte = dest->window;
    dest->base.free_in_buffer = dest->windowSize;
    if (dest->windowSize == 0) {
        dest->stopped = true;
        Fail(info, JERR_BUFFER_SIZE);
    }
}

boolean EmptyOutputBuffer(j_compress_ptr info) {
    auto* dest = reinterpret_cast<Destination*>(info->dest);
    // The library calls this with the window full, so its whole size counts and free_in_buffer is
    // not consulted.
    dest->total += dest->windowSize;
    if (!dest->sink->Commit(dest->windowSize)) {
        // A refused window ends the attempt at once; suspending would leave the library
        // unable to finish.
        dest->stopped = true;
        Fail(info, JERR_FILE_WRITE);
    }
    InitDestination(info);
    return TRUE;
}

void TermDestination(j_compress_ptr info) {
    auto* dest = reinterpret_cast<Destination*>(info->dest);
    // The last window may be partly filled: of 1000 bytes with 300 still free, 700 are committed.
    // The sink's answer does not matter, as nothing follows.
    const uint32_t filled = dest->windowSize - static_cast<uint32_t>(dest->base.free_in_buffer);
    dest->total += filled;
    dest->sink->Commit(filled);
}

// The attempt itself, apart from anything with a destructor.
uint32_t Compress(jpeg_compress_struct& info, ErrorManager& errors, Destination& dest,
                  const ImageRowReader& image, int32_t quality) {
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = ErrorExit;
    errors.base.output_message = SilentMessage;
    // Must come before the first library call that can fail, because ErrorExit jumps here.
    if (setjmp(errors.recovery) != 0) {
        jpeg_destroy_compress(&info);
        return 0;
    }
    jpeg_create_compress(&info);
    // Set after the create call, which clears the struct but keeps its error manager.
    info.dest = &dest.base;
    info.image_width = image.GetWidth();
    info.image_height = image.GetHeight();
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Taken from the library's pool, so the jump above frees it with the compressor.
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.image_width * 3, 1);
    while (info.next_scanline < info.image_height && !dest.stopped) {
        image.ReadRow(info.next_scanline, row[0]);
        jpeg_write_scanlines(&info, row, 1);
    }
    // Flushes the remaining data through TermDestination, so the total is complete only after this
    // call.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return dest.stopped ? 0 : dest.total;
}

} // namespace

uint32_t JpegEncoder::EncodeOnce(IJpegSink& sink, const ImageRowReader& image, int32_t quality) {
    if (image.GetWidth() == 0 || image.GetHeight() == 0 || image.GetWidth() > JPEG_MAX_DIMENSION ||
        image.GetHeight() > JPEG_MAX_DIMENSION) {
        return 0;
    }
    // Zeroed, so that destroying it after a failed create finds no memory manager to use.
    jpeg_compress_struct info{};
    ErrorManager errors{};
    Destination dest{};
    dest.base.init_destination = InitDestination;
    dest.base.empty_output_buffer = EmptyOutputBuffer;
    dest.base.term_destination = TermDestination;
    dest.sink = &sink;
    return Compress(info, errors, dest, image, quality);
}

uint32_t JpegEncoder::Encode(const ImageRowReader& image, IJpegSink& sink) {
    int32_t quality = m_quality;
    for (;;) {
        const uint32_t written = EncodeOnce(sink, image, quality);
        if (written != 0 || quality <= 0) {
            return written;
        }
        // A start of 12 tries 12, 7, 2 and -3, then gives up; the library itself raises values
        // below 1 to 1.
        quality -= 5;
    }
}

uint8_t* FixedWindowSink::GetWindow(uint32_t& size) {
    // Asked for at the start of each attempt: the attempt starts on an empty window.
    m_committed = 0;
    size = static_cast<uint32_t>(m_window.size());
    return m_window.empty() ? nullptr : m_window.data();
}

bool FixedWindowSink::Commit(uint32_t count) {
    m_committed = count;
    return false;
}

namespace {

class PhotoJpegEncoder final : public IJpegEncoder {
public:
    PhotoJpegEncoder(int32_t quality, const uint32_t* maxBytes)
        : m_encoder(quality), m_maxBytes(maxBytes) {}

    bool Encode(const ImageRowReader& rows, ByteBuffer& out) override {
        // Without a maximum the window is empty, every attempt fails and out stays untouched.
        FixedWindowSink sink(m_maxBytes != nullptr ? *m_maxBytes : 0);
        const uint32_t written = m_encoder.Encode(rows, sink);
        if (written == 0) {
            return false;
        }
        out.Append(sink.GetData(), written);
        return true;
    }

private:
    JpegEncoder m_encoder;
    const uint32_t* m_maxBytes;
};

} // namespace

IJpegEncoder* PhotoJpegEncoderFactory::Create(int32_t quality) {
    return new (std::nothrow) PhotoJpegEncoder(quality, m_maxBytes);
}
