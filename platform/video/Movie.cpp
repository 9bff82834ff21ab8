/*
 * Plays a movie from the caller's reader through FFmpeg. Open sets up the container, the video
 * decoder and, where possible, sound, then decodes two pictures: current, which DecodeFrame
 * converts into the frame buffers, and ahead, which tells whether another follows. The caller then
 * works with Wait, ShouldSkip, DecodeFrame and NextFrame, the last of which turns ahead into
 * current and reads on. Sound packets met on the way are resampled into a backlog, from which Wait
 * and NextFrame feed the stream voice. The sound engine must be set before Open, which looks at it
 * once.
 */
#include "platform/video/Movie.h"

#include "platform/sound/Engine.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace amv::video {

namespace {

AllocateFunction g_allocate = nullptr;
FreeFunction g_free = nullptr;
amv::sound::Engine* g_soundEngine = nullptr;
StopRequestFunction g_stopRequest = nullptr;

constexpr int kIoBufferSize = 32 * 1024;
// The sound track is converted to this whatever the file says.
constexpr int kSoundRate = 48000;
constexpr int kSoundChannels = 2;
// Frames handed to the stream voice per buffer, and the most kept waiting for it.
constexpr size_t kSoundChunkFrames = 2048;
// Two seconds of sound: 96,000 frames, or 192,000 samples in the backlog.
constexpr size_t kSoundBacklogFrames = 2 * kSoundRate;
// A decoded sound frame is resampled this many samples at a time, so that what one step makes
// is bounded by the rate bounds whatever the frame holds.
constexpr int kSoundSliceSamples = 4096;
// The most frames one slice can give at the lowest accepted rate, with 1,024 spare for what the
// resampler still held from earlier input.
constexpr int kSoundSliceOut =
    kSoundSliceSamples * static_cast<int>(kSoundRate / kMinSoundRate) + 1024;

// The containers a movie may come in: each reads its one file and nothing else (no lists of
// other files, no playlists, no image sequences), so the game's file service stays the only
// way in.
constexpr const char* kContainers =
    "matroska,webm,avi,mov,mp4,ogg,nut,asf,flv,ivf,mpeg,mpegts,bink,gif,yuv4mpegpipe";
// No protocol is named so: the whitelist a container would hand on lets none through.
constexpr const char* kNoProtocols = "none";

bool StopRequested() {
    return g_stopRequest != nullptr && g_stopRequest();
}

// FFmpeg polls this during long operations and gives up once it returns non-zero.
int InterruptCallback(void* /*opaque*/) {
    return StopRequested() ? 1 : 0;
}

// A container asking to open another file or address is refused.
int RefuseNestedOpen(AVFormatContext* /*format*/, AVIOContext** pb, const char* /*url*/,
                     int /*flags*/, AVDictionary** /*options*/) {
    *pb = nullptr;
    return AVERROR(EPERM);
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

// The two functions are taken as a pair or not at all, since a block from one allocator must not
// reach the other's free. For the same reason the pair must not change while blocks are still out,
// as Free uses whatever is set at that moment.
void Init(AllocateFunction allocate, FreeFunction release) {
    if (allocate != nullptr && release != nullptr) {
        g_allocate = allocate;
        g_free = release;
    } else {
        g_allocate = nullptr;
        g_free = nullptr;
    }
}

void* Allocate(uint32_t size) {
    if (g_allocate != nullptr) {
        return g_allocate(size);
    }
    // malloc(0) may return null, which would look like a failure, so one byte is asked for. The
    // size limit applies to this fallback only; a hook gets the size unchanged.
    return size >= kAllocationLimit ? nullptr : std::malloc(size == 0 ? 1 : size);
}

void Free(void* block) {
    if (block == nullptr) {
        return;
    }
    if (g_free != nullptr) {
        g_free(block);
    } else {
        std::free(block);
    }
}

void SetSoundEngine(amv::sound::Engine* engine) {
    g_soundEngine = engine;
}

void SetStopRequest(StopRequestFunction stop) {
    g_stopRequest = stop;
}

// Everything a movie holds. It may be destroyed half built when Open fails, so each FFmpeg pointer
// starts null, which the matching free functions accept.
struct Movie::State {
    // What reading the next frame found.
    enum class Ahead { Frame, End, ReadError };

    // Destroyed after the body of the destructor, so it is still there while the container is
    // closed.
    std::unique_ptr<IReader> reader;
    ClockFunction clock;
    // Set by ReadPacket and never cleared. FFmpeg's own result does not reliably tell a failed
    // read from a bad or finished file, so OpenContainer and ReadFrame look here.
    bool readFailed = false;

    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoIndex = -1;
    int audioIndex = -1;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* current = nullptr;
    AVFrame* ahead = nullptr;
    AVFrame* sound = nullptr;
    // What ahead holds: a picture only when this is Frame. NextFrame and IsLastFrame rely on it.
    Ahead aheadState = Ahead::End;
    bool flushed = false;

    MovieInfo info;
    FrameBufferInfo own;
    // True once the planes in own were allocated here, and so have to be freed by the destructor.
    // Buffers registered by the caller are left to the caller.
    bool ownBuffers = false;
    FrameBufferInfo* buffers = nullptr;
    // Counts from 1 and names the picture in current.
    uint32_t frame = 1;
    bool started = false;
    uint64_t start = 0;

    amv::sound::PcmStream stream;
    std::vector<int16_t> backlog;
    // An index in samples, not frames: everything before it has been queued or dropped and waits
    // to be erased by TrimBacklog.
    size_t backlogRead = 0;
    // What the converter takes.
    int soundChannels = 0;
    AVSampleFormat soundFormat = AV_SAMPLE_FMT_NONE;
    // Starts at the maximum, which agrees with the gain of 1 that OpenSound gives the stream.
    int32_t volume = kMaxVolume;

    ~State();
    bool OpenContainer(std::string& error);
    bool OpenVideo(std::string& error);
    void OpenSound();
    Ahead ReadFrame(AVFrame* into);
    void TakeSound(const AVPacket* soundPacket);
    void ConvertSound(const AVFrame& decoded);
    void TrimBacklog();
    void PumpSound();
    uint64_t Now() const { return clock ? clock() : 0; }
    // Worked out from the first frame each time, so rounding does not add up. With the clock in
    // milliseconds and a rate of 30000/1001, frame 31 is due 30 * 1000 * 1001 / 30000 = 1001 after
    // the start. The number must be at least 1, or the subtraction wraps.
    uint64_t DueTime(uint32_t number) const {
        const uint64_t num = std::max<uint32_t>(info.frameRateNumerator, 1);
        return start + uint64_t{number - 1} * 1000 * info.frameRateDenominator / num;
    }
    void AllocateOwnBuffers();
};

namespace {

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* state = static_cast<Movie::State*>(opaque);
    const int64_t got = state->reader->Read(buffer, static_cast<uint32_t>(size));
    if (got < 0) {
        state->readFailed = true;
        return AVERROR(EIO);
    }
    // FFmpeg wants an explicit end-of-file code where the reader says 0.
    return got == 0 ? AVERROR_EOF : static_cast<int>(std::min<int64_t>(got, size));
}

int64_t SeekStream(void* opaque, int64_t offset, int whence) {
    auto* state = static_cast<Movie::State*>(opaque);
    const int64_t size = state->reader->Size();
    // With AVSEEK_SIZE FFmpeg asks for the length and the position must not move.
    if ((whence & AVSEEK_SIZE) != 0) {
        return size >= 0 ? size : AVERROR(ENOSYS);
    }
    // The force flag is only a hint mixed into whence; left in, it would defeat the comparisons
    // below.
    whence &= ~AVSEEK_FORCE;
    int64_t target = offset;
    if (whence == SEEK_CUR) {
        target = avio_tell(state->io) + offset;
    } else if (whence == SEEK_END) {
        if (size < 0) {
            return AVERROR(ENOSYS);
        }
        target = size + offset;
    }
    if (target < 0 || !state->reader->Seek(static_cast<uint64_t>(target))) {
        return AVERROR(EIO);
    }
    return target;
}

} // namespace

Movie::State::~State() {
    // The voice goes first, then the converters and decoders, then the container, and the I/O
    // context last because the container reads through it.
    stream.Close();
    sws_freeContext(scaler);
    swr_free(&resampler);
    av_frame_free(&current);
    av_frame_free(&ahead);
    av_frame_free(&sound);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avformat_close_input(&format);
    if (io != nullptr) {
        // The buffer is freed through the context, since FFmpeg may have replaced the one
        // allocated in OpenContainer, and freeing the context does not free it.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    if (ownBuffers) {
        for (FrameBufferSet& set : own.sets) {
            for (Plane& plane : set.planes) {
                Free(plane.data);
                plane.data = nullptr;
            }
        }
    }
}

// On failure nothing is undone here except a buffer that no context owns yet; the destructor
// releases the rest. The error text is meant for the caller of Open.
bool Movie::State::OpenContainer(std::string& error) {
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (ioBuffer == nullptr) {
        error = "out of memory";
        return false;
    }
    // A reader that does not know its size is treated as a forward-only stream and gets no seek
    // callback.
    const bool seekable = reader->Size() >= 0;
    io = avio_alloc_context(ioBuffer, kIoBufferSize, 0, this, &ReadPacket, nullptr,
                            seekable ? &SeekStream : nullptr);
    if (io == nullptr) {
        av_free(ioBuffer);
        error = "out of memory";
        return false;
    }
    io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
    format = avformat_alloc_context();
    if (format == nullptr) {
        error = "out of memory";
        return false;
    }
    format->pb = io;
    // The custom I/O flag keeps FFmpeg from closing the context in pb, which the destructor frees
    // itself.
    format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_DISCARD_CORRUPT;
    format->format_whitelist = av_strdup(kContainers);
    format->protocol_whitelist = av_strdup(kNoProtocols);
    format->io_open = &RefuseNestedOpen;
    format->interrupt_callback.callback = &InterruptCallback;
    format->interrupt_callback.opaque = nullptr;
    if (format->format_whitelist == nullptr || format->protocol_whitelist == nullptr) {
        error = "out of memory";
        return false;
    }
    int result = avformat_open_input(&format, nullptr, nullptr, nullptr);
    if (result < 0) {
        // The context is freed by the failed open.
        error = readFailed ? "read error" : "not a movie (" + AvError(result) + ")";
        return false;
    }
    result = avformat_find_stream_info(format, nullptr);
    if (result < 0) {
        error = "unreadable streams (" + AvError(result) + ")";
        return false;
    }
    return true;
}

// Needs the container opened. It checks picture size, frame rate and pixel rate against the limits
// and fills info, whose width and height stay fixed even if later frames change size.
bool Movie::State::OpenVideo(std::string& error) {
    videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0) {
        error = "no video stream";
        return false;
    }
    AVStream* st = format->streams[videoIndex];
    const AVCodecParameters* parameters = st->codecpar;
    if (parameters->width <= 0 || parameters->height <= 0 ||
        parameters->width > static_cast<int>(kMaxPictureEdge) ||
        parameters->height > static_cast<int>(kMaxPictureEdge)) {
        char text[64];
        std::snprintf(text, sizeof text, "picture size %dx%d", parameters->width,
                      parameters->height);
        error = text;
        return false;
    }
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (codec == nullptr) {
        error = std::string("no decoder for ") + avcodec_get_name(parameters->codec_id);
        return false;
    }
    video = avcodec_alloc_context3(codec);
    if (video == nullptr || avcodec_parameters_to_context(video, parameters) < 0) {
        error = "decoder set-up failed";
        return false;
    }
    // One thread: frames come out in step with the calls, and the game's own threads are busy.
    video->thread_count = 1;
    // A picture the kit would refuse is refused by the decoder before it takes the memory, in
    // every frame (a stream may change its size at any frame).
    video->max_pixels = int64_t{kMaxPictureEdge} * kMaxPictureEdge;
    if (avcodec_open2(video, codec, nullptr) < 0) {
        error = std::string("decoder ") + codec->name + " refused the stream";
        return false;
    }
    info.width = static_cast<uint32_t>(parameters->width);
    info.height = static_cast<uint32_t>(parameters->height);
    const AVPixFmtDescriptor* pixels =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(parameters->format));
    info.hasAlpha = pixels != nullptr && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    AVRational rate = st->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) {
        // The average rate is preferred; the second value is FFmpeg's guess from the timestamps.
        rate = st->r_frame_rate;
    }
    if (rate.num <= 0 || rate.den <= 0) {
        // The container does not say.
        rate = AVRational{25, 1};
    }
    // A frame due in days, or hundreds a second, is no movie to play.
    const double perSecond = av_q2d(rate);
    if (perSecond < kMinFrameRate || perSecond > kMaxFrameRate) {
        char text[96];
        std::snprintf(text, sizeof text, "frame rate %d/%d outside %u to %u a second", rate.num,
                      rate.den, kMinFrameRate, kMaxFrameRate);
        error = text;
        return false;
    }
    // A picture size and a frame rate can each be within limits and still be too much together, so
    // the product is bounded as well.
    const double pixelRate =
        static_cast<double>(parameters->width) * parameters->height * perSecond;
    if (pixelRate > static_cast<double>(kMaxPixelRate)) {
        char text[96];
        std::snprintf(text, sizeof text, "picture size %dx%d at %.4g frames a second",
                      parameters->width, parameters->height, perSecond);
        error = text;
        return false;
    }
    info.frameRateNumerator = static_cast<uint32_t>(rate.num);
    info.frameRateDenominator = static_cast<uint32_t>(rate.den);
    // Takes the container's own count, then the stream's duration, then the whole file's. A
    // duration of 900,000 in units of 1/90,000 s is 10 s, which at 25 frames a second gives 250.
    double count = 0.0;
    if (st->nb_frames > 0) {
        count = static_cast<double>(st->nb_frames);
    } else if (st->duration > 0 && st->duration != AV_NOPTS_VALUE) {
        count = static_cast<double>(st->duration) * av_q2d(st->time_base) * av_q2d(rate);
    } else if (format->duration > 0 && format->duration != AV_NOPTS_VALUE) {
        count = static_cast<double>(format->duration) / AV_TIME_BASE * av_q2d(rate);
    }
    // 0 stands for an unknown count, also when the figure is implausibly large. IsLastFrame then
    // goes by the look-ahead alone.
    info.frameCount = count > 0.0 && count < 1e7 ? static_cast<uint32_t>(std::lround(count)) : 0;
    return true;
}

