/*
 * Samples bound textures with the device's addressing, filtering and mip selection.
 * SamplerSetup::FromDevice snapshots the sampler states and TextureView::Bind records each level's
 * memory and size; after that the sampling calls only read. Sample handles every bound texture,
 * cubes included, by choosing levels and leaving the filtering to SampleLevel. Sample2D repeats
 * those steps for the textures Fits2D accepts, and Sample2DFour does four such pixels at once with
 * AVX2. Sample2DFour and SampleCoverage return false where their shortcut does not apply, and the
 * caller then has to sample another way.
 */
#include "platform/gpu/shading/TextureSampler.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/Resource.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/raster/ColourCodec.h"
#include "platform/gpu/raster/LodMath.h"
#include "platform/gpu/raster/RasterTypes.h"
#include "platform/gpu/raster/SpanKernel.h"
#include "platform/gpu/raster/SpanSimd.h"
#include "platform/gpu/shading/TexelDecode.h"

#include <cmath>
#include <immintrin.h>

namespace amv::gpu {

namespace {

// Coordinates far outside the texture are brought near it first: every address mode repeats
// or clamps well within this, and the integer texel maths stays exact.
constexpr double kCoordLimit = 1.0e7;

// NaN becomes 0 and infinities become the limit, because converting either to an integer texel
// index would be undefined.
double SafeCoord(float value) {
    if (!(value == value)) {
        return 0.0;
    }
    const double v = value;
    return v < -kCoordLimit ? -kCoordLimit : (v > kCoordLimit ? kCoordLimit : v);
}

// The bilinear footprint of a texel-space coordinate: the first of the four texels whose
// centres surround it and its weights towards the next column and row.
struct LinearFootprint {
    // 64 bits wide, since a coordinate at the limit times the texture size exceeds 32 bits. The
    // index may be negative or past the edge until an address mode has resolved it.
    int64_t ix;
    int64_t iy;
    float ax;
    float ay;
};

// Texel centres lie at half positions, hence the 0.5. For x = 2.25, fx is 1.75: the first texel is
// 1 and the weight towards texel 2 is 0.75. For x = 0.2 the first texel is -1, left for the
// address mode to place.
LinearFootprint FootprintAt(double x, double y) {
    const double fx = x - 0.5;
    const double fy = y - 0.5;
    // floor rather than a cast, which would round -0.3 up to 0 and pick the wrong pair of texels.
    const double x0 = std::floor(fx);
    const double y0 = std::floor(fy);
    return {static_cast<int64_t>(x0), static_cast<int64_t>(y0), static_cast<float>(fx - x0),
            static_cast<float>(fy - y0)};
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
    // The state holds the float's bit pattern in an integer, so it is reinterpreted, not
    // converted.
    s.lodBias = BitsToFloat(device.GetSamplerState(sampler, SamplerState::MipMapLodBias));
    // An infinite or NaN bias would spoil every level computed from it, so it counts as no bias.
    if (!std::isfinite(s.lodBias)) {
        s.lodBias = 0.0f;
    }
    s.maxMipLevel = device.GetSamplerState(sampler, SamplerState::MaxMipLevel);
    UnpackArgb(device.GetSamplerState(sampler, SamplerState::BorderColor), s.border);
    return s;
}

// Maps any texel index to 0..n-1, or to -1 for a border texel, which callers must test for before
// they touch memory. Expects n to be at least 1.
int32_t AddressTexel(uint32_t mode, int64_t i, uint32_t n) {
    const int64_t size = n;
    switch (mode) {
    case TextureAddress::Mirror: {
        // The pattern repeats every two sizes, the second half running backwards. With size 4,
        // index 5 gives 8 - 1 - 5 = 2, and index -1 masks to 7, which gives 0.
        if ((size & (size - 1)) == 0) {
            // Powers of two, the usual sizes, without a division: the same remainder.
            const int64_t m = i & (2 * size - 1);
            return static_cast<int32_t>(m < size ? m : 2 * size - 1 - m);
        }
        int64_t m = i % (2 * size);
        // The remainder takes the sign of i, so negatives are lifted by a period: with size 3, -1
        // becomes 5 and then texel 0.
        m = m < 0 ? m + 2 * size : m;
        return static_cast<int32_t>(m < size ? m : 2 * size - 1 - m);
    }
    case TextureAddress::Clamp:
        return static_cast<int32_t>(i < 0 ? 0 : (i >= size ? size - 1 : i));
    case TextureAddress::Border:
        return i < 0 || i >= size ? -1 : static_cast<int32_t>(i);
    case TextureAddress::MirrorOnce: {
        // One reflection about zero, then clamp: -1 gives 0 and -2 gives 1, while -6 on a side of
        // 4 gives 5 and is held at 3.
        const int64_t m = i < 0 ? -i - 1 : i;
        return static_cast<int32_t>(m >= size ? size - 1 : m);
    }
    case TextureAddress::Wrap:
    default: {
        // Unknown modes behave as the default, wrap.
        if ((size & (size - 1)) == 0) {
            // The mask also holds for negatives in two's complement: -1 & 3 is 3, the last texel
            // of a side of 4.
            return static_cast<int32_t>(i & (size - 1));
        }
        int64_t m = i % size;
        return static_cast<int32_t>(m < 0 ? m + size : m);
    }
    }
}

// Keeps the address of each level's memory, not a copy of the texels, so the view must not be used
// once that memory is gone. A null texture, a format ReadTexel lacks or another kind of resource
// leaves the view empty, and Sample then returns opaque black.
void TextureView::Bind(Resource* texture) {
    // Cleared before any early return, so a failed bind cannot leave the previous texture's levels
    // in use.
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
        // Levels beyond kMaxSampledLevels are ignored, which keeps the writes inside the level
        // table.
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
            // Counted once per mip level, after all six faces are recorded.
            ++m_levelCount;
        }
    }
}

