#include "DrawTestSupport.h"
#include "EffectTestSupport.h"

#include "platform/gpu/ShaderProgram.h"
#include "platform/gpu/effects/Effect.h"
#include "platform/gpu/effects/ShadingProgram.h"
#include "platform/gpu/effects/ShadingProgramRegistry.h"
#include "platform/gpu/raster/RasterTypes.h"

#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace amv::gpu::test {
namespace {

// Position times the matrix in c0..c3; colour from c4; the fog factor from the first compile
// argument when there is one; texture coordinate set 1 passed on as set 0.
class TestVertexProgram final : public ShadingProgram {
public:
    TestVertexProgram() : ShadingProgram(ProgramKind::Vertex, "TestVS", "", {}) {}
    void RunVertex(const FetchedVertex& in, const ProgramConstants& c,
                   RasterVertex& out) const override {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int i = 0; i < 4; ++i) {
                sum += in.position[i] * c.floats[i * 4 + j];
            }
            out.position[j] = sum;
        }
        std::memcpy(out.attributes + kAttrDiffuse, c.floats + 16, 4 * sizeof(float));
        std::memcpy(out.attributes + kAttrTexCoord0, in.texCoord[1], 4 * sizeof(float));
        if (c.argumentCount > 0) {
            out.attributes[kAttrFog] = c.arguments[0];
        }
    }
};

// Colour times pixel register c0; with boolean b0 set, pixels with u past one half are
// discarded.
class TestPixelProgram final : public ShadingProgram {
public:
    TestPixelProgram() : ShadingProgram(ProgramKind::Pixel, "TestPS", "", {}) {}
    bool RunPixel(const float* attributes, const ProgramConstants& c, const ISamplerAccess&,
                  float colour[4]) const override {
        if (c.bools[0] != 0 && attributes[kAttrTexCoord0] > 0.5f) {
            return false;
        }
        for (int k = 0; k < 4; ++k) {
            colour[k] = attributes[kAttrDiffuse + k] * c.floats[k];
        }
        return true;
    }
};

// Sampler 0 at texture coordinate set 1, levels chosen by the pixel's footprint.
class TestSamplingProgram final : public ShadingProgram {
public:
    TestSamplingProgram() : ShadingProgram(ProgramKind::Pixel, "TestSamplePS", "", {}) {}
    bool RunPixel(const float*, const ProgramConstants&, const ISamplerAccess& samplers,
                  float colour[4]) const override {
        samplers.SampleSet(0, 1, colour);
        return true;
    }
};

// The sampler named by the first compile argument at (1.25, 0.5), past the right edge, so the
// sampler's own addressing decides the texel.
class TestSampleAtProgram final : public ShadingProgram {
public:
    TestSampleAtProgram() : ShadingProgram(ProgramKind::Pixel, "TestSampleAtPS", "", {}) {}
    bool RunPixel(const float*, const ProgramConstants& c, const ISamplerAccess& samplers,
                  float colour[4]) const override {
        const uint32_t sampler = c.argumentCount > 0 ? static_cast<uint32_t>(c.arguments[0]) : 0;
        const float coord[4] = {1.25f, 0.5f, 0.0f, 1.0f};
        samplers.Sample(sampler, coord, colour);
        return true;
    }
};

class ProgramDrawTest : public DeviceDrawTest {
protected:
    void SetUp() override {
        m_vertexProgram = m_registry.Register(std::make_unique<TestVertexProgram>());
        m_registry.Register(std::make_unique<TestPixelProgram>());
        m_registry.Register(std::make_unique<TestSamplingProgram>());
        m_registry.Register(std::make_unique<TestSampleAtProgram>());
    }

    // A device program for the registered entry, owned by the test.
    ShaderProgram* Program(ProgramKind kind, const char* entry,
                           const std::vector<float>& arguments = {}) {
        const ShadingProgram* program = m_registry.FindByEntry(kind, entry);
        EXPECT_NE(program, nullptr) << entry;
        if (program == nullptr) {
            return nullptr;
        }
        const std::vector<uint8_t> code = EncodeProgramCode(*program, arguments);
        ShaderProgram* made = ShaderProgram::Create(kind, code.data(), code.size(), program);
        m_owned.push_back(made);
        return made;
    }

