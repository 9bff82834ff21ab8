/*
 * Draws numbered test pictures in RGBA, converts them to 4:2:0 YUV and muxes them, with an
 * optional sine tone, into a Matroska file through FFmpeg. WriteMovie runs the whole job: it opens
 * the encoders, writes the header, then for each frame calls DrawFrame, encodes the picture and
 * adds the sound up to that frame's end, before it flushes and writes the trailer. Writer owns the
 * FFmpeg objects of one movie and frees them on every return. ReadFrameNumber reverses the block
 * row that DrawFrame paints; both take its layout from NumberBlockOrigin, so that must stay
 * shared.
 */
#include "tools/moviegen/MovieGen.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace moviegen {

namespace {

// 75% colour bars: white, yellow, cyan, green, magenta, red, blue.
constexpr uint8_t kBars[7][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                 {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};

// Digits 0 to 9 on a 3 x 5 grid, a row per 3 bits.
constexpr uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

// Overwrites a rectangle, alpha included, without blending. The part past the right or bottom edge
// is cut.
void Fill(const MovieSpec& recipe, uint8_t* rgba, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h,
          uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const uint32_t x1 = std::min(recipe.width, x0 + w);
    const uint32_t y1 = std::min(recipe.height, y0 + h);
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            uint8_t* p = rgba + (size_t{y} * recipe.width + x) * 4;
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = a;
        }
    }
}

uint8_t Clamp(double v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Video-range conversion of full-range RGB.
void ToYuv(const uint8_t* p, uint8_t& y, uint8_t& u, uint8_t& v) {
    const double r = p[0];
    const double g = p[1];
    const double b = p[2];
    // The luma weights add up to 219, so grey 191 gives 16 + 219 * 191 / 255 = 180. The weights of
    // each chroma line add up to 0, which leaves greys at 128.
    y = Clamp(16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0);
    u = Clamp(128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0);
    v = Clamp(128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0);
}

// The streams belong to the format context and are freed with it. Members may still be null after
// an early failure; the destructor copes with that.
struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;

    ~Writer() {
        av_frame_free(&picture);
        av_frame_free(&sound);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format != nullptr) {
            if (format->pb != nullptr) {
                avio_closep(&format->pb);
            }
            avformat_free_context(format);
        }
    }

    // Hands one frame to the encoder and writes out the packets that are ready. A null frame
    // starts the flush, which ends with AVERROR_EOF. Emptying the encoder on each call leaves it
    // ready to take the next frame.
    bool Drain(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
        if (avcodec_send_frame(codec, frame) < 0) {
            return false;
        }
        for (;;) {
            const int got = avcodec_receive_packet(codec, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
                return true;
            }
            if (got < 0) {
                return false;
            }
            // The muxer may choose its own stream time base when the header is written, and
            // Matroska counts in milliseconds: at 25 frames a second, timestamp 3 becomes 120.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves the packet blank, so the same one
            // serves the next receive.
            if (av_interleaved_write_frame(format, packet) < 0) {
                return false;
            }
        }
    }
};

} // namespace