// No failure in here stops the movie. The audio index goes back to -1, so ReadFrame passes over
// the sound packets and the pictures play silently. It runs after OpenVideo because the chosen
// video stream guides the choice of sound.
void Movie::State::OpenSound() {
    audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, videoIndex, nullptr, 0);
    if (audioIndex < 0) {
        audioIndex = -1;
        return;
    }
    // Set before the checks, so a track that cannot be played is still counted.
    info.soundTracks = 1;
    const AVCodecParameters* parameters = format->streams[audioIndex]->codecpar;
    // Resampling a rate far from the output's multiplies the sound (1 Hz to 48 kHz: 48,000
    // times); such a track is left silent. A rate of 0 (not said) is taken as the output's.
    const auto refuseRate = [this](int rate) {
        if (rate == 0 ||
            (rate >= static_cast<int>(kMinSoundRate) && rate <= static_cast<int>(kMaxSoundRate))) {
            return false;
        }
        info.soundRefused = "sound rate " + std::to_string(rate) + " Hz";
        audioIndex = -1;
        return true;
    };
    if (refuseRate(parameters->sample_rate)) {
        return;
    }
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (codec == nullptr || g_soundEngine == nullptr) {
        audioIndex = -1;
        return;
    }
    audio = avcodec_alloc_context3(codec);
    if (audio == nullptr || avcodec_parameters_to_context(audio, parameters) < 0 ||
        avcodec_open2(audio, codec, nullptr) < 0) {
        avcodec_free_context(&audio);
        audioIndex = -1;
        return;
    }
    // Asked again because opening the decoder may settle on another rate than the container
    // announced.
    if (refuseRate(audio->sample_rate)) {
        avcodec_free_context(&audio);
        return;
    }
    AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout in{};
    if (audio->ch_layout.nb_channels > 0) {
        av_channel_layout_copy(&in, &audio->ch_layout);
    } else {
        // A decoder that names no channels yet is taken to give stereo. If its frames turn out
        // otherwise, ConvertSound drops them.
        av_channel_layout_default(&in, 2);
    }
    soundChannels = in.nb_channels;
    soundFormat = audio->sample_fmt;
    const int inRate = audio->sample_rate > 0 ? audio->sample_rate : kSoundRate;
    const bool made = swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, kSoundRate, &in,
                                          audio->sample_fmt, inRate, 0, nullptr) == 0 &&
                      swr_init(resampler) == 0;
    av_channel_layout_uninit(&in);
    if (!made || !stream.Open(*g_soundEngine, kSoundRate, kSoundChannels)) {
        swr_free(&resampler);
        avcodec_free_context(&audio);
        audioIndex = -1;
        return;
    }
    stream.SetGain(1.0f);
    sound = av_frame_alloc();
}

