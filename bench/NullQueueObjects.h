/*
 * Answers a render queue's questions with constants, so that time measured around the calls is
 * nearly all the queue's own. A material is told only its effect and whether it is alpha; beyond
 * those, look-ups find nothing, other pointers are null and binding reports failure. The context
 * hands out one block set for both the scene and the object.
 */
#pragma once

// A render queue's material and draw context that do nothing, for benchmarks that measure what
// is queued rather than how it is drawn.

#include "render/scene/IEffectInstance.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/RenderQueue.h"
#include "render/system/ParamBlock.h"

// Keeps a reference of its own: the benchmark owns it, holders never delete it.
class NullMaterial final : public IRenderMaterial {
public:
    NullMaterial(IEffectInstance* effect, bool alpha)
        : IRenderMaterial(u"material", 8), m_effect(effect), m_alpha(alpha) {
        // This count is never released here, so balanced AddRef and Release calls by holders
        // cannot bring it to zero.
        AddRef();
    }
    IEffectInstance* GetEffect() const override { return m_effect; }
    bool IsEffectMissing() const override { return false; }
    bool IsAlphaSorted() const override { return m_alpha; }
    // The same for every instance, so priority alone cannot put one material before another.
    float GetSortPriority() const override { return 0.0f; }
    bool UsesAlpha() const override { return m_alpha; }
    int32_t FindTextureSlot(const StringToken&) const override { return -1; }
    ITextureResource* GetTexture(int32_t) const override { return nullptr; }
    void SetTexture(int32_t, ITextureResource*) override {}
    IRenderMaterial* GetModeMaterial(int32_t) const override { return nullptr; }
    void SetModeMaterial(int32_t, IRenderMaterial*) override {}
    ParamBlock* GetParamBlock(ParamBlockIdAllocator*) override { return nullptr; }
    IRenderMaterial* Clone() const override { return nullptr; }
    bool BindBlocks(const ParamBlockSet&, const Matrix44*) override { return false; }
    void Commit() override {}
    int32_t FindParameter(const StringToken&) override { return -1; }
    bool SetParameterValue(int32_t, const void*, uint32_t) override { return false; }

private:
    // A bare pointer with no reference taken here, so the effect has to outlive its use through
    // GetEffect.
    IEffectInstance* m_effect;
    bool m_alpha;
};

class NullContext final : public IQueueDrawContext {
public:
    void CommitStates() override {}
    const ParamBlockSet& GetSceneBlocks() const override { return m_blocks; }
    const ParamBlockSet& GetObjectBlocks() const override { return m_blocks; }
    bool IsShadowPassDrawing() const override { return false; }

private:
    ParamBlockSet m_blocks;
};