// Filters within one level of one face. It accepts every sampleable format and address mode, so
// this is the reference the faster versions below have to match.
void TextureView::SampleLevel(const SamplerSetup& sampler, uint32_t face, uint32_t level,
                              uint32_t filter, float u, float v, float out[4]) const {
    const TextureLevel& l = m_levels[face][level];
    // The product is taken in double so that the fraction between texels survives for large
    // coordinates.
    const double x = SafeCoord(u) * l.width;
    const double y = SafeCoord(v) * l.height;
    if (filter != TextureFilter::Linear && filter != TextureFilter::Anisotropic &&
        filter != TextureFilter::PyramidalQuad && filter != TextureFilter::GaussianQuad) {
        // Point (and none): the texel whose square holds the coordinate.
        const int32_t tx =
            AddressTexel(sampler.addressU, static_cast<int64_t>(std::floor(x)), l.width);
        const int32_t ty =
            AddressTexel(sampler.addressV, static_cast<int64_t>(std::floor(y)), l.height);
        // A border hit on either axis makes the whole texel border colour.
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
    const auto [ix, iy, ax, ay] = FootprintAt(x, y);
    // Both columns go through the address mode separately, so a footprint can cross the seam: with
    // wrap on a side of 4, first column -1 reads texels 3 and 0.
    const int32_t xs[2] = {AddressTexel(sampler.addressU, ix, l.width),
                           AddressTexel(sampler.addressU, ix + 1, l.width)};
    const int32_t ys[2] = {AddressTexel(sampler.addressV, iy, l.height),
                           AddressTexel(sampler.addressV, iy + 1, l.height)};
    // Stored row by row and read as weights[j * 2 + i]. With ax = 0.75 and ay = 0.5 they are
    // 0.125, 0.375, 0.125 and 0.375, which sum to 1.
    const float weights[4] = {(1.0f - ax) * (1.0f - ay), ax * (1.0f - ay), (1.0f - ax) * ay,
                              ax * ay};
    for (int k = 0; k < 4; ++k) {
        out[k] = 0.0f;
    }
    const bool bgra8 = m_format == Format::A8R8G8B8 || m_format == Format::X8R8G8B8;
    // The index tests matter: a border texel is -1 and would address memory outside the level if
    // it reached the pointer maths below.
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
    if (m_format == Format::A8 && xs[0] >= 0 && xs[1] >= 0 && ys[0] >= 0 && ys[1] >= 0) {
        // Coverage alone (the movie planes): the colour stays 0, the same sums for alpha.
        constexpr float kInv = 1.0f / 255.0f;
        for (int j = 0; j < 2; ++j) {
            const uint8_t* row = l.bits + size_t{l.pitch} * static_cast<uint32_t>(ys[j]);
            for (int i = 0; i < 2; ++i) {
                out[3] += weights[j * 2 + i] * (row[static_cast<uint32_t>(xs[i])] * kInv);
            }
        }
        return;
    }
    // The remaining formats, and footprints touching the border. Each tap is tested alone, so
    // border colour blends in by its weight along the edge.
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

// A shortcut for the alpha of an A8 texture with linear filters and clamp on both axes. It takes
// no rates of change, as magnifying and minifying use the same filter here. On false, alpha is
// left untouched.
bool TextureView::SampleCoverage(const SamplerSetup& sampler, float u, float v,
                                 float& alpha) const {
    if (m_format != Format::A8 || m_cube || m_levelCount == 0 || MipMapped(sampler) ||
        sampler.magFilter != TextureFilter::Linear || sampler.minFilter != TextureFilter::Linear ||
        sampler.addressU != TextureAddress::Clamp || sampler.addressV != TextureAddress::Clamp) {
        return false;
    }
    const TextureLevel& l = m_levels[0][0];
    const auto [ix, iy, ax, ay] = FootprintAt(SafeCoord(u) * l.width, SafeCoord(v) * l.height);
    // Clamped indices always fall inside the level, so this path needs no border test.
    const auto clamp = [](int64_t i, uint32_t n) {
        const int64_t size = n;
        return static_cast<uint32_t>(i < 0 ? 0 : (i >= size ? size - 1 : i));
    };
    const uint32_t xs[2] = {clamp(ix, l.width), clamp(ix + 1, l.width)};
    const uint32_t ys[2] = {clamp(iy, l.height), clamp(iy + 1, l.height)};
    const float weights[4] = {(1.0f - ax) * (1.0f - ay), ax * (1.0f - ay), (1.0f - ax) * ay,
                              ax * ay};
    constexpr float kInv = 1.0f / 255.0f;
    float sum = 0.0f;
    for (int j = 0; j < 2; ++j) {
        const uint8_t* row = l.bits + size_t{l.pitch} * ys[j];
        for (int i = 0; i < 2; ++i) {
            // The same products in the same order as SampleLevel's A8 path; keep the two alike, or
            // alpha would depend on which one a draw takes.
            sum += weights[j * 2 + i] * (row[xs[i]] * kInv);
        }
    }
    alpha = sum;
    return true;
}

// Measures the rates against level 0, the first face's for a cube. An empty view has no size to
// measure and gives 0.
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
    // The largest component picks the face; on a tie X goes before Y and Y before Z. Direction (1,
    // 0.5, -0.5) selects face 0 with sc = 0.5 and tc = -0.5, giving u = 0.75 and v = 0.25.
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
    // Written as a negation so that a NaN major axis is caught along with the zero vector. Both
    // read the centre of +Z instead of dividing by zero.
    if (!(ma > 0.0f)) {
        u = v = 0.5f;
        return 4;
    }
    u = 0.5f * (sc / ma + 1.0f);
    v = 0.5f * (tc / ma + 1.0f);
    return face;
}

} // namespace