void Movie::State::TakeSound(const AVPacket* soundPacket) {
    if (audio == nullptr || avcodec_send_packet(audio, soundPacket) < 0) {
        return;
    }
    // One packet may hold several frames, or none yet, so the decoder is emptied after each.
    while (avcodec_receive_frame(audio, sound) == 0) {
        ConvertSound(*sound);
        av_frame_unref(sound);
    }
}

// Appends the frame to the backlog as 48 kHz stereo. A frame of 10,000 samples goes through in
// slices of 4,096, 4,096 and 1,808, and the backlog is trimmed after each.
void Movie::State::ConvertSound(const AVFrame& decoded) {
    const auto sampleFormat = static_cast<AVSampleFormat>(decoded.format);
    const int channels = decoded.ch_layout.nb_channels;
    const int bytes = av_get_bytes_per_sample(sampleFormat);
    // The converter reads the layout it was set up for: a frame in another is dropped.
    if (sampleFormat != soundFormat || channels != soundChannels || bytes <= 0 ||
        decoded.extended_data == nullptr) {
        return;
    }
    const bool planar = av_sample_fmt_is_planar(sampleFormat) != 0;
    // Planar sound has one pointer per channel, packed sound a single pointer to interleaved
    // samples.
    std::vector<const uint8_t*> in(planar ? size_t(channels) : 1);
    for (int done = 0; done < decoded.nb_samples;) {
        const int count = std::min(decoded.nb_samples - done, kSoundSliceSamples);
        // For 16-bit stereo after 4,096 samples this is 8,192 bytes into each plane, or 16,384
        // bytes into a packed buffer.
        const size_t offset = size_t(done) * size_t(bytes) * (planar ? 1 : size_t(channels));
        for (size_t c = 0; c < in.size(); ++c) {
            in[c] = decoded.extended_data[c] + offset;
        }
        // The converter's answer is an upper bound of what it makes; with the rates bounded it
        // stays under the slice's own bound, which caps it all the same.
        const int room = std::min(swr_get_out_samples(resampler, count), kSoundSliceOut);
        if (room <= 0) {
            break;
        }
        const size_t old = backlog.size();
        backlog.resize(old + size_t(room) * kSoundChannels);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(backlog.data() + old)};
        const int made = swr_convert(resampler, out, room, in.data(), count);
        // The backlog was grown to the upper bound for the converter to write into; it shrinks
        // here to what was really made, or to its old size on an error.
        backlog.resize(old + size_t(std::max(made, 0)) * kSoundChannels);
        TrimBacklog();
        done += count;
    }
}