    Result DrawQuad(float x0, float y0, float x1, float y1) {
        LitVertex quad[4];
        Quad(x0, y0, x1, y1, 50, 0xffffffff, quad);
        return m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]);
    }
    void SetVertexConstants(const Matrix& m, const float colour[4]) {
        m_device->SetVertexShaderConstantF(0, &m.m[0][0], 4);
        m_device->SetVertexShaderConstantF(4, colour, 1);
    }

    // An effect of the sample data, its includes read from the data too; owned by the test.
    Effect* DataEffect(const char* name) {
        MemoryIncludes includes;
        for (const char* include : {"Common.fxh", "Default.fx"}) {
            includes.files[include] = ReadDataEffect(include);
        }
        const std::string source = ReadDataEffect(name);
        EffectCreateOptions options;
        options.include = &includes;
        options.sourceName = name;
        Effect* effect = nullptr;
        std::string errors;
        EXPECT_EQ(Effect::Create(m_device, source.data(), source.size(), options, &effect, &errors),
                  Result::Ok)
            << errors;
        if (effect != nullptr) {
            m_owned.push_back(effect);
            effect->SetMatrix(effect->GetParameterByName(kNoHandle, "WorldViewProj"),
                              Orthographic(64, 48));
            effect->SetMatrix(effect->GetParameterByName(kNoHandle, "World"), Matrix{});
            // Head on, without ambient light.
            const float direction[4] = {0.0f, 0.0f, 1.0f, 0.0f};
            const float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            effect->SetVector(effect->GetParameterByName(kNoHandle, "LightDirection"), direction);
            effect->SetVector(effect->GetParameterByName(kNoHandle, "LightAmbient"), ambient);
        }
        return effect;
    }
    // One pass of the effect over a 16 pixel high quad from x0 to x1.
    void DrawEffectQuad(Effect& effect, float x0, float x1) {
        uint32_t passes = 0;
        ASSERT_EQ(effect.Begin(&passes, 0), Result::Ok);
        ASSERT_EQ(effect.BeginPass(0), Result::Ok);
        // The pass culls clockwise triangles; this strip winds counter-clockwise on screen.
        LitVertex quad[4];
        Quad(x0, 0, x1, 16, 50, 0xffffffff, quad);
        ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]),
                  Result::Ok);
        ASSERT_EQ(effect.EndPass(), Result::Ok);
        ASSERT_EQ(effect.End(), Result::Ok);
    }

    ShadingProgramRegistry m_registry;
    bool m_vertexProgram = false;
};

