/*
 * Makes anti-gravity actions through a factory that exists only when the constructor was given a
 * world with a Havok world behind it; otherwise MakeAction answers null.
 */
#include "app/boot/BehaviorControllerBoot.h"

#include "physics/PhysicsWorld.h"
#include "physics/scene/AntiGravityAction.h"

SceneAntiGravitySource::SceneAntiGravitySource(PhysicsWorld* world) {
    if (world != nullptr && world->GetHavokWorld() != nullptr) {
        m_factory = std::make_unique<AntiGravityActionFactory>(world->GetHavokWorld());
    }
}

SceneAntiGravitySource::~SceneAntiGravitySource() = default;

// The caller takes over the released box.
PointerBox* SceneAntiGravitySource::MakeAction(const IKRPropertyContainer& description) {
    if (m_factory == nullptr) {
        return nullptr;
    }
    // The action is its own box: destroying the box destroys the action.
    return m_factory->Create(nullptr, &description).release();
}
