/*
 * Compiles small effect sources and checks what the resulting effect does when its passes run. A
 * registry of shading programs goes into the compile, and the effect is then driven in the order
 * Begin, BeginPass, optional CommitChanges, EndPass, End. Its output is seen in one of two ways: a
 * recording sink turns each state call into a text line, or a real device is queried before,
 * during and after the pass. Calls out of order, lost devices and techniques without a usable
 * program are expected to fail with InvalidCall. The registry's lookups and program code are also
 * tested on their own, without an effect.
 */
#include "EffectTestSupport.h"
#include "GpuTestDevice.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/ShaderProgram.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/effects/Effect.h"
#include "platform/gpu/effects/ShadingProgram.h"
#include "platform/gpu/effects/ShadingProgramRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace amv::gpu::test {
namespace {

// Pass P0 sets one state of each kind the runtime has to route: plain values, parameter references
// in both the <Ref> and (Fog) forms, a float state, flag sets, indexed stage states, a sampler,
// lights and programs. P1 sets only nulls. The expected trace in the replay test follows the order
// of these lines, so moving or adding a state here changes that list too.
const char* const kPassSource = R"(
    float4x4 WorldViewProj : WORLDVIEWPROJ;
    float4 LightDiffuse : LIGHTDIFFUSE = {1, 0.5, 0.25, 1};
    float Ref : REF = 128;
    float4 Fog : FOGCOLOUR = {1, 0, 0, 1};
    texture Diffuse : DIFFUSEMAP;
    sampler Samp = sampler_state { Texture = <Diffuse>; MinFilter = Linear; AddressU = Clamp; };
    float4 VS() : POSITION { return 0; }
    float4 PS() : COLOR { return 0; }
    technique Full {
        pass P0 {
            ZEnable = false;
            AlphaRef = <Ref>;
            FogColor = (Fog);
            FogStart = 0.5;
            ColorWriteEnable = RED | GREEN;
            ColorOp[1] = Modulate2x;
            ColorArg1[1] = Texture | AlphaReplicate;
            Sampler[2] = (Samp);
            LightType[1] = Spot;
            LightEnable[1] = true;
            VertexShader = compile vs_2_0 VS();
            PixelShader = compile ps_2_0 PS();
        }
        pass P1 {
            VertexShader = NULL;
            Texture[0] = NULL;
        }
    }
)";

// Programs of the test under the entry names the source compiles.
std::unique_ptr<ShadingProgramRegistry> TestRegistry() {
    // The vertex program covers three outcomes of binding. WORLDVIEWPROJ is found by semantic and
    // goes to register 0, LightDiffuse is found by parameter name and goes to register 4, and
    // MISSING matches nothing in the source, so no constant upload for register 9 appears in the
    // trace.
    auto registry = std::make_unique<ShadingProgramRegistry>();
    registry->Register(std::make_unique<ShadingProgram>(
        ProgramKind::Vertex, "VS", "",
        std::vector<UniformBinding>{
            {"WORLDVIEWPROJ", UniformMatch::Semantic, RegisterSet::Float4, 0},
            {"LightDiffuse", UniformMatch::Name, RegisterSet::Float4, 4},
            {"MISSING", UniformMatch::Semantic, RegisterSet::Float4, 9}}));
    // The empty binding name goes with FirstSampler, which takes the effect's first sampler
    // whatever it is called. Register 3 differs from the Sampler[2] of the pass, so the two
    // uploads of the same sampler can be told apart.
    registry->Register(std::make_unique<ShadingProgram>(
        ProgramKind::Pixel, "PS", "",
        std::vector<UniformBinding>{{"", UniformMatch::FirstSampler, RegisterSet::Sampler, 3}}));
    return registry;
}

class EffectRuntime : public GpuTest {};

