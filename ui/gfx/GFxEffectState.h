#pragma once

#include "core/math/Matrix44.h"
#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>

class IRALDevice;
class IRenderMaterial;
class ITextureResource;
class Renderable;

// Every per-draw value of the interface material, kept here and written to the material only
// when it changed; a single-pass effect stays open across draws until a value changes, so that
// runs of glyph and shape draws cost no state changes.
class GFxEffectState {
public:
    // The values as the effect reads them.
    enum Value : uint32_t {
        kTextureCombiner,
        kBlendMode, // AlphaBlending rides on this flag
        kSampleMode,
        kClampMode0,
        kClampMode1,
        kTexture0,
        kTexture1,
        kColorFactor,
        kMipmapBias,
        kWriteZ,
        kZMode,
        kTextureTransform0,
        kTextureTransform1,
        kUVGenEnable0,
        kUVGenEnable1,
        kColorWrite,
        kStencilEnable,
        kStencilState,
        kStencilRef,
        kValueCount
    };
    // ColorFactor channels closer than this count as unchanged.
    static constexpr float kColorTolerance = 0.0055f;

    GFxEffectState();
    virtual ~GFxEffectState();
    GFxEffectState(const GFxEffectState&) = delete;
    GFxEffectState& operator=(const GFxEffectState&) = delete;

    // Keeps the material and looks up every parameter; false without a material.
    virtual bool BindMaterial(IRenderMaterial* material);
    // No generated coordinates and identity transforms on both stages.
    virtual void ResetTextureStages();
    virtual void ResetToDefaults();
    // Writes what changed and draws the renderable through the material's effect.
    virtual void Draw(Renderable& renderable, IRALDevice* device);
    // Ends an open pass and the effect.
    virtual void Finish();

    virtual void SetAlphaBlending(bool enable);
    virtual void SetColorFactor(const float rgba[4]);
    virtual void SetMipmapBias(float bias);
    virtual void SetWriteZ(bool write);
    virtual void SetZMode(uint32_t mode);
    virtual void SetTextureTransform(const Matrix44& matrix, uint32_t stage);
    virtual void SetUVGenEnable(bool enable, uint32_t stage);
    virtual void SetColorWrite(uint32_t mode);
    virtual void SetStencilEnable(bool enable);
    virtual void SetStencilState(uint32_t state);
    virtual void SetStencilRef(uint32_t ref);
    virtual void SetClampMode(uint32_t mode, uint32_t stage);
    virtual void SetTextureCombiner(uint32_t combiner);
    virtual void SetBlendMode(uint32_t mode);
    virtual void SetTexture(ITextureResource* texture, uint32_t stage);
    virtual void SetSampleMode(uint32_t mode);

    // Channel x 255 + 0.5, clamped, as A R G B.
    static uint32_t PackColor(const float rgba[4]);

    IRenderMaterial* GetMaterial() const { return m_material.Get(); }
    bool IsDirty(Value value) const { return m_dirty[value]; }
    bool IsInPass() const { return m_inPass; }
    bool GetAlphaBlending() const { return m_alphaBlending; }
    const float* GetColorFactor() const { return m_colorFactor; }
    float GetMipmapBias() const { return m_mipmapBias; }
    bool GetWriteZ() const { return m_writeZ; }
    uint32_t GetZMode() const { return m_zMode; }
    uint32_t GetColorWrite() const { return m_colorWrite; }
    bool GetStencilEnable() const { return m_stencilEnable; }
    uint32_t GetStencilState() const { return m_stencilState; }
    uint32_t GetStencilRef() const { return m_stencilRef; }
    uint32_t GetTextureCombiner() const { return m_textureCombiner; }
    uint32_t GetBlendMode() const { return m_blendMode; }
    uint32_t GetSampleMode() const { return m_sampleMode; }
    uint32_t GetClampMode(uint32_t stage) const { return m_clampMode[stage & 1]; }
    ITextureResource* GetTexture(uint32_t stage) const { return m_textures[stage & 1].Get(); }
    const Matrix44& GetTextureTransform(uint32_t stage) const { return m_transforms[stage & 1]; }
    bool GetUVGenEnable(uint32_t stage) const { return m_uvGen[stage & 1]; }
    // Parameter writes and draws since construction, for the frame figures.
    uint64_t GetParameterWrites() const { return m_parameterWrites; }

private:
    void WriteDirtyValues();
    void WriteParameter(Value value, const void* data, uint32_t size);
    void Mark(Value value) { m_dirty[value] = true; }

    KRIntrusivePointer<IRenderMaterial> m_material;
    int32_t m_handles[kValueCount];
    int32_t m_alphaBlendingHandle = -1;
    bool m_alphaBlending = false;
    float m_colorFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_mipmapBias = -0.5f;
    bool m_writeZ = false;
    uint32_t m_zMode = 0;
    uint32_t m_colorWrite = 2;
    bool m_stencilEnable = false;
    uint32_t m_stencilState = 0;
    uint32_t m_stencilRef = 0;
    uint32_t m_textureCombiner = 0;
    uint32_t m_blendMode = 0;
    uint32_t m_sampleMode = 0;
    uint32_t m_clampMode[2] = {1, 1};
    KRIntrusivePointer<ITextureResource> m_textures[2];
    Matrix44 m_transforms[2];
    bool m_uvGen[2] = {false, false};
    bool m_dirty[kValueCount] = {};
    bool m_inPass = false;
    uint64_t m_parameterWrites = 0;
};
