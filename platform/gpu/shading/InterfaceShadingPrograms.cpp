// The movies' shading programs (Effects/GFxUI.fx): the vertex program places the kit's
// vertices and makes their texture coordinates, the pixel program combines texture, vertex
// colours and the colour factor as the combiner value says. Blending, masking and sampling
// are device states the effect sets from its translation table.
#include "platform/gpu/VertexDeclaration.h"
#include "platform/gpu/effects/ShadingProgram.h"
#include "platform/gpu/effects/ShadingProgramRegistry.h"
#include "platform/gpu/raster/RasterTypes.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace amv::gpu {

namespace {

// Shades the movies' geometry in software: the vertex half transforms a position and two texture
// coordinate sets and copies the vertex colours, and the pixel half mixes the interpolated diffuse
// colour with one texel. Neither class has fields of its own; what varies between draws arrives in
// ProgramConstants, at the registers numbered here and bound by name or semantic in the
// constructors. The pixel arithmetic sits in CombineDiffuseRun, which RunPixel calls with a run of
// one. SamplesForDiffuse and GetDiffuseForm describe that arithmetic in advance, so the combiner
// cases of all three must change together.
constexpr uint32_t kRegWorldViewProj = 0;
constexpr uint32_t kRegWorldView = 4;
constexpr uint32_t kRegTextureTransform0 = 8; // stage 1 follows at 12
constexpr uint32_t kRegColorFactor = 0;       // pixel program: r, g, b, a
constexpr uint32_t kIntCombiner = 1;

// Multiplies a row vector by the matrix held in four consecutive registers, one row each. out must
// not overlap in, because in is read again for every component of out.
void Transform(const float in[4], const ProgramConstants& c, uint32_t reg, float out[4]) {
    // All four rows must be present, so the matrix at register 12 needs a floatCount4 of at least
    // 16. Otherwise the vector passes through as if by an identity matrix.
    if (c.floats == nullptr || reg + 4 > c.floatCount4) {
        std::memcpy(out, in, 4 * sizeof(float));
        return;
    }
    for (int j = 0; j < 4; ++j) {
        float sum = 0.0f;
        for (uint32_t i = 0; i < 4; ++i) {
            sum += in[i] * c.floats[(reg + i) * 4 + static_cast<uint32_t>(j)];
        }
        out[j] = sum;
    }
}

class InterfaceVertexProgram final : public ShadingProgram {
public:
    InterfaceVertexProgram()
        : ShadingProgram(
              ProgramKind::Vertex, "GFxUIVS", "",
              {{"WORLDVIEWPROJ", UniformMatch::Semantic, RegisterSet::Float4, kRegWorldViewProj},
               {"WORLDVIEW", UniformMatch::Semantic, RegisterSet::Float4, kRegWorldView},
               {"TextureTransform0", UniformMatch::Name, RegisterSet::Float4,
                kRegTextureTransform0},
               {"TextureTransform1", UniformMatch::Name, RegisterSet::Float4,
                kRegTextureTransform0 + 4},
               {"UVGenEnable0", UniformMatch::Name, RegisterSet::Bool, 0},
               {"UVGenEnable1", UniformMatch::Name, RegisterSet::Bool, 1}}) {}

