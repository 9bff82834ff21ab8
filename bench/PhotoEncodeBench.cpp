// Photos and exported animals: a 320 x 240 photo compressed into the album's 20480 bytes (a
// picture that fits at once, and a noisy one that steps the quality down several times), a
// 256 x 256 portrait at quality 80, each against one libjpeg compression of the same pixels at
// the quality finally used (the floor); and listing 100 exported animals against reading the
// same files whole (the floor of any listing that looks inside them) and against reading them
// and decoding their portraits (what a listing that shows the pictures cannot avoid).
#include "tests/support/JpegTestImages.h"

#include "core/strings/KRUnicodeString.h"
#include "progression/userfiles/AnimalFiles.h"
#include "progression/userfiles/JpegEncoder.h"
#include "properties/KRPropertyMap.h"
#include "properties/schema/PropertyKeySchema.h"
#include "resources/images/JpegDecoder.h"
#include "resources/images/PhotoEncoding.h"
#include "world/setting/InstanceDataStore.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Gradients with noise of the given strength (0 to 255).
class Picture final : public ISnapshotImage {
public:
    Picture(uint32_t width, uint32_t height, int noise) : m_width(width), m_height(height) {
        // Starting the product with a size_t keeps it from wrapping in 32 bits for large pictures.
        rgb.resize(size_t{width} * height * 3);
        // A fixed start gives the same noise for the same size and strength, so the measured
        // encoder and the libjpeg floor see identical pixels. It must not be zero: the xorshift
        // steps below would then yield zero for ever.
        uint32_t seed = 2463534242u;
        uint8_t* out = rgb.data();
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x, out += 3) {
                seed ^= seed << 13;
                seed ^= seed >> 17;
                seed ^= seed << 5;
                // Maps the random value to -noise..noise: strength 4 takes seed % 9, which is 0 to
                // 8, and subtracts 4.
                const int n = noise == 0 ? 0 : static_cast<int>(seed % (2 * noise + 1)) - noise;
                // Noise can push a value outside a byte. Without the clamp the cast would wrap,
                // turning 254 + 4 = 258 into 2 instead of 255.
                const auto clamp = [](int v) {
                    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                };
                // The noise enters red, green and blue as n, -n and n / 2, so it disturbs colour
                // as well as brightness and leaves the compressor more detail to store.
                out[0] = clamp(static_cast<int>(x * 255 / width) + n);
                out[1] = clamp(static_cast<int>(y * 255 / height) - n);
                out[2] = clamp(static_cast<int>((x + y) / 4) + n / 2);
            }
        }
    }
    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    void GetPixel(uint32_t x, uint32_t y, uint8_t& red, uint8_t& green,
                  uint8_t& blue) const override {
        const uint8_t* p = &rgb[(size_t{y} * m_width + x) * 3];
        red = p[0];
        green = p[1];
        blue = p[2];
    }
    // Public so that the floor can pass the whole array to libjpeg, while the encoders go through
    // GetPixel.
    std::vector<uint8_t> rgb;

private:
    uint32_t m_width;
    uint32_t m_height;
};

// The quality at which the encoder's stepping ends for the window.
int32_t FinalQuality(const Picture& picture, int32_t start, uint32_t window) {
    // Tries start, start - 5 and so on while the quality is above zero, and returns the first
    // whose stream fits: from 70 the last try is 5. Zero means that none fitted. The start and the
    // step must match those of the encoder, or the floor compresses at another quality.
    for (int32_t quality = start; quality > 0; quality -= 5) {
        if (amv_test::EncodeJpeg(picture.GetWidth(), picture.GetHeight(), picture.rgb, quality)
                .size() <= window) {
            return quality;
        }
    }
    return 0;
}

void EncodePhoto(benchmark::State& state, int noise) {
    const Picture picture(320, 240, noise);
    // The factory takes the address of this limit, so the variable is declared before it and
    // outlives both factory and encoder.
    uint32_t maxBytes = 20480;
    PhotoJpegEncoderFactory factory(&maxBytes);
    std::unique_ptr<IJpegEncoder> encoder(factory.Create(70));
    const ImageRowReader rows(picture);
    for (auto _ : state) {
        // A new buffer per iteration, so each photo starts with empty output; setting the buffer
        // up is part of the measured time.
        ByteBuffer out(maxBytes, kPhotoAllocationLabel);
        benchmark::DoNotOptimize(encoder->Encode(rows, out));
        benchmark::DoNotOptimize(out.GetSize());
    }
    // Found by compressing again outside the timed loop; it shows whether the noise really forced
    // the quality below 70.
    state.counters["quality"] = FinalQuality(picture, 70, maxBytes);
}

