/*
 * Filters state changes on their way to the graphics device and undoes those that the next batch
 * doesn't repeat. For each state it keeps a default, the value last sent, and a bit in two sets:
 * touched in this batch and touched in the one before. The setters mark the bit and send only on a
 * difference; Commit restores what is in the older set but not in the newer, then hands the newer
 * set on. Shader marks follow the same two-batch scheme. The constructor runs Reset first, which
 * fills the defaults that Commit relies on.
 */
#include "render/ral/d3d/RALStateCache.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/StateNumbers.h"

#include <iterator>
#include <utility>

namespace {

using namespace amv::gpu;

// One row for all three tables; which numbering the state belongs to depends on the table it
// stands in.
struct StateDefault {
    uint32_t state;
    uint32_t value;
};

// Float states travel as raw bits in a uint32_t. Here the exponent is 140 - 127 = 13 and the
// fraction 0.220703125, so 8192 * 1.220703125 = 10000.
constexpr uint32_t kFogEndBits = 0x461c4000; // 10000.0f

// In ascending state order: Reset sends them in this order.
constexpr StateDefault kRenderDefaults[] = {
    {RenderState::ZEnable, 1},
    {RenderState::ShadeMode, 2},
    {RenderState::ZWriteEnable, 1},
    {RenderState::AlphaTestEnable, 0},
    {RenderState::LastPixel, 1},
    {RenderState::SrcBlend, 2},
    {RenderState::DestBlend, 1},
    {RenderState::CullMode, 2},
    {RenderState::ZFunc, 4},
    {RenderState::AlphaRef, 0},
    {RenderState::AlphaFunc, 8},
    {RenderState::DitherEnable, 0},
    {RenderState::AlphaBlendEnable, 0},
    {RenderState::FogEnable, 0},
    {RenderState::SpecularEnable, 0},
    {RenderState::FogColor, 0},
    {RenderState::FogTableMode, 0},
    {RenderState::FogStart, 0},
    {RenderState::FogEnd, kFogEndBits},
    {RenderState::FogDensity, 0},
    {RenderState::RangeFogEnable, 0},
    {RenderState::StencilEnable, 0},
    {RenderState::StencilFail, 1},
    {RenderState::StencilZFail, 1},
    {RenderState::StencilPass, 1},
    {RenderState::StencilFunc, 8},
    {RenderState::StencilRef, 0},
    {RenderState::StencilMask, 0xffffffff},
    {RenderState::StencilWriteMask, 0xffffffff},
    {RenderState::TextureFactor, 0xffffffff},
    {RenderState::Wrap0 + 0, 0},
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
    {RenderState::FogVertexMode, 0},
    {RenderState::ColorVertex, 1},
    {RenderState::LocalViewer, 1},
    {RenderState::NormalizeNormals, 1},
    {RenderState::DiffuseMaterialSource, 1},
    {RenderState::SpecularMaterialSource, 2},
    {RenderState::AmbientMaterialSource, 0},
    {RenderState::EmissiveMaterialSource, 0},
    {RenderState::VertexBlend, 0},
    {RenderState::ClipPlaneEnable, 0},
    {RenderState::IndexedVertexBlendEnable, 0},
    {RenderState::ColorWriteEnable, 0xf},
    {RenderState::TweenFactor, 0},
    {RenderState::BlendOp, 1},
    {RenderState::ScissorTestEnable, 0},
    {RenderState::SlopeScaleDepthBias, 0},
    {RenderState::AntialiasedLineEnable, 0},
    {RenderState::MinTessellationLevel, 0},
    {RenderState::MaxTessellationLevel, 0},
    {RenderState::TwoSidedStencilMode, 0},
    {RenderState::CcwStencilFail, 1},
    {RenderState::CcwStencilZFail, 1},
    {RenderState::CcwStencilPass, 1},
    {RenderState::CcwStencilFunc, 8},
    {RenderState::ColorWriteEnable1, 0xf},
    {RenderState::ColorWriteEnable2, 0xf},
    {RenderState::ColorWriteEnable3, 0xf},
    {RenderState::SrgbWriteEnable, 0},
    {RenderState::DepthBias, 0},
    {RenderState::Wrap8 + 0, 0},
    {RenderState::Wrap8 + 1, 0},
    {RenderState::Wrap8 + 2, 0},
    {RenderState::Wrap8 + 3, 0},
    {RenderState::Wrap8 + 4, 0},
    {RenderState::Wrap8 + 5, 0},
    {RenderState::Wrap8 + 6, 0},
    {RenderState::Wrap8 + 7, 0},
};
// Stops the build when a row is added or removed without changing the count in the header.
static_assert(std::size(kRenderDefaults) == RALStateCache::kRenderStateDefaults);

// Every stage the same; the texture coordinate index (the stage's own number) is added apart.
constexpr StateDefault kStageDefaults[] = {
    {StageState::ColorOp, 1},
    {StageState::ColorArg1, 2},
    {StageState::ColorArg2, 1},
    {StageState::AlphaOp, 1},
    {StageState::AlphaArg1, 2},
    {StageState::AlphaArg2, 1},
    {StageState::BumpEnvMat00, 0},
    {StageState::BumpEnvMat01, 0},
    {StageState::BumpEnvMat10, 0},
    {StageState::BumpEnvMat11, 0},
    {StageState::BumpEnvLScale, 0},
    {StageState::BumpEnvLOffset, 0},
    {StageState::TextureTransformFlags, 0},
    {StageState::ColorArg0, 1},
    {StageState::AlphaArg0, 1},
    {StageState::ResultArg, 1},
};
static_assert(std::size(kStageDefaults) == RALStateCache::kStageStateDefaults);

// The same rows serve all sixteen samplers.
constexpr StateDefault kSamplerDefaults[] = {
    {SamplerState::AddressU, 1},    {SamplerState::AddressV, 1},
    {SamplerState::AddressW, 1},    {SamplerState::BorderColor, 0},
    {SamplerState::MagFilter, 2},   {SamplerState::MinFilter, 2},
    {SamplerState::MipFilter, 2},   {SamplerState::MipMapLodBias, 0},
    {SamplerState::MaxMipLevel, 0}, {SamplerState::MaxAnisotropy, 1},
    {SamplerState::SrgbTexture, 0}, {SamplerState::ElementIndex, 0},
    {SamplerState::DMapOffset, 0},
};
static_assert(std::size(kSamplerDefaults) == RALStateCache::kSamplerStateDefaults);

// One bit for each state number that has a table row. Commit masks with these, so a state without
// a row is not restored by the table walk. Render states need 256 bits; the 33 stage and 14
// sampler states fit in a uint64_t.
struct TableMasks {
    std::bitset<RALStateCache::kRenderStates> render;
    uint64_t stage = 0;
    uint64_t sampler = 0;
};

// Derives the masks from the tables, so a new row is restored by Commit without a second list to
// maintain.
TableMasks BuildMasks() {
    TableMasks masks;
    for (const StateDefault& row : kRenderDefaults) {
        masks.render.set(row.state);
    }
    for (const StateDefault& row : kStageDefaults) {
        // The 64-bit one matters: stage state numbers run up to 32, past what shifting a plain int
        // can hold.
        masks.stage |= uint64_t{1} << row.state;
    }
    for (const StateDefault& row : kSamplerDefaults) {
        masks.sampler |= uint64_t{1} << row.state;
    }
    return masks;
}

const TableMasks kMasks = BuildMasks();

} // namespace

