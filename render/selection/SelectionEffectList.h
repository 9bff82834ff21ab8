#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class IRALDevice;
class RenderCamera;
class SelectionEffect;

// The effects of the selection graphics, in the order they were added. Requests for one
// entity stack: the list raises the hold of the entity's effects before a new one joins, and a
// non-forced removal takes away one hold, deleting only what is then unheld.
class SelectionEffectList {
public:
    // The counter (the scene renderer's frame number) is read at every DrawAll; null reads 0.
    explicit SelectionEffectList(const uint32_t* frameCounter) : m_frameCounter(frameCounter) {}
    virtual ~SelectionEffectList();
    SelectionEffectList(const SelectionEffectList&) = delete;
    SelectionEffectList& operator=(const SelectionEffectList&) = delete;

    // Takes the effect.
    void Add(std::unique_ptr<SelectionEffect> effect);
    void DrawAll(IRALDevice* device, RenderCamera* camera);
    void RetainFor(uint32_t id);
    // Whether any effect was for the id.
    bool RemoveFor(uint32_t id, bool force);
    void Clear();
    void FreezeAll();
    void UnfreezeAll();

    size_t GetCount() const { return m_effects.size(); }
    SelectionEffect* GetEffect(size_t index) const { return m_effects[index].get(); }
    uint32_t GetFrameKey() const { return m_frameCounter != nullptr ? *m_frameCounter : 0; }

    // The removal rule both lists share.
    static bool RemoveFrom(std::vector<std::unique_ptr<SelectionEffect>>& effects, uint32_t id,
                           bool force);

private:
    std::vector<std::unique_ptr<SelectionEffect>> m_effects;
    const uint32_t* m_frameCounter;
};

// Build mode's effects: the plain ones and those of the selected build items, which are drawn
// first and consulted first.
class DualSelectionEffectList {
public:
    explicit DualSelectionEffectList(const uint32_t* frameCounter) : m_plain(frameCounter) {}
    ~DualSelectionEffectList();
    DualSelectionEffectList(const DualSelectionEffectList&) = delete;
    DualSelectionEffectList& operator=(const DualSelectionEffectList&) = delete;

    void Add(std::unique_ptr<SelectionEffect> effect, bool selected);
    void DrawAll(IRALDevice* device, RenderCamera* camera);
    void RetainFor(uint32_t id);
    bool RemoveFor(uint32_t id, bool force);
    void Clear();
    void FreezePlain() { m_plain.FreezeAll(); }
    void UnfreezePlain() { m_plain.UnfreezeAll(); }

    size_t SelectedCount() const { return m_selected.size(); }
    SelectionEffect* GetSelected(size_t index) const { return m_selected[index].get(); }
    SelectionEffectList& GetPlain() { return m_plain; }

private:
    SelectionEffectList m_plain;
    std::vector<std::unique_ptr<SelectionEffect>> m_selected;
};
