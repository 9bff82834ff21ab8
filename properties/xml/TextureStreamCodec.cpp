/*
 * Converts texels to a byte stream with a 12-byte big-endian header, and back. Writing takes two
 * steps: GetRequiredSize locks the source and tells how much room to provide, then Fill writes
 * into that room and unlocks. Write runs both steps on the end of a vector, while Read checks a
 * header and copies the texels into an image that can itself serve as a source. Both directions
 * take their length from StreamSize, so they agree on it.
 */
#include "properties/xml/TextureStreamCodec.h"

#include <cstddef>
#include <new>

namespace {

void PutBig16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
}

void PutBig32(uint8_t* out, uint32_t value) {
    PutBig16(out, static_cast<uint16_t>(value >> 16));
    PutBig16(out + 2, static_cast<uint16_t>(value));
}

uint32_t GetBig(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

uint8_t ChannelByte(float channel) {
    // The negated test also sends NaN to 0, keeping it away from the cast below. The product there
    // is cut, not rounded: 0.5 gives 127.5 and so 127.
    if (!(channel > 0.0f)) {
        return 0;
    }
    if (channel >= 1.0f) {
        return 255;
    }
    return static_cast<uint8_t>(channel * 255.0f);
}

} // namespace

void TextureStreamImage::SampleTexel(uint32_t x, uint32_t y, float rgba[4]) const {
    // In an image 4 texels wide, texel (1, 2) starts at (2 * 4 + 1) * 3 = 27. A texel beyond the
    // stored bytes reads as opaque black.
    const size_t at = (static_cast<size_t>(y) * m_width + x) * 3;
    for (int c = 0; c < 3; ++c) {
        rgba[c] = at + 2 < m_rgb.size()
                      ? static_cast<float>(m_rgb[at + static_cast<size_t>(c)]) / 255.0f
                      : 0.0f;
    }
    rgba[3] = 1.0f;
}

bool TextureStreamCodec::StreamSize(uint32_t width, uint32_t height, uint32_t& size) {
    uint32_t texels = 0;
    uint32_t bytes = 0;
    // A 2 by 2 image needs 4 * 3 + 12 = 24 bytes; 65536 by 65536 already overflows in the first
    // product and is refused.
    if (__builtin_mul_overflow(width, height, &texels) ||
        __builtin_mul_overflow(texels, 3u, &bytes) ||
        __builtin_add_overflow(bytes, kHeaderBytes, &size)) {
        return false;
    }
    return true;
}

void TextureStreamWriter::SetSource(ITexelSource* source) {
    // The lock belongs to the old source, so it must be released before the pointer is replaced.
    if (m_locked) {
        m_source->Unlock();
        m_locked = false;
    }
    m_source = source;
}

uint32_t TextureStreamWriter::GetRequiredSize(int32_t /*typeCode*/) {
    uint32_t size = 0;
    if (m_source == nullptr || !m_source->CanStream() ||
        !TextureStreamCodec::StreamSize(m_source->GetWidth(), m_source->GetHeight(), size)) {
        return 0;
    }
    if (!m_locked) {
        m_locked = m_source->Lock();
    }
    return m_locked ? size : TextureStreamCodec::kHeaderBytes;
}

void TextureStreamWriter::Fill(int32_t /*typeCode*/, uint8_t* space) {
    if (m_source == nullptr) {
        return;
    }
    const uint32_t width = m_source->GetWidth();
    const uint32_t height = m_source->GetHeight();
    // The space must hold what GetRequiredSize returned. After a 0 there must be no Fill, because
    // the header is written for any non-null source.
    PutBig16(space, TextureStreamCodec::kMagic);
    PutBig16(space + 2, TextureStreamCodec::kVersion);
    PutBig32(space + 4, width);
    PutBig32(space + 8, height);
    if (!m_locked) {
        return;
    }
    uint8_t* out = space + TextureStreamCodec::kHeaderBytes;
    float rgba[4];
    // A stream with rows but no columns holds no texels: never walk its billions of rows.
    const uint32_t rows = width == 0 ? 0 : height;
    for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            m_source->SampleTexel(x, y, rgba);
            *out++ = ChannelByte(rgba[0]);
            *out++ = ChannelByte(rgba[1]);
            *out++ = ChannelByte(rgba[2]);
        }
    }
    m_source->Unlock();
    m_locked = false;
}

void TextureStreamCodec::Write(ITexelSource& source, std::vector<uint8_t>& out) {
    TextureStreamWriter writer;
    writer.SetSource(&source);
    const uint32_t size = writer.GetRequiredSize(0);
    if (size == 0) {
        return;
    }
    const size_t at = out.size();
    out.resize(at + size);
    // The address is taken after the resize, which may have moved the buffer.
    writer.Fill(0, out.data() + at);
}

TextureStreamImage* TextureStreamCodec::Read(const uint8_t* bytes, uint32_t count) {
    if (bytes == nullptr || count < kHeaderBytes) {
        return nullptr;
    }
    if (GetBig(bytes, 2) != kMagic) {
        return nullptr;
    }
    const uint32_t width = GetBig(bytes + 4, 4);
    const uint32_t height = GetBig(bytes + 8, 4);
    uint32_t size = 0;
    // Checking the length before the copy means a header that claims more texels than were passed
    // allocates nothing. Surplus bytes are ignored.
    if (!StreamSize(width, height, size) || count < size) {
        return nullptr;
    }
    std::vector<uint8_t> rgb(bytes + kHeaderBytes, bytes + size);
    return new (std::nothrow) TextureStreamImage(width, height, std::move(rgb));
}
