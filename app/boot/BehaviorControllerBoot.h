#pragma once

#include "world/controllers/BehaviorControllerServices.h"

#include <memory>

class AntiGravityActionFactory;
class PhysicsWorld;

// The behaviour controllers' anti-gravity actions, made by the physics scene's factory over the
// one physics world.
class SceneAntiGravitySource final : public IAntiGravityActionSource {
public:
    // The world (not owned) must outlive the source; null makes no actions.
    explicit SceneAntiGravitySource(PhysicsWorld* world);
    ~SceneAntiGravitySource() override;
    PointerBox* MakeAction(const IKRPropertyContainer& description) override;

private:
    std::unique_ptr<AntiGravityActionFactory> m_factory;
};
