/*
 * Shades vertices and pixels on the CPU with a few hand-written programs and puts them in a
 * registry under entry names that effects can ask for. A vertex program turns a FetchedVertex into
 * a position and attributes, and its pixel partner reads the interpolated attributes at the same
 * kAttr offsets, so both sides must agree on the slots. Constants arrive as registers of four
 * floats. The uniform list a program is built with says which effect parameter lands in which
 * register, and those numbers must match the ones its shading code reads.
 */
#include "platform/gpu/VertexDeclaration.h"
#include "platform/gpu/effects/ShadingProgram.h"
#include "platform/gpu/effects/ShadingProgramRegistry.h"
#include "platform/gpu/raster/RasterTypes.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace amv::gpu {

// A program that does not override this passes the position on untransformed and fills the diffuse
// slot alone; the other attributes in out keep whatever they held.
void ShadingProgram::RunVertex(const FetchedVertex& in, const ProgramConstants&,
                               RasterVertex& out) const {
    std::memcpy(out.position, in.position, sizeof out.position);
    std::memcpy(out.attributes + kAttrDiffuse, in.diffuse, sizeof in.diffuse);
}

// The counterpart of RunVertex above: it reads the same diffuse slot and ignores samplers and
// constants.
bool ShadingProgram::RunPixel(const float* attributes, const ProgramConstants&,
                              const ISamplerAccess&, float colour[4]) const {
    std::memcpy(colour, attributes + kAttrDiffuse, 4 * sizeof(float));
    return true;
}

namespace {

// Register layout of the lit-and-textured pair.
constexpr uint32_t kRegWorldViewProj = 0;
// A matrix takes four registers, one for each row, so the one before fills 0 to 3 and this one 4
// to 7.
constexpr uint32_t kRegWorld = 4;
constexpr uint32_t kRegLightDirection = 8;
constexpr uint32_t kRegLightDiffuse = 9;
constexpr uint32_t kRegLightAmbient = 10;
constexpr uint32_t kRegMaterialDiffuse = 11;
// One past the last register the vertex program reads; with fewer uploaded, RunVertex passes the
// position through untransformed.
constexpr uint32_t kLitRegisters = 12;

// Gives a register that was not uploaded the value of four zeros, so that the shading code can
// treat "missing" and "left at zero" alike.
const float* Register(const ProgramConstants& c, uint32_t reg) {
    static const float kZero[4] = {};
    return c.floats != nullptr && reg < c.floatCount4 ? c.floats + reg * 4 : kZero;
}

// The comparison is exact: negative zero counts as zero, while a tiny value or a NaN does not.
bool AllZero(const float* v, int count) {
    for (int i = 0; i < count; ++i) {
        if (v[i] != 0.0f) {
            return false;
        }
    }
    return true;
}

// Position times a matrix held as four row registers.
void TransformRow(const float in[4], const ProgramConstants& c, uint32_t reg, float out[4]) {
    // The input is a row vector, so a translation sits in the fourth row. With identity rows and
    // (5, 0, 0, 1) as the fourth, the point (1, 0, 0, 1) gets x = 1 * 1 + 1 * 5 = 6.
    for (int j = 0; j < 4; ++j) {
        float sum = 0.0f;
        for (uint32_t i = 0; i < 4; ++i) {
            sum += in[i] * Register(c, reg + i)[j];
        }
        out[j] = sum;
    }
}

// One directional light over the vertex colour, texture coordinates passed on. Constants the
// effect left at zero fall back to what keeps the mesh visible: identity transforms, an unlit
// white material.
class LitTexturedVertexProgram final : public ShadingProgram {
public:
    LitTexturedVertexProgram(const char* entry, std::vector<UniformBinding> uniforms)
        : ShadingProgram(ProgramKind::Vertex, entry, "", std::move(uniforms)) {}