// The reference is taken before Reset starts sending through the device, and is held until the
// destructor.
RALStateCache::RALStateCache(Device* device) : m_device(device) {
    m_device->AddRef();
    Reset();
}

// Gives up the reference only; states and shaders stay on the device as they were last set.
RALStateCache::~RALStateCache() {
    m_device->Release();
}

// The Send functions are where the current values are written, which keeps them equal to what was
// last sent. They check no ranges, so callers must have done so.
void RALStateCache::SendRenderState(uint32_t state, uint32_t value) {
    m_renderCurrent[state] = value;
    m_device->SetRenderState(state, value);
}

void RALStateCache::SendStageState(uint32_t stage, uint32_t type, uint32_t value) {
    m_stageCurrent[stage][type] = value;
    m_device->SetTextureStageState(stage, type, value);
}

void RALStateCache::SendSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    m_samplerCurrent[sampler][type] = value;
    m_device->SetSamplerState(sampler, type, value);
}

// Leaves the touched bits alone, unlike SetTextureStageState: a restored state must not count as
// set by the batch, or the next Commit would look at it again.
void RALStateCache::RestoreStageState(uint32_t stage, uint32_t type) {
    if (m_stageDefault[stage][type] != m_stageCurrent[stage][type]) {
        SendStageState(stage, type, m_stageDefault[stage][type]);
    }
}