    void RunVertex(const FetchedVertex& in, const ProgramConstants& c,
                   RasterVertex& out) const override {
        // With w at 1 the fourth matrix register is added whole, which is where a translation
        // belongs.
        const float position[4] = {in.position[0], in.position[1], in.position[2], 1.0f};
        Transform(position, c, kRegWorldViewProj, out.position);
        std::memcpy(out.attributes + kAttrDiffuse, in.diffuse, 4 * sizeof(float));
        std::memcpy(out.attributes + kAttrSpecular, in.specular, 4 * sizeof(float));
        float viewPosition[4];
        Transform(position, c, kRegWorldView, viewPosition);
        for (uint32_t stage = 0; stage < 2; ++stage) {
            // Without a bool register for the stage, the vertex's own coordinates are used.
            const bool generate = c.bools != nullptr && stage < c.boolCount && c.bools[stage] != 0;
            // Row vectors through the stage's matrix: positions after the view, or the
            // vertex's own coordinates.
            const float uv[4] = {in.texCoord[stage][0], in.texCoord[stage][1], 0.0f, 1.0f};
            // Each stage owns four attributes and four registers, so stage 1 writes from
            // kAttrTexCoord0 + 4 and reads registers 12 to 15.
            float* coord = out.attributes + kAttrTexCoord0 + 4 * stage;
            Transform(generate ? viewPosition : uv, c, kRegTextureTransform0 + 4 * stage, coord);
        }
    }
};

// Combiner values: 0 vertex colour; 1 factor; 2 texture x factor; 3, 9 and 11 the add terms
// of a second pass, spread by the coverage; 4 texture x factor faded to white by its alpha
// (multiply and darken); 5 vertex colour over the texture's alpha (glyphs); 6 texture x
// vertex colour; 7 as 6, faded to white; 8 and 10 vertex colour x factor.
class InterfacePixelProgram final : public ShadingProgram {
    // Integer registers are four wide, so the value is the first component of register 1, ints[4].
    // A missing register gives 0, the plain vertex colour.
    static int32_t Combiner(const ProgramConstants& c) {
        return c.ints != nullptr && c.intCount4 > kIntCombiner ? c.ints[kIntCombiner * 4] : 0;
    }

    // A missing factor becomes all ones, which leaves the products of the multiplying combiners
    // unchanged.
    static void Factor(const ProgramConstants& c, float factor[4]) {
        for (int k = 0; k < 4; ++k) {
            factor[k] = 1.0f;
        }
        if (c.floats != nullptr && c.floatCount4 > kRegColorFactor) {
            std::memcpy(factor, c.floats + kRegColorFactor * 4, 4 * sizeof(float));
        }
    }

public:
    InterfacePixelProgram()
        : ShadingProgram(
              ProgramKind::Pixel, "GFxUIPS", "",
              {{"ColorFactor", UniformMatch::Name, RegisterSet::Float4, kRegColorFactor},
               {"TextureCombiner", UniformMatch::Name, RegisterSet::Int4, kIntCombiner}}) {}

    bool RunPixel(const float* attributes, const ProgramConstants& c,
                  const ISamplerAccess& samplers, float colour[4]) const override {
        float texel[1][4] = {{1.0f, 1.0f, 1.0f, 1.0f}};
        // The sample is taken only for combiners that read it; the others never look at the white
        // texel.
        if (SamplesForDiffuse(c)) {
            samplers.SampleSet(0, 0, texel[0]);
        }
        float diffuse[1][4];
        std::memcpy(diffuse[0], attributes + kAttrDiffuse, sizeof diffuse[0]);
        float out[1][4];
        CombineDiffuseRun(texel, diffuse, 1, c, out);
        std::memcpy(colour, out[0], sizeof out[0]);
        return true;
    }

    bool CombinesDiffuse() const override { return true; }

    // Holds because RunPixel returns true on every path and CombineDiffuseRun sets the bit of
    // every pixel in its run.
    bool KeepsEveryPixel() const override { return true; }

