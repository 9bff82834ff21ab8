#pragma once

#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>

class MaterialParam;
class RenderMaterial;

// Changes a material's "tintColor" (r, g, b, a) by a value: the entity material overrides
// use it to fade or shade an entity.
class TintModifier {
public:
    enum Mode : int32_t { kAlpha = 0, kAdd = 1, kMultiply = 2, kScale = 3 };

    TintModifier(float value, int32_t mode) : m_value(value), m_mode(mode) {}
    virtual ~TintModifier() = default;

    // out becomes the material that was changed: this one, tinted in place. A material
    // without "tintColor" is handed back unchanged; other modes write the colour back as read.
    virtual void Apply(KRIntrusivePointer<RenderMaterial>& out, RenderMaterial& material) const;

    float GetValue() const { return m_value; }
    // For owners that tint again each frame with a new value.
    void SetValue(float value) { m_value = value; }
    int32_t GetMode() const { return m_mode; }

    // The tint alone, on a material's "tintColor" found beforehand.
    void TintParam(MaterialParam& tint) const;

protected:
    // The tint alone, on the given material.
    void Tint(RenderMaterial& material) const;

private:
    float m_value;
    int32_t m_mode;
};

// The same tint on a copy of each material, so that the shared original stays as it is. An
// alpha tint also switches the copy to blending by source alpha.
class TintCopyModifier final : public TintModifier {
public:
    explicit TintCopyModifier(const TintModifier& source)
        : TintModifier(source.GetValue(), source.GetMode()) {}

    // out becomes the copy; null when the material could not be copied.
    void Apply(KRIntrusivePointer<RenderMaterial>& out, RenderMaterial& material) const override;
};
