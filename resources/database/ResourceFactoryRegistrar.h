#pragma once

#include "properties/rules/IPropertyOperatorFactory.h"
#include "resources/database/PhysicsAssetServices.h"
#include "resources/system/CoreResourceFactoryRegistrar.h"
#include "resources/system/IResourceFactoryRegistrar.h"

#include <functional>

// The game's registrar: the framework's types through the core registrar, then the four asset
// types of the physics and animation kit (render models, scene containers, character data,
// animations).
class ResourceFactoryRegistrar final : public IResourceFactoryRegistrar {
public:
    // Neither is owned. The render-model loader is made over both, so they must outlive the
    // resource database.
    ResourceFactoryRegistrar(IPropertyOperatorFactory& operatorFactory,
                             ISurfaceNodeCollector& surfaceNodes)
        : m_operatorFactory(operatorFactory), m_surfaceNodes(surfaceNodes) {}

    // Registers the render-model loader of a higher layer in place of the byte stand-in; when
    // it registers nothing, the stand-in is registered.
    void SetRenderModelRegistration(std::function<bool(ResourceDatabase&)> registration) {
        m_renderModels = std::move(registration);
    }

    // Handed to the embedded core registrar, which registers it between "raw" and "PMap".
    void SetParticleSystemRegistration(std::function<void(ResourceDatabase&)> registration) {
        m_core.SetParticleSystemRegistration(std::move(registration));
    }

    void RegisterAll(ResourceDatabase& database, ResourceFormatPicker* picker) override;
    void UnregisterAll() override;

private:
    CoreResourceFactoryRegistrar m_core;
    IPropertyOperatorFactory& m_operatorFactory;
    ISurfaceNodeCollector& m_surfaceNodes;
    std::function<bool(ResourceDatabase&)> m_renderModels;
};
