#pragma once

#include "animation/character/BehaviorAssetSource.h"
#include "animation/component/BehaviorComponentServices.h"
#include "world/BehaviorComponentService.h"
#include "world/controllers/ControllerServices.h"

class IEntityLog;
class ResourceDatabase;

// The entity manager's behaviour runtime over our own: characters load from the resource
// database as behaviour characters, and each animated entity gets the animal's component (the
// plain one for type 5). The event dispatcher, climbing paths and state paths are stand-ins
// until their owners land.
class CharacterBehaviorRuntime final : public IBehaviorRuntime {
public:
    // Neither is owned; without a database no character loads.
    CharacterBehaviorRuntime(ResourceDatabase* database, IEntityLog* log);

    KRIntrusivePointer<IBehaviorCharacter> LoadCharacter(const UnicodeStringToken& file) override;
    // Null for a character this runtime did not load.
    KRIntrusivePointer<IBehaviorComponent>
    CreateComponent(const BehaviorComponentArgs& args) override;

private:
    std::unique_ptr<DatabaseBehaviorAssets> m_assets;
    IEntityLog* m_log;
    NullBehaviorComponentServices m_services;
};

// What the actors drive each frame: the graph's update, then the pose update that moves the
// entity.
class BehaviorComponentStepper final : public IBehaviorStepper {
public:
    void Advance(IBehaviorComponent& behavior, float seconds) override;
    void ApplyMotion(IBehaviorComponent& behavior, float seconds, Matrix44& transform) override;

    static BehaviorComponentStepper& Shared();
};