// Finds the level of detail, then turns it into one or two SampleLevel calls. For a cube, coords
// is a direction; otherwise its first two entries are u and v. Entry 0 of du and dv belongs to one
// screen step and entry 1 to the other.
void TextureView::Sample(const SamplerSetup& sampler, const float coords[3], const float du[2],
                         const float dv[2], float out[4]) const {
    // Must come first: with no levels, m_levelCount - 1 below would wrap round to a huge index.
    if (m_levelCount == 0) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    uint32_t face = 0;
    float u = coords[0];
    float v = coords[1];
    // For a cube these are the rates of the direction, not of the face coordinates, which is why a
    // correction follows.
    float lod = ComputeLod(du, dv);
    if (m_cube) {
        face = CubeFaceOf(coords, u, v);
        // Face coordinates run over half the direction's range (for unit directions), so a
        // change of the direction is half as many texels.
        lod -= 1.0f;
    }
    lod += sampler.lodBias;
    // s may point at cubeSampler, which is declared outside the if so that it lives until the last
    // SampleLevel call.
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
        // Rounds to the closest level: 1.4 takes level 1 and 1.5 takes level 2. Levels past the
        // end of the chain are held at the last one.
        auto nearest = static_cast<uint32_t>(std::floor(level + 0.5f));
        nearest = nearest > lastLevel ? lastLevel : nearest;
        SampleLevel(*s, face, nearest, s->minFilter, u, v, out);
        return;
    }
    // level is below lastLevel here, so lower + 1 still exists. A level of 1.25 blends three
    // quarters of level 1 with one quarter of level 2.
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