// Shapes are painted back to front, so the order of the calls matters. number must be at least 1,
// and rgba must hold width * height * 4 bytes.
void DrawFrame(const MovieSpec& recipe, uint32_t number, uint8_t* rgba) {
    const uint32_t w = recipe.width;
    const uint32_t h = recipe.height;
    const uint8_t back = recipe.alpha ? 128 : 255;
    Fill(recipe, rgba, 0, 0, w, h, 16, 16, 16, back);
    // Bars in the middle band.
    const uint32_t barTop = h / 6;
    const uint32_t barHeight = h / 2;
    for (uint32_t i = 0; i < 7; ++i) {
        // Taking both edges from w spreads the remainder and leaves no gap: at width 640 the first
        // bars start at 0, 91, 182 and 274, and the last one ends at 640.
        const uint32_t x0 = w * i / 7;
        const uint32_t x1 = w * (i + 1) / 7;
        Fill(recipe, rgba, x0, barTop, x1 - x0, barHeight, kBars[i][0], kBars[i][1], kBars[i][2],
             back);
    }
    // The square crosses the bars once over the movie.
    const uint32_t side = std::max(h / 8, 2u);
    // For 640 x 480 and 75 frames the travel is 580, so x is 0 in frame 1, 290 in frame 38 and 580
    // in frame 75. Counting at least two frames keeps the divisor above 0.
    const uint32_t travel = w > side ? w - side : 0;
    const uint32_t frames = std::max(recipe.frames, 2u);
    const uint32_t x = travel * (number - 1) / (frames - 1);
    Fill(recipe, rgba, x, barTop + barHeight / 2 - side / 2, side, side, 255, 255, 255, 255);
    // The number as blocks (white 1, black 0) above the bars...
    const uint32_t block = NumberBlock(w);
    // Most significant bit first: frame 5 lights the blocks for bits 7 and 9. Ten bits tell frames
    // 1 to 1023 apart. Below a width of 24 the block is 0 and the row is left out.
    for (uint32_t bit = 0; bit < kNumberBits && block > 0; ++bit) {
        uint32_t bx = 0;
        uint32_t by = 0;
        NumberBlockOrigin(w, bit, bx, by);
        const bool one = ((number >> (kNumberBits - 1 - bit)) & 1u) != 0;
        const uint8_t level = one ? 235 : 0;
        Fill(recipe, rgba, bx, by, block, block, level, level, level, 255);
    }
    // ...and in digits below them.
    const uint32_t cell = std::max(h / 48, 1u);
    const std::string digits = std::to_string(number);
    const uint32_t textTop = barTop + barHeight + cell * 2;
    for (size_t d = 0; d < digits.size(); ++d) {
        const uint8_t* glyph = kDigits[digits[d] - '0'];
        // Each digit takes four cells, the last one a gap. At 640 x 480 a cell is 10, so the
        // digits of number 12 start at 280 and 320.
        const uint32_t left = w / 2 - static_cast<uint32_t>(digits.size()) * cell * 2 +
                              static_cast<uint32_t>(d) * cell * 4;
        for (uint32_t row = 0; row < 5; ++row) {
            for (uint32_t col = 0; col < 3; ++col) {
                if (((glyph[row] >> (2 - col)) & 1u) != 0) {
                    Fill(recipe, rgba, left + col * cell, textTop + row * cell, cell, cell, 235,
                         235, 235, 255);
                }
            }
        }
    }
}

uint32_t ReadFrameNumber(const uint8_t* luma, uint32_t pitch, uint32_t width, uint32_t height) {
    const uint32_t block = NumberBlock(width);
    // Blocks under 4 pixels, which means a width below 48, are not read. Frames count from 1, so 0
    // is free to mean no answer.
    if (luma == nullptr || block < 4) {
        return 0;
    }
    uint32_t number = 0;
    for (uint32_t bit = 0; bit < kNumberBits; ++bit) {
        uint32_t x = 0;
        uint32_t y = 0;
        NumberBlockOrigin(width, bit, x, y);
        // The middle of a block is clear of its edges, where lossy coding can mix black and white.
        // At width 640 the first sample is at 78, 52.
        x += block / 2;
        y += block / 2;
        if (x >= width || y >= height) {
            return 0;
        }
        // ToYuv turns level 235 into luma 218 and level 0 into 16, so 128 parts them with room for
        // coding loss. Shifting left puts the first block in the highest bit.
        number = (number << 1) | (luma[size_t{y} * pitch + x] >= 128 ? 1u : 0u);
    }
    return number;
}