    // The combiners that read no texel, as CombineDiffuseRun computes them.
    bool GetDiffuseForm(const ProgramConstants& c, DiffuseForm& form) const override {
        float factor[4];
        Factor(c, factor);
        // The default form must mean the unchanged vertex colour: the last case returns it
        // untouched, and the others set only what differs.
        form = DiffuseForm{};
        switch (Combiner(c)) {
        case 1:
            std::memcpy(form.constant, factor, sizeof(form.constant));
            form.constantChannels = 0xfu;
            return true;
        case 9:
        case 11:
            std::memcpy(form.constant, factor, 3 * sizeof(float));
            // Bits 0 to 2 fix red, green and blue to the factor, while alpha stays the vertex
            // alpha times the factor's largest colour channel.
            form.constantChannels = 0x7u;
            form.scale[3] = std::max({factor[0], factor[1], factor[2]});
            return true;
        case 8:
        case 10:
            std::memcpy(form.scale, factor, sizeof(form.scale));
            return true;
        // These read a texel, so no form of the diffuse colour alone can express them. They are
        // listed to keep them out of the default, which would report plain vertex colour.
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
            return false;
        default:
            return true; // the vertex colour itself
        }
    }

    bool SamplesForDiffuse(const ProgramConstants& c) const override {
        const int32_t combiner = Combiner(c);
        // This range must cover every case of CombineDiffuseRun that reads texel; 9 and 11 take
        // their coverage from the vertex alpha instead.
        return combiner >= 2 && combiner <= 7;
    }

    uint32_t CombineDiffuseRun(const float (*texels)[4], const float (*diffuse)[4], int count,
                               const ProgramConstants& c, float (*colour)[4]) const override {
        const int32_t combiner = Combiner(c);
        float factor[4];
        Factor(c, factor);
        for (int p = 0; p < count; ++p) {
            const float* texel = texels[p];
            const float* vertex = diffuse[p];
            float* out = colour[p];
            switch (combiner) {
            case 1:
                std::memcpy(out, factor, sizeof(factor));
                break;
            case 2:
            case 4:
                for (int i = 0; i < 4; ++i) {
                    out[i] = texel[i] * factor[i];
                }
                break;
            case 3:
            case 9:
            case 11: {
                const float coverage = combiner == 3 ? texel[3] : vertex[3];
                // The factor's own alpha plays no part here. A factor of (0.2, 0.6, 0.4) with
                // coverage 0.5 gives alpha 0.5 * 0.6 = 0.3.
                const float strength = std::max({factor[0], factor[1], factor[2]});
                out[0] = factor[0];
                out[1] = factor[1];
                out[2] = factor[2];
                out[3] = coverage * strength;
                break;
            }
            case 5:
                out[0] = vertex[0];
                out[1] = vertex[1];
                out[2] = vertex[2];
                out[3] = vertex[3] * texel[3];
                break;
            case 6:
            case 7:
                for (int i = 0; i < 4; ++i) {
                    out[i] = texel[i] * vertex[i];
                }
                break;
            case 8:
            case 10:
                for (int i = 0; i < 4; ++i) {
                    out[i] = vertex[i] * factor[i];
                }
                break;
            default:
                // Takes 0 and any value without a case, matching the default of GetDiffuseForm.
                std::memcpy(out, vertex, 4 * sizeof(float));
                break;
            }
            // Runs after the switch because it needs the finished alpha in out[3], which the loop
            // leaves alone. A channel of 0.2 at alpha 0.5 becomes 0.5 * (0.2 - 1) + 1 = 0.6, and
            // alpha 0 gives pure white.
            if (combiner == 4 || combiner == 7) {
                // What the alpha leaves out must multiply as white.
                for (int i = 0; i < 3; ++i) {
                    out[i] = out[3] * (out[i] - 1.0f) + 1.0f;
                }
            }
        }
        // One bit per pixel, lowest first: a count of 3 gives 0x7. A full run is handled apart
        // because shifting a 32-bit value by 32 is undefined.
        return count >= 32 ? 0xffffffffu : (1u << count) - 1;
    }
};

} // namespace

// Each call builds new instances and passes their ownership on, keeping no pointer to them.
void RegisterInterfacePrograms(ShadingProgramRegistry& registry) {
    registry.Register(std::make_unique<InterfaceVertexProgram>());
    registry.Register(std::make_unique<InterfacePixelProgram>());
}

} // namespace amv::gpu