// The precondition of Sample2D and Sample2DFour, which do not repeat these checks. They read
// 4-byte texels of face 0, treat every address mode but clamp as wrap and have no border case, so
// widening this test means extending them too.
bool TextureView::Fits2D(const SamplerSetup& sampler) const {
    const auto fits = [](uint32_t mode) {
        return mode == TextureAddress::Wrap || mode == TextureAddress::Clamp;
    };
    return m_levelCount > 0 && !m_cube &&
           (m_format == Format::A8R8G8B8 || m_format == Format::X8R8G8B8) &&
           fits(sampler.addressU) && fits(sampler.addressV);
}

namespace {

// AddressTexel for wrap and clamp.
inline int32_t WrapOrClamp(bool clamp, int64_t i, uint32_t n) {
    // Without a border mode the result lies in 0..n-1 for any n of at least 1, so callers use it
    // as an index untested.
    const int64_t size = n;
    if (clamp) {
        return static_cast<int32_t>(i < 0 ? 0 : (i >= size ? size - 1 : i));
    }
    if ((size & (size - 1)) == 0) {
        return static_cast<int32_t>(i & (size - 1));
    }
    const int64_t m = i % size;
    return static_cast<int32_t>(m < 0 ? m + size : m);
}

} // namespace

// SampleLevel narrowed to what Fits2D admits: face 0, 4-byte texels, no border. The format switch
// and border tests drop out while the arithmetic stays the same, so a change to the filtering
// there belongs here as well.
inline void TextureView::SampleLevel2D(const SamplerSetup& sampler, uint32_t level, uint32_t filter,
                                       float u, float v, float out[4]) const {
    const TextureLevel& l = m_levels[0][level];
    const bool clampU = sampler.addressU == TextureAddress::Clamp;
    const bool clampV = sampler.addressV == TextureAddress::Clamp;
    const bool alpha = m_format == Format::A8R8G8B8;
    const double x = SafeCoord(u) * l.width;
    const double y = SafeCoord(v) * l.height;
    // The same filter test as in SampleLevel: anything not treated as linear is a point sample.
    if (filter != TextureFilter::Linear && filter != TextureFilter::Anisotropic &&
        filter != TextureFilter::PyramidalQuad && filter != TextureFilter::GaussianQuad) {
        const int32_t tx = WrapOrClamp(clampU, static_cast<int64_t>(std::floor(x)), l.width);
        const int32_t ty = WrapOrClamp(clampV, static_cast<int64_t>(std::floor(y)), l.height);
        ReadBgra8(l.bits + size_t{l.pitch} * static_cast<uint32_t>(ty) +
                      size_t{4} * static_cast<uint32_t>(tx),
                  alpha, out);
        return;
    }
    const auto [ix, iy, ax, ay] = FootprintAt(x, y);
    const int32_t xs[2] = {WrapOrClamp(clampU, ix, l.width), WrapOrClamp(clampU, ix + 1, l.width)};
    const int32_t ys[2] = {WrapOrClamp(clampV, iy, l.height),
                           WrapOrClamp(clampV, iy + 1, l.height)};
    const float weights[4] = {(1.0f - ax) * (1.0f - ay), ax * (1.0f - ay), (1.0f - ax) * ay,
                              ax * ay};
    for (int k = 0; k < 4; ++k) {
        out[k] = 0.0f;
    }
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
}

