#pragma once

#include "audio/SoundSystem.h"
#include "platform/sound/SoundTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class KRMutex;
namespace amv::sound {
class Engine;
}

// The kit's game objects of the running game: 2 is the global object, 3 to 52 the pool of
// temporary objects for one-shot positioned events, 1000 upward one per entity key, kept until
// shut-down. The pool is given back when an event ends (the kit's callbacks, made on the main
// thread by the sound system's update); it keeps its mutex all the same. The entity map is the
// main thread's alone.
class SoundGameObjectRegistry {
public:
    static constexpr amv::sound::GameObjectId kGlobalObject = 2;
    static constexpr amv::sound::GameObjectId kFirstTemporary = 3;
    static constexpr amv::sound::GameObjectId kLastTemporary = 52;
    static constexpr amv::sound::GameObjectId kFirstEntity = 1000;
    static constexpr amv::sound::GameObjectId kNoObject = 0xFFFFFFFFu;

    // Made on first use.
    static SoundGameObjectRegistry& Instance();
    // The registry when there is one; never makes it (the kit's last callbacks come after
    // shut-down).
    static SoundGameObjectRegistry* Existing();
    // Unregisters every entity object and deletes the registry; a later Instance makes a fresh
    // one with an empty pool.
    static void Shutdown();

    SoundGameObjectRegistry(const SoundGameObjectRegistry&) = delete;
    SoundGameObjectRegistry& operator=(const SoundGameObjectRegistry&) = delete;
    ~SoundGameObjectRegistry();

    // Records the kit and refills the pool (3 to 52) when the mutex comes within 10 ms.
    void Attach(amv::sound::Engine* engine);
    // The key's object, registered with the kit on first use; kNoObject when the kit refuses.
    amv::sound::GameObjectId GetEntityObject(SoundEntityKey key);
    // The last free id, registered with the kit; kNoObject when none is free or the mutex does
    // not come within 10 ms.
    amv::sound::GameObjectId AcquireTemporary();
    // Unregisters the id and gives it back when the mutex comes within 100 ms.
    void ReleaseTemporary(amv::sound::GameObjectId id);

    // For tests.
    size_t FreeTemporaryCount();
    size_t EntityCount() const { return m_entities.size(); }

private:
    SoundGameObjectRegistry();

    amv::sound::Engine* m_engine = nullptr;
    std::map<SoundEntityKey, amv::sound::GameObjectId> m_entities;
    std::vector<amv::sound::GameObjectId> m_free;
    amv::sound::GameObjectId m_nextEntity = kFirstEntity;
    KRMutex* m_mutex;
};
