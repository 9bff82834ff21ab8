/*
 * Hands out the engine's game object ids: a lasting one for each entity key, and temporary ones
 * borrowed from a fixed range and given back. Attach sets the engine and fills the temporary pool,
 * so it comes before either use. The pool is guarded by m_mutex with bounded waits; the entity map
 * is not, so GetEntityObject calls must not overlap.
 */
#include "audio/wwise/SoundGameObjectRegistry.h"

#include "core/platform/KRMutex.h"
#include "platform/sound/Engine.h"

#include <mutex>

namespace {

constexpr uint32_t kTakeWaitMs = 10;
// A take that times out merely yields no object, but a give-back that times out keeps the id out
// of the pool until the next Attach.
constexpr uint32_t kGiveBackWaitMs = 100;

// Made on first use (an end-of-event callback may be first), forgotten at shut-down.
std::mutex g_registryGuard;
SoundGameObjectRegistry* g_registry = nullptr;

} // namespace

SoundGameObjectRegistry::SoundGameObjectRegistry() : m_mutex(KRMutex::Create()) {}

SoundGameObjectRegistry::~SoundGameObjectRegistry() {
    delete m_mutex;
}

SoundGameObjectRegistry& SoundGameObjectRegistry::Instance() {
    std::lock_guard<std::mutex> lock(g_registryGuard);
    if (g_registry == nullptr) {
        g_registry = new SoundGameObjectRegistry();
    }
    return *g_registry;
}

SoundGameObjectRegistry* SoundGameObjectRegistry::Existing() {
    std::lock_guard<std::mutex> lock(g_registryGuard);
    return g_registry;
}

void SoundGameObjectRegistry::Shutdown() {
    SoundGameObjectRegistry* registry = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_registryGuard);
        // Detached under the guard, then torn down outside it. References from Instance are dead
        // afterwards, and the engine must still be alive here.
        registry = g_registry;
        g_registry = nullptr;
    }
    if (registry == nullptr) {
        return;
    }
    if (registry->m_engine != nullptr) {
        for (const auto& [key, id] : registry->m_entities) {
            registry->m_engine->UnregisterGameObject(id);
        }
    }
    delete registry;
}

void SoundGameObjectRegistry::Attach(amv::sound::Engine* engine) {
    m_engine = engine;
    if (m_mutex == nullptr || !m_mutex->Wait(kTakeWaitMs)) {
        return;
    }
    m_free.clear();
    // Both ends belong to the range, hence the + 1. Refilling takes back every id, so no temporary
    // may be out at this point.
    m_free.reserve(kLastTemporary - kFirstTemporary + 1);
    for (amv::sound::GameObjectId id = kFirstTemporary; id <= kLastTemporary; ++id) {
        m_free.push_back(id);
    }
    m_mutex->Release();
}

amv::sound::GameObjectId SoundGameObjectRegistry::GetEntityObject(SoundEntityKey key) {
    auto found = m_entities.find(key);
    if (found != m_entities.end()) {
        return found->second;
    }
    if (m_nextEntity == kNoObject || m_engine == nullptr ||
        m_engine->RegisterGameObject(m_nextEntity) != amv::sound::Result::Success) {
        return kNoObject;
    }
    m_entities.emplace(key, m_nextEntity);
    // Advances only after a successful registration, so a refused id is tried again next time.
    return m_nextEntity++;
}

amv::sound::GameObjectId SoundGameObjectRegistry::AcquireTemporary() {
    if (m_mutex == nullptr || !m_mutex->Wait(kTakeWaitMs)) {
        return kNoObject;
    }
    if (m_free.empty()) {
        m_mutex->Release();
        return kNoObject;
    }
    const amv::sound::GameObjectId id = m_free.back();
    m_free.pop_back();
    m_mutex->Release();
    if (m_engine != nullptr) {
        m_engine->RegisterGameObject(id);
    }
    return id;
}

void SoundGameObjectRegistry::ReleaseTemporary(amv::sound::GameObjectId id) {
    if (m_engine != nullptr) {
        // Unregistered before it returns to the pool; otherwise another thread could take and
        // register the id, only to lose it here.
        m_engine->UnregisterGameObject(id);
    }
    if (m_mutex == nullptr || !m_mutex->Wait(kGiveBackWaitMs)) {
        return;
    }
    m_free.push_back(id);
    m_mutex->Release();
}

size_t SoundGameObjectRegistry::FreeTemporaryCount() {
    if (m_mutex == nullptr || !m_mutex->Wait(kGiveBackWaitMs)) {
        // Zero also stands for a lock not obtained in time.
        return 0;
    }
    const size_t count = m_free.size();
    m_mutex->Release();
    return count;
}