bool WriteMovie(const std::string& path, const MovieSpec& recipe, std::string* error) {
    auto fail = [error](const char* why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    // Chroma has one sample for 2 x 2 pixels, hence the even size. fps is a divisor below, so 0 is
    // refused before anything is opened.
    if (recipe.width < 16 || recipe.height < 16 || recipe.width % 2 != 0 ||
        recipe.height % 2 != 0 || recipe.frames == 0 || recipe.fps == 0) {
        return fail("the size must be even and at least 16 x 16, frames and rate above 0");
    }
    Writer out;
    if (avformat_alloc_output_context2(&out.format, nullptr, "matroska", path.c_str()) < 0) {
        return fail("no Matroska muxer");
    }
    // The same file from the same libraries, whenever it is made.
    out.format->flags |= AVFMT_FLAG_BITEXACT;
    const AVCodec* videoCodec = avcodec_find_encoder_by_name(recipe.codec.c_str());
    if (videoCodec == nullptr) {
        return fail("no such video encoder");
    }
    out.video = avcodec_alloc_context3(videoCodec);
    out.video->width = static_cast<int>(recipe.width);
    out.video->height = static_cast<int>(recipe.height);
    out.video->time_base = AVRational{1, static_cast<int>(recipe.fps)};
    out.video->framerate = AVRational{static_cast<int>(recipe.fps), 1};
    out.video->pix_fmt = recipe.alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
    out.video->gop_size = static_cast<int>(recipe.fps);
    out.video->thread_count = 1;
    // With the QSCALE flag the encoder aims at a fixed quantiser instead of a bit rate.
    // global_quality is in lambda units, so the next line asks for quantiser 3.
    out.video->flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_QSCALE;
    out.video->global_quality = FF_QP2LAMBDA * 3;
    // Matroska keeps the codec's setup data in its own header. The flag must be set before
    // avcodec_open2, which fills that data in, and the stream parameters are copied after it.
    if ((out.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        out.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (avcodec_open2(out.video, videoCodec, nullptr) < 0) {
        return fail("the video encoder refused the settings");
    }
    out.videoStream = avformat_new_stream(out.format, nullptr);
    avcodec_parameters_from_context(out.videoStream->codecpar, out.video);
    out.videoStream->time_base = out.video->time_base;
    out.videoStream->avg_frame_rate = out.video->framerate;

    if (recipe.sound) {
        const AVCodec* flac = avcodec_find_encoder(AV_CODEC_ID_FLAC);
        if (flac == nullptr) {
            return fail("no FLAC encoder");
        }
        out.audio = avcodec_alloc_context3(flac);
        out.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        out.audio->sample_rate = static_cast<int>(recipe.sampleRate);
        av_channel_layout_default(&out.audio->ch_layout, static_cast<int>(recipe.channels));
        out.audio->time_base = AVRational{1, static_cast<int>(recipe.sampleRate)};
        out.audio->flags |= AV_CODEC_FLAG_BITEXACT;
        // A block per picture, so that the sound ends with the last one (only the very last
        // block of a FLAC stream may be short).
        out.audio->frame_size =
            static_cast<int>(std::clamp(recipe.sampleRate / recipe.fps, 16u, 65535u));
        if ((out.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
            out.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if (avcodec_open2(out.audio, flac, nullptr) < 0) {
            return fail("the FLAC encoder refused the settings");
        }
        out.audioStream = avformat_new_stream(out.format, nullptr);
        avcodec_parameters_from_context(out.audioStream->codecpar, out.audio);
        out.audioStream->time_base = out.audio->time_base;
    }
    if (avio_open(&out.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        return fail("cannot write the file");
    }
    if (avformat_write_header(out.format, nullptr) < 0) {
        return fail("cannot write the header");
    }
    out.packet = av_packet_alloc();
    out.picture = av_frame_alloc();
    out.picture->format = out.video->pix_fmt;
    out.picture->width = out.video->width;
    out.picture->height = out.video->height;
    if (av_frame_get_buffer(out.picture, 0) < 0) {
        return fail("out of memory");
    }
    // Read after the encoder is open, as that may settle the block size. The sound buffer is made
    // this large, so no block may hold more.
    const int frameSize =
        out.audio != nullptr && out.audio->frame_size > 0 ? out.audio->frame_size : 1152;
    if (out.audio != nullptr) {
        out.sound = av_frame_alloc();
        out.sound->format = out.audio->sample_fmt;
        out.sound->nb_samples = frameSize;
        av_channel_layout_copy(&out.sound->ch_layout, &out.audio->ch_layout);
        out.sound->sample_rate = out.audio->sample_rate;
        if (av_frame_get_buffer(out.sound, 0) < 0) {
            return fail("out of memory");
        }
    }
    std::vector<uint8_t> rgba(size_t{recipe.width} * recipe.height * 4);
    int64_t samplesDone = 0;
    for (uint32_t n = 1; n <= recipe.frames; ++n) {
        DrawFrame(recipe, n, rgba.data());
        // The encoder may still hold a reference to the last picture; this call then gives the
        // frame its own buffer instead of changing pixels under the encoder.
        if (av_frame_make_writable(out.picture) < 0) {
            return fail("out of memory");
        }
        for (uint32_t y = 0; y < recipe.height; ++y) {
            for (uint32_t x = 0; x < recipe.width; ++x) {
                const uint8_t* p = rgba.data() + (size_t{y} * recipe.width + x) * 4;
                uint8_t yy = 0;
                uint8_t u = 0;
                uint8_t v = 0;
                ToYuv(p, yy, u, v);
                out.picture->data[0][y * out.picture->linesize[0] + x] = yy;
                if (recipe.alpha) {
                    out.picture->data[3][y * out.picture->linesize[3] + x] = p[3];
                }
                // The chroma of each 2 x 2 square comes from its top-left pixel, not from an
                // average.
                if (x % 2 == 0 && y % 2 == 0) {
                    out.picture->data[1][(y / 2) * out.picture->linesize[1] + x / 2] = u;
                    out.picture->data[2][(y / 2) * out.picture->linesize[2] + x / 2] = v;
                }
            }
        }
        out.picture->pts = n - 1;
        if (!out.Drain(out.video, out.videoStream, out.picture)) {
            return fail("video encoding failed");
        }
        // The sound up to the end of this frame.
        const int64_t until = int64_t{n} * recipe.sampleRate / recipe.fps;
        // At 48000 Hz and 25 frames a second, until is 1920 after frame 1 and 3840 after frame 2,
        // so with blocks of 1920 samples each picture brings one block.
        while (out.audio != nullptr && samplesDone < until) {
            if (av_frame_make_writable(out.sound) < 0) {
                return fail("out of memory");
            }
            // The last block stops where the picture does, so both tracks last as long.
            const int count = static_cast<int>(std::min<int64_t>(frameSize, until - samplesDone));
            out.sound->nb_samples = count;
            auto* samples = reinterpret_cast<int16_t*>(out.sound->data[0]);
            for (int i = 0; i < count; ++i) {
                // Time runs from the start of the movie, not of the block, so the sine has no jump
                // between blocks.
                const double t = static_cast<double>(samplesDone + i) / recipe.sampleRate;
                const auto s = static_cast<int16_t>(
                    std::lround(9830.0 * std::sin(2.0 * M_PI * recipe.toneHz * t)));
                for (uint32_t c = 0; c < recipe.channels; ++c) {
                    samples[size_t(i) * recipe.channels + c] = s;
                }
            }
            out.sound->pts = samplesDone;
            samplesDone += count;
            if (!out.Drain(out.audio, out.audioStream, out.sound)) {
                return fail("sound encoding failed");
            }
        }
    }
    // A null frame makes each encoder release the packets it still holds; they must reach the
    // muxer before the trailer closes the movie.
    if (!out.Drain(out.video, out.videoStream, nullptr) ||
        (out.audio != nullptr && !out.Drain(out.audio, out.audioStream, nullptr))) {
        return fail("flushing the encoders failed");
    }
    if (av_write_trailer(out.format) < 0) {
        return fail("cannot finish the file");
    }
    return true;
}

} // namespace moviegen
