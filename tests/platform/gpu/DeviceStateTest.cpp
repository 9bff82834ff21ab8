/*
 * Checks what a device stores and how vertex data is described and read. The device tests write
 * render, stage, sampler, transform, light, material, texture and shader bindings and read them
 * back, probing the last valid index and the first one past it. The declaration tests build
 * element lists that Create accepts or refuses. The fetch tests compare DecodeElement with
 * hand-worked values, then use it as the reference for VertexDeclaration::Fetch, so a decoding
 * error should be tracked down in the earlier tests first.
 */
#include "GpuTestDevice.h"

#include "platform/gpu/ShaderProgram.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/VertexDeclaration.h"

#include <cstring>
#include <iterator>

namespace amv::gpu::test {
namespace {

using DeviceStateTest = GpuTest;

// Pins the numeric values themselves, since other code may pass them as plain numbers. Scoped
// enums need the cast to compare with an integer; the other constants compare directly.
TEST(StateNumbersTest, ValueNumbersAreTheDocumentedOnes) {
    EXPECT_EQ(static_cast<uint32_t>(BlendFactor::SrcAlpha), 5u);
    EXPECT_EQ(static_cast<uint32_t>(BlendFactor::InvBlendFactor), 15u);
    EXPECT_EQ(TextureAddress::MirrorOnce, 5u);
    EXPECT_EQ(TextureArg::Temp | TextureArg::Complement, 21u);
    EXPECT_EQ(ColorWrite::Rgb, 7u);
    EXPECT_EQ(ColorWrite::Rgba, 15u);
    EXPECT_EQ(TextureOp::Lerp, 26u);
    EXPECT_EQ(static_cast<uint32_t>(StencilOp::Decr), 8u);
    EXPECT_EQ(static_cast<uint32_t>(CompareFunc::Always), 8u);
    EXPECT_EQ(TexCoordIndexFlag::SphereMap, 0x40000u);
    EXPECT_EQ(TextureTransformFlag::Projected, 256u);
    EXPECT_EQ(RenderState::AlphaBlendEnable, 27u);
    EXPECT_EQ(RenderState::ColorWriteEnable, 168u);
    EXPECT_EQ(RenderState::BlendOpAlpha, 209u);
    EXPECT_EQ(StageState::ResultArg, 28u);
    EXPECT_EQ(SamplerState::DMapOffset, 13u);
    // The render-state cache restores fog end to 10000, whose bits are these.
    EXPECT_EQ(FloatBits(10000.0f), 0x461c4000u);
    EXPECT_EQ(static_cast<uint32_t>(PrimitiveType::TriangleFan), 6u);
    // The format number is the characters D, X, T and 1 packed with the first in the lowest byte:
    // 0x44, 0x58, 0x54, 0x31.
    EXPECT_EQ(static_cast<uint32_t>(Format::Dxt1), 0x31545844u);
}

TEST_F(DeviceStateTest, NewDeviceHoldsTheDocumentedDefaults) {
    Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    struct Case {
        uint32_t state;
        uint32_t value;
    };
    // Float-valued states are kept as their bit patterns, so they are compared as integers here.
    const Case cases[] = {
        {RenderState::ZEnable, ZBufferType::True}, // an automatic depth buffer was asked for
        {RenderState::FillMode, 3},
        {RenderState::CullMode, 3},
        {RenderState::ZFunc, 4},
        {RenderState::SrcBlend, 2},
        {RenderState::DestBlend, 1},
        {RenderState::AlphaFunc, 8},
        {RenderState::FogEnd, 0x3f800000u}, // the device's own 1.0
        {RenderState::FogDensity, 0x3f800000u},
        {RenderState::StencilMask, 0xffffffffu},
        {RenderState::ColorWriteEnable, 15},
        {RenderState::Lighting, 1},
        {RenderState::DiffuseMaterialSource, 1},
        {RenderState::SpecularMaterialSource, 2},
        {RenderState::PointSizeMax, 0x42800000u},
        {RenderState::BlendOp, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(device->GetRenderState(c.state), c.value) << c.state;
    }
    // Only stage 0 starts out active: it modulates, while stage 1 is disabled and so ends the
    // cascade.
    EXPECT_EQ(device->GetTextureStageState(0, StageState::ColorOp), TextureOp::Modulate);
    EXPECT_EQ(device->GetTextureStageState(1, StageState::ColorOp), TextureOp::Disable);
    EXPECT_EQ(device->GetTextureStageState(0, StageState::AlphaOp), TextureOp::SelectArg1);
    // A stage's default coordinate set is its own number, so stage 5 reads set 5 rather than 0.
    EXPECT_EQ(device->GetTextureStageState(5, StageState::TexCoordIndex), 5u);
    EXPECT_EQ(device->GetTextureStageState(3, StageState::ColorArg1), TextureArg::Texture);
    EXPECT_EQ(device->GetSamplerState(15, SamplerState::AddressV), TextureAddress::Wrap);
    EXPECT_EQ(device->GetSamplerState(0, SamplerState::MinFilter), TextureFilter::Point);
    EXPECT_EQ(device->GetSamplerState(0, SamplerState::MaxAnisotropy), 1u);
}

// The device checks the number of a state but not the value written to it. Each group writes at
// the last valid index, then tries one outside the range and expects InvalidCall.
TEST_F(DeviceStateTest, StatesAreStoredExactlyAndUnknownNumbersRefused) {
    Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->SetRenderState(RenderState::FogEnd, 0x461c4000u), Result::Ok);
    EXPECT_EQ(device->GetRenderState(RenderState::FogEnd), 0x461c4000u);
    // No blend factor has this value, yet it must be stored and read back bit for bit.
    EXPECT_EQ(device->SetRenderState(RenderState::SrcBlend, 0xdeadbeef), Result::Ok);
    EXPECT_EQ(device->GetRenderState(RenderState::SrcBlend), 0xdeadbeefu);
    EXPECT_EQ(device->SetRenderState(1, 0), Result::InvalidCall);   // no such state
    EXPECT_EQ(device->SetRenderState(256, 0), Result::InvalidCall); // past every state
    EXPECT_EQ(device->SetTextureStageState(7, StageState::Constant, 0x12345678), Result::Ok);
    EXPECT_EQ(device->GetTextureStageState(7, StageState::Constant), 0x12345678u);
    // Stages run from 0 to 7, so 8 is the first one refused.
    EXPECT_EQ(device->SetTextureStageState(8, StageState::ColorOp, 1), Result::InvalidCall);
    EXPECT_EQ(device->SetTextureStageState(0, 12, 1), Result::InvalidCall);
    EXPECT_EQ(device->SetSamplerState(SamplerState::VertexSampler0 + 3, SamplerState::AddressU,
                                      TextureAddress::MirrorOnce),
              Result::Ok);
    // VertexSampler0 + 3 is sampler 260, read here by its plain number; the 5 is
    // TextureAddress::MirrorOnce.
    EXPECT_EQ(device->GetSamplerState(260, SamplerState::AddressU), 5u);
    // Pixel samplers end at 15, and 16 lies in the gap before the displacement-map sampler at 256.
    EXPECT_EQ(device->SetSamplerState(16, SamplerState::AddressU, 1), Result::InvalidCall);
    EXPECT_EQ(device->SetSamplerState(0, SamplerState::Count, 1), Result::InvalidCall);

    Matrix matrix;
    // A single odd cell marks the matrix. It has to come back from World + 3, while View, which
    // was not set, still reads 0 there.
    matrix.m[3][0] = 7.5f;
    EXPECT_EQ(device->SetTransform(TransformState::Texture0 + 7, matrix), Result::Ok);
    EXPECT_EQ(device->SetTransform(TransformState::World + 3, matrix), Result::Ok);
    // There are eight texture transforms, Texture0 to Texture0 + 7; one further is refused.
    EXPECT_EQ(device->SetTransform(TransformState::Texture0 + 8, matrix), Result::InvalidCall);
    Matrix out;
    ASSERT_EQ(device->GetTransform(TransformState::World + 3, out), Result::Ok);
    EXPECT_EQ(out.m[3][0], 7.5f);
    ASSERT_EQ(device->GetTransform(TransformState::View, out), Result::Ok);
    EXPECT_EQ(out.m[3][0], 0.0f);

    Light light;
    light.type = LightType::Spot;
    light.range = 3.402823466e38f;
    light.falloff = 1.0f;
    light.phi = 0.75f;
    Light read;
    // A light that was never set can't be read. SetLight at an index makes it exist, and there is
    // no need to fill the lower indices first.
    EXPECT_EQ(device->GetLight(2, read), Result::InvalidCall);
    ASSERT_EQ(device->SetLight(2, light), Result::Ok);
    ASSERT_EQ(device->GetLight(2, read), Result::Ok);
    EXPECT_EQ(read.range, 3.402823466e38f);
    EXPECT_EQ(read.phi, 0.75f);
    // An unknown light type is refused, unlike an unknown render state value, which is stored.
    light.type = 4;
    EXPECT_EQ(device->SetLight(3, light), Result::InvalidCall);
    EXPECT_FALSE(device->IsLightEnabled(5));
    // Enabling a light that was never set creates it with defaults: a directional light pointing
    // along +z.
    ASSERT_EQ(device->LightEnable(5, true), Result::Ok);
    EXPECT_TRUE(device->IsLightEnabled(5));
    ASSERT_EQ(device->GetLight(5, read), Result::Ok);
    EXPECT_EQ(read.type, LightType::Directional);
    EXPECT_EQ(read.direction.z, 1.0f);

    Material material;
    material.diffuse = ColorValue{0.5f, 0.25f, 0.0f, 0.5f};
    material.power = 12.0f;
    device->SetMaterial(material);
    EXPECT_EQ(device->GetMaterial().diffuse.g, 0.25f);
    EXPECT_EQ(device->GetMaterial().power, 12.0f);
}

// Textures bind wherever sampler states exist: pixel samplers 0 to 15, the displacement-map
// sampler and the vertex samplers, each its own binding.
TEST_F(DeviceStateTest, TexturesBindToEverySamplerThatHasStates) {
    Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    Texture* texture = nullptr;
    CubeTexture* cube = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture),
              Result::Ok);
    ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, Format::A8R8G8B8, Pool::Managed, &cube),
              Result::Ok);
    // Ten samplers, taken from both ends of each range and from the middle. The counts below rest
    // on this length.
    const uint32_t samplers[] = {0,   7,   8,   12, 15, SamplerState::DisplacementMapSampler,
                                 257, 258, 259, 260};
    for (uint32_t sampler : samplers) {
        EXPECT_EQ(device->SetTexture(sampler, texture), Result::Ok) << sampler;
    }
    // One reference for the creator and one for each of the ten bindings, 11 in all. Binding the
    // same texture several times counts each time.
    EXPECT_EQ(texture->GetRefCount(), 1u + std::size(samplers));
    // A neighbour's binding is not this one's: 12 is not stage 4, 256 is not sampler 16.
    ASSERT_EQ(device->SetTexture(4, cube), Result::Ok);
    ASSERT_EQ(device->SetTexture(257, cube), Result::Ok);
    for (uint32_t sampler : samplers) {
        // The cast gives both branches a common pointer type; a CubeTexture pointer and a Texture
        // pointer would not combine in one conditional.
        const Resource* expected = sampler == 257 ? static_cast<Resource*>(cube) : texture;
        EXPECT_EQ(device->GetTexture(sampler), expected) << sampler;
    }
    EXPECT_EQ(device->GetTexture(4), cube);

    // The gap between the pixel samplers and 256, the first number past the vertex samplers, and
    // the largest value, which would expose an index calculation that wraps around.
    const uint32_t outside[] = {16, 17, 255, 261, 0xffffffffu};
    for (uint32_t sampler : outside) {
        EXPECT_EQ(device->SetTexture(sampler, texture), Result::InvalidCall) << sampler;
        EXPECT_EQ(device->GetTexture(sampler), nullptr) << sampler;
    }
    // Ten: the creator's reference plus nine bindings. The refused calls above must not have taken
    // any.
    EXPECT_EQ(texture->GetRefCount(), std::size(samplers)); // 257 went to the cube

    // Binding null empties the sampler; its neighbour at 15 keeps the texture.
    ASSERT_EQ(device->SetTexture(12, nullptr), Result::Ok);
    EXPECT_EQ(device->GetTexture(12), nullptr);
    EXPECT_EQ(device->GetTexture(15), texture);
    // The device lets go of every binding when it goes, vertex samplers included.
    texture->Release();
    // From here the remaining bindings hold the last references, so releasing the device is what
    // frees both textures.
    cube->Release();
    device->Release();
    m_device = nullptr;
}

