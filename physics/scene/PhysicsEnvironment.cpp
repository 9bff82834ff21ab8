#include "physics/scene/PhysicsEnvironment.h"

#include "physics/PhysicsWorld.h"
#include "platform/physics/World.h"

void PhysicsEnvironment::SetParameter(int32_t id, const float* value) {
    amv::physics::World* world = m_world != nullptr ? m_world->GetHavokWorld() : nullptr;
    if (world == nullptr || value == nullptr || id != kEnvironmentParameterAirResistance) {
        return;
    }
    // A value the world refuses (negative, not finite) leaves the air as it was.
    world->SetAirResistance(*value);
}

void PhysicsEnvironment::Reset() {
    if (amv::physics::World* world = m_world != nullptr ? m_world->GetHavokWorld() : nullptr) {
        world->SetAirResistance(0.0f);
    }
}