// Runs both passes against a sink in place of a device and compares the exact calls, then checks
// when a changed parameter reaches the sink.
TEST_F(EffectRuntime, PassStatesReplayOnARecordingSink) {
    auto registry = TestRegistry();
    auto c = Compile(kPassSource, nullptr, nullptr, registry.get());
    ASSERT_NE(c->effect, nullptr) << c->errors;
    Effect& e = *c->effect;
    RecordingSink sink;
    // The effect is compiled without a device, so the sink has to be in place before Begin to
    // receive the states. DoNotSaveState fits this setup, as a sink has no getters to save old
    // values from.
    e.SetStateSink(&sink);
    uint32_t passes = 0;
    ASSERT_EQ(e.Begin(&passes, EffectBegin::DoNotSaveState), Result::Ok);
    EXPECT_EQ(passes, 2u);
    ASSERT_EQ(e.BeginPass(0), Result::Ok);
    // States come in source order, with values already converted: Ref 128 is 0x80, the fog colour
    // {1, 0, 0, 1} packs to 0xffff0000, 0.5 travels as its float bits 0x3f000000, and RED | GREEN
    // is 1 | 2 = 3. Sampler[2] expands to its texture, null because none was set, and then its two
    // sampler states. Each program is followed by its own bindings: four registers for the matrix,
    // one for LightDiffuse starting with 1, and the sampler again at register 3.
    const std::vector<std::string> expected = {
        "RS(7, 0x0)",       "RS(24, 0x80)", "RS(34, 0xffff0000)", "RS(36, 0x3f000000)",
        "RS(168, 0x3)",     "TSS(1, 1, 5)", "TSS(1, 2, 34)",      "Texture(2, null)",
        "SS(2, 6, 2)",      "SS(2, 1, 3)",  "Light(1, 2)",        "LightEnable(1, 1)",
        "VS(program)",      "VSF(0, 4, 0)", "VSF(4, 1, 1)",       "PS(program)",
        "Texture(3, null)", "SS(3, 6, 2)",  "SS(3, 1, 3)",
    };
    EXPECT_EQ(sink.lines, expected);
    EXPECT_EQ(e.BeginPass(1), Result::InvalidCall); // still in pass 0
    ASSERT_EQ(e.EndPass(), Result::Ok);

    // A change inside a pass goes out at CommitChanges, not before.
    sink.lines.clear();
    // The failed BeginPass(1) above must leave pass 0 active, or the EndPass after it would not
    // succeed. Now the same call is legal and sends P1's two nulls at once.
    ASSERT_EQ(e.BeginPass(1), Result::Ok);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"VS(null)", "Texture(0, null)"}));
    // With no parameter changed since BeginPass, the commit sends nothing and the count stays at
    // two.
    EXPECT_EQ(e.CommitChanges(), Result::Ok);
    EXPECT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(e.EndPass(), Result::Ok);
    // Pass 0 is entered again because it is the one that reads Ref. The lines from BeginPass are
    // cleared so that what follows comes from SetFloat or CommitChanges alone.
    ASSERT_EQ(e.BeginPass(0), Result::Ok);
    sink.lines.clear();
    EXPECT_EQ(e.SetFloat(e.GetParameterByName(kNoHandle, "Ref"), 64.0f), Result::Ok);
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_EQ(e.CommitChanges(), Result::Ok);
    // The size check stops the test before an index past the end. AlphaRef sits at index 1, its
    // place in the pass order, so the commit sends more than the single changed state; 64 arrives
    // as 0x40.
    ASSERT_GE(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[1], "RS(24, 0x40)");
    EXPECT_EQ(e.EndPass(), Result::Ok);
    EXPECT_EQ(e.End(), Result::Ok);
    // The first End closed the Begin, so a second one has nothing to end.
    EXPECT_EQ(e.End(), Result::InvalidCall);
}

