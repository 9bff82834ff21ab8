/*
 * Draws one fixed scene repeatedly under each entry of a table of device states and compares the
 * raw bytes that come out. The test body sets up a noise texture, an optional pixel program and
 * the key's states once; Draw then clears, draws, and returns the colour rows followed by the
 * depth and stencil rows, so that one vector comparison covers them all. Device states persist
 * from one Draw to the next, while the rasterizer's two switches are turned back on by Draw
 * itself. Keys with a mask have their states applied again inside Draw, because the mask triangle
 * overwrites some of them. A separate test checks large clears pixel by pixel against a computed
 * picture.
 */
#include "DrawTestSupport.h"

#include "platform/gpu/ShaderProgram.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/effects/ShadingProgram.h"
#include "platform/gpu/effects/ShadingProgramRegistry.h"
#include "platform/gpu/raster/Rasterizer.h"
#include "platform/gpu/raster/SpanKernel.h"

#include <bit>
#include <cstring>
#include <vector>

// The state keys whose triangles take their colours a run at a time from a span colour
// function chosen at draw set-up, or write one constant colour: each drawn that way (with and
// without the widest vectors) and through the general per-pixel path gives the same bytes, and
// the specialised path shades every triangle pixel.
namespace amv::gpu::test {
namespace {

// An aggregate filled by position, so an entry that only wants the mask must still spell out the
// fields before it: false, -1, true.
struct RunKey {
    const char* name;
    // Runs once in the test body and, for a masked key, again in every Draw. It must therefore
    // only set states to fixed values, so that a second call changes nothing further.
    void (*states)(Device& device);
    // Draws with the registry's generic pixel program instead of the texture stages.
    bool pixelProgram = false;
    // The interface material's program with this combiner value, when not negative.
    int interfaceCombiner = -1;
    // A triangle writes stencil 1 over part of the frame, colour and depth untouched, before
    // the quads: their stencil test then passes some pixels and fails others.
    bool masked = false;
};

// The stage multiplies texture by vertex colour in both colour and alpha. Keys that want something
// else in a stage state must set it after this call, since the last value set wins.
void RunTexTimesDiffuse(Device& d) {
    d.SetTextureStageState(0, StageState::ColorOp, TextureOp::Modulate);
    d.SetTextureStageState(0, StageState::ColorArg1, TextureArg::Texture);
    d.SetTextureStageState(0, StageState::ColorArg2, TextureArg::Diffuse);
    d.SetTextureStageState(0, StageState::AlphaOp, TextureOp::Modulate);
    d.SetTextureStageState(0, StageState::AlphaArg1, TextureArg::Texture);
    d.SetTextureStageState(0, StageState::AlphaArg2, TextureArg::Diffuse);
}

// SelectArg1 passes its first argument through unchanged, so no second argument is set. Both
// parameters are TextureArg values.
void RunSelect(Device& d, uint32_t colour, uint32_t alpha) {
    d.SetTextureStageState(0, StageState::ColorOp, TextureOp::SelectArg1);
    d.SetTextureStageState(0, StageState::ColorArg1, colour);
    d.SetTextureStageState(0, StageState::AlphaOp, TextureOp::SelectArg1);
    d.SetTextureStageState(0, StageState::AlphaArg1, alpha);
}

void RunTrilinear(Device& d) {
    d.SetSamplerState(0, SamplerState::MinFilter, TextureFilter::Linear);
    d.SetSamplerState(0, SamplerState::MagFilter, TextureFilter::Linear);
    d.SetSamplerState(0, SamplerState::MipFilter, TextureFilter::Linear);
}

void RunTableFog(Device& d) {
    d.SetRenderState(RenderState::FogEnable, 1);
    d.SetRenderState(RenderState::FogTableMode, FogMode::Linear);
    d.SetRenderState(RenderState::FogColor, 0xff4080c0u);
    // Float states travel as their bit patterns. Linear fog keeps (end - distance) / (end - start)
    // of the pixel's own colour: at 0.8 that is 0.15 / 0.75 = 0.2, and at 0.2 or nearer it is
    // clamped to 1.
    d.SetRenderState(RenderState::FogStart, FloatBits(0.2f));
    d.SetRenderState(RenderState::FogEnd, FloatBits(0.95f));
}

// Drawn where the stencil still holds 0, each drawn pixel counting up, each hidden one
// inverting it: the second quad meets what the first left.
void RunStencilled(Device& d) {
    d.SetRenderState(RenderState::StencilEnable, 1);
    // Where the first quad is visible it turns 0 into 1, and where it is hidden it turns 0 into
    // 255. The second quad then fails Equal against 0 at those pixels and draws only where the
    // stencil was left alone.
    d.SetRenderState(RenderState::StencilFunc, static_cast<uint32_t>(CompareFunc::Equal));
    d.SetRenderState(RenderState::StencilRef, 0);
    d.SetRenderState(RenderState::StencilPass, static_cast<uint32_t>(StencilOp::Incr));
    d.SetRenderState(RenderState::StencilZFail, static_cast<uint32_t>(StencilOp::Invert));
}

// The result depends on what is already in the target, so the bytes also show whether the quads
// were blended in draw order.
void RunBlended(Device& d) {
    d.SetRenderState(RenderState::AlphaBlendEnable, 1);
    d.SetRenderState(RenderState::SrcBlend, 5);  // source alpha
    d.SetRenderState(RenderState::DestBlend, 6); // inverse source alpha
}

// Drawn only where the stencil holds ref, keeping it.
void RunInsideMask(Device& d, uint32_t ref) {
    d.SetRenderState(RenderState::StencilEnable, 1);
    d.SetRenderState(RenderState::StencilFunc, static_cast<uint32_t>(CompareFunc::Equal));
    // The same reference serves twice: Draw's mask triangle writes it into the stencil with
    // Replace, and the quads then compare against it. The pass operation is not set here; Draw
    // puts it back to Keep before the key's states are applied again.
    d.SetRenderState(RenderState::StencilRef, ref);
}

// No colour written: where the stencil holds 1 its value steps by pass, elsewhere it is
// inverted; hidden pixels zero it.
void RunMaskOnly(Device& d, StencilOp pass) {
    d.SetRenderState(RenderState::ColorWriteEnable, 0);
    RunInsideMask(d, 1);
    // With Incr, a visible pixel inside the mask goes from 1 to 2 on the first quad, and the
    // second quad then fails Equal and inverts it to 253. Outside the mask two quads take 0 to 255
    // and back to 0.
    d.SetRenderState(RenderState::StencilPass, static_cast<uint32_t>(pass));
    d.SetRenderState(RenderState::StencilFail, static_cast<uint32_t>(StencilOp::Invert));
    d.SetRenderState(RenderState::StencilZFail, static_cast<uint32_t>(StencilOp::Zero));
}

// States that a key does not mention keep what the device started with or what the test body set.
// Masked keys must set StencilEnable, StencilFunc and StencilRef, because Draw relies on the first
// and last for its mask and changes the second.
const RunKey kRunKeys[] = {
    {"ModulatedTrilinearFogged",
     [](Device& d) {
         RunTexTimesDiffuse(d);
         RunTrilinear(d);
         RunTableFog(d);
     }},
    {"ModulatedTrilinearFoggedBlended",
     [](Device& d) {
         RunTexTimesDiffuse(d);
         RunTrilinear(d);
         RunTableFog(d);
         RunBlended(d);
     }},
    {"ModulatedPointAlphaTested",
     [](Device& d) {
         RunTexTimesDiffuse(d);
         d.SetRenderState(RenderState::AlphaTestEnable, 1);
         d.SetRenderState(RenderState::AlphaFunc, static_cast<uint32_t>(CompareFunc::Greater));
         // The comparison is strict: an alpha of 0x60 is dropped and 0x61 is kept. Near the first
         // quad's corner with vertex alpha 0x40 the product with the texture can hardly exceed
         // 0x40, so pixels there are dropped, while the opaque corner lets many through.
         d.SetRenderState(RenderState::AlphaRef, 0x60);
     }},
    {"ModulatedColourDiffuseAlphaClamped",
     [](Device& d) {
         RunTexTimesDiffuse(d);
         // Must follow RunTexTimesDiffuse, which has just set this state to Modulate.
         d.SetTextureStageState(0, StageState::AlphaOp, TextureOp::Disable);
         d.SetSamplerState(0, SamplerState::AddressU, TextureAddress::Clamp);
         // The quads' coordinates leave 0 to 1 on both sides, so the address modes matter.
         // Mirroring takes the first quad's v of -0.4 to 0.4 and 1.3 to 0.7.
         d.SetSamplerState(0, SamplerState::AddressV, TextureAddress::Mirror);
         d.SetSamplerState(0, SamplerState::MinFilter, TextureFilter::Linear);
         d.SetSamplerState(0, SamplerState::MagFilter, TextureFilter::Linear);
         RunBlended(d);
     }},
    {"TextureFactorBehind",
     [](Device& d) {
         RunSelect(d, TextureArg::TFactor, TextureArg::TFactor);
         d.SetRenderState(RenderState::TextureFactor, 0xff1020c0u);
         // Reversed test against the cleared 0.6: the part of a quad at depth 0.8 is drawn and the
         // part at 0.2 is not. As depth is not written, the second quad meets the same 0.6 as the
         // first.
         d.SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(CompareFunc::Greater));
         d.SetRenderState(RenderState::ZWriteEnable, 0);
     }},
    {"TextureFactorDepthWritten",
     [](Device& d) {
         RunSelect(d, TextureArg::TFactor, TextureArg::TFactor);
         // Both quads write the same colour, so which of them won a pixel shows only in the depth
         // bytes.
         d.SetRenderState(RenderState::TextureFactor, 0xff000000u);
     }},
    {"TextureFactorUntested",
     [](Device& d) {
         RunSelect(d, TextureArg::TFactor, TextureArg::TFactor);
         d.SetRenderState(RenderState::TextureFactor, 0xff000000u);
         // Replaces the ZEnable that the test body turned on. With the depth buffer off there are
         // no depth writes either, so the depth bytes keep their cleared value.
         d.SetRenderState(RenderState::ZEnable, ZBufferType::False);
     }},
    {"TextureSelectedBilinear",
     [](Device& d) {
         RunSelect(d, TextureArg::Texture, TextureArg::Texture);
         d.SetSamplerState(0, SamplerState::MinFilter, TextureFilter::Linear);
         d.SetSamplerState(0, SamplerState::MagFilter, TextureFilter::Linear);
         RunTableFog(d);
     }},
    {"DiffuseFoggedBlended",
     [](Device& d) {
         RunSelect(d, TextureArg::Diffuse, TextureArg::Diffuse);
         RunTableFog(d);
         RunBlended(d);
     }},
    {"DiffuseMaskedBlended",
     [](Device& d) {
         RunSelect(d, TextureArg::Diffuse, TextureArg::Diffuse);
         RunBlended(d);
         RunInsideMask(d, 1);
     },
     false, -1, true},
    {"TwoStagesWithSpecular",
     [](Device& d) {
         RunTexTimesDiffuse(d);
         RunTrilinear(d);
         // Stage 1 takes stage 0's result, multiplies it by the vertex colour once more and
         // doubles it, saturating: texture 1.0 and diffuse 0.8 give 0.8 x 0.8 x 2 = 1.28, stored
         // as 1.
         d.SetTextureStageState(1, StageState::ColorOp, TextureOp::Modulate2x);
         d.SetTextureStageState(1, StageState::ColorArg1, TextureArg::Current);
         d.SetTextureStageState(1, StageState::ColorArg2, TextureArg::Diffuse);
         d.SetTextureStageState(1, StageState::AlphaOp, TextureOp::SelectArg1);
         d.SetTextureStageState(1, StageState::AlphaArg1, TextureArg::Current);
         d.SetRenderState(RenderState::SpecularEnable, 1);
     }},
    {"ProgramTextureTimesDiffuseFogged",
     [](Device& d) {
         RunTrilinear(d);
         RunTableFog(d);
     },
     true},
    {"ProgramTextureTimesDiffuse", [](Device& d) { RunTrilinear(d); }, true},
    {"ProgramTextureTimesDiffuseClampedBlended",
     [](Device& d) {
         RunTrilinear(d);
         d.SetSamplerState(0, SamplerState::AddressU, TextureAddress::Clamp);
         d.SetSamplerState(0, SamplerState::MipMapLodBias, FloatBits(0.75f));
         RunBlended(d);
     },
     true},
    {"ProgramTextureTimesDiffuseNearestLevel",
     [](Device& d) {
         RunTrilinear(d);
         // Overrides the Linear mip filter from RunTrilinear, so a biased level such as 4.3 reads
         // level 4 alone instead of mixing levels 4 and 5.
         d.SetSamplerState(0, SamplerState::MipFilter, TextureFilter::Point);
         d.SetSamplerState(0, SamplerState::MipMapLodBias, FloatBits(1.6f));
     },
     true},
    // Far enough out that many pixels want levels past the smallest.
    {"ProgramTextureTimesDiffuseCoarsest",
     [](Device& d) {
         RunTrilinear(d);
         // The 32 x 16 texture has levels 0 to 5. At the first quad's right edge perspective packs
         // about 6.4 texels into a pixel, which is level 2.7; the bias makes that 7.2, and it has
         // to be clamped to 5.
         d.SetSamplerState(0, SamplerState::MipMapLodBias, FloatBits(4.5f));
     },
     true},
    {"ProgramTextureTimesDiffuseMasked",
     [](Device& d) {
         RunTrilinear(d);
         RunInsideMask(d, 1);
     },
     true, -1, true},
    {"ProgramTextureTimesDiffuseBilinear",
     [](Device& d) {
         d.SetSamplerState(0, SamplerState::MinFilter, TextureFilter::Linear);
         d.SetSamplerState(0, SamplerState::MagFilter, TextureFilter::Linear);
         d.SetSamplerState(0, SamplerState::AddressV, TextureAddress::Clamp);
     },
     true},
    // The interface material: fills, gradients and glyphs, under its blending.
    {"InterfaceVertexColour", [](Device& d) { RunBlended(d); }, false, 0},
    {"InterfaceFactor", [](Device&) {}, false, 1},
    {"InterfaceTextureFactor",
     [](Device& d) {
         d.SetSamplerState(0, SamplerState::MinFilter, TextureFilter::Linear);
         d.SetSamplerState(0, SamplerState::MagFilter, TextureFilter::Linear);
         d.SetSamplerState(0, SamplerState::AddressU, TextureAddress::Clamp);
         RunBlended(d);
     },
     false, 2},
    {"InterfaceCoverageAdd", [](Device&) {}, false, 3},
    {"InterfaceTextureFactorToWhite", [](Device& d) { RunTrilinear(d); }, false, 4},
    {"InterfaceGlyphs", [](Device& d) { RunBlended(d); }, false, 5},
    {"InterfaceTextureTimesVertex", [](Device& d) { RunTrilinear(d); }, false, 6},
    {"InterfaceTextureTimesVertexToWhite", [](Device&) {}, false, 7},
    {"InterfaceVertexTimesFactor", [](Device& d) { RunTableFog(d); }, false, 8},
    {"InterfaceVertexCoverageAdd", [](Device&) {}, false, 11},
    {"InterfaceGlyphsStencilled",
     [](Device& d) {
         RunBlended(d);
         RunStencilled(d);
     },
     false, 5},
    {"InterfaceVertexColourMaskedKeepingTheStencil",
     [](Device& d) {
         RunBlended(d);
         RunInsideMask(d, 1);
     },
     false, 0, true},
    {"InterfaceFactorBlended", [](Device& d) { RunBlended(d); }, false, 1},
    {"InterfaceVertexTimesFactorBlended", [](Device& d) { RunBlended(d); }, false, 10},
    {"InterfaceVertexCoverageAddMaskedBehind",
     [](Device& d) {
         RunBlended(d);
         RunInsideMask(d, 1);
         // Depth writes stay on here, unlike in TextureFactorBehind: a pixel the first quad passes
         // at 0.8 raises the stored depth, and the second quad must then be farther than that.
         d.SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(CompareFunc::Greater));
     },
     false, 9, true},
    {"InterfaceFactorMaskedUnblended", [](Device& d) { RunInsideMask(d, 1); }, false, 1, true},
    // Masks: nothing but the stencil and the depth change.
    {"InterfaceMaskNested", [](Device& d) { RunMaskOnly(d, StencilOp::Incr); }, false, 1, true},
    {"InterfaceMaskTakenBackUntested",
     [](Device& d) {
         RunMaskOnly(d, StencilOp::Decr);
         // Only the low seven bits can change. Inside the mask the first quad takes 1 to 0, and
         // the second inverts that to 127 rather than 255. Outside it, 0 becomes 127 and then 0
         // again.
         d.SetRenderState(RenderState::StencilWriteMask, 0x7fu);
         d.SetRenderState(RenderState::ZEnable, ZBufferType::False);
     },
     false, 0, true},
    // The mask's 255 stays at 255, and 0 behind the near quad stays at 0.
    {"StencilAloneSaturating",
     [](Device& d) {
         d.SetRenderState(RenderState::ColorWriteEnable, 0);
         d.SetRenderState(RenderState::StencilEnable, 1);
         d.SetRenderState(RenderState::StencilFunc,
                          static_cast<uint32_t>(CompareFunc::GreaterEqual));
         // Draw's mask triangle writes the current reference, so this key's mask holds 255 where
         // the others hold 1. The reference is compared with the stored value, and 255 is at least
         // as large as any 8-bit value, so depth alone decides between the two saturating steps.
         d.SetRenderState(RenderState::StencilRef, 0xffu);
         d.SetRenderState(RenderState::StencilPass, static_cast<uint32_t>(StencilOp::IncrSat));
         d.SetRenderState(RenderState::StencilZFail, static_cast<uint32_t>(StencilOp::DecrSat));
         d.SetRenderState(RenderState::StencilFail, static_cast<uint32_t>(StencilOp::Invert));
     },
     false, -1, true},
    {"InterfaceTextureTimesVertexStencilledAlphaTested",
     [](Device& d) {
         RunStencilled(d);
         // The alpha test comes before the stencil, so a pixel it drops keeps its 0 and the second
         // quad can still draw there.
         d.SetRenderState(RenderState::AlphaTestEnable, 1);
         d.SetRenderState(RenderState::AlphaFunc, static_cast<uint32_t>(CompareFunc::Greater));
         d.SetRenderState(RenderState::AlphaRef, 0x60);
     },
     false, 6},
};

