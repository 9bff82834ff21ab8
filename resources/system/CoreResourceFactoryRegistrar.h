#pragma once

#include "resources/system/IResourceFactoryRegistrar.h"

#include <functional>

// The framework's own resource types: "xml" (1), "raw" (0), the particle systems (13) and
// "PMap" (21), registered in that order, so that the start-up packages read before the render
// device find each of them.
class CoreResourceFactoryRegistrar : public IResourceFactoryRegistrar {
public:
    // The particle-system loader belongs to a higher layer, which hands it over here; without
    // one, type 13 gets no loader.
    void SetParticleSystemRegistration(std::function<void(ResourceDatabase&)> registration) {
        m_particleSystems = std::move(registration);
    }

    void RegisterAll(ResourceDatabase& database, ResourceFormatPicker* picker) override;
    void UnregisterAll() override {}

private:
    std::function<void(ResourceDatabase&)> m_particleSystems;
};
