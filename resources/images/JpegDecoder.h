#pragma once

#include <cstddef>
#include <cstdint>

// Hands a JPEG image out as a sequence of blocks.
class IJpegDataSource {
public:
    virtual ~IJpegDataSource() = default;

    // The current block's bytes and size; size 0 (and any pointer) when there is none.
    virtual const uint8_t* GetBlock(uint32_t& size) = 0;
    // The decoder used count bytes of the current block; moves on to the next block and
    // answers whether there is one.
    virtual bool Consume(uint32_t count) = 0;
};

// Where decoded pixels go. The decoder may set pixels outside the image's size: the image
// ignores those.
class IJpegTargetImage {
public:
    virtual ~IJpegTargetImage() = default;

    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    virtual void SetPixel(uint32_t x, uint32_t y, uint8_t red, uint8_t green, uint8_t blue,
                          uint8_t alpha) = 0;
};

// The size of a JPEG image, as ReadHeader finds it.
struct JpegImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    // Never written by the decoder.
    uint32_t spare = 0;
    // Always 0 after a successful ReadHeader.
    uint32_t flags = 0;
};

// Decodes JPEG images with libjpeg, shrinking large pictures while decoding (by 1/2, 1/4 or
// 1/8) towards the target's size. Keeps nothing between calls, so one decoder serves every
// caller on the main thread.
class JpegDecoder {
public:
    JpegDecoder() = default;
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;
    virtual ~JpegDecoder() = default;

    // The image budget: a picture with a longer edge, or that takes more bytes at four a
    // pixel together with what the library holds for it, is not decoded.
    static constexpr uint32_t kMaxEdge = 16384;
    static constexpr size_t kMaxBytes = size_t{512} << 20;

    // Decodes the image into the target (alpha 255): rows up to the decoded height, pixels up
    // to the target's width, black past the decoded width. Answers the number of input bytes
    // the decoder used, 0 when the data is no JPEG image the library can decode, the picture
    // is past the budget or its data ends before its last row (the target may then hold the
    // rows decoded so far). Data that ends after the last row needs no end marker.
    virtual uint32_t Decode(IJpegDataSource& source, IJpegTargetImage& target);
    // Reads the image size alone; false when the header cannot be read.
    virtual bool ReadHeader(IJpegDataSource& source, JpegImageInfo& info);

    // The scale denominator for an image decoded towards a target: the larger of the two
    // integer ratios, at most 8, and 1, 2, 4 or 8 as the library can shrink (below 2 is full
    // size). A target without width or height takes the smallest picture.
    static uint32_t ScaleDenominator(uint32_t imageWidth, uint32_t imageHeight,
                                     uint32_t targetWidth, uint32_t targetHeight);
};

// A data source over one buffer that it hands out whole; records what was consumed.
class JpegMemorySource final : public IJpegDataSource {
public:
    JpegMemorySource(const uint8_t* bytes, uint32_t size) : m_bytes(bytes), m_size(size) {}

    const uint8_t* GetBlock(uint32_t& size) override {
        size = m_done ? 0 : m_size;
        return m_bytes;
    }
    bool Consume(uint32_t count) override {
        m_consumed += count;
        m_done = true;
        return false;
    }
    uint32_t GetConsumed() const { return m_consumed; }

private:
    const uint8_t* m_bytes;
    uint32_t m_size;
    uint32_t m_consumed = 0;
    bool m_done = false;
};