// Runs once for each entry of kRunKeys, reached through GetParam.
class RasterRunTest : public DeviceDrawTest, public ::testing::WithParamInterface<RunKey> {
protected:
    static constexpr int kWidth = 80;
    static constexpr int kHeight = 56;

    // Two quads crossing in depth, one in perspective, over a cleared frame; the frame followed
    // by the depth and stencil, and the pixels the general path shaded.
    std::vector<uint8_t> Draw(bool runs, uint64_t& general, bool wide = true,
                              Surface* target = nullptr) {
        // Every call starts from the same buffers. The depth of 0.6 lies within both quads' depth
        // ranges, so the clear alone already hides part of each. Checks in here are EXPECT, since
        // ASSERT cannot be used in a function that returns a value; that is why the surfaces are
        // tested for null further down.
        EXPECT_EQ(m_device->Clear(0, nullptr,
                                  ClearFlag::Target | ClearFlag::ZBuffer | ClearFlag::Stencil,
                                  0xc0306090, 0.6f, 0),
                  Result::Ok);
        const float w = kWidth;
        const float h = kHeight;
        // Depth runs from 0.2 to 0.8 across the first quad and from 0.9 to 0.1 across the second,
        // so they cross near mid-frame at about 0.5. Under the usual nearer-wins test the first
        // shows on the left and the second on the right. The fourth value is the reciprocal w; its
        // fall from 1 to 0.25 gives the first quad strong perspective.
        const TexturedVertex quads[2][4] = {
            {{0.3f, 0.6f, 0.2f, 1.0f, 0xffff8040u, -1.3f, -0.4f},
             {w, 0.0f, 0.8f, 0.25f, 0x80ffffffu, 2.7f, -0.4f},
             {0.0f, h, 0.2f, 1.0f, 0xc040c0ffu, -1.3f, 1.3f},
             {w - 0.7f, h, 0.8f, 0.25f, 0x40ff40ffu, 2.7f, 1.3f}},
            {{0.0f, 5.0f, 0.9f, 0.5f, 0xffffffffu, 0.1f, 0.0f},
             {w, 0.0f, 0.1f, 1.0f, 0xa0a0ffa0u, 1.9f, 0.2f},
             {0.0f, h - 3.0f, 0.9f, 0.5f, 0xff8080ffu, 0.0f, 1.7f},
             {w, h, 0.1f, 1.0f, 0x20ffffffu, 2.1f, 1.5f}},
        };
        Rasterizer& rasterizer = m_device->GetRasterizer();
        rasterizer.SetSpanColourRuns(runs);
        rasterizer.SetWideVectors(wide);
        // The count read at the end then covers this call alone, mask triangle included.
        rasterizer.ResetStats();
        EXPECT_EQ(m_device->BeginScene(), Result::Ok);
        // The key's states are already in force at this point, from the test body or the previous
        // Draw. The mask depends on that for StencilEnable and for the reference that Replace
        // writes.
        if (GetParam().masked) {
            const TexturedVertex mask[3] = {
                {5.0f, 2.0f, 0.5f, 1.0f, 0xffffffffu, 0.0f, 0.0f},
                {w - 9.0f, h * 0.5f, 0.5f, 1.0f, 0xffffffffu, 1.0f, 0.0f},
                {12.0f, h - 4.0f, 0.5f, 1.0f, 0xffffffffu, 0.0f, 1.0f}};
            m_device->SetRenderState(RenderState::ColorWriteEnable, 0);
            // With depth off and the stencil function at Always, neither the depth-fail nor the
            // stencil-fail operation of the key can act on the mask triangle.
            m_device->SetRenderState(RenderState::ZEnable, ZBufferType::False);
            m_device->SetRenderState(RenderState::StencilFunc,
                                     static_cast<uint32_t>(CompareFunc::Always));
            m_device->SetRenderState(RenderState::StencilPass,
                                     static_cast<uint32_t>(StencilOp::Replace));
            EXPECT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, mask,
                                                sizeof(TexturedVertex)),
                      Result::Ok);
            // These three go back first and the key's states follow, so a key that wants colour
            // writes off, no depth or another pass operation still gets it. StencilFunc is left to
            // the key, as every masked key sets it.
            m_device->SetRenderState(RenderState::ColorWriteEnable, 15);
            m_device->SetRenderState(RenderState::ZEnable, ZBufferType::True);
            m_device->SetRenderState(RenderState::StencilPass,
                                     static_cast<uint32_t>(StencilOp::Keep));
            GetParam().states(*m_device);
        }
        for (const auto& quad : quads) {
            EXPECT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad,
                                                sizeof(TexturedVertex)),
                      Result::Ok);
        }
        EXPECT_EQ(m_device->EndScene(), Result::Ok);
        EXPECT_EQ(m_device->Present(nullptr, nullptr), Result::Ok);
        // Both switches are left on, so a caller has to ask for the narrower or general forms on
        // each call.
        rasterizer.SetSpanColourRuns(true);
        rasterizer.SetWideVectors(true);
        general = rasterizer.GetStats().pixelsGeneral;
        // The target's own bytes, the unused byte of an XRGB back buffer too.
        Surface* drawn = target;
        if (drawn == nullptr) {
            EXPECT_EQ(m_device->GetBackBuffer(&drawn), Result::Ok);
        }
        std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4);
        // Copied row by row because the surface's pitch may be larger than the 320 bytes of pixels
        // in a row. Without a surface the colour part stays zero, which keeps the depth part at
        // its usual offset.
        for (int y = 0; drawn != nullptr && y < kHeight; ++y) {
            std::memcpy(pixels.data() + size_t{kWidth} * 4 * y,
                        drawn->Bits() + size_t{drawn->GetPitch()} * y, size_t{kWidth} * 4);
        }
        // GetBackBuffer added a reference that must be given up here; a target passed in belongs
        // to the caller.
        if (target == nullptr && drawn != nullptr) {
            drawn->Release();
        }
        Surface* depth = nullptr;
        EXPECT_EQ(m_device->GetDepthStencilSurface(&depth), Result::Ok);
        if (depth != nullptr) {
            for (int y = 0; y < kHeight; ++y) {
                const uint8_t* row = depth->Bits() + size_t{depth->GetPitch()} * y;
                // Depth and stencil share four bytes a pixel, so this part is as long as the
                // colour part and starts at byte 80 x 56 x 4 = 17920.
                pixels.insert(pixels.end(), row, row + size_t{kWidth} * 4);
            }
            depth->Release();
        }
        return pixels;
    }
};