TEST_F(ProgramDrawTest, ProgramsReplaceTheFixedStagesAndReadTheirRegisters) {
    ASSERT_TRUE(m_vertexProgram);
    Start(64, 48, kLitElements);
    // Fixed lighting with no light would draw black, and stage 0 reads a missing texture.
    m_device->SetRenderState(RenderState::Lighting, 1);
    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    SetVertexConstants(Orthographic(64, 48), orange);
    const float half[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    m_device->SetPixelShaderConstantF(0, half, 1);
    m_device->SetVertexShader(Program(ProgramKind::Vertex, "TestVS"));
    m_device->SetPixelShader(Program(ProgramKind::Pixel, "TestPS"));
    ASSERT_EQ(DrawQuad(0, 0, 16, 16), Result::Ok);
    // The same pair with b0 set discards the right half of the quad.
    const int32_t on = 1;
    m_device->SetPixelShaderConstantB(0, &on, 1);
    ASSERT_EQ(DrawQuad(32, 0, 48, 16), Result::Ok);
    Show();
    EXPECT_EQ(Pixel(8, 40), 0xff808000u);
    EXPECT_EQ(Pixel(36, 40), 0xff808000u);
    EXPECT_EQ(Pixel(44, 40), 0xff000000u);

    // With the pixel program unbound the fixed stages shade what the vertex program wrote.
    ASSERT_EQ(m_device->BeginScene(), Result::Ok);
    m_device->SetPixelShader(nullptr);
    ASSERT_EQ(DrawQuad(16, 16, 32, 32), Result::Ok);
    Show();
    EXPECT_EQ(Pixel(24, 24), 0xffff8000u);
}

TEST_F(ProgramDrawTest, PixelProgramsSampleMipLevelsByFootprint) {
    Start(64, 48, kLitElements);
    m_device->SetTransform(TransformState::Projection, Orthographic(64, 48));
    m_device->SetRenderState(RenderState::Lighting, 0);
    // 32x32 red at level 0, green at level 1 and below.
    Texture* texture = MakeTexture(32, 32, 0, [](uint32_t level, uint32_t, uint32_t) {
        return level == 0 ? 0xffff0000u : 0xff00ff00u;
    });
    ASSERT_NE(texture, nullptr);
    m_device->SetTexture(0, texture);
    m_device->SetSamplerState(0, SamplerState::MipFilter, TextureFilter::Point);
    m_device->SetPixelShader(Program(ProgramKind::Pixel, "TestSamplePS"));
    ASSERT_EQ(DrawQuad(0, 0, 32, 32), Result::Ok);  // one texel a pixel
    ASSERT_EQ(DrawQuad(40, 0, 56, 16), Result::Ok); // two texels a pixel
    Show();
    EXPECT_EQ(Pixel(16, 32), 0xffff0000u);
    EXPECT_EQ(Pixel(48, 40), 0xff00ff00u);
}

// Pixel programs reach all sixteen samplers, each with its own texture and states, though the
// fixed stages stop at eight.
TEST_F(ProgramDrawTest, PixelProgramsSampleEverySamplerPastTheStages) {
    Start(64, 48, kLitElements);
    m_device->SetTransform(TransformState::Projection, Orthographic(64, 48));
    m_device->SetRenderState(RenderState::Lighting, 0);
    // Blended over white, so a transparent result shows as white and an opaque one as itself.
    ASSERT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target, 0xffffffff, 1.0f, 0), Result::Ok);
    m_device->SetRenderState(RenderState::AlphaBlendEnable, 1);
    m_device->SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(BlendFactor::SrcAlpha));
    m_device->SetRenderState(RenderState::DestBlend,
                             static_cast<uint32_t>(BlendFactor::InvSrcAlpha));
    // Red then blue on sampler 12, clamped: past the edge is blue (wrapping would give red).
    Texture* redBlue = MakeTexture(
        2, 1, 1, [](uint32_t, uint32_t x, uint32_t) { return x == 0 ? 0xffff0000u : 0xff0000ffu; });
    Texture* green = MakeTexture(1, 1, 1, [](uint32_t, uint32_t, uint32_t) { return 0xff00ff00u; });
    ASSERT_NE(redBlue, nullptr);
    ASSERT_NE(green, nullptr);
    ASSERT_EQ(m_device->SetTexture(12, redBlue), Result::Ok);
    ASSERT_EQ(m_device->SetSamplerState(12, SamplerState::AddressU, TextureAddress::Clamp),
              Result::Ok);
    ASSERT_EQ(m_device->SetTexture(4, green), Result::Ok); // 12's neighbour eight stages down

    struct Case {
        float sampler;
        uint32_t expected;
    };
    const Case cases[] = {
        {12.0f, 0xff0000ffu}, // its own texture through its own addressing
        {4.0f, 0xff00ff00u},
        {15.0f, 0xff000000u}, // no texture: opaque black
        {16.0f, 0xffffffffu}, // past the samplers: transparent
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        m_device->SetPixelShader(Program(ProgramKind::Pixel, "TestSampleAtPS", {cases[i].sampler}));
        const float x = 16.0f * static_cast<float>(i);
        ASSERT_EQ(DrawQuad(x, 0, x + 16, 16), Result::Ok);
    }
    Show();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Pixel(static_cast<int>(16 * i + 8), 40), cases[i].expected) << cases[i].sampler;
    }
}

