/*
 * Converts colours between four float channels and one packed 32-bit value with alpha in the top
 * byte, then red, green and blue.
 */
#include "render/ral/RALTypes.h"

namespace {

uint32_t ToByte(float channel) {
    const float scaled = channel * 255.0f + 0.5f;
    // Written as a negated test so that NaN also gives 0; the cast below could not convert it.
    if (!(scaled > 0.0f)) {
        return 0;
    }
    if (scaled >= 255.0f) {
        return 255;
    }
    return static_cast<uint32_t>(scaled);
}

} // namespace

void RALColor::FromD3DColor(uint32_t argb) {
    b = static_cast<float>(argb & 0xff) / 255.0f;
    g = static_cast<float>((argb >> 8) & 0xff) / 255.0f;
    r = static_cast<float>((argb >> 16) & 0xff) / 255.0f;
    a = static_cast<float>(argb >> 24) / 255.0f;
}

uint32_t ToD3DColor(const RALColor& color) {
    return ToByte(color.a) << 24 | ToByte(color.r) << 16 | ToByte(color.g) << 8 | ToByte(color.b);
}