TEST_P(RasterRunTest, RunsGiveTheGeneralPathsBytes) {
    Start(kWidth, kHeight, kTexturedElements);
    // Draw begins and ends its own scene, so the one left open by Start has to end first.
    ASSERT_EQ(m_device->EndScene(), Result::Ok);
    uint32_t seed = 5u;
    // 32 x 16 down to 1 x 1, each level its own noise; alpha over the whole range.
    Texture* texture = MakeTexture(32, 16, 0, [&seed](uint32_t, uint32_t, uint32_t) {
        // Unsigned arithmetic wraps modulo 2^32, so the noise is the same on every run: the first
        // texel is 5 x 1664525 + 1013904223 = 1022226848. The texture is made once and shared by
        // all the draws compared below.
        seed = seed * 1664525u + 1013904223u;
        return seed;
    });
    ASSERT_NE(texture, nullptr);
    m_device->SetTexture(0, texture);
    m_device->SetRenderState(RenderState::ZEnable, ZBufferType::True);
    if (GetParam().pixelProgram) {
        const ShadingProgram* generic =
            ShadingProgramRegistry::Get().GetGeneric(ProgramKind::Pixel);
        ASSERT_NE(generic, nullptr);
        // The program keys are about this one shape of program; if the generic program were
        // anything else, they would be exercising another path.
        ASSERT_TRUE(generic->IsTextureTimesDiffuse());
        const std::vector<uint8_t> code = EncodeProgramCode(*generic, {});
        ShaderProgram* pixel = nullptr;
        ASSERT_EQ(m_device->CreatePixelShader(code.data(), code.size(), &pixel), Result::Ok);
        // Stored straight after creation, before a later ASSERT can leave the test.
        m_owned.push_back(pixel);
        m_device->SetPixelShader(pixel);
    }
    if (GetParam().interfaceCombiner >= 0) {
        const ShadingProgram* program =
            ShadingProgramRegistry::Get().FindByEntry(ProgramKind::Pixel, "GFxUIPS");
        ASSERT_NE(program, nullptr);
        const std::vector<uint8_t> code = EncodeProgramCode(*program, {});
        ShaderProgram* pixel = nullptr;
        ASSERT_EQ(m_device->CreatePixelShader(code.data(), code.size(), &pixel), Result::Ok);
        m_owned.push_back(pixel);
        m_device->SetPixelShader(pixel);
        const float factor[4] = {0.8f, 0.35f, 0.6f, 0.7f};
        // Integer constants are set four to a register, so element 4 is the first component of
        // register 1. The count of 2 passed below covers both registers.
        const int32_t combiner[8] = {0, 0, 0, 0, GetParam().interfaceCombiner, 0, 0, 0};
        ASSERT_EQ(m_device->SetPixelShaderConstantF(0, factor, 1), Result::Ok);
        ASSERT_EQ(m_device->SetPixelShaderConstantI(0, combiner, 2), Result::Ok);
    }
    // Comes after the depth state above so that a key can turn depth off.
    GetParam().states(*m_device);

    uint64_t runGeneral = 0;
    const std::vector<uint8_t> runs = Draw(true, runGeneral);
    uint64_t generalPixels = 0;
    const std::vector<uint8_t> general = Draw(false, generalPixels);
    uint64_t narrowGeneral = 0;
    EXPECT_TRUE(Draw(true, narrowGeneral, false) == runs) << "SSE2 forms";
    // This switch is not one that Draw restores, so it is turned back on below. The check between
    // is an EXPECT, which carries on after a failure and so always reaches that line. Wide vectors
    // are passed as false again because the previous Draw turned them back on.
    SetSpanKernelWidest(false);
    uint64_t scalarGeneral = 0;
    EXPECT_TRUE(Draw(true, scalarGeneral, false) == runs) << "scalar forms";
    SetSpanKernelWidest(true);
    EXPECT_EQ(runGeneral, 0u) << "every triangle pixel goes a run at a time";
    // A single quad covers at most 80 x 56 = 4480 pixels, so a larger count shows that the general
    // path took pixels from more than one primitive call.
    EXPECT_GT(generalPixels, uint64_t{kWidth * kHeight});
    // The loop below indexes both vectors by the length of the first.
    ASSERT_EQ(runs.size(), general.size());
    size_t differing = 0;
    size_t first = runs.size();
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i] != general[i]) {
            ++differing;
            first = first < i ? first : i;
        }
    }
    const size_t frameBytes = size_t{kWidth} * kHeight * 4;
    // Byte 18250, for example, lies past 17920 and so in the depth and stencil part. The remainder
    // 330 is pixel 82, which is column 2 of row 1, and the byte within the pixel is 2.
    EXPECT_EQ(differing, 0u) << (first < frameBytes ? "colour" : "depth and stencil")
                             << " first at pixel " << first % frameBytes / 4 % kWidth << ", "
                             << first % frameBytes / 4 / kWidth << " byte " << first % 4;

    // On a target that keeps alpha, whose stored alpha takes part in blending.
    Surface* keepsAlpha = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(kWidth, kHeight, Format::A8R8G8B8, true, &keepsAlpha),
              Result::Ok);
    m_owned.push_back(keepsAlpha);
    // The target has the back buffer's size, so the same depth buffer and quads still fit it. The
    // device keeps the key's states, and Draw is told which surface to read.
    ASSERT_EQ(m_device->SetRenderTarget(0, keepsAlpha), Result::Ok);
    const std::vector<uint8_t> alphaRuns = Draw(true, runGeneral, true, keepsAlpha);
    EXPECT_TRUE(Draw(false, generalPixels, true, keepsAlpha) == alphaRuns) << "alpha target";
}