TEST_F(DeviceStateTest, ProgramsAndConstantsBindWithinTheirRegisters) {
    Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    // Creation accepts arbitrary bytes and keeps them as they are; an empty program is what it
    // refuses.
    const uint8_t code[] = {1, 2, 3};
    ShaderProgram* vertex = nullptr;
    ShaderProgram* pixel = nullptr;
    ASSERT_EQ(device->CreateVertexShader(code, sizeof code, &vertex), Result::Ok);
    ShaderProgram* empty = nullptr;
    EXPECT_EQ(device->CreatePixelShader(code, 0, &empty), Result::InvalidCall);
    EXPECT_EQ(empty, nullptr);
    ASSERT_EQ(device->CreatePixelShader(code, sizeof code, &pixel), Result::Ok);
    // A program remembers which kind it was created as, so a pixel program can't be bound as a
    // vertex program.
    EXPECT_EQ(device->SetVertexShader(pixel), Result::InvalidCall);
    ASSERT_EQ(device->SetVertexShader(vertex), Result::Ok);
    ASSERT_EQ(device->SetPixelShader(pixel), Result::Ok);
    EXPECT_EQ(device->GetVertexShader(), vertex);
    EXPECT_EQ(vertex->GetRefCount(), 2u);
    // Both programs live on through their bindings, so the pixel program's code can still be read
    // on the next lines.
    vertex->Release();
    pixel->Release();
    EXPECT_EQ(device->GetPixelShader()->GetCode().size(), 3u);

    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // There are 256 vertex float registers of four floats each. Two registers from 254 fill 254
    // and 255; two from 255 would need register 256, and the whole call is refused.
    EXPECT_EQ(device->SetVertexShaderConstantF(254, values, 2), Result::Ok);
    EXPECT_EQ(device->SetVertexShaderConstantF(255, values, 2), Result::InvalidCall);
    float back[4] = {};
    ASSERT_EQ(device->GetVertexShaderConstantF(255, back, 1), Result::Ok);
    // Register 255 took the second group of four, 5 to 8, so its last float is 8.
    EXPECT_EQ(back[3], 8.0f);
    // Pixel programs have fewer float registers: 223 is the last, 224 is refused.
    EXPECT_EQ(device->SetPixelShaderConstantF(223, values, 1), Result::Ok);
    EXPECT_EQ(device->SetPixelShaderConstantF(224, values, 1), Result::InvalidCall);
    const int32_t ints[4] = {-1, 2, -3, 4};
    EXPECT_EQ(device->SetPixelShaderConstantI(15, ints, 1), Result::Ok);
    // Integer registers lie in one flat array, four values each, so register 15 starts at 60 and
    // its third value, -3, is at 62.
    EXPECT_EQ(device->GetPixelShaderConstantsI()[15 * 4 + 2], -3);
    // Boolean registers take one value each: 14 gets -1 and 15 gets 2. The 2 is read back as
    // written, not turned into 1.
    EXPECT_EQ(device->SetVertexShaderConstantB(14, ints, 2), Result::Ok);
    EXPECT_EQ(device->GetVertexShaderConstantsB()[15], 2);
    EXPECT_EQ(device->SetVertexShaderConstantB(15, ints, 2), Result::InvalidCall);
    EXPECT_EQ(device->SetVertexShaderConstantI(0, nullptr, 1), Result::InvalidCall);
}

