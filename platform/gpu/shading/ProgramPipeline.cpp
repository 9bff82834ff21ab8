#include "platform/gpu/shading/ProgramPipeline.h"

#include "platform/gpu/ShaderProgram.h"
#include "platform/gpu/VertexDeclaration.h"
#include "platform/gpu/effects/ShadingProgramRegistry.h"
#include "platform/gpu/raster/RasterTypes.h"
#include "platform/gpu/shading/FixedFunctionPipeline.h"

#include <cstring>

namespace amv::gpu {

namespace {

// The samplers as one pixel sees them.
class PixelSamplers final : public ISamplerAccess {
public:
    PixelSamplers(const SamplerSetup* setups, const TextureView* views, const PixelInput& in)
        : m_setups(setups), m_views(views), m_in(in) {}

    void Sample(uint32_t sampler, const float coord[4], float out[4]) const override {
        if (sampler >= SamplerState::PixelSamplerCount) {
            out[0] = out[1] = out[2] = out[3] = 0.0f;
            return;
        }
        const float zero[2] = {0.0f, 0.0f};
        m_views[sampler].Sample(m_setups[sampler], coord, zero, zero, out);
    }

    void SampleSet(uint32_t sampler, uint32_t set, float out[4]) const override {
        if (sampler >= SamplerState::PixelSamplerCount || set >= kMaxTexCoords) {
            out[0] = out[1] = out[2] = out[3] = 0.0f;
            return;
        }
        float c[4];
        float dx[4];
        float dy[4];
        AttributeRates(m_in, kAttrTexCoord0 + 4 * static_cast<int>(set), c, dx, dy);
        const float du[2] = {dx[0], dy[0]};
        const float dv[2] = {dx[1], dy[1]};
        m_views[sampler].Sample(m_setups[sampler], c, du, dv, out);
    }

private:
    const SamplerSetup* m_setups;
    const TextureView* m_views;
    const PixelInput& m_in;
};

ProgramConstants Registers(const float* floats, uint32_t floatCount4, const int32_t* ints,
                           const int32_t* bools) {
    ProgramConstants c;
    c.floats = floats;
    c.floatCount4 = floatCount4;
    c.ints = ints;
    c.intCount4 = kIntConstants;
    c.bools = bools;
    c.boolCount = kBoolConstants;
    return c;
}

void TakeArguments(const ShadingProgram* program, const Device& device, bool vertex,
                   std::vector<float>& arguments, ProgramConstants& constants) {
    arguments.clear();
    const ShaderProgram* bound = vertex ? device.GetVertexShader() : device.GetPixelShader();
    if (program != nullptr && bound != nullptr) {
        DecodeProgramArguments(bound->GetCode().data(), bound->GetCode().size(), arguments);
    }
    constants.arguments = arguments.data();
    constants.argumentCount = static_cast<uint32_t>(arguments.size());
}

} // namespace

void ProgramPipeline::Begin(const Device& device, const ShadingProgram* vertex,
                            const ShadingProgram* pixel, const FixedFunctionPipeline& fixed) {
    m_vertex = vertex;
    m_pixel = pixel;
    m_fixed = &fixed;
    m_vertexConstants =
        Registers(device.GetVertexShaderConstantsF(), kVertexFloatConstants,
                  device.GetVertexShaderConstantsI(), device.GetVertexShaderConstantsB());
    TakeArguments(vertex, device, true, m_vertexArguments, m_vertexConstants);
    m_pixelConstants =
        Registers(device.GetPixelShaderConstantsF(), kPixelFloatConstants,
                  device.GetPixelShaderConstantsI(), device.GetPixelShaderConstantsB());
    TakeArguments(pixel, device, false, m_pixelArguments, m_pixelConstants);
    for (uint32_t s = 0; s < SamplerState::PixelSamplerCount; ++s) {
        m_views[s].Bind(pixel != nullptr ? device.GetTexture(s) : nullptr);
        if (!m_views[s].IsEmpty()) {
            m_samplers[s] = SamplerSetup::FromDevice(device, s);
        }
    }
}

void ProgramPipeline::ProcessVertex(const FetchedVertex& in, RasterVertex& out) const {
    std::memset(out.attributes, 0, sizeof out.attributes);
    out.attributes[kAttrFog] = 1.0f;
    m_vertex->RunVertex(in, m_vertexConstants, out);
}

bool ProgramPipeline::ShadePixel(void* context, const PixelInput& in, float colour[4]) {
    const ProgramPipeline& self = *static_cast<const ProgramPipeline*>(context);
    const PixelSamplers samplers(self.m_samplers, self.m_views, in);
    if (!self.m_pixel->RunPixel(in.attributes, self.m_pixelConstants, samplers, colour)) {
        return false;
    }
    self.m_fixed->FogPixel(in, colour);
    return true;
}

} // namespace amv::gpu
