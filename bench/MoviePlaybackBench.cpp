// One frame of the 640 x 480 sample movie on its way to a 1280 x 720 window: the movie player's
// whole frame (decoded, converted into the plane textures, drawn through the plane program at
// 1.5 times) against its floor, FFmpeg decoding the same frame alone plus a plain textured quad
// of the same size through the fixed stages.
#include "audio/movie/MoviePlayer.h"
#include "core/platform/FileServiceCodes.h"
#include "core/platform/IFileOpener.h"
#include "core/platform/IFileStream.h"
#include "messages/KRMessageManager.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/VertexDeclaration.h"
#include "platform/gpu/raster/RasterTypes.h"
#include "platform/os/Window.h"
#include "render/ral/RALTypes.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "tools/moviegen/MovieGen.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The sample movie, made for the run and removed after it.
struct MovieOnDisk {
    MovieOnDisk() : path("/tmp/amv_bench_movie_" + std::to_string(getpid()) + ".mkv") {
        moviegen::WriteMovie(path, {}, nullptr);
    }
    ~MovieOnDisk() { std::remove(path.c_str()); }
    std::string path;
};

const std::string& MoviePath() {
    static const MovieOnDisk movie;
    return movie.path;
}

const std::vector<uint8_t>& MovieFile() {
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in(MoviePath(), std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    }();
    return bytes;
}

class BytesStream final : public IFileStream {
public:
    bool IsOpen() const override { return true; }
    int32_t Read(void* buffer, uint32_t count, uint32_t& got) override {
        const std::vector<uint8_t>& bytes = MovieFile();
        got = static_cast<uint32_t>(std::min<size_t>(count, bytes.size() - m_position));
        if (got > 0) {
            std::memcpy(buffer, bytes.data() + m_position, got);
        }
        m_position += got;
        return kFileStatusSuccess;
    }
    int32_t Write(const void*, uint32_t, uint32_t& written) override {
        written = 0;
        return kFileStatusFailure;
    }
    int32_t Seek(int32_t distance, int32_t origin) override {
        const int64_t size = static_cast<int64_t>(MovieFile().size());
        const int64_t base = origin == kFileSeekBegin ? 0
                             : origin == kFileSeekEnd ? size
                                                      : static_cast<int64_t>(m_position);
        if (base + distance < 0 || base + distance > size) {
            return kFileStatusFailure;
        }
        m_position = static_cast<size_t>(base + distance);
        return kFileStatusSuccess;
    }
    int32_t Tell(uint32_t& position) override {
        position = static_cast<uint32_t>(m_position);
        return kFileStatusSuccess;
    }

private:
    size_t m_position = 0;
};

class BytesOpener final : public IFileOpener {
public:
    int32_t Open(const char16_t*, uint32_t, IFileStream*& out) override {
        out = new BytesStream();
        return kFileStatusSuccess;
    }
    int32_t OpenOverlapped(const char16_t*, uint32_t, IAsyncFileStream*& out) override {
        out = nullptr;
        return kFileStatusFailure;
    }
    int32_t CreateFolder(const char16_t*) override { return kFileStatusFailure; }
};

struct Screen {
    Screen() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        window.Open("MovieBench", kWidth, kHeight, false);
        RALWindowContext context;
        context.window = window.GetSdlWindow();
        RALDeviceSettings settings;
        settings.backBufferWidth = kWidth;
        settings.backBufferHeight = kHeight;
        settings.vsync = false;
        device = std::make_unique<RALDeviceD3D>();
        device->Init(&context, &settings, false);
    }
    ~Screen() {
        device->Release();
        device.reset();
        window.Close();
    }
    amv::gpu::Device* Native() const { return device->GetNativeDevice(); }

    amv::os::Window window;
    std::unique_ptr<RALDeviceD3D> device;
};

