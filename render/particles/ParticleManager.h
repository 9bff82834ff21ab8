#pragma once

#include "app/IKRUpdatable.h"
#include "core/refs/KRIntrusivePointer.h"
#include "render/particles/ParticleElement.h"

#include <list>

class FrameClock;
class ParticleSystemInstance;
class RenderCamera;
class RenderQueue;

// Keeps every live particle system, steps it each frame and draws it into the frame's queue.
// Its three registries of element kinds are published for the readers and cloners that work
// without the manager.
class ParticleManager : public IKRUpdatable {
public:
    // The clock is not owned and must outlive the manager.
    explicit ParticleManager(const FrameClock* clock);
    ~ParticleManager() override;
    ParticleManager(const ParticleManager&) = delete;
    ParticleManager& operator=(const ParticleManager&) = delete;

    // Steps every instance by the clock's last step; instances that ended are told so and
    // dropped.
    void Update() override;
    // Draws the layers of every enabled instance into the queue.
    void Render(RenderQueue* queue, const RenderCamera* camera = nullptr);
    // Keeps a reference; null is ignored.
    void AddInstance(ParticleSystemInstance* instance);
    // Drops every entry of the instance; safe from a listener while Update runs.
    void RemoveInstance(ParticleSystemInstance* instance);
    size_t GetInstanceCount() const;
    // Entries emptied during a walk stay null until it ends.
    const std::list<KRIntrusivePointer<ParticleSystemInstance>>& GetInstances() const {
        return m_instances;
    }

    const FrameClock* GetClock() const { return m_clock; }
    ParticleEmitterRegistry& GetEmitterShapes() { return m_emitterShapes; }
    ParticleRendererRegistry& GetRenderers() { return m_renderers; }
    ParticleModifierRegistry& GetModifiers() { return m_modifiers; }

    // The registries of the live manager; null without one.
    static ParticleEmitterRegistry* GetEmitterShapeRegistry();
    static ParticleRendererRegistry* GetRendererRegistry();
    static ParticleModifierRegistry* GetModifierRegistry();

private:
    const FrameClock* m_clock;
    ParticleEmitterRegistry m_emitterShapes;
    ParticleRendererRegistry m_renderers;
    ParticleModifierRegistry m_modifiers;
    std::list<KRIntrusivePointer<ParticleSystemInstance>> m_instances;
    bool m_walking = false;
};