// State words and integer registers take signed and unsigned literals; a number that fits
// neither becomes 0 instead of an undefined conversion.
TEST_F(EffectRuntime, NumbersOutOfRangeBecomeZero) {
    // Each value probes one edge. -1 and 0xFFFFFFFF both give the word 0xffffffff, while 1e30 and
    // -1e12 fit neither 32-bit range and give 0. In 1e30 | 1 the conversion is made per operand,
    // so the result is 0 | 1 = 1 and the valid flag survives.
    auto c = Compile(R"(
        int Huge = 1e30;
        int Unsigned = 4294967295;
        float Big = 3e9;
        technique T { pass {
            AlphaRef = 1e30;
            StencilMask = -1;
            StencilWriteMask = 0xFFFFFFFF;
            StencilRef = -1e12;
            ColorWriteEnable = 1e30 | 1;
        } }
    )");
    ASSERT_NE(c->effect, nullptr) << c->errors;
    Effect& e = *c->effect;
    RecordingSink sink;
    e.SetStateSink(&sink);
    uint32_t passes = 0;
    ASSERT_EQ(e.Begin(&passes, EffectBegin::DoNotSaveState), Result::Ok);
    ASSERT_EQ(e.BeginPass(0), Result::Ok);
    EXPECT_EQ(sink.lines,
              (std::vector<std::string>{"RS(24, 0x0)", "RS(58, 0xffffffff)", "RS(59, 0xffffffff)",
                                        "RS(57, 0x0)", "RS(168, 0x1)"}));
    EXPECT_EQ(e.EndPass(), Result::Ok);
    EXPECT_EQ(e.End(), Result::Ok);
    // Starting at 7 shows that the 0 read for Huge was really written by GetInt. The later reads
    // reuse v, and each expects a value different from the one before, so an unwritten result
    // would show there as well.
    int32_t v = 7;
    EXPECT_EQ(e.GetInt(e.GetParameterByName(kNoHandle, "Huge"), v), Result::Ok);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(e.GetInt(e.GetParameterByName(kNoHandle, "Unsigned"), v), Result::Ok);
    // The int parameter keeps the bit pattern of 4294967295, which reads back as -1 in a signed
    // integer.
    EXPECT_EQ(v, -1);
    EXPECT_EQ(e.GetInt(e.GetParameterByName(kNoHandle, "Big"), v), Result::Ok);
    // A float parameter read as an integer gets the signed range only: 3e9 is above 2147483647 and
    // gives 0, although it would fit an unsigned word.
    EXPECT_EQ(v, 0);
}

// A parameter counts as used by a technique if one of its passes reaches it by any route. Ref and
// Fog are named in states, Diffuse is reached through the sampler Samp, and WorldViewProj and
// LightDiffuse appear in no state at all, only in the bindings of the registered vertex program.
TEST_F(EffectRuntime, UsedParametersFollowStatesSamplersAndPrograms) {
    auto registry = TestRegistry();
    // The second technique sets a constant and no program, so the same six parameters must come
    // out unused there. This shows that use is tracked per technique and not for the effect as a
    // whole.
    auto c = Compile(std::string(kPassSource) + R"(
        float Unused : UNUSED;
        technique Bare { pass { ZEnable = true; } }
    )",
                     nullptr, nullptr, registry.get());
    ASSERT_NE(c->effect, nullptr) << c->errors;
    Effect& e = *c->effect;
    const EffectHandle full = e.GetTechniqueByName("Full");
    const EffectHandle bare = e.GetTechniqueByName("Bare");
    for (const char* name : {"WorldViewProj", "LightDiffuse", "Ref", "Fog", "Diffuse", "Samp"}) {
        EXPECT_TRUE(e.IsParameterUsed(e.GetParameterByName(kNoHandle, name), full)) << name;
        EXPECT_FALSE(e.IsParameterUsed(e.GetParameterByName(kNoHandle, name), bare)) << name;
    }
    EXPECT_FALSE(e.IsParameterUsed(e.GetParameterByName(kNoHandle, "Unused"), full));
    EXPECT_FALSE(e.IsParameterUsed(kNoHandle, full));
}