void LibjpegOnce(benchmark::State& state, int noise, int32_t start, uint32_t window) {
    const Picture picture(320, 240, noise);
    // The search runs before timing, so the loop holds one compression at the final quality and
    // none of the failed tries.
    const int32_t quality = FinalQuality(picture, start, window);
    for (auto _ : state) {
        benchmark::DoNotOptimize(amv_test::EncodeJpeg(320, 240, picture.rgb, quality));
    }
    state.counters["quality"] = quality;
}

void BM_PhotoFirstTry(benchmark::State& state) {
    EncodePhoto(state, 4);
}
void BM_PhotoFirstTryLibjpegOnce(benchmark::State& state) {
    // Noise, starting quality and window repeat those of EncodePhoto, so both compress the same
    // picture at the same final quality.
    LibjpegOnce(state, 4, 70, 20480);
}
void BM_PhotoRetries(benchmark::State& state) {
    // Full-strength noise compresses badly, which is what drives the stream over the limit at the
    // higher qualities.
    EncodePhoto(state, 255);
}
void BM_PhotoRetriesLibjpegOnce(benchmark::State& state) {
    LibjpegOnce(state, 255, 70, 20480);
}

// Lends the encoder one fixed window and copies the committed part to the end of bytes, so the
// window can be filled again at once. A commit must not exceed the 32,768 bytes that GetWindow
// reports.
class VectorSink final : public IJpegSink {
public:
    uint8_t* GetWindow(uint32_t& size) override {
        size = sizeof(window);
        return window;
    }
    bool Commit(uint32_t count) override {
        bytes.insert(bytes.end(), window, window + count);
        return true;
    }
    uint8_t window[32768];
    std::vector<uint8_t> bytes;
};

void BM_Portrait(benchmark::State& state) {
    const Picture picture(256, 256, 8);
    const ImageRowReader rows(picture);
    JpegEncoder encoder(80);
    for (auto _ : state) {
        // A fresh sink per iteration keeps bytes from growing across the run; the encoder itself
        // is reused.
        VectorSink sink;
        benchmark::DoNotOptimize(encoder.Encode(rows, sink));
    }
}
void BM_PortraitLibjpegOnce(benchmark::State& state) {
    const Picture picture(256, 256, 8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(amv_test::EncodeJpeg(256, 256, picture.rgb, 80));
    }
}

// Decodes the portraits as the texture loader does, into a picture of half the size.
class HalfSizeReader final : public IAnimalImageReader {
public:
    class Image final : public KRURefCounted {
    public:
        explicit Image(uint32_t w, uint32_t h) : pixels(size_t{w} * h) {}
        std::vector<uint32_t> pixels;
    };
    class Target final : public IJpegTargetImage {
    public:
        Target(Image& image, uint32_t w, uint32_t h) : m_image(image), m_w(w), m_h(h) {}
        uint32_t GetWidth() const override { return m_w; }
        uint32_t GetHeight() const override { return m_h; }
        void SetPixel(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) override {
            // Pixels outside the target are dropped, since its size is rounded down and an index
            // past the row would land in the next one.
            if (x < m_w && y < m_h) {
                m_image.pixels[size_t{y} * m_w + x] =
                    (uint32_t{a} << 24) | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
            }
        }

    private:
        Image& m_image;
        uint32_t m_w;
        uint32_t m_h;
    };
    KRIntrusivePointer<KRURefCounted> Load(const uint8_t* data, uint32_t size, uint32_t scale,
                                           uint32_t& consumed) override {
        JpegImageInfo info;
        JpegMemorySource header(data, size);
        // Set before the first return, so the caller reads zero when the header fails.
        consumed = 0;
        // The division is reached only if the header was read. A picture narrower than the scale,
        // such as width 1 at scale 2, would have no columns and is refused. The scale must not be
        // zero.
        if (!m_decoder.ReadHeader(header, info) || info.width / scale == 0) {
            return nullptr;
        }
        KRIntrusivePointer<Image> image(new Image(info.width / scale, info.height / scale));
        Target target(*image, info.width / scale, info.height / scale);
        // A second source over the same bytes, because reading the header has advanced the first
        // and Decode needs the stream from its start.
        JpegMemorySource source(data, size);
        consumed = m_decoder.Decode(source, target);
        // Zero bytes consumed means the decoding failed. Otherwise the new pointer shares the
        // image's count, so the picture survives the local one.
        return consumed != 0 ? KRIntrusivePointer<KRURefCounted>(image.Get()) : nullptr;
    }

private:
    JpegDecoder m_decoder;
};

