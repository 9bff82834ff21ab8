#pragma once

#include "app/flow/SettingWorld.h"
#include "core/refs/EntityHandle.h"
#include "messages/KRUListener.h"
#include "render/system/ParamBlock.h"

#include <vector>

class IEntityCollection;
class KRMessage;
class KRMessageManager;

// Keeps every entity's "InWater" equal to whether it touched a water volume during the last
// physics step. The flags are cleared before each step and set again by the step's contacts.
class WaterVolumes final : public ISettingMember, public KRUListener {
public:
    // Neither is owned; the collection names entities by GUID and may be null (then nothing
    // is ever marked).
    WaterVolumes(KRMessageManager* messages, IEntityCollection* entities);
    ~WaterVolumes() override;
    WaterVolumes(const WaterVolumes&) = delete;
    WaterVolumes& operator=(const WaterVolumes&) = delete;

    void OnMessage(KRMessage* message) override;
    void SetEntityManager(IEntityManager* entities) override;

    // The entities flagged since the last clear.
    const std::vector<EntityHandle>& GetInWater() const { return m_inWater; }

private:
    void Mark(uint32_t guid, bool staticContact);
    void Forget(const EntityHandle& entity);
    void ClearAll();

    IEntityCollection* m_entities;
    std::vector<EntityHandle> m_inWater;
};

// "WaterOcclusionColor" for the water-occlusion material: the setting's colour, written into
// every effect that binds it while enabled.
class WaterOcclusionSettings final : public ParamBlock, public IWaterOcclusionSettings {
public:
    // Joins the scene parameters (not owned; null joins nothing) until destroyed.
    WaterOcclusionSettings(ParamBlockIdAllocator* allocator, SceneParameters* scene);
    ~WaterOcclusionSettings() override;

    // The member's frame update does nothing; the block's update writes the colour.
    using ISettingMember::Update;
    void Update(const ParamBlockContext& context) override;
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    void SetColour(float red, float green, float blue, float alpha) override;

    bool IsEnabled() const { return m_enabled; }
    const float* GetColour() const { return m_colour; }

private:
    SceneParameters* m_scene;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool m_enabled = false;
    bool m_registered = false;
};
