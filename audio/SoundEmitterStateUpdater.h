#pragma once

#include "audio/SoundEmitter.h"
#include "messages/KRUListener.h"

#include <memory>

class Entity;
class EntityCollection;
class SoundEmitterManager;

// The environment of the last backdrop loaded with sound data: (no name, 1.0) when it has none.
class SoundEnvironmentTracker final : public KRUListener {
public:
    explicit SoundEnvironmentTracker(KRMessageManager* messages);
    ~SoundEnvironmentTracker() override;

    void OnMessage(KRMessage* message) override;
    // Reads a backdrop's map as its loading message brings it.
    void OnBackdropLoading(const IKRPropertyContainer& backdrop);
    void Visit(SoundEmitter& emitter) const;
    const SoundEnvironmentSend& GetCurrent() const { return m_current; }

private:
    SoundEnvironmentSend m_current;
    SoundEnvironmentSend m_backdrop;
    SoundEnvironmentSend m_default;
};

// The entities with "SoundData" in the world, and how much those between the listener and an
// emitter muffle it.
class SoundOcclusionTracker final : public KRUListener {
public:
    SoundOcclusionTracker(KRMessageManager* messages, SoundSystem* system);
    ~SoundOcclusionTracker() override;

    void OnMessage(KRMessage* message) override;
    void AddOccluder(Entity* entity);
    void RemoveOccluder(Entity* entity);
    void Visit(SoundEmitter& emitter) const;
    uint32_t OccluderCount() const;

private:
    SoundSystem* m_system;
    std::unique_ptr<EntityCollection> m_occluders;
};

// Brings every emitter up to date with the environment and the occluders four times a second.
class SoundEmitterStateUpdater {
public:
    static constexpr float kRefreshInterval = 0.25f;

    SoundEmitterStateUpdater(KRMessageManager* messages, SoundSystem* system,
                             SoundEmitterManager* emitters);
    ~SoundEmitterStateUpdater();

    void Tick(float dt);
    // Every emitter of every group in order: occlusion, then environment.
    void Refresh();
    SoundOcclusionTracker& Occlusion() { return m_occlusion; }
    SoundEnvironmentTracker& Environment() { return m_environment; }

private:
    SoundEmitterManager* m_emitters;
    SoundOcclusionTracker m_occlusion;
    SoundEnvironmentTracker m_environment;
    float m_accumulator = 0.0f;
};
