#pragma once

#include "render/ral/RALTypes.h"

#include <cstdint>

class IRALTexture;

// Paints a soft disc into a locked four-channel texture and samples its texels, addressed by
// texture coordinates that wrap into (0, 1].
class TextureBrush {
public:
    // The rim of the disc keeps this share of the centre's strength.
    static constexpr float kRimShare = 0.15f;

    // base is the locked level 0 of the texture; limit (may be null) a locked texture of the
    // same pitch that added material never rises above.
    TextureBrush(IRALTexture* texture, uint8_t* base, int32_t pitch, RALFormat format,
                 uint32_t width, uint32_t height, uint8_t* limit = nullptr)
        : m_texture(texture), m_base(base), m_pitch(pitch), m_format(format), m_width(width),
          m_height(height), m_limit(limit) {}

    // |t| wrapped into (0, 1] (0 stays 0) in constant time; NaN and infinities give 0.
    static float Wrap(float t);
    // The texel of a coordinate along an axis of the given size.
    static uint32_t ToTexel(float t, uint32_t size);

    // value > 0 removes material, value < 0 adds it; the floor snaps what remains below it to
    // nothing. Answers what was removed minus what was added, over texels and channels.
    int64_t PaintDisc(float u, float v, float radius, float value, float floor);
    // The texel's four channels over 255; false outside the texture or without four channels.
    bool Sample(float u, float v, RALColor& out) const;

private:
    int64_t PaintSpan(int64_t row, int64_t centre, int64_t halfWidth, float rowValue,
                      float rimValue, float floor);

    IRALTexture* m_texture;
    uint8_t* m_base;
    int32_t m_pitch;
    RALFormat m_format;
    uint32_t m_width;
    uint32_t m_height;
    uint8_t* m_limit;
};
