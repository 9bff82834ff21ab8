#pragma once

#include "world/controllers/BehaviorControllerServices.h"

#include <cstdint>
#include <memory>

class AntiGravityActionFactory;
class FilteredEntityList;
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

// The setting's animal list (its "AnimalFlag" entities, in order of arrival) as the behaviour
// and toy controllers read it; empty while no setting holds one.
class SettingAnimalList final : public IAnimalList {
public:
    // The list is not owned; null empties this.
    void Set(const FilteredEntityList* list) { m_list = list; }
    const FilteredEntityList* Get() const { return m_list; }
    int32_t Count() const override;
    Entity* At(int32_t index) const override;

private:
    const FilteredEntityList* m_list = nullptr;
};