TEST_F(ProgramDrawTest, FogFollowsTheProgramsAndScreenVerticesSkipTheVertexProgram) {
    Start(64, 48, kLitElements);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    SetVertexConstants(Orthographic(64, 48), black);
    const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    m_device->SetPixelShaderConstantF(0, one, 1);
    m_device->SetRenderState(RenderState::FogEnable, 1);
    m_device->SetRenderState(RenderState::FogColor, 0xffffffffu);
    // The vertex program writes a fog factor of one quarter (from its compile argument): three
    // quarters fog colour.
    m_device->SetVertexShader(Program(ProgramKind::Vertex, "TestVS", {0.25f}));
    m_device->SetPixelShader(Program(ProgramKind::Pixel, "TestPS"));
    ASSERT_EQ(DrawQuad(0, 0, 16, 16), Result::Ok);
    // Without an argument the program writes no fog factor: no fog.
    m_device->SetVertexShader(Program(ProgramKind::Vertex, "TestVS"));
    ASSERT_EQ(DrawQuad(16, 0, 32, 16), Result::Ok);
    Show();
    EXPECT_EQ(Pixel(8, 40), 0xffbfbfbfu);
    EXPECT_EQ(Pixel(24, 40), 0xff000000u);

    // Screen-space vertices draw as given, the vertex program bound or not.
    m_device->SetRenderState(RenderState::FogEnable, 0);
    VertexDeclaration* declaration = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(kScreenElements, &declaration), Result::Ok);
    m_device->SetVertexDeclaration(declaration);
    declaration->Release();
    ASSERT_EQ(m_device->BeginScene(), Result::Ok);
    const ScreenVertex quad[4] = {{40, 0, 0.5f, 1, 0xff00ff00},
                                  {48, 0, 0.5f, 1, 0xff00ff00},
                                  {40, 8, 0.5f, 1, 0xff00ff00},
                                  {48, 8, 0.5f, 1, 0xff00ff00}};
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]),
              Result::Ok);
    Show();
    EXPECT_EQ(Pixel(44, 4), 0xff00ff00u);
}

TEST_F(ProgramDrawTest, CodeNamingNoProgramCannotDraw) {
    Start(64, 48, kLitElements);
    const uint8_t foreign[] = {1, 2, 3, 4};
    ShaderProgram* vertex = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(foreign, sizeof foreign, &vertex), Result::Ok);
    m_owned.push_back(vertex);
    EXPECT_EQ(vertex->GetProgram(), nullptr);
    m_device->SetVertexShader(vertex);
    EXPECT_EQ(DrawQuad(0, 0, 16, 16), Result::InvalidCall);
    m_device->SetVertexShader(nullptr);
    ShaderProgram* pixel = nullptr;
    ASSERT_EQ(m_device->CreatePixelShader(foreign, sizeof foreign, &pixel), Result::Ok);
    m_owned.push_back(pixel);
    m_device->SetPixelShader(pixel);
    EXPECT_EQ(DrawQuad(0, 0, 16, 16), Result::InvalidCall);

    // Code from the global registry resolves when the device makes the shader.
    const ShadingProgram* generic = ShadingProgramRegistry::Get().GetGeneric(ProgramKind::Pixel);
    ASSERT_NE(generic, nullptr);
    const std::vector<uint8_t> code = EncodeProgramCode(*generic, {});
    ASSERT_EQ(m_device->CreatePixelShader(code.data(), code.size(), &pixel), Result::Ok);
    m_owned.push_back(pixel);
    EXPECT_EQ(pixel->GetProgram(), generic);
    m_device->SetPixelShader(pixel);
    EXPECT_EQ(DrawQuad(0, 0, 16, 16), Result::Ok);
    Show();
}

