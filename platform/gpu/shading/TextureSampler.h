#pragma once

#include "platform/gpu/GpuTypes.h"

#include <cstdint>

// Texture sampling for the CPU device: addressing, point and linear filters, mip selection,
// and cube faces. A view is built once per draw from a bound texture and read from both raster
// threads; it never writes.

namespace amv::gpu {

class Device;
class Resource;

inline constexpr uint32_t kMaxSampledLevels = 16;

// A sampler's states, decoded.
struct SamplerSetup {
    uint32_t addressU = 1; // TextureAddress values
    uint32_t addressV = 1;
    uint32_t addressW = 1;
    uint32_t magFilter = 1; // TextureFilter values
    uint32_t minFilter = 1;
    uint32_t mipFilter = 0;
    float lodBias = 0.0f;
    uint32_t maxMipLevel = 0; // the most detailed level used when a mip filter is set
    float border[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    // The states of sampler slot `sampler` of the device.
    static SamplerSetup FromDevice(const Device& device, uint32_t sampler);
};

struct TextureLevel {
    const uint8_t* bits = nullptr;
    uint32_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The levels of a bound texture (six faces of them for a cube texture).
class TextureView {
public:
    // Empty for null, for a kind other than a texture or cube texture, or for a format the
    // sampler cannot read.
    void Bind(Resource* texture);
    bool IsEmpty() const { return m_levelCount == 0; }
    bool IsCube() const { return m_cube; }
    uint32_t GetLevelCount() const { return m_levelCount; }
    Format GetFormat() const { return m_format; }
    const TextureLevel& GetLevel(uint32_t face, uint32_t level) const {
        return m_levels[face][level];
    }

    // Samples at (u, v) for a 2D texture, or along the direction (u, v, w) for a cube texture.
    // The derivatives (change of u and v per pixel along x and along y, in texture units) pick
    // the level; pass zeros for the most detailed one. An empty view gives opaque black, as a
    // shading program sees an unbound sampler.
    void Sample(const SamplerSetup& sampler, const float coords[3], const float du[2],
                const float dv[2], float out[4]) const;

    // Whether the sampler picks levels of a chain of several.
    bool MipMapped(const SamplerSetup& sampler) const {
        return sampler.mipFilter != 0 && m_levelCount > 1; // 0: TextureFilter::None
    }
    // Whether Sample2D may take the place of Sample for the sampler: a 2D texture of 32-bit
    // B G R A texels addressed by wrap or clamp.
    bool Fits2D(const SamplerSetup& sampler) const;
    // Sample's value for a view and sampler that Fits2D, the same operations inline.
    void Sample2D(const SamplerSetup& sampler, float u, float v, const float du[2],
                  const float dv[2], float out[4]) const;

    // Sample2D for four pixels at once where the processor has AVX2 and the widest span
    // forms are on (SetSpanKernelWidest), the same bits; false (nothing written) otherwise.
    // Only for minification and magnification both linear.
    bool Sample2DFour(const SamplerSetup& sampler, const float u[4], const float v[4],
                      const float du0[4], const float du1[4], const float dv0[4],
                      const float dv1[4], float out[4][4]) const;

    // The level of detail the derivatives ask for, before bias and clamping (log2 of texels
    // per pixel along the faster axis).
    float ComputeLod(const float du[2], const float dv[2]) const;

    // Sample's alpha for a single-level 8-bit coverage texture (A8) that the sampler filters
    // linearly either way with clamped addressing, the same operations without a call per
    // texel (the colour of such a texture is 0); false, nothing written, for any other.
    bool SampleCoverage(const SamplerSetup& sampler, float u, float v, float& alpha) const;

    // One level sampled with one filter, no mip blending; for tests and for programs.
    void SampleLevel(const SamplerSetup& sampler, uint32_t face, uint32_t level, uint32_t filter,
                     float u, float v, float out[4]) const;

private:
    void SampleLevel2D(const SamplerSetup& sampler, uint32_t level, uint32_t filter, float u,
                       float v, float out[4]) const;

    Format m_format = Format::Unknown;
    bool m_cube = false;
    uint32_t m_levelCount = 0;
    TextureLevel m_levels[6][kMaxSampledLevels];
};

// Where an address mode puts integer texel coordinate i of a row of n texels: the texel index,
// or -1 when the border colour is to be used.
int32_t AddressTexel(uint32_t mode, int64_t i, uint32_t n);

} // namespace amv::gpu