// Chooses levels exactly as Sample does, without the cube steps. Call it only when Fits2D holds:
// it does not test for an empty view.
void TextureView::Sample2D(const SamplerSetup& sampler, float u, float v, const float du[2],
                           const float dv[2], float out[4]) const {
    const TextureLevel& top = m_levels[0][0];
    // The rates go in as pairs, u and v of the first screen step and then u and v of the second,
    // whereas du and dv hold them by coordinate.
    float lod = lod::LodOfRates(du[0], dv[0], du[1], dv[1], static_cast<float>(top.width),
                                static_cast<float>(top.height), &TextureLodExact);
    lod += sampler.lodBias;
    const uint32_t lastLevel = m_levelCount - 1;
    const uint32_t firstLevel = sampler.maxMipLevel < lastLevel ? sampler.maxMipLevel : lastLevel;
    if (sampler.mipFilter == TextureFilter::None) {
        SampleLevel2D(sampler, 0, lod <= 0.0f ? sampler.magFilter : sampler.minFilter, u, v, out);
        return;
    }
    if (lod <= 0.0f) {
        SampleLevel2D(sampler, firstLevel, sampler.magFilter, u, v, out);
        return;
    }
    const float level = static_cast<float>(firstLevel) + lod;
    if (sampler.mipFilter == TextureFilter::Point || level >= static_cast<float>(lastLevel)) {
        auto nearest = static_cast<uint32_t>(std::floor(level + 0.5f));
        nearest = nearest > lastLevel ? lastLevel : nearest;
        SampleLevel2D(sampler, nearest, sampler.minFilter, u, v, out);
        return;
    }
    // As in Sample, the test above guarantees that a next level exists.
    const auto lower = static_cast<uint32_t>(std::floor(level));
    const float t = level - static_cast<float>(lower);
    float a[4];
    float b[4];
    SampleLevel2D(sampler, lower, sampler.minFilter, u, v, a);
    SampleLevel2D(sampler, lower + 1, sampler.minFilter, u, v, b);
    for (int k = 0; k < 4; ++k) {
        out[k] = a[k] + (b[k] - a[k]) * t;
    }
}

