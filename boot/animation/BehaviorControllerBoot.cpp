/*
 * Adapts the physics scene's anti-gravity factory and a setting's entity list to the interfaces
 * the controllers call, answering null or zero when there is nothing behind them.
 */
#include "boot/animation/BehaviorControllerBoot.h"

#include "physics/PhysicsWorld.h"
#include "physics/scene/AntiGravityAction.h"
#include "world/SettingMessageServices.h"

#include <cstddef>
#include <limits>

SceneAntiGravitySource::SceneAntiGravitySource(PhysicsWorld* world) {
    // Checked once, here: without a Havok world at this moment, MakeAction answers null for good.
    if (world != nullptr && world->GetHavokWorld() != nullptr) {
        m_factory = std::make_unique<AntiGravityActionFactory>(world->GetHavokWorld());
    }
}

SceneAntiGravitySource::~SceneAntiGravitySource() = default;

PointerBox* SceneAntiGravitySource::MakeAction(const IKRPropertyContainer& description) {
    if (m_factory == nullptr) {
        return nullptr;
    }
    // The action is its own box: destroying the box destroys the action.
    return m_factory->Create(nullptr, &description).release();
}

int32_t SettingAnimalList::Count() const {
    if (m_list == nullptr) {
        return 0;
    }
    const size_t count = m_list->Count();
    // A larger count is held at 2147483647, the most the result can carry.
    const auto most = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(count < most ? count : most);
}

Entity* SettingAnimalList::At(int32_t index) const {
    // Negative indexes stop before the cast, which would turn -1 into the largest size_t.
    if (m_list == nullptr || index < 0) {
        return nullptr;
    }
    return m_list->At(static_cast<size_t>(index)).Get();
}
