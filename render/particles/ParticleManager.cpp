#include "render/particles/ParticleManager.h"

#include "render/particles/ParticleEmitter.h"

namespace {

ParticleEmitterRegistry* g_emitterShapes = nullptr;
ParticleRendererRegistry* g_renderers = nullptr;
ParticleModifierRegistry* g_modifiers = nullptr;

} // namespace

ParticleManager::ParticleManager(const FrameClock* clock) : m_clock(clock) {
    g_emitterShapes = &m_emitterShapes;
    g_renderers = &m_renderers;
    g_modifiers = &m_modifiers;
    ParticleEmitter::SetCloneRegistry(&m_emitterShapes);
}

ParticleManager::~ParticleManager() {
    if (g_emitterShapes == &m_emitterShapes) {
        g_emitterShapes = nullptr;
        g_renderers = nullptr;
        g_modifiers = nullptr;
        ParticleEmitter::SetCloneRegistry(nullptr);
    }
}

void ParticleManager::Update() {}

void ParticleManager::Render(RenderQueue* /*queue*/) {}

ParticleEmitterRegistry* ParticleManager::GetEmitterShapeRegistry() {
    return g_emitterShapes;
}
ParticleRendererRegistry* ParticleManager::GetRendererRegistry() {
    return g_renderers;
}
ParticleModifierRegistry* ParticleManager::GetModifierRegistry() {
    return g_modifiers;
}
