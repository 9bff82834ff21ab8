// Decodes the input as a JPEG image, whole and in small blocks: both must agree on the answer,
// the bytes reported used and the pixels, no pixel may land outside the target, and no picture
// past the image budget may decode, whatever size it claims. The first input byte picks the
// block size, the next two the target's size.
#include "resources/images/JpegDecoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

class Blocks final : public IJpegDataSource {
public:
    Blocks(const uint8_t* bytes, size_t size, size_t blockSize)
        : m_bytes(bytes), m_size(size), m_blockSize(blockSize) {}

    const uint8_t* GetBlock(uint32_t& size) override {
        size = static_cast<uint32_t>(std::min(m_blockSize, m_size - m_at));
        return m_bytes + m_at;
    }
    bool Consume(uint32_t count) override {
        uint32_t size = 0;
        GetBlock(size);
        if (count > size) {
            Fail("more bytes reported used than the block held");
        }
        used += count;
        m_at += size;
        return m_at < m_size;
    }
    uint64_t used = 0;

private:
    const uint8_t* m_bytes;
    size_t m_size;
    size_t m_blockSize;
    size_t m_at = 0;
};

class Target final : public IJpegTargetImage {
public:
    Target(uint32_t width, uint32_t height)
        : pixels(static_cast<size_t>(width) * height, 0), m_width(width), m_height(height) {}
    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    void SetPixel(uint32_t x, uint32_t y, uint8_t red, uint8_t green, uint8_t blue,
                  uint8_t alpha) override {
        if (x >= m_width) {
            Fail("a pixel past the target's width");
        }
        if (alpha != 255) {
            Fail("a pixel that is not opaque");
        }
        if (y < m_height) {
            pixels[static_cast<size_t>(y) * m_width + x] =
                (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue | 0x1000000u;
        }
    }
    std::vector<uint32_t> pixels;

private:
    uint32_t m_width;
    uint32_t m_height;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const size_t blockSize = data[0] == 0 ? 1 : data[0];
    const uint32_t width = 1 + data[1] % 64;
    const uint32_t height = 1 + data[2] % 64;
    data += 3;
    size -= 3;

    JpegDecoder decoder;
    JpegImageInfo info;
    Blocks header(data, size, size == 0 ? 1 : size);
    if (!decoder.ReadHeader(header, info)) {
        return 0;
    }
    Blocks whole(data, size, std::max<size_t>(size, 1));
    Target first(width, height);
    const uint32_t answer = decoder.Decode(whole, first);
    if (answer > size || (answer != 0 && whole.used != answer)) {
        Fail("the answer is not the bytes used");
    }
    // Every claimed size is decoded under the game's own budget: a picture past it is refused.
    if (answer != 0 && (info.width > JpegDecoder::kMaxEdge || info.height > JpegDecoder::kMaxEdge ||
                        uint64_t{info.width} * info.height * 4 > JpegDecoder::kMaxBytes)) {
        Fail("a picture past the image budget decoded");
    }
    Blocks small(data, size, blockSize);
    Target second(width, height);
    const uint32_t again = decoder.Decode(small, second);
    if (again != answer) {
        Fail("the block size changed the answer");
    }
    if (answer != 0 && first.pixels != second.pixels) {
        Fail("the block size changed the pixels");
    }
    return 0;
}