void Movie::State::TrimBacklog() {
    // A stalled voice must not hold the whole track: the oldest waiting sound goes.
    const size_t waiting = (backlog.size() - backlogRead) / kSoundChannels;
    if (waiting > kSoundBacklogFrames) {
        backlogRead += (waiting - kSoundBacklogFrames) * kSoundChannels;
    }
    // Erasing moves everything that remains, so it waits until the used part is at least half of
    // the vector. With 8,192 samples it happens once 4,096 are used.
    if (backlogRead > 0 && backlogRead * 2 >= backlog.size()) {
        backlog.erase(backlog.begin(), backlog.begin() + static_cast<std::ptrdiff_t>(backlogRead));
        backlogRead = 0;
    }
}

// Before the first Wait nothing is queued, so the sound does not run ahead of the picture clock.
// Only full chunks of 2,048 frames go out; a remainder stays in the backlog.
void Movie::State::PumpSound() {
    if (!stream.IsOpen() || !started) {
        return;
    }
    while (backlog.size() - backlogRead >= kSoundChunkFrames * kSoundChannels) {
        // A result of 0 means the voice took nothing, so the chunk stays in the backlog for the
        // next call.
        if (stream.Queue(backlog.data() + backlogRead, kSoundChunkFrames) == 0) {
            break;
        }
        backlogRead += kSoundChunkFrames * kSoundChannels;
    }
    TrimBacklog();
}

