/*
 * Swaps materials while a render mode is active. Mode names map to ids, and an id indexes the list
 * of mode materials. Translate takes the mode on top of the stack, asks the item's material for
 * its stored alternative and has one built and stored on that material if there is none. It then
 * fills the next pooled block set for the substitute. Sets are handed out in order until ResetPool
 * rewinds the pool, after which earlier outBlocks pointers refer to sets that will be overwritten.
 */
#include "render/scene/RenderModeTable.h"

#include "core/strings/StringToken.h"
#include "render/scene/IRenderMaterial.h"
#include "render/system/ParamBlock.h"

#include <algorithm>

namespace {

// Only ASCII letters are folded, and a null name becomes the empty string, so both share one key.
std::string Lowered(const char* name) {
    std::string text = name != nullptr ? name : "";
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

} // namespace

RenderModeTable::RenderModeTable() = default;

RenderModeTable::~RenderModeTable() = default;

int32_t RenderModeTable::RegisterMode(const char* name) {
    const std::string key = Lowered(name);
    auto it =
        std::lower_bound(m_names.begin(), m_names.end(), key,
                         [](const auto& entry, const std::string& k) { return entry.first < k; });
    if (it != m_names.end() && it->first == key) {
        return it->second;
    }
    // The id is the material's index, so it stays valid when later names shift the sorted list:
    // registering "Shadow" then "Depth" gives ids 0 and 1, though "depth" sorts first.
    const auto id = static_cast<int32_t>(m_materials.size());
    m_names.insert(it, {key, id});
    // The empty slot must be added with every new name, or the next id would repeat this one.
    m_materials.emplace_back();
    return id;
}

int32_t RenderModeTable::FindMode(const char* name) const {
    const std::string key = Lowered(name);
    auto it =
        std::lower_bound(m_names.begin(), m_names.end(), key,
                         [](const auto& entry, const std::string& k) { return entry.first < k; });
    // The search stops at the first name not less than the key, which may be a different name,
    // hence the equality test.
    return it != m_names.end() && it->first == key ? it->second : -1;
}

bool RenderModeTable::FindMode(const StringToken& name, uint32_t& modeId) const {
    const int32_t found = FindMode(name.CStr());
    if (found < 0) {
        return false;
    }
    modeId = static_cast<uint32_t>(found);
    return true;
}

bool RenderModeTable::SetModeMaterial(int32_t modeId, IRenderMaterial* material) {
    if (modeId < 0 || static_cast<size_t>(modeId) >= m_materials.size()) {
        return false;
    }
    // Alternatives already stored on source materials are not touched; Translate keeps using
    // those.
    m_materials[static_cast<size_t>(modeId)].AssignFrom(material);
    return true;
}

IRenderMaterial* RenderModeTable::GetModeMaterial(int32_t modeId) const {
    if (modeId < 0 || static_cast<size_t>(modeId) >= m_materials.size()) {
        return nullptr;
    }
    return m_materials[static_cast<size_t>(modeId)].Get();
}

void RenderModeTable::PushMode(int32_t modeId) {
    m_active.push_back(modeId);
}

void RenderModeTable::PopMode() {
    if (!m_active.empty()) {
        m_active.pop_back();
    }
}

void RenderModeTable::ResetPool(size_t count) {
    // Sets are emptied as they are taken, so only missing ones are made here.
    if (m_pool.size() < count) {
        m_pool.resize(count);
    }
    m_poolNext = 0;
}

IRenderMaterial* RenderModeTable::MakeModeMaterial(IRenderMaterial* source, int32_t modeId) {
    IRenderMaterial* modeMaterial = GetModeMaterial(modeId);
    if (modeMaterial == nullptr) {
        return nullptr;
    }
    if (source->UsesAlpha()) {
        int32_t slot = source->FindTextureSlot(StringToken("texture0"));
        if (slot < 0) {
            slot = source->FindTextureSlot(StringToken("DiffuseMap"));
        }
        if (slot >= 0) {
            // The clone cuts alpha-tested shapes out of the depth map with the source's
            // texture.
            KRIntrusivePointer<IRenderMaterial> clone(modeMaterial->Clone());
            if (clone) {
                const int32_t cloneSlot = clone->FindTextureSlot(StringToken("texture0"));
                if (cloneSlot >= 0) {
                    clone->SetTexture(cloneSlot, source->GetTexture(slot));
                    // The source's reference keeps the clone alive once the local pointer goes out
                    // of scope, so it must be stored before returning.
                    source->SetModeMaterial(modeId, clone.Get());
                    return clone.Get();
                }
            }
        }
    }
    // The mode material drawn in its own mode is its own alternative: storing it on itself
    // would be a counted reference to itself, and it would never be freed.
    if (source != modeMaterial) {
        source->SetModeMaterial(modeId, modeMaterial);
    }
    return modeMaterial;
}

IRenderMaterial* RenderModeTable::Translate(IRenderMaterial* material,
                                            const ParamBlockSet* overrideBlocks,
                                            const ParamBlockSet*& outBlocks,
                                            ParamBlockIdAllocator* allocator) {
    // Set before the early returns, so the caller's own blocks pass through when nothing is
    // substituted.
    outBlocks = overrideBlocks;
    if (material == nullptr || m_active.empty()) {
        return material;
    }
    const int32_t mode = m_active.back();
    IRenderMaterial* substitute = material->GetModeMaterial(mode);
    if (substitute == nullptr) {
        substitute = MakeModeMaterial(material, mode);
        if (substitute == nullptr) {
            return nullptr;
        }
    }
    // Covers more translations than ResetPool was told of: after a count of 2 on an empty pool,
    // the third call appends a set.
    if (m_poolNext >= m_pool.size()) {
        m_pool.emplace_back();
    }
    ParamBlockSet& blocks = m_pool[m_poolNext++];
    // Assigning clears what an earlier use left in the set, and copying keeps the Add below from
    // changing the caller's blocks.
    blocks = overrideBlocks != nullptr ? *overrideBlocks : ParamBlockSet();
    if (ParamBlock* own = material->GetParamBlock(allocator); own != nullptr) {
        blocks.Add(own);
    }
    outBlocks = &blocks;
    return substitute;
}
