#pragma once

#include "core/refs/EntityHandle.h"
#include "world/controllers/ControllerServices.h"
#include "world/controllers/SettingControllerServices.h"

#include <cstdint>
#include <memory>
#include <vector>

class ParticleEffectControl;
class ParticleEffectSet;
class ParticleSystemCache;

// Shows one of several effects at its entity, switched by "ChangeStaticParticles".
class SwitchableParticle final : public KRController {
public:
    SwitchableParticle(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                       ResourceDatabase* resources);
    ~SwitchableParticle() override;
    void Update() override;
    void HandleMessage(KRMessage* message) override;
    const ParticleEffectSet& GetEffects() const { return *m_effects; }

private:
    // The owner's "Transform", times its "SwitchableParticleTransform" when it has one.
    Matrix44 Placement() const;

    EntityHandle m_owner;
    std::unique_ptr<ParticleEffectSet> m_effects;
};

// Weather particles at fixed nodes of the owner's model and one that follows the camera,
// registered with the live particle systems while a weather machine is on.
class WeatherEffects final : public KRController {
public:
    WeatherEffects(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
                   ResourceDatabase* resources, ISettingCameraService* camera,
                   const IKRPropertyContainer& description);
    ~WeatherEffects() override;
    void Update() override;
    void HandleMessage(KRMessage* message) override;

    bool IsActive() const { return m_active; }
    // The camera effect (null when its system could not be had), then one per static node.
    ParticleEffectControl* GetCameraControl() const { return m_camera.get(); }
    size_t GetStaticCount() const { return m_static.size(); }
    ParticleEffectControl* GetStaticControl(size_t i) const { return m_static[i].get(); }

private:
    void SendAll(int32_t type);

    std::unique_ptr<ParticleSystemCache> m_cache;
    std::unique_ptr<ParticleEffectControl> m_camera;
    std::vector<std::unique_ptr<ParticleEffectControl>> m_static;
    ISettingCameraService* m_cameraService;
    float m_cameraDistance;
    bool m_active = false;
};

class SwitchableParticleFactory final : public SettingControllerFactory {
public:
    using SettingControllerFactory::SettingControllerFactory;
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;
};

class WeatherEffectsFactory final : public SettingControllerFactory {
public:
    using SettingControllerFactory::SettingControllerFactory;
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description) override;
};
