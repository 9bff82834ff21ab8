/*
 * Checks per-vertex lighting and fog as plain arithmetic, comparing the returned floats without
 * drawing anything. The lighting tests put lights, a material and render states on a small device,
 * and a helper then sets up a new lighting object from that device and lights one vertex. Whatever
 * is set before a helper call is therefore what that call measures, and it stays set for the later
 * calls of the same test. The fog test needs no device and calls the fog functions directly.
 */
#include "GpuTestDevice.h"

#include "platform/gpu/Texture.h"
#include "platform/gpu/VertexDeclaration.h"
#include "platform/gpu/shading/FogModel.h"
#include "platform/gpu/shading/VertexLighting.h"

#include <cmath>
#include <cstring>

namespace amv::gpu::test {
namespace {

// Finer than an 8-bit colour step: 0.25 rounded to 64/255 would be off by about 0.001 and fail.
constexpr float kTolerance = 1e-4f;

// The direction is the way the light travels, so a light along +z is faced by a normal of (0, 0,
// -1). Fields not set here keep the defaults of Light.
Light Directional(ColorValue diffuse, Vec3 direction) {
    Light light;
    light.type = LightType::Directional;
    light.diffuse = diffuse;
    light.direction = direction;
    return light;
}

class LightingTest : public GpuTest {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can use
        // m_device without checking it again.
        ASSERT_NE(MakeDevice(16, 16), nullptr);
        Material material;
        // With white, the lit colour is the light's own colour times the angle term.
        material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        m_device->SetMaterial(material);
    }