    void RunVertex(const FetchedVertex& in, const ProgramConstants& c,
                   RasterVertex& out) const override {
        const bool noWvp =
            AllZero(Register(c, kRegWorldViewProj), 16) || c.floatCount4 < kLitRegisters;
        if (noWvp) {
            std::memcpy(out.position, in.position, sizeof out.position);
        } else {
            TransformRow(in.position, c, kRegWorldViewProj, out.position);
        }
        float colour[4];
        std::memcpy(colour, in.diffuse, sizeof colour);
        const float* lightDiffuse = Register(c, kRegLightDiffuse);
        const float* lightAmbient = Register(c, kRegLightAmbient);
        // With both light colours black the vertex colour goes out unchanged, not multiplied down
        // to black; the material is then left out as well.
        if (!AllZero(lightDiffuse, 3) || !AllZero(lightAmbient, 3)) {
            // The fourth component is 0 so that the translation row of the world matrix adds
            // nothing to a direction.
            float normal[4] = {in.normal[0], in.normal[1], in.normal[2], 0.0f};
            float world[4];
            if (AllZero(Register(c, kRegWorld), 16)) {
                std::memcpy(world, normal, sizeof world);
            } else {
                TransformRow(normal, c, kRegWorld, world);
            }
            const float length =
                std::sqrt(world[0] * world[0] + world[1] * world[1] + world[2] * world[2]);
            // The direction points away from the light, hence the minus sign below. Only the
            // normal's length is divided out, so a direction that is not of unit length scales the
            // light. Normal (0, 0, 2) and direction (0, 0, -1) give 2 / 2 = 1.
            const float* direction = Register(c, kRegLightDirection);
            float lambert = 0.0f;
            // A vertex without a normal has length 0; skipping the division leaves it with the
            // ambient light alone.
            if (length > 0.0f) {
                lambert =
                    -(world[0] * direction[0] + world[1] * direction[1] + world[2] * direction[2]) /
                    length;
                lambert = lambert > 0.0f ? lambert : 0.0f;
            }
            const float* material = Register(c, kRegMaterialDiffuse);
            const bool noMaterial = AllZero(material, 4);
            // For a vertex colour of 0.5, no material, ambient 0.2, light 1 and lambert 0.5 the
            // channel becomes 0.5 * 1 * 0.7 = 0.35. Results are capped at 1; alpha takes the
            // material's factor but no light.
            for (int i = 0; i < 3; ++i) {
                const float m = noMaterial ? 1.0f : material[i];
                const float lit = lightAmbient[i] + lightDiffuse[i] * lambert;
                colour[i] = std::fmin(1.0f, colour[i] * m * lit);
            }
            colour[3] *= noMaterial ? 1.0f : material[3];
        }
        std::memcpy(out.attributes + kAttrDiffuse, colour, sizeof colour);
        std::memcpy(out.attributes + kAttrTexCoord0, in.texCoord[0], 4 * sizeof(float));
    }
};

// Texture of sampler 0 times the interpolated colour.
class LitTexturedPixelProgram final : public ShadingProgram {
public:
    LitTexturedPixelProgram(const char* entry, std::vector<UniformBinding> uniforms)
        : ShadingProgram(ProgramKind::Pixel, entry, "", std::move(uniforms)) {}

    bool RunPixel(const float* attributes, const ProgramConstants&, const ISamplerAccess& samplers,
                  float colour[4]) const override {
        float texel[4];
        samplers.SampleSet(0, 0, texel);
        for (int i = 0; i < 4; ++i) {
            colour[i] = texel[i] * attributes[kAttrDiffuse + i];
        }
        return true;
    }
    // Holds because RunPixel above is exactly this product; a change to its arithmetic must change
    // this answer too.
    bool IsTextureTimesDiffuse() const override { return true; }
};

// The default material's texture under a layer of dirt: the layer's colour replaces the texel's
// by the dirt map's alpha times the colour's own alpha, the texel's alpha stays, and the result
// is lit by the interpolated colour. Per pixel, so only the materials that get dirty use it.
class DirtLayerPixelProgram final : public ShadingProgram {
public:
    // Constants and samplers are numbered separately, so the colour and the diffuse sampler can
    // both be 0.
    static constexpr uint32_t kRegDirtColor = 0;
    static constexpr uint32_t kDiffuseSampler = 0;
    static constexpr uint32_t kBlendAlphaSampler = 1;