void BM_MoviePlayerFrame(benchmark::State& state) {
    Screen screen;
    KRMessageManager bus;
    BytesOpener files;
    uint64_t now = 0;
    MoviePlayer player(&bus, screen.device.get());
    player.SetFileOpener(&files);
    player.SetClock([&now] { return now; });
    player.IsReady();
    amv::gpu::Device* native = screen.Native();
    for (auto _ : state) {
        if (player.IsDone()) {
            state.PauseTiming();
            player.Close();
            player.Open(StringToken("Intro_640.mkv"));
            state.ResumeTiming();
        }
        native->BeginScene();
        player.Render(false);
        native->EndScene();
        native->FinishDrawing();
        now += 40;
    }
}
BENCHMARK(BM_MoviePlayerFrame)->Unit(benchmark::kMillisecond);

// FFmpeg alone: the next picture of the same file, looping at its end.
struct Decoder {
    Decoder() {
        avformat_open_input(&format, MoviePath().c_str(), nullptr, nullptr);
        avformat_find_stream_info(format, nullptr);
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
        context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
        context->thread_count = 1;
        avcodec_open2(context, codec, nullptr);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
    }
    ~Decoder() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        avformat_close_input(&format);
    }
    bool Next() {
        for (int reads = 0; reads < 1000; ++reads) {
            if (avcodec_receive_frame(context, frame) == 0) {
                return true;
            }
            if (av_read_frame(format, packet) < 0) {
                av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
                avcodec_flush_buffers(context);
                continue;
            }
            if (packet->stream_index == stream) {
                avcodec_send_packet(context, packet);
            }
            av_packet_unref(packet);
        }
        return false;
    }
    AVFormatContext* format = nullptr;
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
};

void BM_MovieFloorDecodeAndPlainQuad(benchmark::State& state) {
    Screen screen;
    Decoder decoder;
    amv::gpu::Device* native = screen.Native();
    amv::gpu::Texture* texture = nullptr;
    native->CreateTexture(640, 480, 1, 0, amv::gpu::Format::X8R8G8B8, amv::gpu::Pool::Managed,
                          &texture);
    const amv::gpu::VertexElement elements[] = {
        {0, 0, amv::gpu::DeclType::Float4, amv::gpu::DeclMethod::Default,
         amv::gpu::DeclUsage::PositionT, 0},
        {0, 16, amv::gpu::DeclType::Float2, amv::gpu::DeclMethod::Default,
         amv::gpu::DeclUsage::TexCoord, 0},
        amv::gpu::kDeclEnd};
    amv::gpu::VertexDeclaration* declaration = nullptr;
    native->CreateVertexDeclaration(elements, &declaration);
    struct Vertex {
        float x, y, z, rhw, u, v;
    };
    const Vertex quad[4] = {{160, 0, 0, 1, 0, 0},
                            {1120, 0, 0, 1, 1, 0},
                            {160, 720, 0, 1, 0, 1},
                            {1120, 720, 0, 1, 1, 1}};
    for (auto _ : state) {
        if (!decoder.Next()) {
            state.SkipWithError("no picture decoded");
            break;
        }
        benchmark::DoNotOptimize(decoder.frame->data[0]);
        native->BeginScene();
        native->SetVertexDeclaration(declaration);
        // The player's own states: no depth, no culling.
        native->SetRenderState(amv::gpu::RenderState::ZEnable, amv::gpu::ZBufferType::False);
        native->SetRenderState(amv::gpu::RenderState::ZWriteEnable, 0);
        native->SetRenderState(amv::gpu::RenderState::CullMode, 1);
        native->SetTexture(0, texture);
        native->SetSamplerState(0, amv::gpu::SamplerState::MinFilter,
                                amv::gpu::TextureFilter::Linear);
        native->SetSamplerState(0, amv::gpu::SamplerState::MagFilter,
                                amv::gpu::TextureFilter::Linear);
        if (native->DrawPrimitiveUP(amv::gpu::PrimitiveType::TriangleStrip, 2, quad,
                                    sizeof(Vertex)) != amv::gpu::Result::Ok) {
            state.SkipWithError("the quad was not drawn");
            break;
        }
        native->SetTexture(0, nullptr);
        native->EndScene();
        native->FinishDrawing();
    }
    declaration->Release();
    texture->Release();
}
BENCHMARK(BM_MovieFloorDecodeAndPlainQuad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
