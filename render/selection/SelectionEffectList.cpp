/*
 * Keeps the selection effects and passes drawing, holds, freezing and removal on to them. Removal
 * first releases each effect of the id once, then deletes those no longer held, or all of them
 * when forced. The two-part list applies the same rule to its selected effects and turns to the
 * plain ones only when no selected effect is for the id.
 */
#include "render/selection/SelectionEffectList.h"

#include "render/selection/SelectionEffects.h"

SelectionEffectList::~SelectionEffectList() {
    Clear();
}

void SelectionEffectList::Add(std::unique_ptr<SelectionEffect> effect) {
    if (effect != nullptr) {
        m_effects.push_back(std::move(effect));
    }
}

void SelectionEffectList::DrawAll(IRALDevice* device, RenderCamera* camera) {
    // Read once, so that all effects of this pass get the same key.
    const uint32_t key = GetFrameKey();
    for (const auto& effect : m_effects) {
        effect->Draw(key, device, camera);
    }
}

void SelectionEffectList::RetainFor(uint32_t id) {
    for (const auto& effect : m_effects) {
        if (effect->IsFor(id)) {
            effect->Retain();
        }
    }
}

// The result tells whether an effect matched, not whether one was deleted. If two effects are for
// id 7 and one is still held after the release, a plain removal deletes the other and a forced one
// deletes both; either answers true.
bool SelectionEffectList::RemoveFrom(std::vector<std::unique_ptr<SelectionEffect>>& effects,
                                     uint32_t id, bool force) {
    bool any = false;
    for (const auto& effect : effects) {
        if (effect->IsFor(id)) {
            any = true;
            effect->Release();
        }
    }
    if (!any) {
        return false;
    }
    // Erased one by one, so that an effect's destructor never sees a half-moved vector.
    for (size_t i = 0; i < effects.size();) {
        if (effects[i]->IsFor(id) && (force || !effects[i]->IsHeld())) {
            std::unique_ptr<SelectionEffect> gone = std::move(effects[i]);
            // The index stays put because the next effect slides into this place: erasing 1 from
            // A, B, C puts C at 1, which is tested next.
            effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return true;
}

bool SelectionEffectList::RemoveFor(uint32_t id, bool force) {
    return RemoveFrom(m_effects, id, force);
}

void SelectionEffectList::Clear() {
    std::vector<std::unique_ptr<SelectionEffect>> gone;
    // After the swap the list is already empty while the effects are destroyed, so a destructor
    // that reaches back finds none of them.
    gone.swap(m_effects);
}

void SelectionEffectList::FreezeAll() {
    for (const auto& effect : m_effects) {
        effect->Freeze();
    }
}

void SelectionEffectList::UnfreezeAll() {
    for (const auto& effect : m_effects) {
        effect->Unfreeze();
    }
}

DualSelectionEffectList::~DualSelectionEffectList() {
    Clear();
}

void DualSelectionEffectList::Add(std::unique_ptr<SelectionEffect> effect, bool selected) {
    if (effect == nullptr) {
        return;
    }
    if (selected) {
        m_selected.push_back(std::move(effect));
    } else {
        m_plain.Add(std::move(effect));
    }
}

void DualSelectionEffectList::DrawAll(IRALDevice* device, RenderCamera* camera) {
    // The selected effects take their key from the plain list's counter, so both groups follow the
    // same frame number.
    const uint32_t key = m_plain.GetFrameKey();
    for (const auto& effect : m_selected) {
        effect->Draw(key, device, camera);
    }
    m_plain.DrawAll(device, camera);
}

void DualSelectionEffectList::RetainFor(uint32_t id) {
    bool any = false;
    for (const auto& effect : m_selected) {
        if (effect->IsFor(id)) {
            any = true;
            effect->Retain();
        }
    }
    // One request raises holds in one group only; plain effects of the id are left alone once a
    // selected one matched.
    if (!any) {
        m_plain.RetainFor(id);
    }
}

bool DualSelectionEffectList::RemoveFor(uint32_t id, bool force) {
    // A match ends the call even if the effect is still held, so the plain effects of the id wait
    // for a later call. This mirrors RetainFor and keeps the holds balanced.
    if (SelectionEffectList::RemoveFrom(m_selected, id, force)) {
        return true;
    }
    return m_plain.RemoveFor(id, force);
}

void DualSelectionEffectList::Clear() {
    std::vector<std::unique_ptr<SelectionEffect>> gone;
    gone.swap(m_selected);
    // Destroys the selected effects now, before the plain ones are cleared.
    gone.clear();
    m_plain.Clear();
}