struct ExportFolder {
    ExportFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "amv-bench-XXXXXX").string();
        // mkdtemp creates the folder and writes the chosen name over the X characters, hence the
        // modifiable string; each run gets a folder of its own.
        root = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
        schema = PropertyKeySchema::Build();
        store = std::make_unique<InstanceDataStore>(InstanceDataStore::Services{});
        // The exporter is given references or pointers to the schema, reader, store and ids, so
        // they are created before it and must outlive it.
        exporter = std::make_unique<AnimalExporter>(root, *schema, &reader, store.get(), &ids);
        const Picture portrait(256, 256, 8);
        for (int i = 0; i < 100; ++i) {
            KRIntrusivePointer<KRPropertyMap> animal(new KRPropertyMap());
            // Names run from Lion0 to Lion99. The two reading benchmarks rebuild the file names
            // from the same pattern, so all three places must change together.
            const std::string name = "Lion" + std::to_string(i);
            KRUnicodeString wide;
            wide.AssignNarrow(name.c_str());
            KRPropertyMap::SetUnicodeString(*animal, StringToken("AnimalDisplayName"), wide);
            // BM_ListImports asks for this family, so all 100 files belong to the listing.
            KRPropertyMap::SetStringToken(*animal, StringToken("AnimalFamily"),
                                          StringToken("Lion"));
            KRPropertyMap::SetFloat(*animal, StringToken("EntityScale"), 1.0f);
            exporter->Export(animal.Get(), &portrait);
        }
    }
    ~ExportFolder() {
        // The exporter goes first, so that it is finished with the folder before the files are
        // deleted.
        exporter.reset();
        // With an error_code, remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }
    class Ids final : public IIdSource {
    public:
        uint32_t NextId() override { return ++next; }
        uint32_t next = 0;
    };
    std::string root;
    std::unique_ptr<PropertyKeySchema> schema;
    HalfSizeReader reader;
    Ids ids;
    std::unique_ptr<InstanceDataStore> store;
    std::unique_ptr<AnimalExporter> exporter;
};

// Built on the first call and shared by the three listing benchmarks, so the 100 exports happen
// once. Each benchmark calls it before its loop, which keeps that work out of the timing; the
// folder is removed when the program exits.
ExportFolder& Exports() {
    static ExportFolder folder;
    return folder;
}

void BM_ListImports(benchmark::State& state) {
    ExportFolder& folder = Exports();
    for (auto _ : state) {
        std::vector<std::unique_ptr<ImportItem>> items;
        folder.exporter->ListImports(StringToken("Lion"), items);
        benchmark::DoNotOptimize(items.size());
    }
}
void BM_ReadExportsWhole(benchmark::State& state) {
    ExportFolder& folder = Exports();
    // The folder is opened before its path is asked for. The path is then used as a bare prefix,
    // so it has to end with a separator.
    folder.exporter->GetFolder().EnsureOpen();
    const std::string path = folder.exporter->GetFolder().GetPath();
    for (auto _ : state) {
        size_t total = 0;
        // Declared outside the file loop so that its storage serves all 100 files.
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 100; ++i) {
            ReadWholeFile(path + "Lion" + std::to_string(i) + ".jpeg", 1u << 24, bytes);
            total += bytes.size();
        }
        benchmark::DoNotOptimize(total);
    }
}

// What listing cannot do without: every file read whole and its portrait decoded at half size.
void BM_ReadAndDecodeExports(benchmark::State& state) {
    ExportFolder& folder = Exports();
    folder.exporter->GetFolder().EnsureOpen();
    const std::string path = folder.exporter->GetFolder().GetPath();
    HalfSizeReader reader;
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 100; ++i) {
            ReadWholeFile(path + "Lion" + std::to_string(i) + ".jpeg", 1u << 24, bytes);
            uint32_t consumed = 0;
            // Scale 2 turns each 256 x 256 portrait into 128 x 128; the returned picture is
            // released at once, so only one is held at a time.
            benchmark::DoNotOptimize(
                reader.Load(bytes.data(), static_cast<uint32_t>(bytes.size()), 2, consumed));
        }
    }
}

} // namespace

BENCHMARK(BM_PhotoFirstTry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhotoFirstTryLibjpegOnce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhotoRetries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhotoRetriesLibjpegOnce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Portrait)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PortraitLibjpegOnce)->Unit(benchmark::kMicrosecond);
// The three listing benchmarks handle 100 files per iteration, hence milliseconds rather than the
// microseconds used for single pictures.
BENCHMARK(BM_ListImports)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadExportsWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndDecodeExports)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
