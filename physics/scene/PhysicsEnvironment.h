#pragma once

#include "world/setting/BackdropLoader.h"

#include <cstdint>

class PhysicsWorld;

// The environment parameters a backdrop sets, applied to the physics world: the air
// resistance slows the moving bodies until the environment is reset. Other parameters have no
// effect on the simulation.
class PhysicsEnvironment final : public IEnvironmentManager {
public:
    // The world is not owned; null applies nothing.
    explicit PhysicsEnvironment(PhysicsWorld* world) : m_world(world) {}

    // A null value changes nothing.
    void SetParameter(int32_t id, const float* value) override;
    void Reset() override;

private:
    PhysicsWorld* m_world;
};
