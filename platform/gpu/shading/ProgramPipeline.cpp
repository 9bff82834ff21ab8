/*
 * Runs the bound vertex and pixel programs of a draw in software. Begin gathers what the programs
 * read: constant registers, arguments decoded from the bound shaders, texture views and sampler
 * setups. The other methods use that state, so it has to come first in each draw. Vertices go
 * through ProcessVertex. Pixels go either one at a time through ShadePixel or in runs through a
 * function chosen by GetSpanColour, which works out the same interpolated attributes and texture
 * rates itself and reports the kept pixels as a bit mask. On both paths the fog of the fixed
 * pipeline is applied after the program's colour.
 */
#include "platform/gpu/shading/ProgramPipeline.h"

#include "platform/gpu/ShaderProgram.h"
#include "platform/gpu/VertexDeclaration.h"
#include "platform/gpu/effects/ShadingProgramRegistry.h"
#include "platform/gpu/raster/RasterTypes.h"
#include "platform/gpu/shading/FixedFunctionPipeline.h"

#include <immintrin.h>

#include <cstring>

namespace amv::gpu {

namespace {

// The samplers as one pixel sees them.
class PixelSamplers final : public ISamplerAccess {
public:
    // Borrows the setups, the views and the pixel, copying none of them. ShadePixel therefore
    // builds one on its stack for a single program call, and it must not outlive the pixel passed
    // in.
    PixelSamplers(const SamplerSetup* setups, const TextureView* views, const PixelInput& in)
        : m_setups(setups), m_views(views), m_in(in) {}

    // Samples at coordinates the program worked out itself. No rates of change are known for
    // those, so zeros are passed in their place.
    void Sample(uint32_t sampler, const float coord[4], float out[4]) const override {
        // The index comes from the program, and both arrays hold PixelSamplerCount entries. One
        // past the end gives four zeros instead of a read outside them.
        if (sampler >= SamplerState::PixelSamplerCount) {
            out[0] = out[1] = out[2] = out[3] = 0.0f;
            return;
        }
        const float zero[2] = {0.0f, 0.0f};
        m_views[sampler].Sample(m_setups[sampler], coord, zero, zero, out);
    }

