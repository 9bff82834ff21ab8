/*
 * Supplies the value each device state starts with and tells known state numbers from unknown
 * ones. Render states are served from one table, which acts both as the list of known numbers and
 * as the source of defaults; stage and sampler states use switches, because many of them share a
 * value or depend on the stage. Values are raw 32-bit numbers, and the two float helpers convert
 * between a float and the bits stored for it. There is no mutable state, so the calls may come in
 * any order.
 */
#include "platform/gpu/StateNumbers.h"

#include "platform/gpu/raster/RasterTypes.h"

#include <cstring>

namespace amv::gpu {

// Copies the bytes because reading a float through an integer pointer would break the aliasing
// rules. The bits are kept, not the numeric value: 1.0f gives 0x3f800000, not 1.
uint32_t FloatBits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The inverse of FloatBits: 0x42800000 comes back as 64.0f.
float BitsToFloat(uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

namespace {

// One row of the render state table. The value is in the raw form the state holds, so a float
// default is written as its bits.
struct StateDefault {
    uint32_t state;
    uint32_t value;
};

// Float defaults of zero need no constant like this one, since 0.0f has all bits clear.
constexpr uint32_t kOne = 0x3f800000u; // 1.0f
// 64.0f: the exponent field is 133, less the bias of 127 gives 6, and the fraction is zero, so 2
// to the 6th.
constexpr uint32_t kSixtyFour = 0x42800000u;
// Scoped enums do not convert to uint32_t by themselves, hence the casts here and in the table.
constexpr uint32_t kAlways = static_cast<uint32_t>(CompareFunc::Always);
constexpr uint32_t kKeep = static_cast<uint32_t>(StencilOp::Keep);

// Every render state and its documented initial value; z-enable is handled apart because it
// follows the automatic depth buffer.
constexpr StateDefault kRenderDefaults[] = {
    {RenderState::ZEnable, ZBufferType::False},
    {RenderState::FillMode, static_cast<uint32_t>(FillMode::Solid)},
    {RenderState::ShadeMode, static_cast<uint32_t>(ShadeMode::Gouraud)},
    {RenderState::ZWriteEnable, 1},
    {RenderState::AlphaTestEnable, 0},
    {RenderState::LastPixel, 1},
    {RenderState::SrcBlend, static_cast<uint32_t>(BlendFactor::One)},
    {RenderState::DestBlend, static_cast<uint32_t>(BlendFactor::Zero)},
    {RenderState::CullMode, static_cast<uint32_t>(CullMode::CounterClockwise)},
    {RenderState::ZFunc, static_cast<uint32_t>(CompareFunc::LessEqual)},
    {RenderState::AlphaRef, 0},
    {RenderState::AlphaFunc, kAlways},
    {RenderState::DitherEnable, 0},
    {RenderState::AlphaBlendEnable, 0},
    {RenderState::FogEnable, 0},
    {RenderState::SpecularEnable, 0},
    {RenderState::FogColor, 0},
    {RenderState::FogTableMode, FogMode::None},
    {RenderState::FogStart, 0},
    {RenderState::FogEnd, kOne},
    {RenderState::FogDensity, kOne},
    {RenderState::RangeFogEnable, 0},
    {RenderState::StencilEnable, 0},
    {RenderState::StencilFail, kKeep},
    {RenderState::StencilZFail, kKeep},
    {RenderState::StencilPass, kKeep},
    {RenderState::StencilFunc, kAlways},
    {RenderState::StencilRef, 0},
    {RenderState::StencilMask, 0xffffffffu},
    {RenderState::StencilWriteMask, 0xffffffffu},
    {RenderState::TextureFactor, 0xffffffffu},
    {RenderState::Wrap0, 0},
    {RenderState::Wrap0 + 1, 0},
    {RenderState::Wrap0 + 2, 0},
    {RenderState::Wrap0 + 3, 0},
    {RenderState::Wrap0 + 4, 0},
    {RenderState::Wrap0 + 5, 0},
    {RenderState::Wrap0 + 6, 0},
    {RenderState::Wrap0 + 7, 0},
    {RenderState::Clipping, 1},
    {RenderState::Lighting, 1},
    {RenderState::Ambient, 0},
    {RenderState::FogVertexMode, FogMode::None},
    {RenderState::ColorVertex, 1},
    {RenderState::LocalViewer, 1},
    {RenderState::NormalizeNormals, 0},
    {RenderState::DiffuseMaterialSource, MaterialSource::Color1},
    {RenderState::SpecularMaterialSource, MaterialSource::Color2},
    {RenderState::AmbientMaterialSource, MaterialSource::Material},
    {RenderState::EmissiveMaterialSource, MaterialSource::Material},
    {RenderState::VertexBlend, 0},
    {RenderState::ClipPlaneEnable, 0},
    {RenderState::PointSize, kOne},
    {RenderState::PointSizeMin, kOne},
    {RenderState::PointSpriteEnable, 0},
    {RenderState::PointScaleEnable, 0},
    {RenderState::PointScaleA, kOne},
    {RenderState::PointScaleB, 0},
    {RenderState::PointScaleC, 0},
    {RenderState::MultisampleAntialias, 1},
    {RenderState::MultisampleMask, 0xffffffffu},
    {RenderState::PatchEdgeStyle, 0},
    {RenderState::DebugMonitorToken, 0},
    {RenderState::PointSizeMax, kSixtyFour},
    {RenderState::IndexedVertexBlendEnable, 0},
    {RenderState::ColorWriteEnable, ColorWrite::Rgba},
    {RenderState::TweenFactor, 0},
    {RenderState::BlendOp, static_cast<uint32_t>(BlendOp::Add)},
    {RenderState::PositionDegree, 3}, // cubic
    {RenderState::NormalDegree, 1},   // linear
    {RenderState::ScissorTestEnable, 0},
    {RenderState::SlopeScaleDepthBias, 0},
    {RenderState::AntialiasedLineEnable, 0},
    {RenderState::MinTessellationLevel, kOne},
    {RenderState::MaxTessellationLevel, kOne},
    {RenderState::AdaptiveTessX, 0},
    {RenderState::AdaptiveTessY, 0},
    {RenderState::AdaptiveTessZ, kOne},
    {RenderState::AdaptiveTessW, 0},
    {RenderState::EnableAdaptiveTessellation, 0},
    {RenderState::TwoSidedStencilMode, 0},
    {RenderState::CcwStencilFail, kKeep},
    {RenderState::CcwStencilZFail, kKeep},
    {RenderState::CcwStencilPass, kKeep},
    {RenderState::CcwStencilFunc, kAlways},
    {RenderState::ColorWriteEnable1, ColorWrite::Rgba},
    {RenderState::ColorWriteEnable2, ColorWrite::Rgba},
    {RenderState::ColorWriteEnable3, ColorWrite::Rgba},
    {RenderState::BlendFactor, 0xffffffffu},
    {RenderState::SrgbWriteEnable, 0},
    {RenderState::DepthBias, 0},
    {RenderState::Wrap8, 0},
    {RenderState::Wrap8 + 1, 0},
    {RenderState::Wrap8 + 2, 0},
    {RenderState::Wrap8 + 3, 0},
    {RenderState::Wrap8 + 4, 0},
    {RenderState::Wrap8 + 5, 0},
    {RenderState::Wrap8 + 6, 0},
    {RenderState::Wrap8 + 7, 0},
    {RenderState::SeparateAlphaBlendEnable, 0},
    {RenderState::SrcBlendAlpha, static_cast<uint32_t>(BlendFactor::One)},
    {RenderState::DestBlendAlpha, static_cast<uint32_t>(BlendFactor::Zero)},
    {RenderState::BlendOpAlpha, static_cast<uint32_t>(BlendOp::Add)},
};

// A linear search; null means the number has no row, as for 10, which lies in a gap between
// ShadeMode and ZWriteEnable.
const StateDefault* FindRenderDefault(uint32_t state) {
    for (const StateDefault& entry : kRenderDefaults) {
        if (entry.state == state) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

// Having a row is what makes a state known, so a new state number needs a row even when its
// default is 0.
bool IsKnownRenderState(uint32_t state) {
    return FindRenderDefault(state) != nullptr;
}

uint32_t DefaultRenderState(uint32_t state, bool autoDepthStencil) {
    // Decided before the table is searched. The ZEnable row therefore never supplies a default,
    // but it must stay, or IsKnownRenderState would answer false for ZEnable.
    if (state == RenderState::ZEnable) {
        return autoDepthStencil ? ZBufferType::True : ZBufferType::False;
    }
    const StateDefault* entry = FindRenderDefault(state);
    // An unknown state gives 0, the same as many real defaults; use IsKnownRenderState to tell the
    // two apart.
    return entry != nullptr ? entry->value : 0;
}

// Listed case by case because the numbers have gaps (12 to 21, 25 and 29 to 31), so being below
// StageState::Count is not enough. A new stage state must be added here, and in DefaultStageState
// too when its default is not 0.
bool IsKnownStageState(uint32_t type) {
    switch (type) {
    case StageState::ColorOp:
    case StageState::ColorArg1:
    case StageState::ColorArg2:
    case StageState::AlphaOp:
    case StageState::AlphaArg1:
    case StageState::AlphaArg2:
    case StageState::BumpEnvMat00:
    case StageState::BumpEnvMat01:
    case StageState::BumpEnvMat10:
    case StageState::BumpEnvMat11:
    case StageState::TexCoordIndex:
    case StageState::BumpEnvLScale:
    case StageState::BumpEnvLOffset:
    case StageState::TextureTransformFlags:
    case StageState::ColorArg0:
    case StageState::AlphaArg0:
    case StageState::ResultArg:
    case StageState::Constant:
        return true;
    default:
        return false;
    }
}

// Sets up a new device so that stage 0 combines its texture with the current colour and the later
// stages are off.
uint32_t DefaultStageState(uint32_t stage, uint32_t type) {
    switch (type) {
    case StageState::ColorOp:
        // Stage 0 gives 4, Modulate; stage 3 gives 1, Disable. Disable is not zero, so zero-filled
        // stage storage would not mean the same.
        return stage == 0 ? TextureOp::Modulate : TextureOp::Disable;
    case StageState::AlphaOp:
        // With AlphaArg1 defaulting to Texture, stage 0 takes its alpha from the texture alone.
        return stage == 0 ? TextureOp::SelectArg1 : TextureOp::Disable;
    case StageState::ColorArg1:
    case StageState::AlphaArg1:
        return TextureArg::Texture;
    case StageState::ColorArg2:
    case StageState::AlphaArg2:
    case StageState::ColorArg0:
    case StageState::AlphaArg0:
    case StageState::ResultArg:
        return TextureArg::Current;
    case StageState::TexCoordIndex:
        // Each stage reads the coordinate set of its own number, so stage 2 starts with set 2. The
        // upper bits stay clear, which is PassThru.
        return stage;
    default:
        // Right for the bump values, where it reads as 0.0f, and for TextureTransformFlags, where
        // it is Disable. Unknown types also end here.
        return 0;
    }
}

// The same defaults serve each sampler, so no sampler number is taken.
uint32_t DefaultSamplerState(uint32_t type) {
    switch (type) {
    case SamplerState::AddressU:
    case SamplerState::AddressV:
    case SamplerState::AddressW:
        return TextureAddress::Wrap;
    case SamplerState::MagFilter:
    case SamplerState::MinFilter:
        return TextureFilter::Point;
    case SamplerState::MaxAnisotropy:
        // An anisotropy of 1 is the lowest useful degree, so zero would be the wrong start for
        // this one.
        return 1;
    default:
        // For MipFilter this is TextureFilter::None, so mip levels stay unused until a filter is
        // set. Unknown types give 0 as well.
        return 0;
    }
}

} // namespace amv::gpu
