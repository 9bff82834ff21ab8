#pragma once

#include "core/refs/KRURefCounted.h"
#include "core/util/ISizedWriter.h"

#include <cstdint>
#include <vector>

// What the texture-stream writer reads of a texture: its size and its texels as four floats
// in 0..1 (red, green, blue, alpha), between a lock and an unlock of its top level.
class ITexelSource {
public:
    virtual ~ITexelSource() = default;

    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    // False when the texture's texels are not to be written at all (nothing is written then).
    virtual bool CanStream() const { return true; }
    // False when the texels cannot be read; the stream then ends after its header.
    virtual bool Lock() = 0;
    virtual void SampleTexel(uint32_t x, uint32_t y, float rgba[4]) const = 0;
    virtual void Unlock() = 0;
};

// Pixels read back from a texture stream: rows top to bottom, three bytes per texel.
class TextureStreamImage final : public KRURefCounted, public ITexelSource {
public:
    TextureStreamImage(uint32_t width, uint32_t height, std::vector<uint8_t> rgb)
        : m_width(width), m_height(height), m_rgb(std::move(rgb)) {}

    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    bool Lock() override { return true; }
    void SampleTexel(uint32_t x, uint32_t y, float rgba[4]) const override;
    void Unlock() override {}

    const std::vector<uint8_t>& GetPixels() const { return m_rgb; }

private:
    uint32_t m_width;
    uint32_t m_height;
    std::vector<uint8_t> m_rgb;
};

// The CDATA form of "eTextureStream" (24): the 16-bit magic 0xABFD, the 16-bit version 1, the
// 32-bit width and height (all big-endian), then red, green and blue bytes per texel.
struct TextureStreamCodec {
    static constexpr uint16_t kMagic = 0xABFD;
    static constexpr uint16_t kVersion = 1;
    static constexpr uint32_t kHeaderBytes = 12;

    // width * height * 3 + 12, or false when that does not fit in 32 bits.
    static bool StreamSize(uint32_t width, uint32_t height, uint32_t& size);
    // Appends the stream of the source to out (through a TextureStreamWriter); nothing when
    // the source may not stream.
    static void Write(ITexelSource& source, std::vector<uint8_t>& out);
    // The image of a stream, or null when the header is not one or the bytes are too few.
    static TextureStreamImage* Read(const uint8_t* bytes, uint32_t count);
};

// The writer behind the "eTextureStream" saver's sized-writer adapter: the texture given by
// SetSource is written as its stream. Asking the size locks the texture, so one that cannot be
// read gives its header alone and one that may not stream gives nothing; Fill writes and
// unlocks.
class TextureStreamWriter final : public ISizedWriter {
public:
    ~TextureStreamWriter() override { SetSource(nullptr); }

    // The texture to write next (null for none); a texture still locked is unlocked first.
    void SetSource(ITexelSource* source);

    uint32_t GetRequiredSize(int32_t typeCode) override;
    void Fill(int32_t typeCode, uint8_t* space) override;

private:
    ITexelSource* m_source = nullptr;
    bool m_locked = false;
};
