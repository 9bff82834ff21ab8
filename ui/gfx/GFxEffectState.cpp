/*
 * Caches the render state for drawing through one bound material and writes to the material just
 * the values marked as changed. Setters compare with the cached value and mark it when it differs;
 * Draw writes the marked values, commits them and draws. A single-pass effect is left with its
 * pass open, so that further draws without a change skip the pass setup. BindMaterial comes first,
 * since without a material Draw does nothing, and Finish must follow the last draw to close an
 * open pass.
 */
#include "ui/gfx/GFxEffectState.h"

#include "core/strings/StringToken.h"
#include "render/scene/IEffectInstance.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/ITextureResource.h"
#include "render/scene/Renderable.h"
#include "render/system/ParamBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Indexed by Value, so the order must match that enum: BindMaterial stores the handle found for
// entry i in m_handles[i], and WriteDirtyValues writes value i through it.
const char* const kParameterNames[GFxEffectState::kValueCount] = {
    "TextureCombiner", "BlendMode",         "SampleMode",        "ClampMode0",   "ClampMode1",
    "Texture0",        "Texture1",          "ColorFactor",       "MipmapBias",   "WriteZ",
    "ZMode",           "TextureTransform0", "TextureTransform1", "UVGenEnable0", "UVGenEnable1",
    "ColorWrite",      "StencilEnable",     "StencilState",      "StencilRef"};

// SetColorFactor compares with the last accepted colour, not the last requested one, and leaves
// its copy alone on a match. A slow fade therefore still gets through once its small steps add up
// to more than the tolerance in one channel.
bool SameColor(const float a[4], const float b[4]) {
    for (int i = 0; i < 4; ++i) {
        if (std::fabs(a[i] - b[i]) > GFxEffectState::kColorTolerance) {
            return false;
        }
    }
    return true;
}

// Bytes as the effect's parameters hold them: flags and numbers in four bytes.
uint32_t Word(bool value) {
    return value ? 1u : 0u;
}

} // namespace

GFxEffectState::GFxEffectState() {
    // -1 marks a value with no handle; the writers skip negative handles, so nothing is written
    // before a material is bound.
    std::fill(std::begin(m_handles), std::end(m_handles), -1);
}

GFxEffectState::~GFxEffectState() = default;

uint32_t GFxEffectState::PackColor(const float rgba[4]) {
    auto channel = [](float v) {
        const float scaled = v * 255.0f + 0.5f;
        // Written as a negation so that NaN ends here as 0 too. Both limits are applied before the
        // cast, because converting a float outside the integer's range is undefined.
        if (!(scaled > 0.0f)) {
            return 0u;
        }
        return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
    };
    return channel(rgba[3]) << 24 | channel(rgba[0]) << 16 | channel(rgba[1]) << 8 |
           channel(rgba[2]);
}

// Null unbinds: the handles are cleared and the result is false. An open pass has to be finished
// before another material is bound, because Finish reaches the effect through m_material.
bool GFxEffectState::BindMaterial(IRenderMaterial* material) {
    m_material = KRIntrusivePointer<IRenderMaterial>(material);
    std::fill(std::begin(m_handles), std::end(m_handles), -1);
    m_alphaBlendingHandle = -1;
    if (material == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < kValueCount; ++i) {
        const StringToken name(kParameterNames[i]);
        m_handles[i] = i == kTexture0 || i == kTexture1 ? material->FindTextureSlot(name)
                                                        : material->FindParameter(name);
    }
    m_alphaBlendingHandle = material->FindParameter(StringToken("AlphaBlending"));
    // The new material has received none of the cached values, so all of them go out at the next
    // draw, even those whose setters see no change.
    std::fill(std::begin(m_dirty), std::end(m_dirty), true);
    return true;
}

void GFxEffectState::ResetTextureStages() {
    for (uint32_t stage = 0; stage < 2; ++stage) {
        SetUVGenEnable(false, stage);
        SetTextureTransform(Matrix44::Identity(), stage);
    }
}

// Goes through the setters, so a value already at its default is not marked. Sample mode, stencil
// state and stencil reference keep what they have.
void GFxEffectState::ResetToDefaults() {
    for (uint32_t stage = 0; stage < 2; ++stage) {
        SetTexture(nullptr, stage);
        SetClampMode(1, stage);
    }
    ResetTextureStages();
    SetTextureCombiner(0);
    SetAlphaBlending(false);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    SetColorFactor(white);
    SetMipmapBias(-0.5f);
    SetWriteZ(false);
    SetZMode(0);
    SetColorWrite(2);
    SetStencilEnable(false);
    SetBlendMode(0);
}