namespace {

// Builds just the marked functions for AVX2, so the rest of the file still runs on processors
// without it. They may be entered only after HasAvx2Sampler has returned true.
#define AMV_SAMPLER_AVX2 __attribute__((target("avx2")))

// SafeCoord on four lanes in double precision: NaN to 0, then within the coordinate limit.
AMV_SAMPLER_AVX2 inline __m256d SafeFour(__m128 c) {
    __m256d d = _mm256_cvtps_pd(c);
    // NaN lanes are cleared before the limits apply: the maximum returns its second operand for
    // NaN, which would turn them into the lower limit instead of 0.
    d = _mm256_andnot_pd(_mm256_cmp_pd(d, d, _CMP_UNORD_Q), d);
    d = _mm256_max_pd(d, _mm256_set1_pd(-kCoordLimit));
    return _mm256_min_pd(d, _mm256_set1_pd(kCoordLimit));
}

// WrapOrClamp on four lanes: wrap on power-of-two sides (the caller checks) or clamp.
AMV_SAMPLER_AVX2 inline __m128i AddressFour(__m128i i, __m128i size, bool clamp) {
    // size - 1 is both the last texel for clamp and the bit mask for wrap. On a side of 256, -1 &
    // 255 gives 255; a side that is not a power of two would give wrong texels.
    const __m128i last = _mm_sub_epi32(size, _mm_set1_epi32(1));
    if (clamp) {
        return _mm_min_epi32(_mm_max_epi32(i, _mm_setzero_si128()), last);
    }
    return _mm_and_si128(i, last);
}

// The 32-bit texels at column xs of the rows whose addresses row holds.
AMV_SAMPLER_AVX2 inline __m128i FetchFour(__m256i row, __m128i xs) {
    // Each lane carries a full 64-bit address, so the gather runs from a null base with scale 1.
    // That lets the four lanes read from different levels. The shift by 2 is the 4 bytes per
    // texel.
    const __m256i at = _mm256_add_epi64(row, _mm256_slli_epi64(_mm256_cvtepu32_epi64(xs), 2));
    return _mm256_i64gather_epi32(static_cast<const int*>(nullptr), at, 1);
}

// The four lanes' bilinear taps on their levels (SampleLevel2D's linear steps, lane by lane),
// into out[channel] per lane; false where a lane's texel position is too far out for 32-bit
// texel indices (the caller then samples one pixel at a time).
AMV_SAMPLER_AVX2 bool BilinearFour(const TextureLevel* const level[4], bool clampU, bool clampV,
                                   bool alpha, __m128 u, __m128 v, __m128 out[4]) {
    // Sizes are taken per lane, because neighbouring pixels may have chosen different levels.
    const __m256d width =
        _mm256_setr_pd(level[0]->width, level[1]->width, level[2]->width, level[3]->width);
    const __m256d height =
        _mm256_setr_pd(level[0]->height, level[1]->height, level[2]->height, level[3]->height);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d fx = _mm256_sub_pd(_mm256_mul_pd(SafeFour(u), width), half);
    const __m256d fy = _mm256_sub_pd(_mm256_mul_pd(SafeFour(v), height), half);
    // The limit is 2 to the power 30, which leaves room in a signed 32-bit index for the + 1 of
    // the second column and row.
    const __m256d limit = _mm256_set1_pd(1073741824.0);
    const __m256d inRange = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(fx, limit, _CMP_LT_OQ),
                      _mm256_cmp_pd(fx, _mm256_sub_pd(_mm256_setzero_pd(), limit), _CMP_GT_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(fy, limit, _CMP_LT_OQ),
                      _mm256_cmp_pd(fy, _mm256_sub_pd(_mm256_setzero_pd(), limit), _CMP_GT_OQ)));
    // One lane out of range rejects all four, since the caller falls back for the group as a
    // whole.
    if (_mm256_movemask_pd(inRange) != 15) {
        return false;
    }
    const __m256d x0 = _mm256_floor_pd(fx);
    const __m256d y0 = _mm256_floor_pd(fy);
    // The fraction is formed in double and narrowed afterwards, the same order as FootprintAt, so
    // the weights match the one-pixel path.
    const __m128 ax = _mm256_cvtpd_ps(_mm256_sub_pd(fx, x0));
    const __m128 ay = _mm256_cvtpd_ps(_mm256_sub_pd(fy, y0));
    // The values are already floored, so the truncating conversion changes nothing, negatives
    // included.
    const __m128i ix = _mm256_cvttpd_epi32(x0);
    const __m128i iy = _mm256_cvttpd_epi32(y0);
    const __m128i w =
        _mm_setr_epi32(static_cast<int>(level[0]->width), static_cast<int>(level[1]->width),
                       static_cast<int>(level[2]->width), static_cast<int>(level[3]->width));
    const __m128i h =
        _mm_setr_epi32(static_cast<int>(level[0]->height), static_cast<int>(level[1]->height),
                       static_cast<int>(level[2]->height), static_cast<int>(level[3]->height));
    const __m128i one = _mm_set1_epi32(1);
    const __m128i xs0 = AddressFour(ix, w, clampU);
    const __m128i xs1 = AddressFour(_mm_add_epi32(ix, one), w, clampU);
    const __m128i ys0 = AddressFour(iy, h, clampV);
    const __m128i ys1 = AddressFour(_mm_add_epi32(iy, one), h, clampV);
    const __m256i bits = _mm256_setr_epi64x(
        reinterpret_cast<long long>(level[0]->bits), reinterpret_cast<long long>(level[1]->bits),
        reinterpret_cast<long long>(level[2]->bits), reinterpret_cast<long long>(level[3]->bits));
    const __m256i pitch =
        _mm256_setr_epi64x(level[0]->pitch, level[1]->pitch, level[2]->pitch, level[3]->pitch);
    // Multiplies the low 32 bits of each lane into a full 64-bit product, the counterpart of
    // widening the pitch to size_t in the scalar code. Row indices are not negative after
    // AddressFour.
    const __m256i row0 =
        _mm256_add_epi64(bits, _mm256_mul_epu32(_mm256_cvtepu32_epi64(ys0), pitch));
    const __m256i row1 =
        _mm256_add_epi64(bits, _mm256_mul_epu32(_mm256_cvtepu32_epi64(ys1), pitch));
    // The order has to match weights below: first row left and right, then second row left and
    // right.
    const __m128i texels[4] = {FetchFour(row0, xs0), FetchFour(row0, xs1), FetchFour(row1, xs0),
                               FetchFour(row1, xs1)};
    const __m128 oneF = _mm_set1_ps(1.0f);
    const __m128 weights[4] = {_mm_mul_ps(_mm_sub_ps(oneF, ax), _mm_sub_ps(oneF, ay)),
                               _mm_mul_ps(ax, _mm_sub_ps(oneF, ay)),
                               _mm_mul_ps(_mm_sub_ps(oneF, ax), ay), _mm_mul_ps(ax, ay)};
    const __m128 inv = _mm_set1_ps(1.0f / 255.0f);
    const __m128i byte = _mm_set1_epi32(0xff);
    for (int k = 0; k < 4; ++k) {
        out[k] = _mm_setzero_ps();
    }
    for (int t = 0; t < 4; ++t) {
        // ReadBgra8: r g b a from bytes 2 1 0 3.
        const __m128i texel = texels[t];
        // Loaded as a little-endian integer, a texel reads 0xAARRGGBB: 0xFF804020 gives red 128,
        // green 64, blue 32 and alpha 255. The alpha shift brings in zeros, so it needs no mask.
        const __m128 channel[4] = {
            _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(texel, 16), byte)), inv),
            _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(texel, 8), byte)), inv),
            _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(texel, byte)), inv),
            alpha ? _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(texel, 24)), inv) : oneF};
        for (int k = 0; k < 4; ++k) {
            out[k] = _mm_add_ps(out[k], _mm_mul_ps(weights[t], channel[k]));
        }
    }
    return true;
}