// A missing program is not a compile failure: the effect is still created, the message is kept,
// and only the technique that needs the program is refused.
TEST_F(EffectRuntime, UnregisteredProgramInvalidatesOnlyItsTechnique) {
    auto registry = TestRegistry();
    auto c = Compile(R"(
        float4 VS() : POSITION { return 0; }
        float4 Unknown() : COLOR { return 0; }
        technique Good { pass { VertexShader = compile vs_2_0 VS(); } }
        technique Bad { pass First { PixelShader = compile ps_2_0 Unknown(); } }
    )",
                     nullptr, nullptr, registry.get());
    ASSERT_NE(c->effect, nullptr);
    Effect& e = *c->effect;
    EXPECT_NE(c->errors.find("no pixel shading program registered for entry \"Unknown\""),
              std::string::npos)
        << c->errors;
    EXPECT_EQ(e.ValidateTechnique(e.GetTechniqueByName("Good")), Result::Ok);
    EXPECT_EQ(e.ValidateTechnique(e.GetTechniqueByName("Bad")), Result::InvalidCall);
    EXPECT_NE(e.GetTechniqueError(e.GetTechniqueByName("Bad")).find("pass \"First\""),
              std::string::npos);
    RecordingSink sink;
    e.SetStateSink(&sink);
    // Selecting the invalid technique succeeds; the refusal comes at Begin. That failed Begin
    // opens nothing, so another technique can be set and begun right after it without an End.
    ASSERT_EQ(e.SetTechnique(e.GetTechniqueByName("Bad")), Result::Ok);
    uint32_t passes = 0;
    EXPECT_EQ(e.Begin(&passes, 0), Result::InvalidCall);
    ASSERT_EQ(e.SetTechnique(e.GetTechniqueByName("Good")), Result::Ok);
    EXPECT_EQ(e.Begin(&passes, 0), Result::Ok);
    EXPECT_EQ(e.End(), Result::Ok);

    // The lenient registry (play only) draws the unknown program with the generic one.
    ShadingProgramRegistry lenient;
    lenient.RegisterBuiltIns();
    lenient.SetLenient(true);
    auto played = Compile(R"(
        float4 Unknown() : COLOR { return 0; }
        technique Bad { pass { PixelShader = compile ps_2_0 Unknown(); } }
    )",
                          nullptr, nullptr, &lenient);
    ASSERT_NE(played->effect, nullptr);
    // The same kind of source that failed under the strict registry now validates, and the pass
    // description names the program that was substituted.
    EXPECT_EQ(played->effect->ValidateTechnique(played->effect->GetTechnique(0)), Result::Ok);
    PassDesc pass;
    ASSERT_EQ(played->effect->GetPassDesc(
                  played->effect->GetPass(played->effect->GetTechnique(0), 0), pass),
              Result::Ok);
    EXPECT_STREQ(pass.pixelProgram, "GenericLitTexturedPS");
    // Leniency belongs to the one registry object. The shared registry behind Get() must stay
    // strict, or missing programs would go unnoticed in other tests.
    EXPECT_FALSE(ShadingProgramRegistry::Get().IsLenient());
}