void GFxEffectState::WriteParameter(Value value, const void* data, uint32_t size) {
    if (m_material == nullptr || m_handles[value] < 0) {
        return;
    }
    m_material->SetParameterValue(m_handles[value], data, size);
    ++m_parameterWrites;
}

// A flag is cleared even when the material lacks the parameter; the value is not lost, since
// binding another material marks everything again.
void GFxEffectState::WriteDirtyValues() {
    for (uint32_t i = 0; i < kValueCount; ++i) {
        if (!m_dirty[i]) {
            continue;
        }
        const auto value = static_cast<Value>(i);
        uint32_t word = 0;
        switch (value) {
        case kTextureCombiner:
            WriteParameter(value, &m_textureCombiner, 4);
            break;
        case kBlendMode:
            WriteParameter(value, &m_blendMode, 4);
            // AlphaBlending has no Value and no flag of its own: SetAlphaBlending marks
            // kBlendMode, and the two are written together here.
            if (m_material != nullptr && m_alphaBlendingHandle >= 0) {
                word = Word(m_alphaBlending);
                m_material->SetParameterValue(m_alphaBlendingHandle, &word, 4);
                ++m_parameterWrites;
            }
            break;
        case kSampleMode:
            WriteParameter(value, &m_sampleMode, 4);
            break;
        case kClampMode0:
        case kClampMode1:
            // The two stages' values must stay adjacent in the enum, as the difference from the
            // first is the stage index.
            WriteParameter(value, &m_clampMode[i - kClampMode0], 4);
            break;
        case kTexture0:
        case kTexture1:
            // Stages the material lacks are skipped.
            if (m_material != nullptr && m_handles[i] >= 0) {
                m_material->SetTexture(m_handles[i], m_textures[i - kTexture0].Get());
                ++m_parameterWrites;
            }
            break;
        case kColorFactor: {
            // Quantised to the bytes of a packed colour, handed over as four channels:
            // program constants are floats and would lose a packed colour's low bits.
            word = PackColor(m_colorFactor);
            // Unpacks back to red, green, blue, alpha order. A channel of 0.5 was packed as 128
            // and arrives as 128 / 255, about 0.502.
            const float channels[4] = {static_cast<float>((word >> 16) & 0xffu) / 255.0f,
                                       static_cast<float>((word >> 8) & 0xffu) / 255.0f,
                                       static_cast<float>(word & 0xffu) / 255.0f,
                                       static_cast<float>(word >> 24) / 255.0f};
            WriteParameter(value, channels, sizeof(channels));
            break;
        }
        case kMipmapBias:
            WriteParameter(value, &m_mipmapBias, 4);
            break;
        case kWriteZ:
            word = Word(m_writeZ);
            WriteParameter(value, &word, 4);
            break;
        case kZMode:
            WriteParameter(value, &m_zMode, 4);
            break;
        case kTextureTransform0:
        case kTextureTransform1:
            WriteParameter(value, m_transforms[i - kTextureTransform0].m, sizeof(float) * 16);
            break;
        case kUVGenEnable0:
        case kUVGenEnable1:
            word = Word(m_uvGen[i - kUVGenEnable0]);
            WriteParameter(value, &word, 4);
            break;
        case kColorWrite:
            WriteParameter(value, &m_colorWrite, 4);
            break;
        case kStencilEnable:
            word = Word(m_stencilEnable);
            WriteParameter(value, &word, 4);
            break;
        case kStencilState:
            WriteParameter(value, &m_stencilState, 4);
            break;
        case kStencilRef:
            WriteParameter(value, &m_stencilRef, 4);
            break;
        case kValueCount:
            break;
        }
        m_dirty[i] = false;
    }
}

void GFxEffectState::Draw(Renderable& renderable, IRALDevice* device) {
    IEffectInstance* effect = m_material != nullptr ? m_material->GetEffect() : nullptr;
    // Returns before any flag is touched, so pending changes wait for a draw that has an effect.
    if (effect == nullptr) {
        return;
    }
    const bool anyDirty =
        std::any_of(std::begin(m_dirty), std::end(m_dirty), [](bool d) { return d; });
    if (anyDirty) {
        // Pass states are read when a pass begins, so a changed value needs a new one.
        Finish();
        WriteDirtyValues();
        const ParamBlockSet noBlocks;
        m_material->BindBlocks(noBlocks, &Matrix44::Identity());
        m_material->Commit();
    }
    if (m_inPass) {
        effect->DrawItem(device, &renderable, &Matrix44::Identity());
        return;
    }
    const uint32_t passes = effect->Begin();
    if (passes == 1) {
        effect->BeginPass(0);
        effect->DrawItem(device, &renderable, &Matrix44::Identity());
        // Left open for the next draw: three draws with no state change between them take one
        // Begin, one BeginPass and three DrawItem calls, and Finish closes the pass.
        m_inPass = true;
        return;
    }
    // With several passes each renderable has to go through all of them in turn, so none can stay
    // open between draws. With zero passes nothing is drawn, but Begin is still matched by End.
    for (uint32_t pass = 0; pass < passes; ++pass) {
        effect->BeginPass(pass);
        effect->DrawItem(device, &renderable, &Matrix44::Identity());
        effect->EndPass();
    }
    effect->End();
}

