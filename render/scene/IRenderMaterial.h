#pragma once

#include "core/refs/KRUResource.h"
#include "core/strings/StringToken.h"

#include <cstdint>

class IEffectInstance;
class ITextureResource;
class Matrix44;
class ParamBlock;
class ParamBlockIdAllocator;
class ParamBlockSet;

// A material (resource type 8) as the render queues, the render modes and the post blur use
// it: its effect, how it sorts, its texture slots, its render-mode alternatives, and the
// binding and commit of its values. Single materials and multi-materials both answer it.
class IRenderMaterial : public KRUResource {
public:
    using KRUResource::KRUResource;

    // Null until an effect is set.
    virtual IEffectInstance* GetEffect() const = 0;
    // True without an effect or when the effect failed to load.
    virtual bool IsEffectMissing() const = 0;
    virtual bool IsAlphaSorted() const = 0;
    virtual float GetSortPriority() const = 0;
    // Blends or tests alpha ("AlphaBlendEnable" or "AlphaTestEnable" non-zero).
    virtual bool UsesAlpha() const = 0;

    // -1 when the effect has no texture of that name.
    virtual int32_t FindTextureSlot(const StringToken& name) const = 0;
    // Null for an unset slot or an index out of range.
    virtual ITextureResource* GetTexture(int32_t slot) const = 0;
    virtual void SetTexture(int32_t slot, ITextureResource* texture) = 0;

    // The material drawn in its place while the render mode is active; null for none.
    virtual IRenderMaterial* GetModeMaterial(int32_t modeId) const = 0;
    virtual void SetModeMaterial(int32_t modeId, IRenderMaterial* material) = 0;
    // The block that carries this material's values into another material's effect; null
    // for materials that do not use alpha.
    virtual ParamBlock* GetParamBlock(ParamBlockIdAllocator* allocator) = 0;
    // A new material copied from this one; no reference is taken for the caller.
    virtual IRenderMaterial* Clone() const = 0;

    // Lets the effect write the blocks' values into this material (world may be null for
    // scene-wide blocks); true when any block wrote.
    virtual bool BindBlocks(const ParamBlockSet& blocks, const Matrix44* world) = 0;
    // Hands the parameter values and textures to the effect.
    virtual void Commit() = 0;

    // -1 when the material has no parameter of that name (names match in any case).
    virtual int32_t FindParameter(const StringToken& name) = 0;
    // False for an unknown index.
    virtual bool SetParameterValue(int32_t index, const void* data, uint32_t size) = 0;
};
