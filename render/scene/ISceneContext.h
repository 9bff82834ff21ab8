#pragma once

#include "core/refs/EntityHandle.h"

#include <vector>

class StringToken;

// What the scene renderer needs of the current setting.
class ISceneContext {
public:
    virtual ~ISceneContext() = default;

    virtual bool HasCurrentSetting() const = 0;
    // The setting's switch; true without a setting.
    virtual bool IsWaterOcclusionOn() const = 0;
    // The entities the setting draws into the occluded stage; null or empty for none.
    virtual const std::vector<EntityHandle>* GetOccludedEntities() const = 0;
    // An entity of the current setting by name; a null handle when there is none.
    virtual EntityHandle FindEntityByName(const char* name) const = 0;
};

// Entity questions of the scene renderer, answered by the world.
class IEntityLookup {
public:
    virtual ~IEntityLookup() = default;

    virtual bool Exists(const EntityHandle& entity) const = 0;
    // The entity's bool property, or the fallback when it has none.
    virtual bool GetBoolProperty(const EntityHandle& entity, const StringToken& key,
                                 bool fallback) const = 0;
};
