/*
 * Builds the inputs and checks that photo tests share: synthetic pictures, JPEG bytes made from
 * them, album photographs and small file helpers. A generated picture is read row by row by the
 * encoder, its output is copied out of a sink as plain bytes, and those bytes either go into a
 * photograph or are decoded again to prove that every pixel arrives. The file helpers give an
 * empty result for a path that cannot be opened, so a test comparing contents sees nothing rather
 * than an exception at opening.
 */
#pragma once

#include "core/strings/KRUnicodeString.h"
#include "input/PhotoImageStore.h"
#include "input/records/PhotoRecords.h"
#include "progression/userfiles/JpegEncoder.h"
#include "resources/images/JpegDecoder.h"
#include "resources/images/PhotoEncoding.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace photo_test {

// A picture of fixed R G B rows; noise makes it hard to compress.
class RgbImage final : public ISnapshotImage {
public:
    RgbImage(uint32_t width, uint32_t height, bool noisy) : m_width(width), m_height(height) {
        m_rgb.resize(static_cast<size_t>(width) * height * 3);
        uint32_t state = 12345;
        // The generator steps on every byte, relying on unsigned wraparound, and starts from a
        // fixed seed, so the noise is the same on each run. Without noise, all three channels hold
        // a ramp along the column: at width 32, column 0 gives 0 and column 31 gives 31 * 255 / 33
        // = 239.
        for (size_t i = 0; i < m_rgb.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            m_rgb[i] = noisy ? static_cast<uint8_t>(state >> 24)
                             : static_cast<uint8_t>((i / 3 % width) * 255 / (width + 1));
        }
    }
    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    void GetPixel(uint32_t x, uint32_t y, uint8_t& red, uint8_t& green,
                  uint8_t& blue) const override {
        const uint8_t* p = &m_rgb[(static_cast<size_t>(y) * m_width + x) * 3];
        red = p[0];
        green = p[1];
        blue = p[2];
    }
    const std::vector<uint8_t>& Bytes() const { return m_rgb; }

private:
    uint32_t m_width;
    uint32_t m_height;
    std::vector<uint8_t> m_rgb;
};

// Records the size of what it is given.
class SizeTarget final : public IJpegTargetImage {
public:
    SizeTarget(uint32_t width, uint32_t height) : m_width(width), m_height(height) {}
    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    // Colours are dropped; just writes inside the bounds are counted. A pixel written twice counts
    // twice, so the total equals width * height for a decoder that visits each pixel once.
    void SetPixel(uint32_t x, uint32_t y, uint8_t, uint8_t, uint8_t, uint8_t) override {
        if (x < m_width && y < m_height) {
            ++set;
        }
    }
    uint64_t set = 0;

private:
    uint32_t m_width;
    uint32_t m_height;
};

// Whether the bytes are a JPEG of that size that decodes whole.
inline bool DecodesAs(const uint8_t* data, size_t size, uint32_t width, uint32_t height) {
    JpegDecoder decoder;
    JpegImageInfo info;
    JpegMemorySource header(data, static_cast<uint32_t>(size));
    if (!decoder.ReadHeader(header, info) || info.width != width || info.height != height) {
        return false;
    }
    // Decoding starts from a fresh source at the first byte, whatever ReadHeader consumed from the
    // other one.
    JpegMemorySource source(data, static_cast<uint32_t>(size));
    SizeTarget target(width, height);
    return decoder.Decode(source, target) > 0 && target.set == uint64_t{width} * height;
}

inline std::vector<uint8_t> EncodeToBytes(const ISnapshotImage& image, int32_t quality) {
    FixedWindowSink sink(1 << 22);
    // The encoder's return value is the length copied out; the copy is needed because the sink
    // ends with this function.
    const uint32_t n = JpegEncoder(quality).Encode(ImageRowReader(image), sink);
    return std::vector<uint8_t>(sink.GetData(), sink.GetData() + n);
}

// A photograph of the album holding a real JPEG.
inline PhotoImageSource* MakePhoto(int32_t id, const std::u16string& label, JpegDecoder* codec,
                                   uint32_t width = 32, uint32_t height = 24) {
    const std::vector<uint8_t> jpeg = EncodeToBytes(RgbImage(width, height, false), 70);
    KRIntrusivePointer<ByteBuffer> bytes(new ByteBuffer(static_cast<uint32_t>(jpeg.size()), 13));
    bytes->Append(jpeg.data(), jpeg.size());
    auto caption = std::make_unique<UnicodeNameHolder>();
    caption->SetText(KRUnicodeString(label.c_str(), static_cast<uint32_t>(label.size())));
    // The photograph is returned as a bare new object, so the caller must take charge of it.
    return new PhotoImageSource(id, std::make_unique<PhotoJpegData>(bytes.Get(), nullptr, codec),
                                std::move(caption));
}

// The ids of the store's photographs, in its order.
inline std::vector<int32_t> PhotoIds(PhotoImageStore& store) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < store.Count(); ++i) {
        ids.push_back(store.At(i)->GetId());
    }
    return ids;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces make the end-of-stream iterator. A missing file therefore reads the same as
    // an empty one.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytesTo(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::string> FileNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace photo_test
