/*
 * Changes the "tintColor" of a material by one value in one of four modes. Both Apply methods go
 * through Tint and TintParam, which read the colour, change it and write it back; the copying
 * variant does so on a clone and, for an alpha tint, sets up blending as well.
 */
#include "render/entity/TintModifier.h"

#include "core/strings/StringToken.h"
#include "render/scene/ParamTranslation.h"
#include "render/scene/ParamValue.h"
#include "render/scene/RenderMaterial.h"

namespace {

// Blend factors of the device: source alpha, inverse source alpha.
constexpr uint32_t kBlendSourceAlpha = 5;
constexpr uint32_t kBlendInverseSourceAlpha = 6;

// Parameters the material does not have are skipped.
void WriteDword(RenderMaterial& material, const char* name, uint32_t value) {
    if (MaterialParam* param = material.FindParam(StringToken(name))) {
        param->Write({&value, sizeof value});
    }
}

} // namespace

void TintModifier::Tint(RenderMaterial& material) const {
    if (MaterialParam* tint = material.FindParam(StringToken("tintColor"))) {
        TintParam(*tint);
    }
}

void TintModifier::TintParam(MaterialParam& tint) const {
    // Opaque black gives the components a defined value before the read.
    float rgba[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    ParamValueRef value{rgba, sizeof rgba};
    tint.Read(value);
    switch (m_mode) {
    case kAlpha:
        // Alpha is replaced, not multiplied, so repeated tints do not add up as they do in the
        // other modes.
        rgba[3] = m_value;
        break;
    case kAdd:
        for (int i = 0; i < 3; ++i) {
            rgba[i] += m_value;
        }
        break;
    case kMultiply:
        for (int i = 0; i < 3; ++i) {
            rgba[i] *= m_value;
        }
        break;
    // Value 0 leaves the colour alone here, where kMultiply would turn it black: 0.8 with value
    // 0.25 becomes 0.8 + 0.2 = 1.0. Nothing is clamped.
    case kScale:
        for (int i = 0; i < 3; ++i) {
            rgba[i] += rgba[i] * m_value;
        }
        break;
    default:
        break;
    }
    ParamValueRef written{rgba, sizeof rgba};
    tint.Write(written);
}

void TintModifier::Apply(KRIntrusivePointer<RenderMaterial>& out, RenderMaterial& material) const {
    Tint(material);
    out = KRIntrusivePointer<RenderMaterial>(&material);
}

void TintCopyModifier::Apply(KRIntrusivePointer<RenderMaterial>& out,
                             RenderMaterial& material) const {
    out = KRIntrusivePointer<RenderMaterial>(material.Clone());
    if (out == nullptr) {
        return;
    }
    Tint(*out);
    if (GetMode() != kAlpha) {
        return;
    }
    WriteDword(*out, "alphaBlendEnable", 1);
    WriteDword(*out, "SrcBlend", kBlendSourceAlpha);
    WriteDword(*out, "DestBlend", kBlendInverseSourceAlpha);
    // With the test left on, texels faded below its reference could be dropped instead of blended.
    WriteDword(*out, "alphaTestEnable", 0);
    // As the material reader does: a blending material sorts with the alpha materials.
    if (out->GetAlphaBlendParam() != nullptr) {
        out->SetAlphaBlendFromValue(true);
    }
}