// Sample2D for four pixels that share a texture and sampler. Levels are chosen lane by lane, then
// all lanes are filtered together. out is written only at the very end, so a false return leaves
// it untouched.
AMV_SAMPLER_AVX2 bool Sample2DFourAvx2(const TextureLevel* levels, uint32_t levelCount,
                                       const SamplerSetup& sampler, bool alpha, const float u[4],
                                       const float v[4], const float du0[4], const float du1[4],
                                       const float dv0[4], const float dv1[4], float out[4][4]) {
    const TextureLevel& top = levels[0];
    const auto width = static_cast<float>(top.width);
    const auto height = static_cast<float>(top.height);
    // TextureLodOfRates, lane by lane.
    const __m128 ax = _mm_mul_ps(_mm_loadu_ps(du0), _mm_set1_ps(width));
    const __m128 ay = _mm_mul_ps(_mm_loadu_ps(dv0), _mm_set1_ps(height));
    const __m128 bx = _mm_mul_ps(_mm_loadu_ps(du1), _mm_set1_ps(width));
    const __m128 by = _mm_mul_ps(_mm_loadu_ps(dv1), _mm_set1_ps(height));
    // Squared lengths in level 0 texels of the two screen steps; the longer one decides the level,
    // and staying squared avoids a root.
    const __m128 alongX = _mm_add_ps(_mm_mul_ps(ax, ax), _mm_mul_ps(ay, ay));
    const __m128 alongY = _mm_add_ps(_mm_mul_ps(bx, bx), _mm_mul_ps(by, by));
    const __m128 rho2 = _mm_max_ps(alongX, alongY); // alongX > alongY ? alongX : alongY
    // Both lengths must be ordered: the maximum returns its second operand on NaN, so a NaN in
    // alongX would otherwise vanish from rho2. Lanes that fail this or the range test take
    // TextureLodExact below.
    const __m128 fast = _mm_and_ps(_mm_cmpord_ps(alongX, alongY),
                                   _mm_and_ps(_mm_cmpge_ps(rho2, _mm_set1_ps(lod::kLowest)),
                                              _mm_cmple_ps(rho2, _mm_set1_ps(lod::kHighest))));
    alignas(16) float lods[4];
    // Half the logarithm of a squared length is the logarithm of the length: 16 stands for 4
    // texels per pixel and gives level 2.
    _mm_store_ps(lods, simd::HalfLog2x4(rho2));
    const int fastLanes = _mm_movemask_ps(fast);
    const uint32_t lastLevel = levelCount - 1;
    const uint32_t firstLevel = sampler.maxMipLevel < lastLevel ? sampler.maxMipLevel : lastLevel;
    const TextureLevel* nearLevel[4];
    const TextureLevel* farLevel[4];
    alignas(16) float weight[4];
    for (int i = 0; i < 4; ++i) {
        float lod = (fastLanes & (1 << i)) != 0
                        ? lods[i]
                        : TextureLodExact(du0[i], dv0[i], du1[i], dv1[i], width, height);
        lod += sampler.lodBias;
        // Sample2D's choice of levels; one level is blended with itself at weight 0, which
        // gives its own value exactly.
        uint32_t nearIndex = 0;
        uint32_t farIndex = 0;
        float t = 0.0f;
        // No choice between magFilter and minFilter is needed as in Sample2D, because Sample2DFour
        // has already required both to be linear.
        if (sampler.mipFilter == TextureFilter::None) {
            nearIndex = farIndex = 0;
        } else if (lod <= 0.0f) {
            nearIndex = farIndex = firstLevel;
        } else {
            const float level = static_cast<float>(firstLevel) + lod;
            if (sampler.mipFilter == TextureFilter::Point ||
                level >= static_cast<float>(lastLevel)) {
                auto nearest = static_cast<uint32_t>(std::floor(level + 0.5f));
                nearIndex = farIndex = nearest > lastLevel ? lastLevel : nearest;
            } else {
                // level is below lastLevel in this branch, so farIndex stays within the chain.
                nearIndex = static_cast<uint32_t>(std::floor(level));
                farIndex = nearIndex + 1;
                t = level - static_cast<float>(nearIndex);
            }
        }
        nearLevel[i] = levels + nearIndex;
        farLevel[i] = levels + farIndex;
        weight[i] = t;
    }
    const bool clampU = sampler.addressU == TextureAddress::Clamp;
    const bool clampV = sampler.addressV == TextureAddress::Clamp;
    const __m128 u4 = _mm_loadu_ps(u);
    const __m128 v4 = _mm_loadu_ps(v);
    __m128 a[4];
    if (!BilinearFour(nearLevel, clampU, clampV, alpha, u4, v4, a)) {
        return false;
    }
    const __m128 t = _mm_load_ps(weight);
    __m128 channel[4];
    // One lane with a weight is enough to send all four through the blend; the lanes at weight 0
    // then still have a valid far level to read.
    if (_mm_movemask_ps(_mm_cmpneq_ps(t, _mm_setzero_ps())) == 0) {
        // At weight 0 the blend gives the near level's finite value exactly: the far level,
        // the same one or the next, is not read.
        for (int k = 0; k < 4; ++k) {
            channel[k] = a[k];
        }
    } else {
        __m128 b[4];
        if (!BilinearFour(farLevel, clampU, clampV, alpha, u4, v4, b)) {
            return false;
        }
        for (int k = 0; k < 4; ++k) {
            // Written in the form Sample2D uses, a + (b - a) * t, so both paths blend alike.
            channel[k] = _mm_add_ps(a[k], _mm_mul_ps(_mm_sub_ps(b[k], a[k]), t));
        }
    }
    // Channels by lane to pixels by channel, in registers.
    _MM_TRANSPOSE4_PS(channel[0], channel[1], channel[2], channel[3]);
    // After the transpose channel[i] holds pixel i as r, g, b, a.
    for (int i = 0; i < 4; ++i) {
        _mm_storeu_ps(out[i], channel[i]);
    }
    return true;
}

