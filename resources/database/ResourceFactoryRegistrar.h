#pragma once

#include "resources/system/CoreResourceFactoryRegistrar.h"
#include "resources/system/IResourceFactoryRegistrar.h"

// The game's registrar: the framework's types through the core registrar, then the four asset
// types of the physics and animation kit (render models, scene containers, character data,
// animations).
class ResourceFactoryRegistrar final : public IResourceFactoryRegistrar {
public:
    void RegisterAll(ResourceDatabase& database, ResourceFormatPicker* picker) override;
    void UnregisterAll() override;

private:
    CoreResourceFactoryRegistrar m_core;
};
