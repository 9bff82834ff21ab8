#pragma once

#include "app/IKRUpdatable.h"
#include "render/particles/ParticleElement.h"

class FrameClock;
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

    void Update() override;
    void Render(RenderQueue* queue);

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
};
