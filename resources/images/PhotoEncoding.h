#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What photographs are taken and encoded with.
struct PhotoSettings {
    int32_t quality = 70;
    // The encoded photo's buffer starts this large.
    uint32_t initialCapacity = 20480;
    uint32_t captureWidth = 320;
    uint32_t captureHeight = 240;
};

// The allocation label of encoded photographs.
inline constexpr int32_t kPhotoAllocationLabel = 13;

// A captured picture (counted; whoever hands one out gives a reference with it).
class ISnapshotImage : public KRURefCounted {
public:
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    // The colour of a pixel inside the picture.
    virtual void GetPixel(uint32_t x, uint32_t y, uint8_t& red, uint8_t& green,
                          uint8_t& blue) const = 0;
};

// Growable bytes kept under an allocation label: an encoded picture.
class ByteBuffer final : public KRURefCounted {
public:
    ByteBuffer(uint32_t initialCapacity, int32_t allocationLabel) : m_label(allocationLabel) {
        m_bytes.reserve(initialCapacity);
    }

    void Append(const uint8_t* bytes, size_t count) {
        if (count > 0) {
            m_bytes.insert(m_bytes.end(), bytes, bytes + count);
        }
    }
    const uint8_t* GetData() const { return m_bytes.data(); }
    size_t GetSize() const { return m_bytes.size(); }
    size_t GetCapacity() const { return m_bytes.capacity(); }
    int32_t GetLabel() const { return m_label; }

private:
    std::vector<uint8_t> m_bytes;
    int32_t m_label;
};

// Hands an encoder a picture row by row, three bytes (R G B) per pixel.
class ImageRowReader {
public:
    explicit ImageRowReader(const ISnapshotImage& image) : m_image(image) {}

    uint32_t GetWidth() const { return m_image.GetWidth(); }
    uint32_t GetHeight() const { return m_image.GetHeight(); }
    // Fills 3 x width bytes with row y.
    void ReadRow(uint32_t y, uint8_t* rgb) const;

private:
    const ISnapshotImage& m_image;
};

// The photo system's JPEG encoder.
class IJpegEncoder {
public:
    virtual ~IJpegEncoder() = default;
    // Appends the picture's JPEG stream to out; false when it could not be encoded.
    virtual bool Encode(const ImageRowReader& rows, ByteBuffer& out) = 0;
};

class IJpegEncoderFactory {
public:
    virtual ~IJpegEncoderFactory() = default;
    // A new encoder the caller owns, or null.
    virtual IJpegEncoder* Create(int32_t quality) = 0;
};

// Encodes captured pictures into JPEG byte buffers with one encoder made at construction.
class ImageEncodingService {
public:
    ImageEncodingService(IJpegEncoderFactory& factory, const PhotoSettings& settings);
    ImageEncodingService(const ImageEncodingService&) = delete;
    ImageEncodingService& operator=(const ImageEncodingService&) = delete;
    ~ImageEncodingService();

    // A new buffer with the encoded picture, or null when there is no picture or encoder, or
    // the encoder failed: a photograph of no bytes is never handed on. The picture's
    // reference given with it is released.
    KRIntrusivePointer<ByteBuffer> Encode(KRIntrusivePointer<ISnapshotImage> image,
                                          int32_t allocationLabel);

private:
    std::unique_ptr<IJpegEncoder> m_encoder;
    uint32_t m_initialCapacity;
};