    DirtLayerPixelProgram()
        : ShadingProgram(
              ProgramKind::Pixel, "DirtLayerPS", "",
              {{"DIRTCOLOR", UniformMatch::Semantic, RegisterSet::Float4, kRegDirtColor},
               {"DiffuseSampler", UniformMatch::Name, RegisterSet::Sampler, kDiffuseSampler},
               {"BlendAlphaSampler", UniformMatch::Name, RegisterSet::Sampler,
                kBlendAlphaSampler}}) {}

    bool RunPixel(const float* attributes, const ProgramConstants& c,
                  const ISamplerAccess& samplers, float colour[4]) const override {
        float texel[4];
        float dirtMap[4];
        samplers.SampleSet(kDiffuseSampler, 0, texel);
        samplers.SampleSet(kBlendAlphaSampler, 0, dirtMap);
        const float* dirtColour = Register(c, kRegDirtColor);
        // Zero leaves the texel as it is and one replaces it. With texel 0.8, layer colour 0.2,
        // map alpha 0.5 and colour alpha 1, the channel is 0.8 + (0.2 - 0.8) * 0.5 = 0.5 before
        // lighting.
        const float dirt = dirtMap[3] * dirtColour[3];
        for (int i = 0; i < 3; ++i) {
            colour[i] =
                (texel[i] + (dirtColour[i] - texel[i]) * dirt) * attributes[kAttrDiffuse + i];
        }
        colour[3] = texel[3] * attributes[kAttrDiffuse + 3];
        return true;
    }
};

// Binding by semantic leaves an effect free to name its parameters as it likes. Each entry gives
// the first register only; the upload writes one register for each row from there.
std::vector<UniformBinding> LitUniforms() {
    return {
        {"WORLDVIEWPROJ", UniformMatch::Semantic, RegisterSet::Float4, kRegWorldViewProj},
        {"WORLD", UniformMatch::Semantic, RegisterSet::Float4, kRegWorld},
        {"LIGHTDIRECTION", UniformMatch::Semantic, RegisterSet::Float4, kRegLightDirection},
        {"LIGHTDIFFUSE", UniformMatch::Semantic, RegisterSet::Float4, kRegLightDiffuse},
        {"LIGHTAMBIENT", UniformMatch::Semantic, RegisterSet::Float4, kRegLightAmbient},
        {"MATERIALDIFFUSE", UniformMatch::Semantic, RegisterSet::Float4, kRegMaterialDiffuse},
    };
}

// FirstSampler binds by type: the first sampler parameter of the effect feeds sampler 0, the one
// the pixel program reads.
std::vector<UniformBinding> SamplerUniforms() {
    return {{"", UniformMatch::FirstSampler, RegisterSet::Sampler, 0}};
}

} // namespace

void RegisterInterfacePrograms(ShadingProgramRegistry& registry); // shading/
void RegisterMoviePrograms(ShadingProgramRegistry& registry);     // shading/

// The registry is given ownership of each program. The lit pair is registered twice, as separate
// objects of the same classes, so a change to either class affects both the fallback and the
// default material.
void RegisterBuiltInPrograms(ShadingProgramRegistry& registry) {
    // The lenient fallback.
    registry.Register(
        std::make_unique<LitTexturedVertexProgram>("GenericLitTexturedVS", LitUniforms()));
    registry.Register(
        std::make_unique<LitTexturedPixelProgram>("GenericLitTexturedPS", SamplerUniforms()));
    // The default material of the sample data (Effects/Default.fx).
    registry.Register(
        std::make_unique<LitTexturedVertexProgram>("DefaultMaterialVS", LitUniforms()));
    registry.Register(
        std::make_unique<LitTexturedPixelProgram>("DefaultMaterialPS", SamplerUniforms()));
    // Its dirt layer (Effects/DefaultDirt.fx).
    registry.Register(std::make_unique<DirtLayerPixelProgram>());
    // The movies' material (Effects/GFxUI.fx).
    RegisterInterfacePrograms(registry);
    // The full-screen movies' plane conversion.
    RegisterMoviePrograms(registry);
}

} // namespace amv::gpu