INSTANTIATE_TEST_SUITE_P(Keys, RasterRunTest, ::testing::ValuesIn(kRunKeys),
                         [](const ::testing::TestParamInfo<RunKey>& info) {
                             // The name becomes the end of the test's name, so each key's must be
                             // unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

// Clears of targets larger than the caches write around them: every byte as a plain clear
// writes it, rows whatever their alignment, and the depth behind them too.
TEST_F(DeviceDrawTest, LargeClearsWriteEveryPixel) {
    // A row is 8200 bytes, which is not a multiple of 16, so a vector loop has a remainder to
    // write at its end.
    constexpr uint32_t kLargeWidth = 2050;
    constexpr uint32_t kLargeHeight = 1100; // over 8 MB of colour
    Start(kLargeWidth, kLargeHeight, kScreenElements);
    ASSERT_EQ(
        m_device->Clear(0, nullptr, ClearFlag::Target | ClearFlag::ZBuffer, 0xff336699u, 0.25f, 0),
        Result::Ok);
    // An odd left edge: the streamed rows start off their alignment.
    const Rect inner{3, 5, 2047, 1097};
    // Only colour is cleared here, so the 1.0 is ignored and depth stays at 0.25 for the triangles
    // below. Right and bottom are exclusive: columns 0 to 2 and 2047 to 2049 keep the first
    // colour.
    ASSERT_EQ(m_device->Clear(1, &inner, ClearFlag::Target, 0xffc08040u, 1.0f, 0), Result::Ok);
    // A triangle behind the cleared depth stays hidden; one in front shows.
    m_device->SetRenderState(RenderState::ZEnable, ZBufferType::True);
    const ScreenVertex behind[3] = {{0.0f, 0.0f, 0.5f, 1.0f, 0xffff0000u},
                                    {40.0f, 0.0f, 0.5f, 1.0f, 0xffff0000u},
                                    {0.0f, 40.0f, 0.5f, 1.0f, 0xffff0000u}};
    const ScreenVertex front[3] = {{2000.0f, 1050.0f, 0.1f, 1.0f, 0xff00ff00u},
                                   {2040.0f, 1050.0f, 0.1f, 1.0f, 0xff00ff00u},
                                   {2000.0f, 1090.0f, 0.1f, 1.0f, 0xff00ff00u}};
    ASSERT_EQ(
        m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, behind, sizeof(ScreenVertex)),
        Result::Ok);
    ASSERT_EQ(
        m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, front, sizeof(ScreenVertex)),
        Result::Ok);
    Show();
    size_t wrong = 0;
    for (uint32_t y = 0; y < kLargeHeight; ++y) {
        for (uint32_t x = 0; x < kLargeWidth; ++x) {
            const bool inside =
                static_cast<int>(x) >= inner.left && static_cast<int>(x) < inner.right &&
                static_cast<int>(y) >= inner.top && static_cast<int>(y) < inner.bottom;
            // The triangle's legs are 40 long, with the top and left edges counted in and the
            // slanted edge out: x = 2039 on row 1050 is green, 2040 is not. The subtractions are
            // unsigned and would wrap, so the two lower bounds must be tested first.
            const bool green = x >= 2000 && y >= 1050 && (x - 2000) + (y - 1050) < 40;
            const uint32_t expected = green ? 0xff00ff00u : (inside ? 0xffc08040u : 0xff336699u);
            // Mismatches are counted so that a bad clear gives one failure rather than up to
            // 2255000.
            wrong += Pixel(static_cast<int>(x), static_cast<int>(y)) != expected ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

} // namespace
} // namespace amv::gpu::test