void GFxEffectState::Finish() {
    if (!m_inPass) {
        return;
    }
    // Dropped even when there is no effect left to close, so the next Draw begins a new pass. A
    // second call in a row does nothing.
    m_inPass = false;
    if (IEffectInstance* effect = m_material != nullptr ? m_material->GetEffect() : nullptr) {
        effect->EndPass();
        effect->End();
    }
}

void GFxEffectState::SetAlphaBlending(bool enable) {
    if (enable != m_alphaBlending) {
        m_alphaBlending = enable;
        Mark(kBlendMode);
    }
}

void GFxEffectState::SetColorFactor(const float rgba[4]) {
    if (!SameColor(rgba, m_colorFactor)) {
        std::memcpy(m_colorFactor, rgba, sizeof(m_colorFactor));
        Mark(kColorFactor);
    }
}

void GFxEffectState::SetMipmapBias(float bias) {
    if (bias != m_mipmapBias) {
        m_mipmapBias = bias;
        Mark(kMipmapBias);
    }
}

void GFxEffectState::SetWriteZ(bool write) {
    if (write != m_writeZ) {
        m_writeZ = write;
        Mark(kWriteZ);
    }
}

void GFxEffectState::SetZMode(uint32_t mode) {
    if (mode != m_zMode) {
        m_zMode = mode;
        Mark(kZMode);
    }
}

void GFxEffectState::SetTextureTransform(const Matrix44& matrix, uint32_t stage) {
    // Keeps the index within the two stages: 2 wraps to 0 and 3 to 1. The other setters that take
    // a stage do the same.
    stage &= 1;
    if (std::memcmp(matrix.m, m_transforms[stage].m, sizeof(matrix.m)) != 0) {
        m_transforms[stage] = matrix;
        Mark(static_cast<Value>(kTextureTransform0 + stage));
    }
}

void GFxEffectState::SetUVGenEnable(bool enable, uint32_t stage) {
    stage &= 1;
    if (enable != m_uvGen[stage]) {
        m_uvGen[stage] = enable;
        Mark(static_cast<Value>(kUVGenEnable0 + stage));
    }
}

void GFxEffectState::SetColorWrite(uint32_t mode) {
    if (mode != m_colorWrite) {
        m_colorWrite = mode;
        Mark(kColorWrite);
    }
}

void GFxEffectState::SetStencilEnable(bool enable) {
    if (enable != m_stencilEnable) {
        m_stencilEnable = enable;
        Mark(kStencilEnable);
    }
}

void GFxEffectState::SetStencilState(uint32_t state) {
    if (state != m_stencilState) {
        m_stencilState = state;
        Mark(kStencilState);
    }
}

void GFxEffectState::SetStencilRef(uint32_t ref) {
    if (ref != m_stencilRef) {
        m_stencilRef = ref;
        Mark(kStencilRef);
    }
}

void GFxEffectState::SetClampMode(uint32_t mode, uint32_t stage) {
    stage &= 1;
    if (mode != m_clampMode[stage]) {
        m_clampMode[stage] = mode;
        Mark(static_cast<Value>(kClampMode0 + stage));
    }
}

void GFxEffectState::SetTextureCombiner(uint32_t combiner) {
    if (combiner != m_textureCombiner) {
        m_textureCombiner = combiner;
        Mark(kTextureCombiner);
    }
}

void GFxEffectState::SetBlendMode(uint32_t mode) {
    if (mode != m_blendMode) {
        m_blendMode = mode;
        Mark(kBlendMode);
    }
}

void GFxEffectState::SetTexture(ITextureResource* texture, uint32_t stage) {
    stage &= 1;
    // Compares the pointer, not the contents: setting the same texture object again marks nothing,
    // even if its image has changed.
    if (texture != m_textures[stage].Get()) {
        m_textures[stage] = KRIntrusivePointer<ITextureResource>(texture);
        Mark(static_cast<Value>(kTexture0 + stage));
    }
}

void GFxEffectState::SetSampleMode(uint32_t mode) {
    if (mode != m_sampleMode) {
        m_sampleMode = mode;
        Mark(kSampleMode);
    }
}
