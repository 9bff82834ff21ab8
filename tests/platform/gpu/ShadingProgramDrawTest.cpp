#include "EffectTestSupport.h"
#include "GpuTestDevice.h"

#include "platform/gpu/RefCounted.h"
#include "platform/gpu/ShaderProgram.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/VertexDeclaration.h"
#include "platform/gpu/effects/Effect.h"
#include "platform/gpu/effects/ShadingProgram.h"
#include "platform/gpu/effects/ShadingProgramRegistry.h"
#include "platform/gpu/raster/RasterTypes.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace amv::gpu::test {
namespace {

struct QuadVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};

const VertexElement kQuadElements[] = {
    {0, 0, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0},
    {0, 12, DeclType::Float3, DeclMethod::Default, DeclUsage::Normal, 0},
    {0, 24, DeclType::Color, DeclMethod::Default, DeclUsage::Color, 0},
    {0, 28, DeclType::Float2, DeclMethod::Default, DeclUsage::TexCoord, 0},
    kDeclEnd,
};

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

const VertexElement kScreenElements[] = {
    {0, 0, DeclType::Float4, DeclMethod::Default, DeclUsage::PositionT, 0},
    {0, 16, DeclType::Color, DeclMethod::Default, DeclUsage::Color, 0},
    kDeclEnd,
};

// x 0..width and y 0..height (y up) onto the frame, z 0..100 onto depth 0..1.
Matrix Orthographic(float width, float height) {
    Matrix m;
    m.m[0][0] = 2.0f / width;
    m.m[1][1] = 2.0f / height;
    m.m[2][2] = 1.0f / 100.0f;
    m.m[3][0] = -1.0f;
    m.m[3][1] = -1.0f;
    return m;
}

// Position times the matrix in c0..c3; colour from c4; the fog factor from the first compile
// argument when there is one; texture coordinates passed on.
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
        std::memcpy(out.attributes + kAttrTexCoord0, in.texCoord[0], 4 * sizeof(float));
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

// Sampler 0 at texture coordinate set 0, levels chosen by the pixel's footprint.
class TestSamplingProgram final : public ShadingProgram {
public:
    TestSamplingProgram() : ShadingProgram(ProgramKind::Pixel, "TestSamplePS", "", {}) {}
    bool RunPixel(const float*, const ProgramConstants&, const ISamplerAccess& samplers,
                  float colour[4]) const override {
        samplers.SampleSet(0, 0, colour);
        return true;
    }
};

class ProgramDrawTest : public GpuTest {
protected:
    void SetUp() override {
        m_vertexProgram = m_registry.Register(std::make_unique<TestVertexProgram>());
        m_registry.Register(std::make_unique<TestPixelProgram>());
        m_registry.Register(std::make_unique<TestSamplingProgram>());
    }
    void TearDown() override {
        for (RefCounted* r : m_owned) {
            r->Release();
        }
        GpuTest::TearDown();
    }

    void Start(const VertexElement* elements) {
        ASSERT_NE(MakeDevice(64, 48), nullptr);
        VertexDeclaration* declaration = nullptr;
        ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &declaration), Result::Ok);
        m_device->SetVertexDeclaration(declaration);
        declaration->Release();
        m_device->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(CullMode::None));
        ASSERT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target | ClearFlag::ZBuffer, 0xff000000,
                                  1.0f, 0),
                  Result::Ok);
        ASSERT_EQ(m_device->BeginScene(), Result::Ok);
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

    void Show() {
        ASSERT_EQ(m_device->EndScene(), Result::Ok);
        ASSERT_EQ(m_device->Present(nullptr, nullptr), Result::Ok);
    }
    uint32_t Pixel(int x, int y) const {
        const uint8_t* p = m_device->GetPresentedFrame().data() +
                           (static_cast<size_t>(y) * m_device->GetSwapSettings().width + x) * 4;
        return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }

    // Quad in the plane z from (x0, y0) to (x1, y1), u 0..1 left to right, facing -z.
    static void Quad(float x0, float y0, float x1, float y1, QuadVertex out[4]) {
        const float xs[4] = {x0, x1, x0, x1};
        const float ys[4] = {y0, y0, y1, y1};
        const float us[4] = {0, 1, 0, 1};
        const float vs[4] = {1, 1, 0, 0};
        for (int i = 0; i < 4; ++i) {
            out[i] = QuadVertex{xs[i], ys[i], 50, 0, 0, -1, 0xffffffff, us[i], vs[i]};
        }
    }
    Result DrawQuad(float x0, float y0, float x1, float y1) {
        QuadVertex quad[4];
        Quad(x0, y0, x1, y1, quad);
        return m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]);
    }
    void SetVertexConstants(const Matrix& m, const float colour[4]) {
        m_device->SetVertexShaderConstantF(0, &m.m[0][0], 4);
        m_device->SetVertexShaderConstantF(4, colour, 1);
    }

    ShadingProgramRegistry m_registry;
    bool m_vertexProgram = false;
    std::vector<RefCounted*> m_owned;
};

