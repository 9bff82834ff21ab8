#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "render/scene/MaterialLoader.h"

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

class IRenderMaterial;
class ParamBlockIdAllocator;
class ParamBlockSet;

// Lets a pass draw the ordinary queues with other materials (the shadow pass draws every
// caster depth-only). Holds the mode names, one material per mode, the stack of active modes,
// and turns an item's material into the one to draw with while a mode is active.
class RenderModeTable : public IRenderModeTable {
public:
    RenderModeTable();
    ~RenderModeTable() override;
    RenderModeTable(const RenderModeTable&) = delete;
    RenderModeTable& operator=(const RenderModeTable&) = delete;

    // Names are lower-cased; a known name answers its id, a new one the next id from 0.
    virtual int32_t RegisterMode(const char* name);
    // False for an id never registered.
    virtual bool SetModeMaterial(int32_t modeId, IRenderMaterial* material);
    virtual void PushMode(int32_t modeId);
    // Nothing on an empty stack.
    virtual void PopMode();
    // The pool then holds count empty block sets, the next one first; queues call it with
    // their item count before translating.
    virtual void ResetPool(size_t count);
    virtual bool IsModeActive() const { return !m_active.empty(); }
    // The material to draw with, or null when there is none (the item is then not drawn).
    // While a mode is active, outBlocks becomes a pooled set holding the item's own blocks
    // and the source material's block, so that the substitute still gets its values.
    virtual IRenderMaterial* Translate(IRenderMaterial* material,
                                       const ParamBlockSet* overrideBlocks,
                                       const ParamBlockSet*& outBlocks,
                                       ParamBlockIdAllocator* allocator);

    // Null for an unknown id or a mode without a material.
    IRenderMaterial* GetModeMaterial(int32_t modeId) const;
    // -1 when the name was never registered.
    int32_t FindMode(const char* name) const;
    // The material loader's lookup of a "mode" element's name.
    bool FindMode(const StringToken& name, uint32_t& modeId) const override;
    // -1 when no mode is active.
    int32_t GetActiveMode() const { return m_active.empty() ? -1 : m_active.back(); }
    size_t GetModeCount() const { return m_materials.size(); }

    // The source's alternative for the mode, made and stored on the source: a clone of the
    // mode material carrying the source's diffuse texture when the source uses alpha and has
    // one, else the mode material itself.
    IRenderMaterial* MakeModeMaterial(IRenderMaterial* source, int32_t modeId);

private:
    std::vector<std::pair<std::string, int32_t>> m_names; // sorted by name
    std::vector<KRIntrusivePointer<IRenderMaterial>> m_materials;
    std::vector<int32_t> m_active;
    // A deque keeps the sets where they are while the pool grows.
    std::deque<ParamBlockSet> m_pool;
    size_t m_poolNext = 0;
};