// Asks the decoder for a picture first and reads another packet only when it wants more input.
// Sound packets passed on the way are decoded at once, so reading a picture also fills the
// backlog.
Movie::State::Ahead Movie::State::ReadFrame(AVFrame* into) {
    for (;;) {
        const int received = avcodec_receive_frame(video, into);
        if (received == 0) {
            if (into->width > 0 && into->height > 0 &&
                into->width <= static_cast<int>(kMaxPictureEdge) &&
                into->height <= static_cast<int>(kMaxPictureEdge)) {
                return Ahead::Frame;
            }
            av_frame_unref(into);
            continue;
        }
        // Anything but a request for input ends the movie: the decoder is drained, or it failed. A
        // stop request ends it the same way.
        if (received != AVERROR(EAGAIN) || StopRequested()) {
            return Ahead::End;
        }
        const int read = av_read_frame(format, packet);
        if (read < 0) {
            if (readFailed) {
                return Ahead::ReadError;
            }
            // The end, or bytes past which nothing more can be made out: what the decoder
            // still holds comes out, then the movie ends.
            if (!flushed) {
                flushed = true;
                // A null packet tells the decoder to hand out what it holds. The flag ensures this
                // is sent once; after the last picture the decoder reports its end above.
                avcodec_send_packet(video, nullptr);
                continue;
            }
            return Ahead::End;
        }
        if (packet->stream_index == videoIndex) {
            // A damaged packet is dropped; the decoder goes on with the next.
            avcodec_send_packet(video, packet);
        } else if (packet->stream_index == audioIndex) {
            TakeSound(packet);
        }
        // The packet is reused for the next read, so its data must be released for skipped streams
        // too.
        av_packet_unref(packet);
    }
}

