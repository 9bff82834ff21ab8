#pragma once

#include "platform/gpu/Device.h"
#include "platform/gpu/effects/ShadingProgram.h"
#include "platform/gpu/raster/RasterTypes.h"
#include "platform/gpu/shading/TextureSampler.h"

#include <cstdint>
#include <vector>

// The programmable half of a draw: a bound vertex program runs in place of the fixed vertex
// stage, a bound pixel program in place of the texture stages. Either half may stay fixed. Fog
// follows the pixel program as it follows the stages, and pretransformed vertices skip the
// vertex program, as they skip fixed vertex processing.

namespace amv::gpu {

class FixedFunctionPipeline;
struct PixelInput;

class ProgramPipeline {
public:
    // Takes the device's constant registers, samplers and textures for the programs (either may
    // be null); `fixed` has begun the same draw and supplies the fog.
    void Begin(const Device& device, const ShadingProgram* vertex, const ShadingProgram* pixel,
               const FixedFunctionPipeline& fixed);

    bool HasVertexProgram() const { return m_vertex != nullptr; }
    bool HasPixelProgram() const { return m_pixel != nullptr; }

    // Runs the vertex program; out's attributes are reset first.
    void ProcessVertex(const FetchedVertex& in, RasterVertex& out) const;

    // The pixel colour callback; context is the pipeline.
    static bool ShadePixel(void* context, const PixelInput& in, float colour[4]);
    // The span colour function giving ShadePixel's values a run at a time, context this
    // pipeline; null where the pixel program has none.
    SpanColourFn GetSpanColour() const;
    // Whether that function samples a mip-mapped texture.
    bool SpanColourMipMapped() const { return m_views[0].MipMapped(m_samplers[0]); }
    // ShadePixel's colour as a form of the diffuse colour, where the pixel program and the fog
    // allow it.
    bool GetDiffuseForm(DiffuseForm& form) const;
    // Whether ShadePixel keeps every pixel.
    bool KeepsEveryPixel() const { return m_pixel != nullptr && m_pixel->KeepsEveryPixel(); }

private:
    template <bool kFog>
    static std::uint32_t ShadeDiffuseRun(const void* context, const SpanPixels& in,
                                         float (*colour)[4]);
    template <bool kFog>
    static std::uint32_t ShadeSampledRun(const void* context, const SpanPixels& in,
                                         float (*colour)[4]);
    template <bool kFog>
    static std::uint32_t ShadeTexturedRun(const void* context, const SpanPixels& in,
                                          float (*colour)[4]);

    const ShadingProgram* m_vertex = nullptr;
    const ShadingProgram* m_pixel = nullptr;
    const FixedFunctionPipeline* m_fixed = nullptr;
    ProgramConstants m_vertexConstants;
    ProgramConstants m_pixelConstants;
    std::vector<float> m_vertexArguments;
    std::vector<float> m_pixelArguments;
    std::vector<float> m_pixelFloats;
    std::vector<int32_t> m_pixelInts;
    std::vector<int32_t> m_pixelBools;
    // Whether a program combining the diffuse colour samples for this draw's constants.
    bool m_diffuseSamples = false;
    // Pixel samplers 0 to 15: programs reach past the eight texture stages.
    SamplerSetup m_samplers[SamplerState::PixelSamplerCount];
    TextureView m_views[SamplerState::PixelSamplerCount];
};

} // namespace amv::gpu
