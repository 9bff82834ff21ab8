#pragma once

#include "resources/system/IResourceFactoryRegistrar.h"

// The framework's own resource types: "xml" (1), "raw" (0) and "PMap" (21), registered in that
// order. The particle-system type (13) is registered by the particle code.
class CoreResourceFactoryRegistrar : public IResourceFactoryRegistrar {
public:
    void RegisterAll(ResourceDatabase& database, ResourceFormatPicker* picker) override;
    void UnregisterAll() override {}
};
