/*
 * Runs the live particle systems and publishes the three element registries through file-level
 * pointers, which the static getters return. Construction publishes the registries and then fills
 * them; after that, Update steps the instances and Render walks their layers. The two share one
 * list with the add and remove calls, and m_walking decides whether a removal may erase an entry
 * or must just empty it.
 */
#include "render/particles/ParticleManager.h"

#include "core/util/FrameClock.h"
#include "render/particles/BillboardRenderer.h"
#include "render/particles/DecalRenderer.h"
#include "render/particles/ParticleEmitter.h"
#include "render/particles/ParticleModifier.h"
#include "render/particles/ParticleSystem.h"

#include <algorithm>

namespace {

// Not owned. The manager built last wins, as each constructor overwrites all three.
ParticleEmitterRegistry* g_emitterShapes = nullptr;
ParticleRendererRegistry* g_renderers = nullptr;
ParticleModifierRegistry* g_modifiers = nullptr;

} // namespace

ParticleManager::ParticleManager(const FrameClock* clock) : m_clock(clock) {
    g_emitterShapes = &m_emitterShapes;
    g_renderers = &m_renderers;
    g_modifiers = &m_modifiers;
    ParticleEmitter::SetCloneRegistry(&m_emitterShapes);
    RegisterParticleEmitters(m_emitterShapes);
    RegisterParticleModifiers(m_modifiers);
    RegisterBillboardRenderers(m_renderers);
    RegisterDecalRenderers(m_renderers);
}

ParticleManager::~ParticleManager() {
    // Instances go first, while the registries are still published, so that code run by their
    // destruction can still reach them.
    m_instances.clear();
    // If a second manager has published its own registries since, they stay in place. One
    // comparison is enough because the three are set together.
    if (g_emitterShapes == &m_emitterShapes) {
        g_emitterShapes = nullptr;
        g_renderers = nullptr;
        g_modifiers = nullptr;
        ParticleEmitter::SetCloneRegistry(nullptr);
    }
}

void ParticleManager::Update() {
    const float dt = m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
    // The negated test also turns away a NaN step. The flag stops a listener's nested Update from
    // stepping everything twice.
    if (!(dt > 0.0f) || m_walking) {
        return;
    }
    // Listeners may add and remove instances, this one included, while the walk runs: removal
    // only empties an entry, and the emptied entries go once the walk is over. Instances added
    // meanwhile are appended and stepped in the same walk, as before.
    m_walking = true;
    // A list keeps its iterators valid when entries are appended, and end() is read afresh on each
    // round, so additions are reached.
    for (auto it = m_instances.begin(); it != m_instances.end(); ++it) {
        // The reference keeps the instance alive while its listeners hear of its end.
        KRIntrusivePointer<ParticleSystemInstance> instance = *it;
        if (!instance || instance->Update(dt)) {
            continue;
        }
        // Emptied before the listeners run: they no longer find this entry in the count, and one
        // that adds the instance again gets a new entry.
        it->Reset();
        instance->NotifyFinished();
    }
    m_walking = false;
    m_instances.remove_if(
        [](const KRIntrusivePointer<ParticleSystemInstance>& entry) { return !entry; });
}

void ParticleManager::Render(RenderQueue* queue, const RenderCamera* camera) {
    for (const auto& instance : m_instances) {
        if (!instance || !instance->IsEnabled()) {
            continue;
        }
        for (ParticleLayer* layer : instance->GetLayers()) {
            layer->Render(queue, camera);
        }
    }
}

void ParticleManager::AddInstance(ParticleSystemInstance* instance) {
    if (instance != nullptr) {
        // Duplicates are kept: an instance added twice is stepped and drawn twice.
        m_instances.emplace_back(instance);
    }
}

void ParticleManager::RemoveInstance(ParticleSystemInstance* instance) {
    if (instance == nullptr) {
        return;
    }
    if (m_walking) {
        // Runs through the whole list without stopping at the first match, because an instance may
        // hold several entries.
        for (auto& entry : m_instances) {
            if (entry.Get() == instance) {
                entry.Reset();
            }
        }
        return;
    }
    m_instances.remove_if([instance](const KRIntrusivePointer<ParticleSystemInstance>& entry) {
        return entry.Get() == instance;
    });
}

size_t ParticleManager::GetInstanceCount() const {
    // The list's own size would include entries emptied during a walk.
    return static_cast<size_t>(
        std::count_if(m_instances.begin(), m_instances.end(),
                      [](const KRIntrusivePointer<ParticleSystemInstance>& entry) {
                          return static_cast<bool>(entry);
                      }));
}

ParticleEmitterRegistry* ParticleManager::GetEmitterShapeRegistry() {
    return g_emitterShapes;
}
ParticleRendererRegistry* ParticleManager::GetRendererRegistry() {
    return g_renderers;
}
ParticleModifierRegistry* ParticleManager::GetModifierRegistry() {
    return g_modifiers;
}
