#pragma once

#include "properties/rules/IPropertyOperatorFactory.h"
#include "resources/database/PhysicsAssetServices.h"
#include "resources/system/CoreResourceFactoryRegistrar.h"
#include "resources/system/IResourceFactoryRegistrar.h"

// The game's registrar: the framework's types through the core registrar, then the four asset
// types of the physics and animation kit (render models, scene containers, character data,
// animations).
class ResourceFactoryRegistrar final : public IResourceFactoryRegistrar {
public:
    // None is owned. The render-model loader is made over all three, so they must outlive the
    // resource database.
    ResourceFactoryRegistrar(IPhysicsAssetLoaderContext& physicsContext,
                             IPropertyOperatorFactory& operatorFactory,
                             ISurfaceNodeCollector& surfaceNodes)
        : m_physicsContext(physicsContext), m_operatorFactory(operatorFactory),
          m_surfaceNodes(surfaceNodes) {}

    void RegisterAll(ResourceDatabase& database, ResourceFormatPicker* picker) override;
    void UnregisterAll() override;

private:
    CoreResourceFactoryRegistrar m_core;
    IPhysicsAssetLoaderContext& m_physicsContext;
    IPropertyOperatorFactory& m_operatorFactory;
    ISurfaceNodeCollector& m_surfaceNodes;
};