TEST_F(ProgramDrawTest, ProgramsReplaceTheFixedStagesAndReadTheirRegisters) {
    ASSERT_TRUE(m_vertexProgram);
    Start(kQuadElements);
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
    Start(kQuadElements);
    m_device->SetTransform(TransformState::Projection, Orthographic(64, 48));
    m_device->SetRenderState(RenderState::Lighting, 0);
    // 32x32 red at level 0, green at level 1 and below.
    Texture* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(32, 32, 0, 0, Format::A8R8G8B8, Pool::Managed, &texture),
              Result::Ok);
    m_owned.push_back(texture);
    for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
        SurfaceDesc desc;
        texture->GetLevelDesc(level, desc);
        LockedRect locked;
        ASSERT_EQ(texture->LockRect(level, locked, nullptr, 0), Result::Ok);
        const uint32_t argb = level == 0 ? 0xffff0000u : 0xff00ff00u;
        for (uint32_t y = 0; y < desc.height; ++y) {
            for (uint32_t x = 0; x < desc.width; ++x) {
                std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, &argb,
                            4);
            }
        }
        texture->UnlockRect(level);
    }
    m_device->SetTexture(0, texture);
    m_device->SetSamplerState(0, SamplerState::MipFilter, TextureFilter::Point);
    m_device->SetPixelShader(Program(ProgramKind::Pixel, "TestSamplePS"));
    ASSERT_EQ(DrawQuad(0, 0, 32, 32), Result::Ok);  // one texel a pixel
    ASSERT_EQ(DrawQuad(40, 0, 56, 16), Result::Ok); // two texels a pixel
    Show();
    EXPECT_EQ(Pixel(16, 32), 0xffff0000u);
    EXPECT_EQ(Pixel(48, 40), 0xff00ff00u);
}

TEST_F(ProgramDrawTest, FogFollowsTheProgramsAndScreenVerticesSkipTheVertexProgram) {
    Start(kQuadElements);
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
    Start(kQuadElements);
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
    Start(kQuadElements);
    const std::string root = std::string(AMV_TEST_FIXTURES) + "/../../../../data/Effects/";
    auto read = [&](const char* name) {
        std::ifstream in(root + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    MemoryIncludes includes;
    includes.files["Common.fxh"] = read("Common.fxh");
    const std::string source = read("Default.fx");
    EffectCreateOptions options;
    options.include = &includes;
    options.sourceName = "Default.fx";
    Effect* effect = nullptr;
    std::string errors;
    ASSERT_EQ(Effect::Create(m_device, source.data(), source.size(), options, &effect, &errors),
              Result::Ok)
        << errors;
    m_owned.push_back(effect);
    Texture* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(1, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture),
              Result::Ok);
    m_owned.push_back(texture);
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(0, locked, nullptr, 0), Result::Ok);
    const uint32_t grey = 0xff808080u;
    std::memcpy(locked.bits, &grey, 4);
    texture->UnlockRect(0);

    effect->SetMatrix(effect->GetParameterByName(kNoHandle, "WorldViewProj"), Orthographic(64, 48));
    effect->SetMatrix(effect->GetParameterByName(kNoHandle, "World"), Matrix{});
    const float direction[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    const float diffuse[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    const float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    effect->SetVector(effect->GetParameterByName(kNoHandle, "LightDirection"), direction);
    effect->SetVector(effect->GetParameterByName(kNoHandle, "LightDiffuse"), diffuse);
    effect->SetVector(effect->GetParameterByName(kNoHandle, "LightAmbient"), ambient);
    effect->SetTexture(effect->GetParameterByName(kNoHandle, "DiffuseTexture"), texture);
    uint32_t passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), Result::Ok);
    ASSERT_EQ(effect->BeginPass(0), Result::Ok);
    // The pass culls counter-clockwise triangles; this strip winds clockwise on screen.
    QuadVertex quad[4];
    Quad(0, 0, 16, 16, quad);
    std::swap(quad[1], quad[2]);
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]),
              Result::Ok);
    ASSERT_EQ(effect->EndPass(), Result::Ok);
    ASSERT_EQ(effect->End(), Result::Ok);
    Show();
    // Grey texel times the orange light, facing it head on.
    EXPECT_EQ(Pixel(8, 40), 0xff804000u);
}

} // namespace
} // namespace amv::gpu::test