    // Samples at an interpolated coordinate set of the pixel, with the screen rates that go with
    // it.
    void SampleSet(uint32_t sampler, uint32_t set, float out[4]) const override {
        if (sampler >= SamplerState::PixelSamplerCount || set >= kMaxTexCoords) {
            out[0] = out[1] = out[2] = out[3] = 0.0f;
            return;
        }
        float c[4];
        float dx[4];
        float dy[4];
        // Each set takes four consecutive attributes, so set 2 starts at kAttrTexCoord0 + 8. The
        // rates come back by screen axis and are regrouped below by coordinate: du holds the
        // change of u along x, then along y.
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

// Wraps register arrays without copying them, so they must stay in place as long as the result is
// used. The argument fields are left to TakeArguments, which has to run afterwards because
// assigning a fresh result replaces the whole structure.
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

// Decodes the arguments carried in the bound shader's code into the caller's vector and points the
// constants at it. The vector must not change again while those constants are in use.
void TakeArguments(const ShadingProgram* program, const Device& device, bool vertex,
                   std::vector<float>& arguments, ProgramConstants& constants) {
    // Cleared first, so a half without a program or a bound shader ends with an argument count of
    // 0 and not with the last draw's arguments.
    arguments.clear();
    const ShaderProgram* bound = vertex ? device.GetVertexShader() : device.GetPixelShader();
    if (program != nullptr && bound != nullptr) {
        DecodeProgramArguments(bound->GetCode().data(), bound->GetCode().size(), arguments);
    }
    constants.arguments = arguments.data();
    constants.argumentCount = static_cast<uint32_t>(arguments.size());
}

} // namespace

// Prepares one draw. The programs and the fixed pipeline are kept as plain pointers, so they must
// live until the draw's last pixel has been shaded.
void ProgramPipeline::Begin(const Device& device, const ShadingProgram* vertex,
                            const ShadingProgram* pixel, const FixedFunctionPipeline& fixed) {
    m_vertex = vertex;
    m_pixel = pixel;
    m_fixed = &fixed;
    // The vertex registers are not copied: the pointers the device returned are kept and read when
    // ProcessVertex runs. Vertices must therefore be processed before those registers change.
    m_vertexConstants =
        Registers(device.GetVertexShaderConstantsF(), kVertexFloatConstants,
                  device.GetVertexShaderConstantsI(), device.GetVertexShaderConstantsB());
    TakeArguments(vertex, device, true, m_vertexArguments, m_vertexConstants);
    // The pixels may be shaded after the caller has set the next draw's constants: a copy.
    if (pixel != nullptr) {
        const float* floats = device.GetPixelShaderConstantsF();
        const int32_t* ints = device.GetPixelShaderConstantsI();
        const int32_t* bools = device.GetPixelShaderConstantsB();
        // The counts are in registers of four components, hence the factor 4 for floats and
        // integers. Booleans take one value each.
        m_pixelFloats.assign(floats, floats + size_t{kPixelFloatConstants} * 4);
        m_pixelInts.assign(ints, ints + size_t{kIntConstants} * 4);
        m_pixelBools.assign(bools, bools + kBoolConstants);
    } else {
        // Without a pixel program the copies are still filled to full size with zeros, so the
        // pointers and counts set below agree in either case.
        m_pixelFloats.assign(size_t{kPixelFloatConstants} * 4, 0.0f);
        m_pixelInts.assign(size_t{kIntConstants} * 4, 0);
        m_pixelBools.assign(kBoolConstants, 0);
    }
    // Taken only after the vectors are filled, since assign may move their storage and leave
    // earlier pointers dangling.
    m_pixelConstants = Registers(m_pixelFloats.data(), kPixelFloatConstants, m_pixelInts.data(),
                                 m_pixelBools.data());
    TakeArguments(pixel, device, false, m_pixelArguments, m_pixelConstants);
    // Asked once per draw, and only after the constants and arguments are complete, because the
    // program decides from them whether it samples. ShadeDiffuseRun and GetSpanColour rely on the
    // answer.
    m_diffuseSamples =
        pixel != nullptr && pixel->CombinesDiffuse() && pixel->SamplesForDiffuse(m_pixelConstants);
    // The views are bound again on every draw, to null when there is no pixel program, so no
    // texture of an earlier draw stays behind. The setup is refreshed only for a view that is not
    // empty; elsewhere it may still be an earlier draw's.
    for (uint32_t s = 0; s < SamplerState::PixelSamplerCount; ++s) {
        m_views[s].Bind(pixel != nullptr ? device.GetTexture(s) : nullptr);
        if (!m_views[s].IsEmpty()) {
            m_samplers[s] = SamplerSetup::FromDevice(device, s);
        }
    }
}

// Needs a bound vertex program; callers can test HasVertexProgram. Attributes the program does not
// write stay 0, except fog, which stays 1.
void ProgramPipeline::ProcessVertex(const FetchedVertex& in, RasterVertex& out) const {
    std::memset(out.attributes, 0, sizeof out.attributes);
    out.attributes[kAttrFog] = 1.0f;
    m_vertex->RunVertex(in, m_vertexConstants, out);
}

// Needs a bound pixel program. False means the program dropped the pixel: fog is then skipped and
// the colour should not be used.
bool ProgramPipeline::ShadePixel(void* context, const PixelInput& in, float colour[4]) {
    const ProgramPipeline& self = *static_cast<const ProgramPipeline*>(context);
    const PixelSamplers samplers(self.m_samplers, self.m_views, in);
    if (!self.m_pixel->RunPixel(in.attributes, self.m_pixelConstants, samplers, colour)) {
        return false;
    }
    self.m_fixed->FogPixel(in, colour);
    return true;
}

// The texture-times-diffuse program a run at a time: SampleSet's coordinates and rates, and
// the program's and the fog's operations, for the attributes they read.
template <bool kFog>
std::uint32_t ProgramPipeline::ShadeTexturedRun(const void* context, const SpanPixels& in,
                                                float (*colour)[4]) {
    const ProgramPipeline& self = *static_cast<const ProgramPipeline*>(context);
    const TextureView& view = self.m_views[0];
    const SamplerSetup& sampler = self.m_samplers[0];
    // The fog mode is fixed for the draw, so it is asked once per run. With kFog false the call is
    // not made at all.
    const bool vertexFog = kFog && self.m_fixed->FogsByVertex();
    // Perspective-correct value of attribute k at pixel i: the stored terms are linear across the
    // triangle and the multiplication by w comes last. With q0 0.5, d1 0.25, f1 1, f2 0 and w 2
    // the result is (0.5 + 0.25) * 2 = 1.5. An attribute at or past attributeCount reads as 0
    // without touching the arrays.
    const auto attribute = [&in](int i, int k) {
        return k < in.attributeCount
                   ? (in.q0[k] + in.f1[i] * in.d1[k] + in.f2[i] * in.d2[k]) * in.w[i]
                   : 0.0f;
    };
    constexpr int base = kAttrTexCoord0;
    // Decides whether the two-coordinate samplers may be used. If not, the general Sample is
    // called with the third coordinate as well.
    const bool fits = view.Fits2D(sampler);
    // The coordinates and rates of every pixel, then the texels four pixels at a time where
    // the widest form takes them.
    alignas(16) float us[kShadeRunPixels];
    alignas(16) float vs[kShadeRunPixels];
    alignas(16) float du0[kShadeRunPixels];
    alignas(16) float du1[kShadeRunPixels];
    alignas(16) float dv0[kShadeRunPixels];
    alignas(16) float dv1[kShadeRunPixels];
    float texels[kShadeRunPixels][4];
    // The local arrays hold kShadeRunPixels entries, so a longer run is cut to that.
    const int count = in.count < kShadeRunPixels ? in.count : kShadeRunPixels;
    // With the coordinates and the diffuse colour all varying, four pixels or four channels at
    // a time: the same operations in the same order, lane by lane.
    const bool wide = in.attributeCount >= base + 2 && in.attributeCount >= kAttrDiffuse + 4;
    int first = 0;
    if (wide) {
        const __m128 q0u = _mm_set1_ps(in.q0[base]);
        const __m128 q0v = _mm_set1_ps(in.q0[base + 1]);
        const __m128 d1u = _mm_set1_ps(in.d1[base]);
        const __m128 d1v = _mm_set1_ps(in.d1[base + 1]);
        const __m128 d2u = _mm_set1_ps(in.d2[base]);
        const __m128 d2v = _mm_set1_ps(in.d2[base + 1]);
        const __m128 gxu = _mm_set1_ps(in.gradX[base]);
        const __m128 gxv = _mm_set1_ps(in.gradX[base + 1]);
        const __m128 gyu = _mm_set1_ps(in.gradY[base]);
        const __m128 gyv = _mm_set1_ps(in.gradY[base + 1]);
        const __m128 iwx = _mm_set1_ps(in.invWGradX);
        const __m128 iwy = _mm_set1_ps(in.invWGradY);
        // Takes whole groups of four and leaves the rest to the scalar loop, which goes on from
        // first. For a count of 10 this covers pixels 0 to 7 and the scalar loop 8 and 9; when
        // wide is false the scalar loop does them all.
        for (; first + 4 <= count; first += 4) {
            const __m128 f1 = _mm_loadu_ps(in.f1 + first);
            const __m128 f2 = _mm_loadu_ps(in.f2 + first);
            const __m128 w = _mm_loadu_ps(in.w + first);
            const __m128 u = _mm_mul_ps(
                _mm_add_ps(_mm_add_ps(q0u, _mm_mul_ps(f1, d1u)), _mm_mul_ps(f2, d2u)), w);
            const __m128 v = _mm_mul_ps(
                _mm_add_ps(_mm_add_ps(q0v, _mm_mul_ps(f1, d1v)), _mm_mul_ps(f2, d2v)), w);
            _mm_store_ps(us + first, u);
            _mm_store_ps(vs + first, v);
            // The same quotient rule as in the scalar loop below. A change to either must be made
            // in both, or pixels of one run would differ by their position in it.
            _mm_store_ps(du0 + first, _mm_mul_ps(_mm_sub_ps(gxu, _mm_mul_ps(u, iwx)), w));
            _mm_store_ps(du1 + first, _mm_mul_ps(_mm_sub_ps(gyu, _mm_mul_ps(u, iwy)), w));
            _mm_store_ps(dv0 + first, _mm_mul_ps(_mm_sub_ps(gxv, _mm_mul_ps(v, iwx)), w));
            _mm_store_ps(dv1 + first, _mm_mul_ps(_mm_sub_ps(gyv, _mm_mul_ps(v, iwy)), w));
        }
    }
    for (int i = first; i < count; ++i) {
        const float w = in.w[i];
        const float u = attribute(i, base);
        const float v = attribute(i, base + 1);
        us[i] = u;
        vs[i] = v;
        // Rate of u on screen by the quotient rule: u is a linear term times w, so the slope of
        // 1/w, scaled by u, is taken off the term's own slope. With gradX 0.5, u 1, invWGradX 0.25
        // and w 2 the rate is (0.5 - 0.25) * 2 = 0.5.
        du0[i] = (in.gradX[base] - u * in.invWGradX) * w;
        du1[i] = (in.gradY[base] - u * in.invWGradY) * w;
        dv0[i] = (in.gradX[base + 1] - v * in.invWGradX) * w;
        dv1[i] = (in.gradY[base + 1] - v * in.invWGradY) * w;
    }
    // Sample2DFour is handed four lanes even when fewer pixels remain. For a count of 6 the second
    // group holds pixels 4 and 5 and two fillers, which would otherwise be uninitialised values.
    for (int i = count; i < kShadeRunPixels; ++i) {
        // Lanes past the run repeat its first pixel, and are not used.
        us[i] = us[0];
        vs[i] = vs[0];
        du0[i] = du0[0];
        du1[i] = du1[0];
        dv0[i] = dv0[0];
        dv1[i] = dv1[0];
    }
    // Tries each group as a whole. When the four-wide form declines, the same pixels are sampled
    // singly, and that loop stops at count so the fillers are left out.
    for (int i = 0; i < count; i += 4) {
        if (fits && view.Sample2DFour(sampler, us + i, vs + i, du0 + i, du1 + i, dv0 + i, dv1 + i,
                                      texels + i)) {
            continue;
        }
        for (int j = i; j < i + 4 && j < count; ++j) {
            const float du[2] = {du0[j], du1[j]};
            const float dv[2] = {dv0[j], dv1[j]};
            if (fits) {
                view.Sample2D(sampler, us[j], vs[j], du, dv, texels[j]);
            } else {
                const float coords[3] = {us[j], vs[j], attribute(j, base + 2)};
                view.Sample(sampler, coords, du, dv, texels[j]);
            }
        }
    }
    // Loaded only when wide is set, since the diffuse entries may lie past attributeCount
    // otherwise. The zeros are then never read.
    const __m128 q0c = wide ? _mm_loadu_ps(in.q0 + kAttrDiffuse) : _mm_setzero_ps();
    const __m128 d1c = wide ? _mm_loadu_ps(in.d1 + kAttrDiffuse) : _mm_setzero_ps();
    const __m128 d2c = wide ? _mm_loadu_ps(in.d2 + kAttrDiffuse) : _mm_setzero_ps();
    for (int i = 0; i < count; ++i) {
        float* out = colour[i];
        if (wide) {
            const __m128 diffuse =
                _mm_mul_ps(_mm_add_ps(_mm_add_ps(q0c, _mm_mul_ps(_mm_set1_ps(in.f1[i]), d1c)),
                                      _mm_mul_ps(_mm_set1_ps(in.f2[i]), d2c)),
                           _mm_set1_ps(in.w[i]));
            // One pixel's four channels together, texel times diffuse. Nothing is clamped here.
            _mm_storeu_ps(out, _mm_mul_ps(_mm_loadu_ps(texels[i]), diffuse));
        } else {
            for (int k = 0; k < 4; ++k) {
                out[k] = texels[i][k] * attribute(i, kAttrDiffuse + k);
            }
        }
        if constexpr (kFog) {
            // The interpolated fog attribute is passed only when fog goes by vertex; otherwise 0
            // goes in its place, beside the pixel's depth and w.
            self.m_fixed->FogValues(in.z[i], in.w[i], vertexFog ? attribute(i, kAttrFog) : 0.0f,
                                    out);
        }
    }
    // This program drops no pixel, so the mask has a bit for each one: a count of 5 gives 31. The
    // case of 32 is split off because shifting a 32-bit value by 32 is undefined.
    return in.count >= 32 ? 0xffffffffu : (1u << in.count) - 1;
}

// A program of set-0 samplers a run at a time: each pixel's coordinates and rates once, the
// texels of every sampler it reads, then the program's own combination.
template <bool kFog>
std::uint32_t ProgramPipeline::ShadeSampledRun(const void* context, const SpanPixels& in,
                                               float (*colour)[4]) {
    const ProgramPipeline& self = *static_cast<const ProgramPipeline*>(context);
    const uint32_t samplers = self.m_pixel->GetSetZeroSamplerCount();
    const bool vertexFog = kFog && self.m_fixed->FogsByVertex();
    const auto attribute = [&in](int i, int k) {
        return k < in.attributeCount
                   ? (in.q0[k] + in.f1[i] * in.d1[k] + in.f2[i] * in.d2[k]) * in.w[i]
                   : 0.0f;
    };
    constexpr int base = kAttrTexCoord0;
    // The same limit as the test in GetSpanColour. Raise both together, or CombineTexels would be
    // given entries that were never filled.
    constexpr uint32_t kMostSamplers = 8;
    const int count = in.count < kShadeRunPixels ? in.count : kShadeRunPixels;
    uint32_t kept = 0;
    for (int i = 0; i < count; ++i) {
        const float w = in.w[i];
        // Every sampler here reads coordinate set 0, so one set of coordinates and rates serves
        // them all. This is what GetSetZeroSamplerCount promises for the program.
        const float coords[3] = {attribute(i, base), attribute(i, base + 1),
                                 attribute(i, base + 2)};
        const float du[2] = {(in.gradX[base] - coords[0] * in.invWGradX) * w,
                             (in.gradY[base] - coords[0] * in.invWGradY) * w};
        const float dv[2] = {(in.gradX[base + 1] - coords[1] * in.invWGradX) * w,
                             (in.gradY[base + 1] - coords[1] * in.invWGradY) * w};
        float texels[kMostSamplers][4];
        for (uint32_t s = 0; s < samplers && s < kMostSamplers; ++s) {
            const TextureView& view = self.m_views[s];
            const SamplerSetup& sampler = self.m_samplers[s];
            if (view.IsEmpty()) {
                // A sampler without a texture reads as opaque black.
                texels[s][0] = texels[s][1] = texels[s][2] = 0.0f;
                texels[s][3] = 1.0f;
            } else if (view.SampleCoverage(sampler, coords[0], coords[1], texels[s][3])) {
                // SampleCoverage has written only the alpha, so the colour channels are cleared
                // here. When it returns false the texel is fetched by one of the forms below.
                texels[s][0] = texels[s][1] = texels[s][2] = 0.0f;
            } else if (!view.MipMapped(sampler) && sampler.magFilter == sampler.minFilter) {
                // One level, one filter either way: the level of detail changes nothing.
                view.SampleLevel(sampler, 0, 0, sampler.magFilter, coords[0], coords[1], texels[s]);
            } else {
                view.Sample(sampler, coords, du, dv, texels[s]);
            }
        }
        float* out = colour[i];
        // A refused pixel leaves its bit clear and gets no fog. If pixels 0 and 2 of three are
        // kept, the mask is 5.
        if (!self.m_pixel->CombineTexels(texels, self.m_pixelConstants, out)) {
            continue;
        }
        kept |= 1u << i;
        if constexpr (kFog) {
            self.m_fixed->FogValues(in.z[i], in.w[i], vertexFog ? attribute(i, kAttrFog) : 0.0f,
                                    out);
        }
    }
    return kept;
}

// A program of the diffuse colour and at most one texel a run at a time: the texels and the
// diffuse colours of every pixel, then the program's combination of them all.
template <bool kFog>
std::uint32_t ProgramPipeline::ShadeDiffuseRun(const void* context, const SpanPixels& in,
                                               float (*colour)[4]) {
    const ProgramPipeline& self = *static_cast<const ProgramPipeline*>(context);
    const bool vertexFog = kFog && self.m_fixed->FogsByVertex();
    const auto attribute = [&in](int i, int k) {
        return k < in.attributeCount
                   ? (in.q0[k] + in.f1[i] * in.d1[k] + in.f2[i] * in.d2[k]) * in.w[i]
                   : 0.0f;
    };
    constexpr int base = kAttrTexCoord0;
    const int count = in.count < kShadeRunPixels ? in.count : kShadeRunPixels;
    float texels[kShadeRunPixels][4];
    float diffuse[kShadeRunPixels][4];
    const TextureView& view = self.m_views[0];
    const SamplerSetup& sampler = self.m_samplers[0];
    const bool wideDiffuse = in.attributeCount >= kAttrDiffuse + 4;
    const __m128 q0c = wideDiffuse ? _mm_loadu_ps(in.q0 + kAttrDiffuse) : _mm_setzero_ps();
    const __m128 d1c = wideDiffuse ? _mm_loadu_ps(in.d1 + kAttrDiffuse) : _mm_setzero_ps();
    const __m128 d2c = wideDiffuse ? _mm_loadu_ps(in.d2 + kAttrDiffuse) : _mm_setzero_ps();
    for (int i = 0; i < count; ++i) {
        float* texel = texels[i];
        if (!self.m_diffuseSamples) {
            // A program that does not sample for these constants gets a texel of ones and looks at
            // neither the view nor the coordinates.
            texel[0] = texel[1] = texel[2] = texel[3] = 1.0f;
        } else if (view.IsEmpty()) {
            texel[0] = texel[1] = texel[2] = 0.0f;
            texel[3] = 1.0f;
        } else {
            const float coords[3] = {attribute(i, base), attribute(i, base + 1),
                                     attribute(i, base + 2)};
            if (view.SampleCoverage(sampler, coords[0], coords[1], texel[3])) {
                texel[0] = texel[1] = texel[2] = 0.0f;
            } else if (!view.MipMapped(sampler) && sampler.magFilter == sampler.minFilter) {
                // One level, one filter either way: the level of detail changes nothing.
                view.SampleLevel(sampler, 0, 0, sampler.magFilter, coords[0], coords[1], texel);
            } else {
                // The rates are worked out only on this branch, the only one that uses them.
                const float w = in.w[i];
                const float du[2] = {(in.gradX[base] - coords[0] * in.invWGradX) * w,
                                     (in.gradY[base] - coords[0] * in.invWGradY) * w};
                const float dv[2] = {(in.gradX[base + 1] - coords[1] * in.invWGradX) * w,
                                     (in.gradY[base + 1] - coords[1] * in.invWGradY) * w};
                view.Sample(sampler, coords, du, dv, texel);
            }
        }
        // Only the diffuse channels are needed for this path. The texture coordinates went through
        // attribute, so a vertex format without them is still handled.
        if (wideDiffuse) {
            // The four channels at once: the same operations in the same order, lane by lane.
            const __m128 value =
                _mm_mul_ps(_mm_add_ps(_mm_add_ps(q0c, _mm_mul_ps(_mm_set1_ps(in.f1[i]), d1c)),
                                      _mm_mul_ps(_mm_set1_ps(in.f2[i]), d2c)),
                           _mm_set1_ps(in.w[i]));
            _mm_storeu_ps(diffuse[i], value);
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            diffuse[i][k] = attribute(i, kAttrDiffuse + k);
        }
    }
    // One call combines the whole run and returns the mask of kept pixels. The program needs both
    // arrays filled up to count first, which is why fog waits for a second loop.
    const uint32_t kept =
        self.m_pixel->CombineDiffuseRun(texels, diffuse, count, self.m_pixelConstants, colour);
    if constexpr (kFog) {
        for (int i = 0; i < count; ++i) {
            if ((kept & (1u << i)) != 0) {
                self.m_fixed->FogValues(in.z[i], in.w[i], vertexFog ? attribute(i, kAttrFog) : 0.0f,
                                        colour[i]);
            }
        }
    }
    return kept;
}

// Fog must be off, because it would change the colour after the program and the form would no
// longer describe the final value. The null test comes first and guards the calls after it.
bool ProgramPipeline::GetDiffuseForm(DiffuseForm& form) const {
    return m_pixel != nullptr && !m_fixed->FogOn() &&
           m_pixel->GetDiffuseForm(m_pixelConstants, form);
}

// The answer depends on the fog, the views and the constants taken by Begin, so ask again for each
// draw. On null the caller has to use ShadePixel. The kinds are tested in order, and a program
// that combines the diffuse colour never reaches the later tests.
SpanColourFn ProgramPipeline::GetSpanColour() const {
    if (m_pixel == nullptr) {
        return nullptr;
    }
    if (m_pixel->CombinesDiffuse()) {
        // A cube map rules out the run form only if the program samples for these constants;
        // otherwise the bound texture does not matter.
        if (m_diffuseSamples && m_views[0].IsCube()) {
            return nullptr;
        }
        return m_fixed->FogOn() ? &ShadeDiffuseRun<true> : &ShadeDiffuseRun<false>;
    }
    const uint32_t setZero = m_pixel->GetSetZeroSamplerCount();
    // A count of 0 falls through to the texture-times-diffuse test. More than 8 does too, since
    // the texel array in ShadeSampledRun has no room for it.
    if (setZero > 0 && setZero <= 8) {
        for (uint32_t s = 0; s < setZero; ++s) {
            if (m_views[s].IsCube()) {
                return nullptr;
            }
        }
        return m_fixed->FogOn() ? &ShadeSampledRun<true> : &ShadeSampledRun<false>;
    }
    // This program reads sampler 0 alone, so only that view is checked for a cube map.
    if (!m_pixel->IsTextureTimesDiffuse() || m_views[0].IsCube()) {
        return nullptr;
    }
    return m_fixed->FogOn() ? &ShadeTexturedRun<true> : &ShadeTexturedRun<false>;
}

} // namespace amv::gpu
