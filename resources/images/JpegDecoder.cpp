#include "resources/images/JpegDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace {

// Offered once the source has no more blocks, so that the library ends the picture cleanly.
const JOCTET kFakeEndOfImage[2] = {0xFF, JPEG_EOI};

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

struct SourceManager {
    jpeg_source_mgr base;
    IJpegDataSource* source;
    // Size of the block in the buffer; what the library used of it is this less the bytes
    // still in the buffer.
    size_t blockSize;
    uint32_t total;
    // The buffer holds the fake end marker: the source has nothing more.
    bool exhausted;
};

// Everything one call holds. Plain data only, kept in the caller's frame: the error jump
// leaves no destructor behind and finds every field as the library left it.
struct Session {
    jpeg_decompress_struct info;
    ErrorManager errors;
    SourceManager source;
    JSAMPLE* row;
    bool created;
};

SourceManager& SourceOf(j_decompress_ptr info) {
    return *reinterpret_cast<SourceManager*>(info->src);
}

[[noreturn]] void OnErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings and traces are formatted as the library expects, then dropped.
void OnOutputMessage(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
}

// Entropy data that stops at a marker (the end of the data included) before the picture's last
// row would be finished as a full-size grey picture, at the cost of decoding all of it: such a
// picture is refused at once.
void OnEmitMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_HIT_MARKER) {
        std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
    }
    if (level < 0) {
        if (info->err->num_warnings == 0 || info->err->trace_level >= 3) {
            (*info->err->output_message)(info);
        }
        ++info->err->num_warnings;
    } else if (info->err->trace_level >= level) {
        (*info->err->output_message)(info);
    }
}

// The coefficient arrays the library keeps for the whole picture, at full size whatever the
// scale, when it decodes in more than one scan; 0 when it decodes row by row.
size_t WholePictureCoefficientBytes(const jpeg_decompress_struct& info) {
    if (!info.progressive_mode && info.comps_in_scan >= info.num_components) {
        return 0;
    }
    size_t total = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const auto roundUp = [](size_t value, int to) {
            return to <= 0 ? value
                           : (value + static_cast<size_t>(to) - 1) / static_cast<size_t>(to) *
                                 static_cast<size_t>(to);
        };
        total += roundUp(component.width_in_blocks, component.h_samp_factor) *
                 roundUp(component.height_in_blocks, component.v_samp_factor) * sizeof(JBLOCK);
    }
    return total;
}

// Whether the picture the header announces fits the image budget: its edges, the picture
// itself as four bytes a pixel and what the library must hold for it.
bool WithinBudget(const jpeg_decompress_struct& info) {
    if (info.image_width == 0 || info.image_height == 0 ||
        info.image_width > JpegDecoder::kMaxEdge || info.image_height > JpegDecoder::kMaxEdge ||
        info.arith_code) {
        return false;
    }
    const size_t picture = size_t{info.image_width} * info.image_height * 4;
    return picture <= JpegDecoder::kMaxBytes &&
           WholePictureCoefficientBytes(info) <= JpegDecoder::kMaxBytes - picture;
}

void TakeBlock(SourceManager& manager) {
    uint32_t size = 0;
    const uint8_t* bytes = manager.source->GetBlock(size);
    if (bytes == nullptr) {
        size = 0;
    }
    manager.base.next_input_byte = bytes;
    manager.base.bytes_in_buffer = size;
    manager.blockSize = size;
}

// Reports the bytes used of the current block to the source; whether another block follows.
bool ReportUsed(SourceManager& manager, size_t left) {
    if (manager.exhausted) {
        return false;
    }
    const auto used = static_cast<uint32_t>(manager.blockSize - left);
    manager.total += used;
    manager.blockSize = left;
    return manager.source->Consume(used);
}

void InitSource(j_decompress_ptr info) {
    TakeBlock(SourceOf(info));
}

