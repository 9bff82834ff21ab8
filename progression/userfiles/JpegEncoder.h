#pragma once

#include "resources/images/PhotoEncoding.h"

#include <cstdint>
#include <vector>

// Where the encoder puts the compressed bytes, a window at a time.
class IJpegSink {
public:
    virtual ~IJpegSink() = default;
    // A writable block and its size; size 0 means none.
    virtual uint8_t* GetWindow(uint32_t& size) = 0;
    // Takes the first count bytes of the current window; answers whether more may follow.
    virtual bool Commit(uint32_t count) = 0;
};

// Compresses pictures into baseline RGB JPEG streams. When the sink refuses more data the
// attempt ends and the encoder tries again, 5 quality steps lower, so a sink of one window
// makes the picture fit that window.
class JpegEncoder {
public:
    explicit JpegEncoder(int32_t quality) : m_quality(quality) {}
    virtual ~JpegEncoder() = default;

    // The bytes committed by the first attempt that succeeded; 0 when even the attempt at the
    // first quality of 0 or below failed.
    virtual uint32_t Encode(const ImageRowReader& image, IJpegSink& sink);
    // One attempt; 0 on failure (the sink refused, the picture is empty, the library failed).
    static uint32_t EncodeOnce(IJpegSink& sink, const ImageRowReader& image, int32_t quality);

    int32_t GetQuality() const { return m_quality; }

private:
    int32_t m_quality;
};

// One window of a fixed size: a JPEG either fits it whole or is refused. Each attempt starts
// again at the window's beginning.
class FixedWindowSink final : public IJpegSink {
public:
    explicit FixedWindowSink(uint32_t size) : m_window(size) {}
    uint8_t* GetWindow(uint32_t& size) override;
    bool Commit(uint32_t count) override;
    const uint8_t* GetData() const { return m_window.data(); }
    uint32_t GetCommitted() const { return m_committed; }

private:
    std::vector<uint8_t> m_window;
    uint32_t m_committed = 0;
};

// The photo system's encoders: each compresses into a window of the largest photo size that
// the settings hold when it encodes.
class PhotoJpegEncoderFactory final : public IJpegEncoderFactory {
public:
    // maxBytes is read at every encoding (the config may change it after start-up).
    explicit PhotoJpegEncoderFactory(const uint32_t* maxBytes) : m_maxBytes(maxBytes) {}
    IJpegEncoder* Create(int32_t quality) override;

private:
    const uint32_t* m_maxBytes;
};