bool HasAvx2Sampler() {
    // Asks the processor once, on the first call, and reuses the answer for every later group of
    // pixels.
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

} // namespace

// Expects Fits2D to hold for the same sampler. False means that nothing was written and the caller
// has to sample the four pixels one at a time; it can depend on the coordinates as well as on the
// processor, filters and sizes.
bool TextureView::Sample2DFour(const SamplerSetup& sampler, const float u[4], const float v[4],
                               const float du0[4], const float du1[4], const float dv0[4],
                               const float dv1[4], float out[4][4]) const {
    if (!HasAvx2Sampler() || !SpanKernelWidest() || sampler.minFilter != TextureFilter::Linear ||
        sampler.magFilter != TextureFilter::Linear) {
        return false;
    }
    // Wrapped sides must halve down to 1 on every level for the masks to hold.
    for (uint32_t level = 0; level < m_levelCount; ++level) {
        const TextureLevel& l = m_levels[0][level];
        // Only wrapped axes are tested, as clamp works by comparison and takes any size. A width
        // of 384 is refused under wrap but accepted under clamp.
        if ((sampler.addressU != TextureAddress::Clamp && (l.width & (l.width - 1)) != 0) ||
            (sampler.addressV != TextureAddress::Clamp && (l.height & (l.height - 1)) != 0)) {
            return false;
        }
    }
    return Sample2DFourAvx2(m_levels[0], m_levelCount, sampler, m_format == Format::A8R8G8B8, u, v,
                            du0, du1, dv0, dv1, out);
}

} // namespace amv::gpu