TEST_F(DeviceStateTest, DeclarationsRefuseUnusedElementsBeforeTheEnd) {
    const VertexElement good[] = {
        {0, 0, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0},
        {0, 12, DeclType::Color, DeclMethod::Default, DeclUsage::Color, 0},
        {1, 0, DeclType::Float2, DeclMethod::Default, DeclUsage::TexCoord, 3},
        kDeclEnd,
    };
    VertexDeclaration* declaration = VertexDeclaration::Create(good);
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(declaration->GetElements().size(), 4u);
    // The extent is the end of the furthest element: the colour at offset 12 takes 4 bytes, which
    // gives 16. Stream 1 holds one Float2, 8 bytes. The element count of 4 includes the end
    // marker.
    EXPECT_EQ(declaration->GetStreamExtent(0), 16u);
    EXPECT_EQ(declaration->GetStreamExtent(1), 8u);
    // The mask has a bit for each usage index, not for each element: set 3 gives bit 3 though it
    // is the only texture coordinate.
    EXPECT_EQ(declaration->GetTexCoordMask(), 1u << 3);
    EXPECT_EQ(declaration->GetHasMask(), VertexHas::Position | VertexHas::Diffuse);
    declaration->Release();

    const VertexElement unused[] = {
        {0, 0, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0},
        {0, 12, DeclType::Unused, DeclMethod::Default, DeclUsage::Color, 0},
        kDeclEnd,
    };
    // Two elements with the same usage and usage index, here position 0, would write to the same
    // place in the fetched vertex.
    const VertexElement duplicate[] = {
        {0, 0, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0},
        {0, 12, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0},
        kDeclEnd,
    };
    const VertexElement badStream[] = {
        {16, 0, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0},
        kDeclEnd,
    };
    const VertexElement badUsage[] = {
        {0, 0, DeclType::Float3, DeclMethod::Default, 14, 0},
        kDeclEnd,
    };
    // One bad element rejects the entire list. Create returns null, so there is nothing to
    // release.
    for (const VertexElement* list : {unused, duplicate, badStream, badUsage}) {
        EXPECT_EQ(VertexDeclaration::Create(list), nullptr);
    }
    // No end marker within the longest list allowed.
    VertexElement endless[70];
    for (uint16_t i = 0; i < 70; ++i) {
        endless[i] = VertexElement{0,
                                   static_cast<uint16_t>(i * 4),
                                   DeclType::Float1,
                                   DeclMethod::Default,
                                   DeclUsage::TexCoord,
                                   static_cast<uint8_t>(i % 16)};
    }
    EXPECT_EQ(VertexDeclaration::Create(endless), nullptr);
    EXPECT_EQ(VertexDeclaration::Create(nullptr), nullptr);
}