TEST(ShadingPrograms, RegistryLookupsAndProgramCode) {
    ShadingProgramRegistry registry;
    registry.RegisterBuiltIns();
    EXPECT_NE(registry.FindByEntry(ProgramKind::Vertex, "DefaultMaterialVS"), nullptr);
    // The program kind is part of the key, so a vertex entry is not found as a pixel program.
    EXPECT_EQ(registry.FindByEntry(ProgramKind::Pixel, "DefaultMaterialVS"), nullptr);
    // The movie player's two programs share the entry "main" and differ by source name.
    EXPECT_TRUE(registry.Register(std::make_unique<ShadingProgram>(
        ProgramKind::Pixel, "main", "MoviePlain", std::vector<UniformBinding>{})));
    EXPECT_TRUE(registry.Register(std::make_unique<ShadingProgram>(
        ProgramKind::Pixel, "main", "MovieAlpha", std::vector<UniformBinding>{})));
    // Kind, entry and source name together repeat an earlier registration, so this one is refused,
    // as is null.
    EXPECT_FALSE(registry.Register(std::make_unique<ShadingProgram>(
        ProgramKind::Pixel, "main", "MovieAlpha", std::vector<UniformBinding>{})));
    EXPECT_FALSE(registry.Register(nullptr));

    std::vector<uint8_t> code;
    std::string errors;
    // Compiling yields bytes that identify a registered program, and FindByCode leads from them
    // back to it. Since two programs share the entry "main", the source name decides which one is
    // meant.
    ASSERT_TRUE(registry.CompileShader("MovieAlpha", "main", "ps_2_0", code, errors)) << errors;
    const ShadingProgram* found = registry.FindByCode(code.data(), code.size());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetSourceName(), "MovieAlpha");
    // An unknown profile fails even for a registered program, and an unregistered entry fails with
    // its name in the message.
    EXPECT_FALSE(registry.CompileShader("MovieAlpha", "main", "ps_9_9", code, errors));
    EXPECT_FALSE(registry.CompileShader("MovieOther", "other", "ps_2_0", code, errors));
    EXPECT_NE(errors.find("\"other\""), std::string::npos);

    // Code bytes carry the compile statement's arguments; foreign or cut code names nothing.
    const std::vector<uint8_t> withArgs = EncodeProgramCode(*found, {1.5f, -2.0f});
    std::vector<float> args;
    ASSERT_TRUE(DecodeProgramArguments(withArgs.data(), withArgs.size(), args));
    EXPECT_EQ(args, (std::vector<float>{1.5f, -2.0f}));
    // Each proper prefix is tried, from zero bytes to one byte short, so a length check missing at
    // any field boundary would be caught.
    for (size_t cut = 0; cut < withArgs.size(); ++cut) {
        EXPECT_FALSE(DecodeProgramArguments(withArgs.data(), cut, args)) << cut;
    }
    const uint8_t foreign[] = {0xfe, 0xff, 0x00, 0x00, 0x01};
    EXPECT_EQ(registry.FindByCode(foreign, sizeof foreign), nullptr);
}

// Uses a real device to compare the two modes of Begin: with 0 the states changed by the pass
// return at End, with DoNotSaveState they stay.
TEST_F(EffectRuntime, DeviceStatesAreSavedAndRestoredUnlessAsked) {
    Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    const char* source = "technique T { pass { CullMode = None; FogEnable = true; } }";
    EffectCreateOptions options;
    Effect* effect = nullptr;
    ASSERT_EQ(Effect::Create(device, source, std::strlen(source), options, &effect, nullptr),
              Result::Ok);
    // The value is read before Begin because the restore is compared with what the device had, not
    // with a fixed default.
    const uint32_t cull = device->GetRenderState(RenderState::CullMode);
    uint32_t passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), Result::Ok);
    ASSERT_EQ(effect->BeginPass(0), Result::Ok);
    EXPECT_EQ(device->GetRenderState(RenderState::CullMode), 1u);
    EXPECT_EQ(device->GetRenderState(RenderState::FogEnable), 1u);
    effect->EndPass();
    effect->End();
    EXPECT_EQ(device->GetRenderState(RenderState::CullMode), cull);
    EXPECT_EQ(device->GetRenderState(RenderState::FogEnable), 0u);

    ASSERT_EQ(effect->Begin(&passes, EffectBegin::DoNotSaveState), Result::Ok);
    effect->BeginPass(0);
    effect->EndPass();
    effect->End();
    // CullMode None is 1, and it is still set after End because nothing was saved.
    EXPECT_EQ(device->GetRenderState(RenderState::CullMode), 1u);

    // Between the loss and the reset the effect does not begin.
    EXPECT_EQ(effect->OnLostDevice(), Result::Ok);
    EXPECT_EQ(effect->Begin(&passes, 0), Result::InvalidCall);
    EXPECT_EQ(effect->OnResetDevice(), Result::Ok);
    EXPECT_EQ(effect->Begin(&passes, 0), Result::Ok);
    EXPECT_EQ(effect->End(), Result::Ok);
    effect->Release();
}