// The sample data's default material, drawn through its effect and the built-in programs.
TEST_F(ProgramDrawTest, DefaultMaterialEffectDrawsLitAndTextured) {
    Start(64, 48, kLitElements);
    Effect* effect = DataEffect("Default.fx");
    ASSERT_NE(effect, nullptr);
    Texture* texture =
        MakeTexture(1, 1, 1, [](uint32_t, uint32_t, uint32_t) { return 0xff808080u; });
    ASSERT_NE(texture, nullptr);
    const float diffuse[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    effect->SetVector(effect->GetParameterByName(kNoHandle, "LightDiffuse"), diffuse);
    effect->SetTexture(effect->GetParameterByName(kNoHandle, "DiffuseTexture"), texture);
    DrawEffectQuad(*effect, 0, 16);
    Show();
    // Grey texel times the orange light, facing it head on.
    EXPECT_EQ(Pixel(8, 40), 0xff804000u);
}

// The default material's dirt layer: the dirt colour takes the texel's place by the dirt map's
// alpha times the colour's own, and the result is lit as the texel would be.
TEST_F(ProgramDrawTest, DirtLayerBlendsTheDirtColourByTheMapsAlpha) {
    Start(64, 48, kLitElements);
    Effect* effect = DataEffect("DefaultDirt.fx");
    ASSERT_NE(effect, nullptr);
    // Clean until a dirt map is set.
    const EffectHandle map = effect->GetParameterBySemantic(kNoHandle, "BLENDALPHAMAP");
    ASSERT_NE(map, kNoHandle);
    const char* fallback = nullptr;
    ASSERT_EQ(effect->GetString(effect->GetAnnotationByName(map, "DefaultTexture"), &fallback),
              Result::Ok);
    EXPECT_STREQ(fallback, "Textures/Clear.dds");

    Texture* grey = MakeTexture(1, 1, 1, [](uint32_t, uint32_t, uint32_t) { return 0xff808080u; });
    ASSERT_NE(grey, nullptr);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float halfLight[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    effect->SetTexture(effect->GetParameterByName(kNoHandle, "DiffuseTexture"), grey);

    struct Case {
        const char* name;
        uint32_t mapTexel; // the dirt map's one texel
        float dirt[4];     // the dirt colour, its alpha the layer's strength
        const float* light;
        uint32_t expected;
    };
    const Case cases[] = {
        {"clean", 0x00ffffffu, {1, 0, 0, 1}, white, 0xff808080u},
        {"fully dirty", 0xff000000u, {1, 0, 0, 1}, white, 0xffff0000u},
        {"half way by the map", 0x80000000u, {0, 0, 1, 1}, white, 0xff4040bfu},
        {"half way by the colour's strength", 0xff000000u, {0, 0, 1, 0.5f}, white, 0xff4040bfu},
        {"lit as the fur", 0xff000000u, {1, 1, 1, 1}, halfLight, 0xff808080u},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const uint32_t texel = cases[i].mapTexel;
        Texture* dirtMap =
            MakeTexture(1, 1, 1, [texel](uint32_t, uint32_t, uint32_t) { return texel; });
        ASSERT_NE(dirtMap, nullptr);
        effect->SetTexture(map, dirtMap);
        effect->SetVector(effect->GetParameterBySemantic(kNoHandle, "DIRTCOLOR"), cases[i].dirt);
        effect->SetVector(effect->GetParameterByName(kNoHandle, "LightDiffuse"), cases[i].light);
        const float x = 12.0f * static_cast<float>(i);
        DrawEffectQuad(*effect, x, x + 12);
        ASSERT_FALSE(HasFatalFailure());
    }
    Show();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const uint32_t got = Pixel(static_cast<int>(12 * i + 6), 40);
        // Within one step of each channel: the map's 0x80 is not quite a half.
        for (int shift = 0; shift < 32; shift += 8) {
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xffu),
                        static_cast<int>((cases[i].expected >> shift) & 0xffu), 1)
                << cases[i].name << std::hex << ": 0x" << got;
        }
    }
}

} // namespace
} // namespace amv::gpu::test