// Types with fewer than four components are filled up from (0, 0, 0, 1), which is why the
// two-component cases end in 0 and 1.
TEST(VertexFetchTest, ElementTypesExpandToFourFloats) {
    struct Case {
        uint8_t type;
        uint8_t bytes[8];
        float expected[4];
    };
    // Bytes are in memory order, low byte first. Color is stored blue, green, red, alpha, so 00 33
    // ff 80 gives red 1, green 0x33 / 255 = 0.2, blue 0 and alpha 128 / 255. Short2N reads 0x8001
    // as -32767, divided by 32767 to give -1. Float16x2 reads 0x3c00 as 1 and 0xc000 as -2. UDec3
    // takes ten bits at a time from 0x403: the low ten are 3, the next ten 1.
    const Case cases[] = {
        {DeclType::Color, {0x00, 0x33, 0xff, 0x80}, {1.0f, 0.2f, 0.0f, 128.0f / 255.0f}},
        {DeclType::UByte4, {1, 2, 3, 4}, {1.0f, 2.0f, 3.0f, 4.0f}},
        {DeclType::Short2, {0xff, 0xff, 0x02, 0x00}, {-1.0f, 2.0f, 0.0f, 1.0f}},
        {DeclType::Short2N, {0x01, 0x80, 0xff, 0x7f}, {-1.0f, 1.0f, 0.0f, 1.0f}},
        {DeclType::UShort2N, {0xff, 0xff, 0x00, 0x00}, {1.0f, 0.0f, 0.0f, 1.0f}},
        {DeclType::Float16x2, {0x00, 0x3c, 0x00, 0xc0}, {1.0f, -2.0f, 0.0f, 1.0f}},
        {DeclType::UDec3, {0x03, 0x04, 0x00, 0x00}, {3.0f, 1.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        float out[4];
        DecodeElement(c.type, c.bytes, out);
        for (int i = 0; i < 4; ++i) {
            // The braces widen the type to int; a uint8_t would be printed as a character.
            EXPECT_FLOAT_EQ(out[i], c.expected[i]) << int{c.type} << " channel " << i;
        }
    }
}

// Normalised bytes read back exactly as the division by 255 gives them, every value.
TEST(VertexFetchTest, NormalisedBytesAreExactlyTheQuotient) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        const auto v = static_cast<uint8_t>(b);
        // All four bytes are equal, so the different channel orders of the two types don't matter.
        const uint8_t bytes[4] = {v, v, v, v};
        for (const uint8_t type : {DeclType::Color, DeclType::UByte4N}) {
            float out[4];
            DecodeElement(type, bytes, out);
            for (const float channel : out) {
                // Compared exactly, not with EXPECT_FLOAT_EQ: multiplying by a rounded 1/255 can
                // differ from the division in the last bit.
                EXPECT_EQ(channel, static_cast<float>(b) / 255.0f) << b;
            }
        }
    }
}

