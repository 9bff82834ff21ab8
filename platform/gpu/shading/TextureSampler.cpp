#include "platform/gpu/shading/TextureSampler.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/Resource.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/raster/ColourCodec.h"
#include "platform/gpu/shading/TexelDecode.h"

#include <cmath>

namespace amv::gpu {

namespace {

// Coordinates far outside the texture are brought near it first: every address mode repeats
// or clamps well within this, and the integer texel maths stays exact.
constexpr double kCoordLimit = 1.0e7;

double SafeCoord(float value) {
    if (!(value == value)) {
        return 0.0;
    }
    const double v = value;
    return v < -kCoordLimit ? -kCoordLimit : (v > kCoordLimit ? kCoordLimit : v);
}

} // namespace

SamplerSetup SamplerSetup::FromDevice(const Device& device, uint32_t sampler) {
    SamplerSetup s;
    s.addressU = device.GetSamplerState(sampler, SamplerState::AddressU);
    s.addressV = device.GetSamplerState(sampler, SamplerState::AddressV);
    s.addressW = device.GetSamplerState(sampler, SamplerState::AddressW);
    s.magFilter = device.GetSamplerState(sampler, SamplerState::MagFilter);
    s.minFilter = device.GetSamplerState(sampler, SamplerState::MinFilter);
    s.mipFilter = device.GetSamplerState(sampler, SamplerState::MipFilter);
    s.lodBias = BitsToFloat(device.GetSamplerState(sampler, SamplerState::MipMapLodBias));
    if (!std::isfinite(s.lodBias)) {
        s.lodBias = 0.0f;
    }
    s.maxMipLevel = device.GetSamplerState(sampler, SamplerState::MaxMipLevel);
    UnpackArgb(device.GetSamplerState(sampler, SamplerState::BorderColor), s.border);
    return s;
}

int32_t AddressTexel(uint32_t mode, int64_t i, uint32_t n) {
    const int64_t size = n;
    switch (mode) {
    case TextureAddress::Mirror: {
        if ((size & (size - 1)) == 0) {
            // Powers of two, the usual sizes, without a division: the same remainder.
            const int64_t m = i & (2 * size - 1);
            return static_cast<int32_t>(m < size ? m : 2 * size - 1 - m);
        }
        int64_t m = i % (2 * size);
        m = m < 0 ? m + 2 * size : m;
        return static_cast<int32_t>(m < size ? m : 2 * size - 1 - m);
    }
    case TextureAddress::Clamp:
        return static_cast<int32_t>(i < 0 ? 0 : (i >= size ? size - 1 : i));
    case TextureAddress::Border:
        return i < 0 || i >= size ? -1 : static_cast<int32_t>(i);
    case TextureAddress::MirrorOnce: {
        const int64_t m = i < 0 ? -i - 1 : i;
        return static_cast<int32_t>(m >= size ? size - 1 : m);
    }
    case TextureAddress::Wrap:
    default: {
        // Unknown modes behave as the default, wrap.
        if ((size & (size - 1)) == 0) {
            return static_cast<int32_t>(i & (size - 1));
        }
        int64_t m = i % size;
        return static_cast<int32_t>(m < 0 ? m + size : m);
    }
    }
}

void TextureView::Bind(Resource* texture) {
    m_levelCount = 0;
    m_cube = false;
    m_format = Format::Unknown;
    if (texture == nullptr) {
        return;
    }
    if (texture->GetKind() == ResourceKind::Texture) {
        const Texture* t = static_cast<const Texture*>(texture);
        if (!IsSampleableFormat(t->GetFormat())) {
            return;
        }
        const uint32_t count = t->GetLevelCount();
        m_format = t->GetFormat();
        for (uint32_t level = 0; level < count && level < kMaxSampledLevels; ++level) {
            Surface* surface = t->PeekLevel(level);
            m_levels[0][level] = {surface->Bits(), surface->GetPitch(), surface->GetWidth(),
                                  surface->GetHeight()};
            ++m_levelCount;
        }
        return;
    }
    if (texture->GetKind() == ResourceKind::CubeTexture) {
        const CubeTexture* t = static_cast<const CubeTexture*>(texture);
        if (!IsSampleableFormat(t->GetFormat())) {
            return;
        }
        const uint32_t count = t->GetLevelCount();
        m_format = t->GetFormat();
        m_cube = true;
        for (uint32_t level = 0; level < count && level < kMaxSampledLevels; ++level) {
            for (uint32_t face = 0; face < 6; ++face) {
                Surface* surface = t->PeekSurface(static_cast<CubeFace>(face), level);
                m_levels[face][level] = {surface->Bits(), surface->GetPitch(), surface->GetWidth(),
                                         surface->GetHeight()};
            }
            ++m_levelCount;
        }
    }
}

void TextureView::SampleLevel(const SamplerSetup& sampler, uint32_t face, uint32_t level,
                              uint32_t filter, float u, float v, float out[4]) const {
    const TextureLevel& l = m_levels[face][level];
    const double x = SafeCoord(u) * l.width;
    const double y = SafeCoord(v) * l.height;
    if (filter != TextureFilter::Linear && filter != TextureFilter::Anisotropic &&
        filter != TextureFilter::PyramidalQuad && filter != TextureFilter::GaussianQuad) {
        // Point (and none): the texel whose square holds the coordinate.
        const int32_t tx =
            AddressTexel(sampler.addressU, static_cast<int64_t>(std::floor(x)), l.width);
        const int32_t ty =
            AddressTexel(sampler.addressV, static_cast<int64_t>(std::floor(y)), l.height);
        if (tx < 0 || ty < 0) {
            for (int k = 0; k < 4; ++k) {
                out[k] = sampler.border[k];
            }
            return;
        }
        ReadTexel(m_format, l.bits, l.pitch, static_cast<uint32_t>(tx), static_cast<uint32_t>(ty),
                  out);
        return;
    }
    // Linear: the four texels whose centres surround the coordinate.
    const double fx = x - 0.5;
    const double fy = y - 0.5;
    const double x0 = std::floor(fx);
    const double y0 = std::floor(fy);
    const auto ax = static_cast<float>(fx - x0);
    const auto ay = static_cast<float>(fy - y0);
    const auto ix = static_cast<int64_t>(x0);
    const auto iy = static_cast<int64_t>(y0);
    const int32_t xs[2] = {AddressTexel(sampler.addressU, ix, l.width),
                           AddressTexel(sampler.addressU, ix + 1, l.width)};
    const int32_t ys[2] = {AddressTexel(sampler.addressV, iy, l.height),
                           AddressTexel(sampler.addressV, iy + 1, l.height)};
    const float weights[4] = {(1.0f - ax) * (1.0f - ay), ax * (1.0f - ay), (1.0f - ax) * ay,
                              ax * ay};
    for (int k = 0; k < 4; ++k) {
        out[k] = 0.0f;
    }
    const bool bgra8 = m_format == Format::A8R8G8B8 || m_format == Format::X8R8G8B8;
    if (bgra8 && xs[0] >= 0 && xs[1] >= 0 && ys[0] >= 0 && ys[1] >= 0) {
        // The common texture, no border texel: the same sums, without a call per texel.
        const bool alpha = m_format == Format::A8R8G8B8;
        for (int j = 0; j < 2; ++j) {
            const uint8_t* row = l.bits + size_t{l.pitch} * static_cast<uint32_t>(ys[j]);
            for (int i = 0; i < 2; ++i) {
                const float weight = weights[j * 2 + i];
                float texel[4];
                ReadBgra8(row + size_t{4} * static_cast<uint32_t>(xs[i]), alpha, texel);
                for (int k = 0; k < 4; ++k) {
                    out[k] += weight * texel[k];
                }
            }
        }
        return;
    }
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            const float weight = weights[j * 2 + i];
            float texel[4];
            if (xs[i] < 0 || ys[j] < 0) {
                for (int k = 0; k < 4; ++k) {
                    texel[k] = sampler.border[k];
                }
            } else {
                ReadTexel(m_format, l.bits, l.pitch, static_cast<uint32_t>(xs[i]),
                          static_cast<uint32_t>(ys[j]), texel);
            }
            for (int k = 0; k < 4; ++k) {
                out[k] += weight * texel[k];
            }
        }
    }
}