    // Lights one vertex at camera-space position p with normal n (identity view).
    void LightAt(const float p[3], const float n[3], float diffuse[4], float specular[4],
                 const float* vertexDiffuse = nullptr) {
        VertexLighting lighting;
        // The flag for a vertex colour and the pointer stored in the input come from the same
        // argument, so they cannot disagree.
        lighting.Setup(*m_device, Matrix{}, vertexDiffuse != nullptr, false);
        LitVertexInput in{};
        std::memcpy(in.position, p, sizeof in.position);
        std::memcpy(in.normal, n, sizeof in.normal);
        in.diffuse = vertexDiffuse;
        lighting.LightVertex(in, diffuse, specular);
    }
};

// The renderer scales a light's colours by its intensity before handing them over: intensity
// 0.5 and colour (1, 0.5, 0, 1) arrive as diffuse (0.5, 0.25, 0, 0.5).
TEST_F(LightingTest, DirectionalLightScalesWithIntensityAndAngle) {
    m_device->SetLight(0, Directional({0.5f, 0.25f, 0.0f, 0.5f}, {0.0f, 0.0f, 1.0f}));
    m_device->LightEnable(0, true);
    const float p[3] = {0.0f, 0.0f, 5.0f};
    float diffuse[4];
    float specular[4];
    const float facing[3] = {0.0f, 0.0f, -1.0f};
    LightAt(p, facing, diffuse, specular);
    EXPECT_NEAR(diffuse[0], 0.5f, kTolerance);
    EXPECT_NEAR(diffuse[1], 0.25f, kTolerance);
    EXPECT_NEAR(diffuse[2], 0.0f, kTolerance);
    EXPECT_NEAR(diffuse[3], 1.0f, kTolerance);                     // alpha is the material's
    // The dot product with the direction to the light is 0.5, so red is 0.5 x 0.5 = 0.25.
    const float tilted[3] = {std::sqrt(3.0f) / 2.0f, 0.0f, -0.5f}; // 60 degrees off
    LightAt(p, tilted, diffuse, specular);
    EXPECT_NEAR(diffuse[0], 0.25f, kTolerance);
    // The dot product is -1 here; it has to count as zero, not take light away.
    const float away[3] = {0.0f, 0.0f, 1.0f};
    LightAt(p, away, diffuse, specular);
    EXPECT_NEAR(diffuse[0], 0.0f, kTolerance);
    // A disabled light adds nothing.
    m_device->LightEnable(0, false);
    LightAt(p, facing, diffuse, specular);
    EXPECT_NEAR(diffuse[0], 0.0f, kTolerance);
}

TEST_F(LightingTest, PointAndSpotLightsAttenuateAndCut) {
    Light point;
    point.type = LightType::Point;
    point.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    point.position = {0.0f, 0.0f, 0.0f};
    point.range = 3.0f;
    point.attenuation1 = 1.0f; // 1 / d
    m_device->SetLight(1, point);
    m_device->LightEnable(1, true);
    const float normal[3] = {0.0f, 0.0f, -1.0f};
    float diffuse[4];
    float specular[4];
    const float near[3] = {0.0f, 0.0f, 2.0f};
    LightAt(near, normal, diffuse, specular);
    EXPECT_NEAR(diffuse[0], 0.5f, kTolerance);
    // Attenuation alone would still leave 1/4 at this distance, so a zero result shows the range
    // cutting the light off.
    const float far[3] = {0.0f, 0.0f, 4.0f}; // past the range
    LightAt(far, normal, diffuse, specular);
    EXPECT_NEAR(diffuse[0], 0.0f, kTolerance);
    m_device->LightEnable(1, false);

    Light spot;
    spot.type = LightType::Spot;
    spot.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    spot.position = {0.0f, 0.0f, 0.0f};
    spot.direction = {0.0f, 0.0f, 1.0f};
    spot.range = 100.0f;
    // Constant attenuation: the distance of 10 does not dim the light, which leaves the cone as
    // the only factor.
    spot.attenuation0 = 1.0f;
    spot.falloff = 1.0f;
    spot.theta = 0.5f; // inner cone, full angle
    spot.phi = 1.0f;   // outer cone
    m_device->SetLight(2, spot);
    m_device->LightEnable(2, true);
    struct Case {
        float angle; // off the spot's axis
        float expected;
    };
    // The cone angles are full angles, so the limits off the axis are half of them: 0.25 and 0.5
    // radians.
    const float cosInner = std::cos(0.25f);
    const float cosOuter = std::cos(0.5f);
    // Full light inside the inner cone, none outside the outer, and between them a ramp linear in
    // the cosine because falloff is 1. At 0.4 that is (0.9211 - 0.8776) / (0.9689 - 0.8776), about
    // 0.476.
    const Case cases[] = {
        {0.0f, 1.0f},
        {0.2f, 1.0f},
        {0.4f, (std::cos(0.4f) - cosOuter) / (cosInner - cosOuter)},
        {0.6f, 0.0f},
    };
    for (const Case& c : cases) {
        // The vertex 10 away along the angle, its normal facing the light.
        const float p[3] = {10.0f * std::sin(c.angle), 0.0f, 10.0f * std::cos(c.angle)};
        // The reverse of the direction to the vertex, which keeps the angle term at 1 for every
        // case.
        const float n[3] = {-std::sin(c.angle), 0.0f, -std::cos(c.angle)};
        LightAt(p, n, diffuse, specular);
        EXPECT_NEAR(diffuse[0], c.expected, 1e-3f) << "angle " << c.angle;
    }
}

TEST_F(LightingTest, MaterialSourcesAmbientEmissiveAndSpecular) {
    Light light = Directional({0.5f, 0.5f, 0.5f, 1.0f}, {0.0f, 0.0f, 1.0f});
    light.ambient = {0.25f, 0.25f, 0.25f, 0.0f};
    light.specular = {1.0f, 1.0f, 1.0f, 1.0f};
    m_device->SetLight(0, light);
    m_device->LightEnable(0, true);
    Material material;
    // Diffuse is only red, ambient only green and emissive only blue, so each channel of the
    // result tells which source fed it.
    material.diffuse = {1.0f, 0.0f, 0.0f, 0.75f};
    material.ambient = {0.0f, 1.0f, 0.0f, 1.0f};
    material.emissive = {0.0f, 0.0f, 0.125f, 0.0f};
    material.specular = {0.5f, 0.5f, 0.5f, 0.25f};
    material.power = 8.0f;
    m_device->SetMaterial(material);
    m_device->SetRenderState(RenderState::Ambient, 0xff404040u); // global 0.25
    const float p[3] = {0.0f, 0.0f, 5.0f};
    const float n[3] = {0.0f, 0.0f, -1.0f};
    // Blue and alpha 0.5 differ from the material's red and 0.75, so the result shows which
    // diffuse source was used.
    const float vertexColour[4] = {0.0f, 0.0f, 1.0f, 0.5f};
    float diffuse[4];
    float specular[4];

    // Default sources: diffuse from the vertex colour, the rest from the material.
    LightAt(p, n, diffuse, specular, vertexColour);
    // Green: ambient material x (global 0x40 + the light's ambient); blue: emissive plus the
    // vertex colour's blue under the light.
    EXPECT_NEAR(diffuse[0], 0.0f, 1e-3f);
    EXPECT_NEAR(diffuse[1], 64.0f / 255.0f + 0.25f, 1e-3f);
    EXPECT_NEAR(diffuse[2], 0.125f + 0.5f, 1e-3f);
    EXPECT_NEAR(diffuse[3], 0.5f, 1e-3f);
    // Specular is off until asked for.
    EXPECT_NEAR(specular[0], 0.0f, 1e-3f);

    // Without a vertex colour the diffuse source falls back to the material.
    LightAt(p, n, diffuse, specular);
    EXPECT_NEAR(diffuse[0], 0.5f, 1e-3f);
    EXPECT_NEAR(diffuse[3], 0.75f, 1e-3f);
    // COLORVERTEX off: the material even though the vertex has a colour.
    m_device->SetRenderState(RenderState::ColorVertex, 0);
    LightAt(p, n, diffuse, specular, vertexColour);
    EXPECT_NEAR(diffuse[0], 0.5f, 1e-3f);
    // Restores the state so that the specular check below does not run with vertex colours turned
    // off.
    m_device->SetRenderState(RenderState::ColorVertex, 1);

    // Specular: the light straight behind the eye gives N.H = 1.
    m_device->SetRenderState(RenderState::SpecularEnable, 1);
    // On the view axis the directions to the eye and to the light are both (0, 0, -1), so the half
    // vector equals the normal. One to any power is one, and the material's specular colour comes
    // out unchanged.
    const float centre[3] = {0.0f, 0.0f, 5.0f};
    LightAt(centre, n, diffuse, specular);
    EXPECT_NEAR(specular[0], 0.5f, 1e-3f);
    EXPECT_NEAR(specular[3], 0.25f, 1e-3f);
}

TEST(FogModel, FactorTable) {
    struct Case {
        uint32_t mode;
        float start, end, density, d, expected;
    };
    // A factor of 1 means no fog and 0 means fog colour only. Linear is (end - d) / (end - start),
    // clamped to 0..1: the reversed range at 0.4 gives -0.2 / -0.6 = 1/3. With start equal to end
    // that would divide by zero, so the result is fixed at 0 on both sides. Exp2 squares density
    // times distance: (0.5 x 4) squared is 4.
    const Case cases[] = {
        {FogMode::Linear, 10.0f, 20.0f, 1.0f, 5.0f, 1.0f},
        {FogMode::Linear, 10.0f, 20.0f, 1.0f, 10.0f, 1.0f},
        {FogMode::Linear, 10.0f, 20.0f, 1.0f, 15.0f, 0.5f},
        {FogMode::Linear, 10.0f, 20.0f, 1.0f, 20.0f, 0.0f},
        {FogMode::Linear, 10.0f, 20.0f, 1.0f, 99.0f, 0.0f},
        {FogMode::Linear, 20.0f, 20.0f, 1.0f, 19.0f, 0.0f}, // no length: fogged everywhere
        {FogMode::Linear, 20.0f, 20.0f, 1.0f, 21.0f, 0.0f},
        {FogMode::Linear, 0.8f, 0.2f, 1.0f, 0.1f, 0.0f}, // reversed: the formula as it stands
        {FogMode::Linear, 0.8f, 0.2f, 1.0f, 0.4f, 1.0f / 3.0f},
        {FogMode::Linear, 0.8f, 0.2f, 1.0f, 0.7f, 5.0f / 6.0f},
        {FogMode::Linear, 0.8f, 0.2f, 1.0f, 0.9f, 1.0f},
        {FogMode::Exp, 0.0f, 0.0f, 0.5f, 2.0f, std::exp(-1.0f)},
        {FogMode::Exp, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f},
        {FogMode::Exp2, 0.0f, 0.0f, 0.5f, 4.0f, std::exp(-4.0f)},
        {FogMode::Exp2, 0.0f, 0.0f, 0.25f, 2.0f, std::exp(-0.25f)},
        {FogMode::None, 0.0f, 1.0f, 1.0f, 100.0f, 1.0f},
    };
    for (const Case& c : cases) {
        FogParams fog;
        fog.mode = c.mode;
        fog.start = c.start;
        fog.end = c.end;
        fog.density = c.density;
        EXPECT_NEAR(FogFactor(fog, c.d), c.expected, 1e-6f) << "mode " << c.mode << " at " << c.d;
    }
    FogParams nan;
    nan.mode = FogMode::Linear;
    // A NaN distance must come out as full fog rather than spread into the colour; NaN equals
    // nothing, so this comparison would catch it.
    EXPECT_EQ(FogFactor(nan, std::nanf("")), 0.0f);
    const float fogColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float colour[4] = {0.0f, 0.5f, 1.0f, 0.25f};
    // Keeps a quarter of the colour and adds three quarters of the fog: 0.5 becomes 0.125 + 0.75 =
    // 0.875.
    ApplyFog(0.25f, fogColour, colour);
    EXPECT_NEAR(colour[0], 0.75f, 1e-6f);
    EXPECT_NEAR(colour[1], 0.875f, 1e-6f);
    EXPECT_NEAR(colour[2], 1.0f, 1e-6f);
    EXPECT_EQ(colour[3], 0.25f); // alpha untouched
}

} // namespace
} // namespace amv::gpu::test
