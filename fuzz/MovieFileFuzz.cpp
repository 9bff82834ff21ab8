// The video kit on outside bytes: open, describe, decode into its own planes, skip and advance
// until the movie ends, as the movie player drives it. Only the bytes given are read: a list
// naming other files is no movie.
#include "platform/video/Movie.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

class Bytes final : public amv::video::IReader {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    int64_t Read(void* buffer, uint32_t size) override {
        const size_t count = std::min<size_t>(size, m_size - m_position);
        if (count > 0) {
            std::memcpy(buffer, m_data + m_position, count);
        }
        m_position += count;
        return static_cast<int64_t>(count);
    }
    bool Seek(uint64_t position) override {
        if (position > m_size) {
            return false;
        }
        m_position = static_cast<size_t>(position);
        return true;
    }
    int64_t Size() override { return static_cast<int64_t>(m_size); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t now = 0;
    std::string error;
    auto movie = amv::video::Movie::Open(
        std::make_unique<Bytes>(data, size), 0, [&now] { return now; }, &error);
    if (movie == nullptr) {
        return 0;
    }
    const amv::video::MovieInfo& info = movie->GetInfo();
    if (info.width == 0 || info.height == 0 || info.width > amv::video::kMaxPictureEdge ||
        info.height > amv::video::kMaxPictureEdge) {
        __builtin_trap();
    }
    // The rates a movie plays at are bounded, and so the work of each of its frames.
    const double rate = double(info.frameRateNumerator) / info.frameRateDenominator;
    if (!(rate >= amv::video::kMinFrameRate && rate <= amv::video::kMaxFrameRate) ||
        double(info.width) * info.height * rate > double(amv::video::kMaxPixelRate)) {
        __builtin_trap();
    }
    // A few frames on time, then a jump that skips, to the end or 64 frames.
    for (int step = 0; step < 64 && !movie->IsLastFrame(); ++step) {
        now += step == 4 ? 400 : 40;
        if (movie->Wait()) {
            continue;
        }
        movie->DecodeFrame();
        while (movie->ShouldSkip() && movie->NextFrame()) {
            movie->DecodeFrame();
        }
        if (!movie->NextFrame()) {
            break;
        }
    }
    movie->SetVolume(0, 1000);
    return 0;
}