float TextureView::ComputeLod(const float du[2], const float dv[2]) const {
    if (m_levelCount == 0) {
        return 0.0f;
    }
    return TextureLod(du, dv, m_levels[0][0].width, m_levels[0][0].height);
}

namespace {

// The face a direction points at, and the 2D coordinates on it, in the order and orientation
// of the cube faces: +X, -X, +Y, -Y, +Z, -Z.
uint32_t CubeFaceOf(const float d[3], float& u, float& v) {
    const float ax = std::fabs(d[0]);
    const float ay = std::fabs(d[1]);
    const float az = std::fabs(d[2]);
    uint32_t face;
    float ma;
    float sc;
    float tc;
    if (ax >= ay && ax >= az) {
        face = d[0] >= 0.0f ? 0 : 1;
        ma = ax;
        sc = d[0] >= 0.0f ? -d[2] : d[2];
        tc = -d[1];
    } else if (ay >= az) {
        face = d[1] >= 0.0f ? 2 : 3;
        ma = ay;
        sc = d[0];
        tc = d[1] >= 0.0f ? d[2] : -d[2];
    } else {
        face = d[2] >= 0.0f ? 4 : 5;
        ma = az;
        sc = d[2] >= 0.0f ? d[0] : -d[0];
        tc = -d[1];
    }
    if (!(ma > 0.0f)) {
        u = v = 0.5f;
        return 4;
    }
    u = 0.5f * (sc / ma + 1.0f);
    v = 0.5f * (tc / ma + 1.0f);
    return face;
}

} // namespace

