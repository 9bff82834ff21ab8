// A 1024 x 1024 photograph into a 320 x 240 target: the game's decoder, which shrinks while
// decoding (DCT scaling by 1/4), against libjpeg's full-size decode followed by a bilinear
// downscale, and against the full-size decode alone (what any decode-then-shrink path pays at
// least).
#include "tests/support/JpegTestImages.h"

#include "resources/images/JpegDecoder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <jpeglib.h>

namespace {

// Times three ways of handling one generated JPEG: the game's decoder writing straight into a
// small target, a full libjpeg decode followed by a bilinear shrink, and that full decode alone.
// The picture is built and encoded once and shared by the three cases, so they read identical
// bytes. The second and third cases run the same decode function, so the gap between them is the
// cost of the shrink. Buffers and targets live outside the timed loops and are reused from pass to
// pass.
constexpr uint32_t kEdge = 1024;
constexpr uint32_t kTargetWidth = 320;
constexpr uint32_t kTargetHeight = 240;

// Smooth gradients with fine noise: costs the entropy decoder about what a photograph does.
const std::vector<uint8_t>& Photograph() {
    // Built on the first call and kept for the whole run. Each case fetches it ahead of its loop,
    // so generating and encoding are not timed.
    static const std::vector<uint8_t> file = [] {
        std::vector<uint8_t> rgb(size_t{kEdge} * kEdge * 3);
        // Start of a xorshift generator. It must not be zero, as zero would stay zero for ever;
        // being fixed, it yields the same picture on every run.
        uint32_t seed = 2463534242u;
        uint8_t* out = rgb.data();
        for (uint32_t y = 0; y < kEdge; ++y) {
            for (uint32_t x = 0; x < kEdge; ++x, out += 3) {
                seed ^= seed << 13;
                seed ^= seed >> 17;
                seed ^= seed << 5;
                // The remainder is 0 to 23, so the noise runs from -12 to 11.
                const int noise = static_cast<int>(seed % 24) - 12;
                // Needed because the gradients already span the whole byte: x = 1023 gives 255,
                // and noise of 11 makes 266, which would wrap to 10 without the clamp.
                const auto clamp = [](int v) {
                    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                };
                out[0] = clamp(static_cast<int>(x / 4) + noise);
                // Green takes the noise with the opposite sign and blue takes half of it, so the
                // channels do not move together.
                out[1] = clamp(static_cast<int>(y / 4) - noise);
                out[2] = clamp(static_cast<int>((x + y) / 8) + noise / 2);
            }
        }
        return amv_test::EncodeJpeg(kEdge, kEdge, rgb, 85);
    }();
    return file;
}

// The photo system's kind of target: packed pixels.
class PixelTarget final : public IJpegTargetImage {
public:
    PixelTarget() : pixels(size_t{kTargetWidth} * kTargetHeight) {}
    uint32_t GetWidth() const override { return kTargetWidth; }
    uint32_t GetHeight() const override { return kTargetHeight; }
    void SetPixel(uint32_t x, uint32_t y, uint8_t red, uint8_t green, uint8_t blue,
                  uint8_t alpha) override {
        // The vector holds exactly the target's pixels, so a pixel outside the target is dropped
        // instead of written past the end.
        if (x < kTargetWidth && y < kTargetHeight) {
            // Packs alpha, red, green and blue from the top byte down: 255, 1, 2, 3 becomes
            // 0xFF010203.
            pixels[size_t{y} * kTargetWidth + x] =
                (uint32_t{alpha} << 24) | (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
        }
    }
    std::vector<uint32_t> pixels;
};

// libjpeg's own memory source, RGB rows, the whole picture at full size.
void DecodeFull(const std::vector<uint8_t>& file, std::vector<uint8_t>& rgb) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before the decompressor is created, since creation may
    // already report through it. The standard handler exits the process on a fatal error, which is
    // why no result is checked below.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    // Must stand between the two calls around it: reading the header sets a default colour space,
    // and starting the decode fixes the choice.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // The output size is known only once decoding has started. At 1,024 pixels a row takes 3,072
    // bytes.
    const size_t pitch = size_t{info.output_width} * 3;
    rgb.resize(pitch * info.output_height);
    // libjpeg advances output_scanline itself as rows are read, so it serves as both loop counter
    // and row index.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb.data() + info.output_scanline * pitch;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

// Bilinear shrink of a kEdge square into the target.
void Downscale(const std::vector<uint8_t>& rgb, std::vector<uint32_t>& out) {
    out.resize(size_t{kTargetWidth} * kTargetHeight);
    for (uint32_t y = 0; y < kTargetHeight; ++y) {
        // Maps pixel centres to pixel centres. Row 0 gives 0.5 x 1024 / 240 - 0.5 = 1.63, so rows
        // 1 and 2 are blended with a weight of 0.63 on row 2. The result stays positive when
        // shrinking, so the cast below rounds down.
        const float fy = (static_cast<float>(y) + 0.5f) * kEdge / kTargetHeight - 0.5f;
        const uint32_t y0 = static_cast<uint32_t>(fy);
        // Keeps the second row inside the picture. With the present sizes the last target row
        // samples 1021.37, so the limit is not reached.
        const uint32_t y1 = y0 + 1 < kEdge ? y0 + 1 : y0;
        const float wy = fy - static_cast<float>(y0);
        for (uint32_t x = 0; x < kTargetWidth; ++x) {
            const float fx = (static_cast<float>(x) + 0.5f) * kEdge / kTargetWidth - 0.5f;
            const uint32_t x0 = static_cast<uint32_t>(fx);
            const uint32_t x1 = x0 + 1 < kEdge ? x0 + 1 : x0;
            const float wx = fx - static_cast<float>(x0);
            // Starts with opaque alpha and empty colour bytes, which lets the loop simply OR the
            // channels in.
            uint32_t pixel = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                const auto at = [&](uint32_t px, uint32_t py) {
                    return static_cast<float>(rgb[(size_t{py} * kEdge + px) * 3 + c]);
                };
                const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * wx;
                const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * wx;
                // The shift is 16, 8 and 0 for red, green and blue. A blend of two bytes stays
                // within 0 to 255, so no channel spills into the next.
                pixel |= static_cast<uint32_t>(top + (bottom - top) * wy) << (16 - 8 * c);
            }
            out[size_t{y} * kTargetWidth + x] = pixel;
        }
    }
}

void BM_ScaledDecode(benchmark::State& state) {
    const std::vector<uint8_t>& file = Photograph();
    JpegDecoder decoder;
    PixelTarget target;
    for (auto _ : state) {
        // A new source per pass starts again at the file's first byte, while the decoder and the
        // target are reused.
        JpegMemorySource source(file.data(), static_cast<uint32_t>(file.size()));
        benchmark::DoNotOptimize(decoder.Decode(source, target));
        benchmark::DoNotOptimize(target.pixels.data());
    }
}
BENCHMARK(BM_ScaledDecode)->Unit(benchmark::kMillisecond);

void BM_FullDecodeThenDownscale(benchmark::State& state) {
    const std::vector<uint8_t>& file = Photograph();
    // Both vectors keep their capacity, so only the first pass pays for allocating them.
    std::vector<uint8_t> rgb;
    std::vector<uint32_t> out;
    for (auto _ : state) {
        DecodeFull(file, rgb);
        Downscale(rgb, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_FullDecodeThenDownscale)->Unit(benchmark::kMillisecond);

void BM_FullDecodeOnly(benchmark::State& state) {
    const std::vector<uint8_t>& file = Photograph();
    std::vector<uint8_t> rgb;
    for (auto _ : state) {
        DecodeFull(file, rgb);
        benchmark::DoNotOptimize(rgb.data());
    }
}
BENCHMARK(BM_FullDecodeOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
