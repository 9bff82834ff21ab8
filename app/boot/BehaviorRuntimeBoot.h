#pragma once

#include "animation/character/BehaviorAssetSource.h"
#include "world/BehaviorComponentService.h"

class IEntityLog;
class ResourceDatabase;

// The entity manager's behaviour runtime over our own: characters load from the resource
// database as behaviour characters. Behaviour components join with their subsystem; until
// then entities get characters but no component.
class CharacterBehaviorRuntime final : public IBehaviorRuntime {
public:
    // Neither is owned; without a database no character loads.
    CharacterBehaviorRuntime(ResourceDatabase* database, IEntityLog* log);

    KRIntrusivePointer<IBehaviorCharacter> LoadCharacter(const UnicodeStringToken& file) override;
    KRIntrusivePointer<IBehaviorComponent> CreateComponent(const BehaviorComponentArgs&) override {
        return nullptr;
    }

private:
    std::unique_ptr<DatabaseBehaviorAssets> m_assets;
    IEntityLog* m_log;
};
