#pragma once

#include "animation/character/BehaviorAssetSource.h"
#include "animation/component/GameBehaviorServices.h"
#include "world/BehaviorComponentService.h"
#include "world/controllers/ControllerServices.h"

class IEntityLog;
class KRMessageManager;
class ResourceDatabase;

// The entity manager's behaviour runtime over our own: characters load from the resource
// database as behaviour characters, and each animated entity gets the animal's component (the
// plain one for type 5). Their graph events go out on the message bus.
class CharacterBehaviorRuntime final : public IBehaviorRuntime {
public:
    // None is owned; without a database no character loads, without a message manager no
    // graph event is sent.
    CharacterBehaviorRuntime(ResourceDatabase* database, IEntityLog* log,
                             KRMessageManager* messages);

    KRIntrusivePointer<IBehaviorCharacter> LoadCharacter(const UnicodeStringToken& file) override;
    // Null for a character this runtime did not load.
    KRIntrusivePointer<IBehaviorComponent>
    CreateComponent(const BehaviorComponentArgs& args) override;

private:
    std::unique_ptr<DatabaseBehaviorAssets> m_assets;
    IEntityLog* m_log;
    GameBehaviorServices m_services;
};

// What the actors drive each frame: the graph's update, then the pose update that moves the
// entity.
class BehaviorComponentStepper final : public IBehaviorStepper {
public:
    void Advance(IBehaviorComponent& behavior, float seconds) override;
    void ApplyMotion(IBehaviorComponent& behavior, float seconds, Matrix44& transform) override;

    static BehaviorComponentStepper& Shared();
};