// Counts references to follow ownership: creation gives the texture one, and the effect adds its
// own while the parameter holds it.
TEST_F(EffectRuntime, TextureParametersHoldReferences) {
    Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    const char* source = "texture T : DIFFUSE;\ntechnique X { pass { Texture[0] = <T>; } }";
    Effect* effect = nullptr;
    ASSERT_EQ(Effect::Create(device, source, std::strlen(source), EffectCreateOptions{}, &effect,
                             nullptr),
              Result::Ok);
    Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture),
              Result::Ok);
    // The semantic is declared as DIFFUSE and looked up as "diffuse", so the lookup has to ignore
    // case.
    const EffectHandle handle = effect->GetParameterBySemantic(kNoHandle, "diffuse");
    ASSERT_EQ(effect->SetTexture(handle, texture), Result::Ok);
    EXPECT_EQ(texture->GetRefCount(), 2u);
    uint32_t passes = 0;
    ASSERT_EQ(effect->Begin(&passes, EffectBegin::DoNotSaveState), Result::Ok);
    ASSERT_EQ(effect->BeginPass(0), Result::Ok);
    EXPECT_EQ(device->GetTexture(0), texture);
    effect->EndPass();
    effect->End();
    // A texture parameter refuses a number instead of reinterpreting its storage.
    EXPECT_EQ(effect->SetFloat(handle, 1.0f), Result::InvalidCall);
    effect->Release();
    // Begin ran with DoNotSaveState, so stage 0 still has the texture bound. It is unbound first,
    // so that the count of 1 speaks for the effect's release alone.
    device->SetTexture(0, nullptr);
    EXPECT_EQ(texture->GetRefCount(), 1u);
    texture->Release();
}

// Wrap8 to Wrap15 are render states 198 to 205, and a texture bound past the eight stages
// reaches the device's sampler; both are put back at End.
TEST_F(EffectRuntime, HighWrapStatesAndHighSamplersReachTheDevice) {
    Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    const char* source = R"(
        texture T;
        technique X { pass { Wrap8 = 3; Wrap15 = 15; Texture[12] = <T>; } }
    )";
    Effect* effect = nullptr;
    std::string errors;
    ASSERT_EQ(Effect::Create(device, source, std::strlen(source), EffectCreateOptions{}, &effect,
                             &errors),
              Result::Ok)
        << errors;
    Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture),
              Result::Ok);
    ASSERT_EQ(effect->SetTexture(effect->GetParameterByName(kNoHandle, "T"), texture), Result::Ok);
    uint32_t passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), Result::Ok);
    ASSERT_EQ(effect->BeginPass(0), Result::Ok);
    EXPECT_EQ(device->GetRenderState(198), 3u);
    EXPECT_EQ(device->GetRenderState(205), 15u);
    // The state next to Wrap8 must stay 0, which shows that the high states are written one by one
    // and not as a block.
    EXPECT_EQ(device->GetRenderState(RenderState::Wrap8 + 1), 0u);
    EXPECT_EQ(device->GetTexture(12), texture);
    // Stage 4 is checked because 12 - 8 = 4: an index wrapped at eight stages would put the
    // texture there.
    EXPECT_EQ(device->GetTexture(4), nullptr);
    effect->EndPass();
    effect->End();
    EXPECT_EQ(device->GetRenderState(198), 0u);
    EXPECT_EQ(device->GetRenderState(205), 0u);
    EXPECT_EQ(device->GetTexture(12), nullptr);
    effect->Release();
    texture->Release();
}

} // namespace
} // namespace amv::gpu::test