void RALStateCache::SetRenderState(uint32_t state, uint32_t value, bool force) {
    // Comes before the bit is set, because bitset::set throws on a number past its size.
    if (state >= kRenderStates) {
        return;
    }
    // Marked even when nothing is sent. If two batches in a row set ZEnable to 0, the second makes
    // no device call, but without this bit Commit would put the default 1 back under it.
    m_renderNow.set(state);
    // Forcing sends a value the cache believes is already there, for when the device may have been
    // changed without going through it.
    if (force || m_renderCurrent[state] != value) {
        SendRenderState(state, value);
    }
}

void RALStateCache::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value,
                                         bool force) {
    if (stage >= kStages || type >= kStageStates) {
        return;
    }
    m_stageNow[stage].set(type);
    if (force || m_stageCurrent[stage][type] != value) {
        SendStageState(stage, type, value);
    }
}

void RALStateCache::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value, bool force) {
    // Samplers go up to 15 while texture stages stop at 7, so a number valid here may be ignored
    // by SetTextureStageState.
    if (sampler >= kSamplers || type >= kSamplerStates) {
        return;
    }
    m_samplerNow[sampler].set(type);
    if (force || m_samplerCurrent[sampler][type] != value) {
        SendSamplerState(sampler, type, value);
    }
}

// Only notes the pointer, with no reference taken. A later mark in the same batch replaces an
// earlier one.
void RALStateCache::MarkVertexShader(ShaderProgram* shader) {
    m_vertexNow = {true, shader};
}

void RALStateCache::MarkPixelShader(ShaderProgram* shader) {
    m_pixelNow = {true, shader};
}

// Sends without comparing: the current values start as zeros, so a default of 0 would otherwise
// look already sent. That makes 78 + 8 * 17 + 16 * 13 = 422 state calls. Defaults moved by
// SetRenderStateDefault return to the table's values; a state without a row is left as it is.
void RALStateCache::Reset() {
    for (const StateDefault& row : kRenderDefaults) {
        m_renderDefault[row.state] = row.value;
        SendRenderState(row.state, row.value);
    }
    // With both sets empty, the next Commit has nothing to restore.
    m_renderBefore.reset();
    m_renderNow.reset();
    for (uint32_t stage = 0; stage < kStages; ++stage) {
        for (const StateDefault& row : kStageDefaults) {
            m_stageDefault[stage][row.state] = row.value;
            SendStageState(stage, row.state, row.value);
        }
        // Stage 3 reads coordinate set 3 by default, which is why this can't be a shared table
        // row.
        m_stageDefault[stage][StageState::TexCoordIndex] = stage;
        SendStageState(stage, StageState::TexCoordIndex, stage);
        m_stageBefore[stage].reset();
        m_stageNow[stage].reset();
    }
    for (uint32_t sampler = 0; sampler < kSamplers; ++sampler) {
        for (const StateDefault& row : kSamplerDefaults) {
            m_samplerDefault[sampler][row.state] = row.value;
            SendSamplerState(sampler, row.state, row.value);
        }
        m_samplerBefore[sampler].reset();
        m_samplerNow[sampler].reset();
    }
    m_device->SetVertexShader(nullptr);
    // Cleared marks keep the next Commit from unbinding a shader that is already off.
    m_vertexNow = {};
    m_vertexBefore = {};
    m_device->SetPixelShader(nullptr);
    m_pixelNow = {};
    m_pixelBefore = {};
}