void TextureView::Sample(const SamplerSetup& sampler, const float coords[3], const float du[2],
                         const float dv[2], float out[4]) const {
    if (m_levelCount == 0) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    uint32_t face = 0;
    float u = coords[0];
    float v = coords[1];
    float lod = ComputeLod(du, dv);
    if (m_cube) {
        face = CubeFaceOf(coords, u, v);
        // Face coordinates run over half the direction's range (for unit directions), so a
        // change of the direction is half as many texels.
        lod -= 1.0f;
    }
    lod += sampler.lodBias;
    const SamplerSetup* s = &sampler;
    SamplerSetup cubeSampler;
    if (m_cube) {
        // Cube faces address with clamp whatever the sampler says, as the hardware did.
        cubeSampler = sampler;
        cubeSampler.addressU = cubeSampler.addressV = TextureAddress::Clamp;
        s = &cubeSampler;
    }
    const uint32_t lastLevel = m_levelCount - 1;
    const uint32_t firstLevel = sampler.maxMipLevel < lastLevel ? sampler.maxMipLevel : lastLevel;
    if (sampler.mipFilter == TextureFilter::None) {
        // No mip chain in use: level 0, whatever the most detailed level allowed says.
        SampleLevel(*s, face, 0, lod <= 0.0f ? s->magFilter : s->minFilter, u, v, out);
        return;
    }
    if (lod <= 0.0f) {
        // Magnified: the most detailed level allowed.
        SampleLevel(*s, face, firstLevel, s->magFilter, u, v, out);
        return;
    }
    const float level = static_cast<float>(firstLevel) + lod;
    if (sampler.mipFilter == TextureFilter::Point || level >= static_cast<float>(lastLevel)) {
        auto nearest = static_cast<uint32_t>(std::floor(level + 0.5f));
        nearest = nearest > lastLevel ? lastLevel : nearest;
        SampleLevel(*s, face, nearest, s->minFilter, u, v, out);
        return;
    }
    const auto lower = static_cast<uint32_t>(std::floor(level));
    const float t = level - static_cast<float>(lower);
    float a[4];
    float b[4];
    SampleLevel(*s, face, lower, s->minFilter, u, v, a);
    SampleLevel(*s, face, lower + 1, s->minFilter, u, v, b);
    for (int k = 0; k < 4; ++k) {
        out[k] = a[k] + (b[k] - a[k]) * t;
    }
}

} // namespace amv::gpu