// A fetch lands every element where its usage says, decoded as DecodeElement has it, whether
// through the fast forms of the usual types or not; an element of an unbound stream keeps the
// fresh vertex's value.
TEST(VertexFetchTest, FetchPlacesEachElementAsDecoded) {
    const VertexElement elements[] = {
        {0, 0, DeclType::Float4, DeclMethod::Default, DeclUsage::PositionT, 0},
        {0, 16, DeclType::Color, DeclMethod::Default, DeclUsage::Color, 0},
        {0, 20, DeclType::Float3, DeclMethod::Default, DeclUsage::Normal, 0},
        {0, 32, DeclType::Float2, DeclMethod::Default, DeclUsage::TexCoord, 0},
        {0, 40, DeclType::Float3, DeclMethod::Default, DeclUsage::TexCoord, 1},
        {0, 52, DeclType::Short2N, DeclMethod::Default, DeclUsage::TexCoord, 2},
        {0, 56, DeclType::Float1, DeclMethod::Default, DeclUsage::Fog, 0},
        {1, 0, DeclType::Color, DeclMethod::Default, DeclUsage::Color, 1},
        kDeclEnd,
    };
    VertexDeclaration* declaration = VertexDeclaration::Create(elements);
    ASSERT_NE(declaration, nullptr);
    // Just as long as stream 0 needs: its last element is a Float1 at offset 56, ending at 60.
    uint8_t vertex[60];
    for (size_t i = 0; i < sizeof vertex; ++i) {
        // The pattern survives in the colour at 16 to 19 and the Short2N at 52 to 55; the copies
        // below overwrite the rest. Byte 16, for example, is 603 cut to 8 bits, 91.
        vertex[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    // Floats that read back as themselves.
    const float floats[10] = {1.5f, -2.0f, 0.25f, 4.0f, 0.5f, 0.0f, -1.0f, 7.0f, 8.0f, 9.0f};
    std::memcpy(vertex, floats, 16);
    // The normal and texture coordinate 1 share floats 4 to 6, coordinate 0 takes 7 and 8, and fog
    // takes 9.
    std::memcpy(vertex + 20, floats + 4, 12);
    std::memcpy(vertex + 32, floats + 7, 8);
    std::memcpy(vertex + 40, floats + 4, 12);
    std::memcpy(vertex + 56, floats + 9, 4);
    // The other entries are null, which leaves stream 1 unbound.
    const uint8_t* streams[kMaxStreams] = {vertex};
    FetchedVertex out;
    out.specular[0] = 0.5f; // left by an earlier vertex: the unbound stream resets it
    declaration->Fetch(streams, out);

    const FetchedVertex fresh;
    float expected[4];
    // Decodes the source bytes into the shared scratch array and compares the first few channels
    // exactly. The parameter named floats is that number of channels and hides the array of the
    // same name.
    const auto check = [&](const float* got, uint8_t type, const uint8_t* source, int floats) {
        DecodeElement(type, source, expected);
        for (int i = 0; i < floats; ++i) {
            EXPECT_EQ(got[i], expected[i]) << int{type} << " channel " << i;
        }
    };
    check(out.position, DeclType::Float4, vertex, 4);
    check(out.diffuse, DeclType::Color, vertex + 16, 4);
    check(out.normal, DeclType::Float3, vertex + 20, 3);
    // All four channels are checked although the element has two, so the filled-in 0 and 1 must
    // reach the vertex as well. The normal has room for three and is checked for three.
    check(out.texCoord[0], DeclType::Float2, vertex + 32, 4);
    check(out.texCoord[1], DeclType::Float3, vertex + 40, 4);
    check(out.texCoord[2], DeclType::Short2N, vertex + 52, 4);
    check(&out.fog, DeclType::Float1, vertex + 56, 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out.specular[i], fresh.specular[i]);
        // No element names texture coordinate 3, so Fetch must leave it at the fresh value too.
        EXPECT_EQ(out.texCoord[3][i], fresh.texCoord[3][i]);
    }
    declaration->Release();
}

} // namespace
} // namespace amv::gpu::test
