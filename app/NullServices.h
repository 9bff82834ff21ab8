#pragma once

#include "app/IInputConfiguration.h"
#include "app/IKRUpdatable.h"
#include "app/IRenderSystem.h"
#include "app/ISceneRenderStep.h"
#include "app/IStoryManager.h"
#include "resources/IResourceDatabase.h"
#include "resources/IResourceSystem.h"

// Stand-ins for the services whose subsystems are not part of the program yet: each does
// nothing and answers as a freshly started service would, so the main loop runs its full
// order over them.

// A per-frame service that has nothing to do; the name says which one it stands for.
class NullUpdatable final : public IKRUpdatable {
public:
    explicit NullUpdatable(const char* standsFor) : m_standsFor(standsFor) {}
    void Update() override {}
    const char* GetStandsFor() const { return m_standsFor; }

private:
    const char* m_standsFor;
};

// No data is loaded; the simulation runs from start-up until told otherwise.
class NullResourceSystem final : public IResourceSystem {
public:
    void Start() override { m_started = true; }
    bool IsSimulationRunning() const override { return m_simulationRunning; }
    void OnRunFinished() override { m_finished = true; }
    void SetSimulationRunning(bool running) { m_simulationRunning = running; }
    bool IsStarted() const { return m_started; }
    bool IsFinished() const { return m_finished; }

private:
    bool m_simulationRunning = true;
    bool m_started = false;
    bool m_finished = false;
};

class NullResourceDatabase final : public IResourceDatabase {
public:
    void OnApplicationFinished() override {}
};

class NullRenderSystem final : public IRenderSystem {
public:
    void SetLoadingHint(bool /*loading*/) override {}
    IKRUpdatable* GetParticleManager() override { return &m_particles; }
    void ReleaseDefaultMaterial() override {}

private:
    NullUpdatable m_particles{"ParticleManager"};
};

class NullSceneRenderStep final : public ISceneRenderStep {
public:
    void Update() override {}
    void SetPaused(bool paused) override { m_paused = paused; }
    bool IsPaused() const { return m_paused; }

private:
    bool m_paused = false;
};

class NullInputConfiguration final : public IInputConfiguration {
public:
    void Update() override {}
    void SetInputMode(int32_t /*player*/, int32_t /*mode*/) override {}
};

class NullStoryManager final : public IStoryManager {
public:
    void RunStoryList(const StringToken& /*listKey*/) override {}
    void DestroyAllStories() override {}
};