// The pitch equals the width, so rows lie without gaps. A plane that cannot be allocated stays
// null, and DecodeFrame then leaves the buffers untouched if it is a colour plane.
void Movie::State::AllocateOwnBuffers() {
    ownBuffers = true;
    for (FrameBufferSet& set : own.sets) {
        for (Plane& plane : set.planes) {
            if (plane.present) {
                plane.pitch = plane.width;
                plane.data = static_cast<uint8_t*>(Allocate(plane.width * plane.height));
                if (plane.data != nullptr) {
                    std::memset(plane.data, 0, size_t{plane.width} * plane.height);
                }
            }
        }
    }
    buffers = &own;
}

std::unique_ptr<Movie> Movie::Open(std::unique_ptr<IReader> reader, uint32_t flags,
                                   ClockFunction clock, std::string* error) {
    // The initialiser of a static local runs once, so the log level, which is global to FFmpeg, is
    // set by the first Open.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    std::string reason;
    auto state = std::make_unique<State>();
    state->reader = std::move(reader);
    state->clock = std::move(clock);
    bool opened = state->reader != nullptr;
    if (!opened) {
        reason = "no reader";
    }
    // The order matters: the video set-up reads the streams the container step found, and the
    // first failing step leaves its reason.
    opened = opened && state->OpenContainer(reason) && state->OpenVideo(reason);
    if (opened) {
        state->packet = av_packet_alloc();
        state->current = av_frame_alloc();
        state->ahead = av_frame_alloc();
        opened = state->packet != nullptr && state->current != nullptr && state->ahead != nullptr;
        if (!opened) {
            reason = "out of memory";
        }
    }
    if (opened) {
        state->OpenSound();
        // The first picture is required, for without one there is no movie. The second, read
        // below, may be missing: a single-picture movie is then on its last frame from the start.
        const State::Ahead first = state->ReadFrame(state->current);
        if (first != State::Ahead::Frame) {
            opened = false;
            reason = first == State::Ahead::ReadError ? "read error" : "no picture";
        }
    }
    if (!opened) {
        if (error != nullptr) {
            *error = StopRequested() ? "stopped" : reason;
        }
        return nullptr;
    }
    state->aheadState = state->ReadFrame(state->ahead);
    // Luma and alpha at picture size, chroma at half (rounded up).
    const uint32_t w = state->info.width;
    const uint32_t h = state->info.height;
    for (FrameBufferSet& set : state->own.sets) {
        set.planes[kLuma] = Plane{true, w, h, nullptr, 0};
        set.planes[kChromaRed] = Plane{true, (w + 1) / 2, (h + 1) / 2, nullptr, 0};
        set.planes[kChromaBlue] = Plane{true, (w + 1) / 2, (h + 1) / 2, nullptr, 0};
        set.planes[kAlpha] = Plane{state->info.hasAlpha, w, h, nullptr, 0};
    }
    // With caller-supplied buffers the planes carry only their sizes, which GetFrameBufferInfo
    // reports; nothing is drawn until RegisterFrameBuffers has been called.
    if ((flags & kOpenCallerFrameBuffers) == 0) {
        state->AllocateOwnBuffers();
    }
    return std::unique_ptr<Movie>(new Movie(std::move(state)));
}