// Must run once the batch's states are set. Run earlier, it would find them unmarked and restore
// defaults for states the batch is about to set again.
void RALStateCache::Commit() {
    // Only states touched last batch and not in this one can need restoring: walk those bits
    // (ascending, the order of the tables) instead of the whole tables.
    const TableMasks& masks = kMasks;

    // With {3, 9} touched before and {9, 12} now, only 3 is pending: 9 was set again and 12 is
    // new.
    const std::bitset<kRenderStates> renderPending = m_renderBefore & ~m_renderNow & masks.render;
    // These libstdc++ extensions return the bitset's size, 256, when no bit is left, which ends
    // the loop.
    for (size_t state = renderPending._Find_first(); state < kRenderStates;
         state = renderPending._Find_next(state)) {
        // A touched state may already hold its default, for instance when the batch set it back
        // itself.
        if (m_renderDefault[state] != m_renderCurrent[state]) {
            SendRenderState(static_cast<uint32_t>(state), m_renderDefault[state]);
        }
    }
    // The swap leaves the older set in m_renderNow, so the reset has to follow it.
    std::swap(m_renderBefore, m_renderNow);
    m_renderNow.reset();

    for (uint32_t stage = 0; stage < kStages; ++stage) {
        // Fits: to_ullong throws only when a bit above 63 is set, and there are 33 stage states.
        uint64_t pending = (m_stageBefore[stage] & ~m_stageNow[stage]).to_ullong();
        // The texture coordinate index comes after the table's states.
        const bool texCoordIndex = (pending >> StageState::TexCoordIndex & 1) != 0;
        // Drops the TexCoordIndex bit too, since that state has no table row; it had to be read
        // out before this.
        pending &= masks.stage;
        // Each round clears the lowest set bit: 10100 & 10011 = 10000 in binary, so states 2 and 4
        // are visited in turn. The loop test also keeps zero away from __builtin_ctzll, whose
        // result is undefined for it.
        for (; pending != 0; pending &= pending - 1) {
            RestoreStageState(stage, static_cast<uint32_t>(__builtin_ctzll(pending)));
        }
        if (texCoordIndex) {
            RestoreStageState(stage, StageState::TexCoordIndex);
        }
        std::swap(m_stageBefore[stage], m_stageNow[stage]);
        m_stageNow[stage].reset();
    }

    for (uint32_t sampler = 0; sampler < kSamplers; ++sampler) {
        uint64_t pending =
            (m_samplerBefore[sampler] & ~m_samplerNow[sampler]).to_ullong() & masks.sampler;
        for (; pending != 0; pending &= pending - 1) {
            const auto type = static_cast<uint32_t>(__builtin_ctzll(pending));
            if (m_samplerDefault[sampler][type] != m_samplerCurrent[sampler][type]) {
                SendSamplerState(sampler, type, m_samplerDefault[sampler][type]);
            }
        }
        std::swap(m_samplerBefore[sampler], m_samplerNow[sampler]);
        m_samplerNow[sampler].reset();
    }

    // A shader bound last batch and not this one is taken off; one explicitly set to none
    // needs no second unbind.
    if (m_pixelBefore.set && m_pixelBefore.shader != nullptr && !m_pixelNow.set) {
        m_device->SetPixelShader(nullptr);
    }
    // A batch that marked nothing passes on an unset mark, so the shader is taken off once and not
    // again at every later Commit.
    m_pixelBefore = m_pixelNow;
    m_pixelNow = {};
    if (m_vertexBefore.set && m_vertexBefore.shader != nullptr && !m_vertexNow.set) {
        m_device->SetVertexShader(nullptr);
    }
    m_vertexBefore = m_vertexNow;
    m_vertexNow = {};
}

uint32_t RALStateCache::GetRenderStateDefault(uint32_t state) const {
    return state < kRenderStates ? m_renderDefault[state] : 0;
}

// Changes nothing on the device. Commit looks only at states the previous batch touched, so a
// caller who wants the new value at once must also set the state.
void RALStateCache::SetRenderStateDefault(uint32_t state, uint32_t value) {
    if (state < kRenderStates) {
        m_renderDefault[state] = value;
    }
}

// Answers from the cache, not the device: the value last sent, or 0 for a state that was never
// sent.
uint32_t RALStateCache::GetRenderState(uint32_t state) const {
    return state < kRenderStates ? m_renderCurrent[state] : 0;
}

uint32_t RALStateCache::GetTextureStageState(uint32_t stage, uint32_t type) const {
    return stage < kStages && type < kStageStates ? m_stageCurrent[stage][type] : 0;
}

uint32_t RALStateCache::GetSamplerState(uint32_t sampler, uint32_t type) const {
    return sampler < kSamplers && type < kSamplerStates ? m_samplerCurrent[sampler][type] : 0;
}
