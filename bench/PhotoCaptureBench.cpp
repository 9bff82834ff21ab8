// The camera tool's photograph, from "TakePhoto" to the record in the photo store, against
// making the same picture and compressing its pixels with libjpeg-turbo directly (the floor).
// Both sides make the picture the same way: a textured 320 x 240 view computed on the CPU.
#include "GameMessageTypesMain.h"

#include "camera/PhotoCapture.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"

#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// A TakePhoto message goes through KRMessageManager to PhotoCapture, which is given a computed
// view as its snapshot source, a libjpeg encoder factory and albums that report room. After each
// photograph the pending photo and the image store are cleared and PhotoFreezeEnded is sent, so
// that the next message finds the capture ready. The floor builds the same TexturedView and hands
// its rows straight to Compress, the function the encoder uses too, so the difference lies in the
// path around it.
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

// A cheap pattern that differs per channel and wraps at 256. For x = 10, y = 20, channel 0 it
// gives 30 + 100 + (200 >> 3) = 155; channel 1 gives 40 + 120 + 25 = 185.
uint8_t Shade(uint32_t x, uint32_t y, uint32_t channel) {
    return static_cast<uint8_t>((x * (3 + channel) + y * (5 + channel) + ((x * y) >> 3)) & 0xFF);
}

class TexturedView final : public ISnapshotImage {
public:
    // Fills all 230,400 bytes on construction, so making a view is the drawing cost that both
    // benchmarks include.
    TexturedView() : m_pixels(kWidth * kHeight * 3) {
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                for (uint32_t c = 0; c < 3; ++c) {
                    m_pixels[(y * kWidth + x) * 3 + c] = Shade(x, y, c);
                }
            }
        }
    }
    uint32_t GetWidth() const override { return kWidth; }
    uint32_t GetHeight() const override { return kHeight; }
    void GetPixel(uint32_t x, uint32_t y, uint8_t& r, uint8_t& g, uint8_t& b) const override {
        // The index is not checked: x must be below 320 and y below 240.
        const uint8_t* p = &m_pixels[(y * kWidth + x) * 3];
        r = p[0];
        g = p[1];
        b = p[2];
    }
    const uint8_t* Row(uint32_t y) const { return &m_pixels[y * kWidth * 3]; }

private:
    std::vector<uint8_t> m_pixels;
};

class TexturedViews final : public ISnapshotSource {
public:
    // Ignores the requested size and draws a new 320 x 240 view each time, just as the floor
    // builds one per iteration.
    KRIntrusivePointer<ISnapshotImage> Capture(uint32_t, uint32_t) override {
        return KRIntrusivePointer<ISnapshotImage>(new TexturedView());
    }
};

// Compresses rows into memory, then appends the stream.
bool Compress(int quality, uint32_t width, uint32_t height,
              const std::function<void(uint32_t, uint8_t*)>& row, std::vector<uint8_t>& out) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it. The standard handler ends the process on a fatal error, so no such failure
    // returns to the caller.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // A null buffer and zero size make jpeg_mem_dest allocate and enlarge the memory itself; it
    // then belongs to this function.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; the quality follows,
    // because the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> line(width * 3);
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter. All rows must be
    // written before jpeg_finish_compress.
    while (info.next_scanline < height) {
        row(info.next_scanline, line.data());
        JSAMPROW rows[1] = {line.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress. The assignment replaces what out
    // held, so a vector used again does not accumulate streams.
    out.assign(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    // Destroying the compressor leaves the memory destination's buffer alone, so it is freed here,
    // after the copy.
    std::free(buffer);
    return size > 0;
}

class TurboEncoder final : public IJpegEncoder {
public:
    explicit TurboEncoder(int quality) : m_quality(quality) {}
    bool Encode(const ImageRowReader& rows, ByteBuffer& out) override {
        // Compresses into m_bytes, whose storage is reused by later calls, and appends to out only
        // on success, so a failure leaves out untouched.
        if (!Compress(
                m_quality, rows.GetWidth(), rows.GetHeight(),
                [&](uint32_t y, uint8_t* rgb) { rows.ReadRow(y, rgb); }, m_bytes)) {
            return false;
        }
        out.Append(m_bytes.data(), m_bytes.size());
        return true;
    }

private:
    int m_quality;
    std::vector<uint8_t> m_bytes;
};

class TurboEncoders final : public IJpegEncoderFactory {
public:
    IJpegEncoder* Create(int32_t quality) override { return new TurboEncoder(quality); }
};

// Reports one free place however many photographs are taken, so the album never looks full during
// the run.
class RoomyAlbum final : public IPhotoAlbum {
public:
    int32_t GetPhotoCount() const override { return 0; }
    int32_t GetRoom() const override { return 1; }
};

class BenchAlbums final : public IPhotoAlbumServices {
public:
    // Only the two albums and the encoder factory are supplied; the other makers return null.
    std::unique_ptr<IPhotoConfigReader> MakeConfigReader() override { return nullptr; }
    std::unique_ptr<IPhotoAlbum> MakeGallery(PhotoImageStore&, const PhotoConfig&) override {
        return std::make_unique<RoomyAlbum>();
    }
    std::unique_ptr<IPhotoAlbum> MakeExhibitAlbum(PhotoImageStore&, const PhotoConfig&) override {
        return std::make_unique<RoomyAlbum>();
    }
    std::unique_ptr<IPhotoActionListener> MakeActionListener(PhotoImageStore&) override {
        return nullptr;
    }
    std::unique_ptr<IPhotoElementHandlers> MakeElementHandlers(PhotoImageStore&, const PhotoConfig&,
                                                               IPhotoImageDecoder*,
                                                               JpegDecoder*) override {
        return nullptr;
    }
    IJpegEncoderFactory* GetEncoderFactory() override { return &m_encoders; }

private:
    TurboEncoders m_encoders;
};

void BM_TakePhoto(benchmark::State& state) {
    // The manager, views and albums are handed over as plain pointers, so they are declared before
    // the capture and outlive it.
    KRMessageManager messages;
    TexturedViews views;
    BenchAlbums albums;
    PhotoCapture::Services services;
    services.messages = &messages;
    services.snapshots = &views;
    services.albums = &albums;
    PhotoCapture capture(services);
    KRIntrusivePointer<KRMessage> take(new IntMessage(MsgType::TakePhoto, 0));
    KRIntrusivePointer<KRMessage> ended(new KRMessage(MsgType::PhotoFreezeEnded));
    for (auto _ : state) {
        messages.Send(take.Get());
        benchmark::DoNotOptimize(capture.GetPendingPhoto());
        // The next photograph finds the store as this one did.
        capture.ClearPending();
        capture.GetImageStore().Clear();
        // Returns the capture to ready for the next TakePhoto; the check after the loop reports an
        // error if the last round did not end that way.
        messages.Send(ended.Get());
    }
    if (capture.GetImageStore().Count() != 0 || !capture.IsReady()) {
        state.SkipWithError("the capture did not return to ready");
    }
}

void BM_DrawAndEncodeFloor(benchmark::State& state) {
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        // Built inside the loop so that drawing is timed here as well.
        TexturedView view;
        Compress(
            70, kWidth, kHeight,
            [&](uint32_t y, uint8_t* rgb) { std::memcpy(rgb, view.Row(y), kWidth * 3); }, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
}

// Five runs each, with every run printed beside the aggregates, so the spread is visible.
BENCHMARK(BM_TakePhoto)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_DrawAndEncodeFloor)->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) {
    return RunWithGameMessageTypes(argc, argv);
}