Movie::Movie(std::unique_ptr<State> state) : m_state(std::move(state)) {}
Movie::~Movie() = default;

const MovieInfo& Movie::GetInfo() const {
    return m_state->info;
}

// When the movie owns its buffers, the plane pointers come along and stay the movie's to free.
void Movie::GetFrameBufferInfo(FrameBufferInfo& info) const {
    info = m_state->own;
}

// Keeps the pointer, not a copy, so the structure must outlive its use: DecodeFrame and NextFrame
// write the set numbers into it. Ignored when the movie made its own buffers.
void Movie::RegisterFrameBuffers(FrameBufferInfo* info) {
    if (!m_state->ownBuffers) {
        m_state->buffers = info;
    }
}

FrameBufferInfo* Movie::GetFrameBuffers() const {
    return m_state->buffers;
}

uint32_t Movie::GetCurrentFrame() const {
    return m_state->frame;
}

// True while the current frame is not yet due. The first call starts the clock. At 25 frames a
// second with a start of 5000, frame 3 is due at 5080, so 5079 still gives true.
bool Movie::Wait() {
    State& s = *m_state;
    if (!s.started) {
        // Must be set before the pump below, which does nothing until then.
        s.started = true;
        s.start = s.Now();
    }
    s.PumpSound();
    return s.Now() < s.DueTime(s.frame);
}