boolean FillInputBuffer(j_decompress_ptr info) {
    SourceManager& manager = SourceOf(info);
    // The library asks for more once it has used the whole buffer; its own count of the bytes
    // left may not have been written back yet (the entropy decoder keeps a copy).
    bool more = ReportUsed(manager, 0);
    while (more) {
        TakeBlock(manager);
        if (manager.base.bytes_in_buffer > 0) {
            return TRUE;
        }
        more = manager.source->Consume(0);
    }
    manager.exhausted = true;
    manager.base.next_input_byte = kFakeEndOfImage;
    manager.base.bytes_in_buffer = sizeof(kFakeEndOfImage);
    manager.blockSize = sizeof(kFakeEndOfImage);
    return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {
    if (count <= 0) {
        return;
    }
    SourceManager& manager = SourceOf(info);
    auto left = static_cast<size_t>(count);
    while (left > manager.base.bytes_in_buffer && !manager.exhausted) {
        left -= manager.base.bytes_in_buffer;
        manager.base.bytes_in_buffer = 0;
        FillInputBuffer(info);
    }
    // Skipping into the fake end marker would leave the library without an end.
    if (manager.exhausted) {
        return;
    }
    manager.base.next_input_byte += left;
    manager.base.bytes_in_buffer -= left;
}

void TermSource(j_decompress_ptr info) {
    SourceManager& manager = SourceOf(info);
    ReportUsed(manager, manager.base.bytes_in_buffer);
}

// Error manager first (creating the decompressor may fail already), then the source.
void Prepare(Session& session, IJpegDataSource& source) {
    session.info.err = jpeg_std_error(&session.errors.base);
    session.errors.base.error_exit = OnErrorExit;
    session.errors.base.output_message = OnOutputMessage;
    session.errors.base.emit_message = OnEmitMessage;
    session.source.source = &source;
}

void Install(Session& session) {
    jpeg_source_mgr& base = session.source.base;
    base.init_source = InitSource;
    base.fill_input_buffer = FillInputBuffer;
    base.skip_input_data = SkipInputData;
    base.resync_to_restart = jpeg_resync_to_restart;
    base.term_source = TermSource;
    session.info.src = &base;
}

void Release(Session& session) {
    if (session.created) {
        jpeg_destroy_decompress(&session.info);
        session.created = false;
    }
    std::free(session.row);
    session.row = nullptr;
}

uint32_t RunDecode(Session& session, IJpegDataSource& source, IJpegTargetImage& target) {
    const uint32_t targetWidth = target.GetWidth();
    const uint32_t targetHeight = target.GetHeight();
    Prepare(session, source);
    if (setjmp(session.errors.jump) != 0) {
        Release(session);
        return 0;
    }
    jpeg_create_decompress(&session.info);
    session.created = true;
    Install(session);
    jpeg_read_header(&session.info, TRUE);
    if (!WithinBudget(session.info)) {
        Release(session);
        return 0;
    }
    session.info.mem->max_memory_to_use = static_cast<long>(JpegDecoder::kMaxBytes);
    session.info.scale_num = 1;
    session.info.scale_denom = JpegDecoder::ScaleDenominator(
        session.info.image_width, session.info.image_height, targetWidth, targetHeight);
    session.info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&session.info);
    // Zeroed, so that pixels past the decoded width come out black.
    const size_t rowPixels = std::max<size_t>(session.info.image_width, targetWidth);
    session.row = static_cast<JSAMPLE*>(std::calloc(rowPixels, 3));
    if (session.row == nullptr || session.info.output_components != 3) {
        Release(session);
        return 0;
    }
    while (session.info.output_scanline < session.info.output_height) {
        const uint32_t y = session.info.output_scanline;
        JSAMPROW rows[1] = {session.row};
        if (jpeg_read_scanlines(&session.info, rows, 1) != 1) {
            Release(session);
            return 0;
        }
        const JSAMPLE* pixel = session.row;
        for (uint32_t x = 0; x < targetWidth; ++x, pixel += 3) {
            target.SetPixel(x, y, pixel[0], pixel[1], pixel[2], 255);
        }
    }
    jpeg_finish_decompress(&session.info);
    const uint32_t consumed = session.source.total;
    Release(session);
    return consumed;
}

bool RunReadHeader(Session& session, IJpegDataSource& source, JpegImageInfo& out) {
    Prepare(session, source);
    if (setjmp(session.errors.jump) != 0) {
        Release(session);
        return false;
    }
    jpeg_create_decompress(&session.info);
    session.created = true;
    Install(session);
    jpeg_read_header(&session.info, FALSE);
    out.width = session.info.image_width;
    out.height = session.info.image_height;
    out.flags = 0;
    Release(session);
    return true;
}

} // namespace

uint32_t JpegDecoder::ScaleDenominator(uint32_t imageWidth, uint32_t imageHeight,
                                       uint32_t targetWidth, uint32_t targetHeight) {
    if (targetWidth == 0 || targetHeight == 0) {
        return 8;
    }
    const uint32_t ratio =
        std::min<uint32_t>(8, std::max(imageWidth / targetWidth, imageHeight / targetHeight));
    if (ratio >= 8) {
        return 8;
    }
    if (ratio >= 4) {
        return 4;
    }
    return ratio >= 2 ? 2 : 1;
}

uint32_t JpegDecoder::Decode(IJpegDataSource& source, IJpegTargetImage& target) {
    Session session{};
    return RunDecode(session, source, target);
}

bool JpegDecoder::ReadHeader(IJpegDataSource& source, JpegImageInfo& info) {
    Session session{};
    return RunReadHeader(session, source, info);
}
