#pragma once

// The resource system as the main loop sees it. It also keeps whether the game simulation
// runs: running from start-up, stopped after "StopGameSimulation", running again after
// "StartGameSimulation".
class IResourceSystem {
public:
    virtual ~IResourceSystem() = default;

    virtual void Start() = 0;
    virtual bool IsSimulationRunning() const = 0;
    // The main loop has ended; shutdown follows.
    virtual void OnRunFinished() = 0;
};