// Converts the already decoded current picture into the decode set and marks that set as shown. On
// an early return the shown set is unchanged, so the previous picture stays up.
void Movie::DecodeFrame() {
    State& s = *m_state;
    FrameBufferInfo* buffers = s.buffers;
    if (buffers == nullptr || buffers->decodeSet >= kFrameBufferSets) {
        return;
    }
    FrameBufferSet& set = buffers->sets[buffers->decodeSet];
    // A movie with alpha still plays into buffers without an alpha plane; the conversion then
    // leaves the alpha out.
    const bool alpha = s.info.hasAlpha && set.planes[kAlpha].data != nullptr;
    for (uint32_t p = 0; p < kAlpha; ++p) {
        if (set.planes[p].data == nullptr) {
            return;
        }
    }
    const AVFrame* picture = s.current;
    // Reuses the scaler while nothing changes and makes a new one when a frame arrives in another
    // size or format. The output is always the size announced in info.
    s.scaler = sws_getCachedContext(
        s.scaler, picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
        static_cast<int>(s.info.width), static_cast<int>(s.info.height),
        alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (s.scaler == nullptr) {
        return;
    }
    // Our chroma planes are stored red first; the converter writes blue (U) first.
    uint8_t* planes[4] = {set.planes[kLuma].data, set.planes[kChromaBlue].data,
                          set.planes[kChromaRed].data, alpha ? set.planes[kAlpha].data : nullptr};
    const int pitches[4] = {static_cast<int>(set.planes[kLuma].pitch),
                            static_cast<int>(set.planes[kChromaBlue].pitch),
                            static_cast<int>(set.planes[kChromaRed].pitch),
                            alpha ? static_cast<int>(set.planes[kAlpha].pitch) : 0};
    sws_scale(s.scaler, picture->data, picture->linesize, 0, picture->height, planes, pitches);
    buffers->shownSet = buffers->decodeSet;
}

// True when the next frame is already due, so the current one can go unconverted. At 25 frames a
// second with a start of 1000, frame 3 is skipped from 1120 on. The last frame is never skipped,
// so the final picture gets shown.
bool Movie::ShouldSkip() {
    State& s = *m_state;
    return s.started && !IsLastFrame() && s.Now() >= s.DueTime(s.frame + 1);
}

// False only on a read error. At the end of the movie it returns true and changes nothing, so the
// caller has to ask IsLastFrame to know when to stop.
bool Movie::NextFrame() {
    State& s = *m_state;
    if (s.aheadState == State::Ahead::ReadError) {
        return false;
    }
    if (s.aheadState != State::Ahead::Frame) {
        return true;
    }
    // Only the pointers change places; the picture just shown is then released and its frame
    // object reused for the next look-ahead.
    std::swap(s.current, s.ahead);
    av_frame_unref(s.ahead);
    ++s.frame;
    if (s.buffers != nullptr) {
        // Moves on to the next set, while shownSet keeps naming the last one converted until
        // DecodeFrame runs again.
        s.buffers->decodeSet = (s.buffers->decodeSet + 1) % kFrameBufferSets;
    }
    s.aheadState = s.ReadFrame(s.ahead);
    s.PumpSound();
    // The error belongs to the look-ahead, so the picture now in current is still good even when
    // this is false.
    return s.aheadState != State::Ahead::ReadError;
}

bool Movie::IsLastFrame() const {
    const State& s = *m_state;
    // The announced count may be wrong either way: a count set too low ends the movie early, and
    // with one set too high the missing look-ahead ends it.
    return (s.info.frameCount > 0 && s.frame >= s.info.frameCount) ||
           s.aheadState != State::Ahead::Frame;
}

void Movie::SetVolume(uint32_t track, int32_t volume) {
    if (track != 0) {
        return;
    }
    // The clamped value is kept even when no sound is open, so GetVolume returns it all the same.
    // Half of the maximum gives a gain of 0.5.
    m_state->volume = std::clamp(volume, 0, kMaxVolume);
    m_state->stream.SetGain(static_cast<float>(m_state->volume) / kMaxVolume);
}

int32_t Movie::GetVolume(uint32_t track) const {
    return track == 0 ? m_state->volume : 0;
}

} // namespace amv::video
