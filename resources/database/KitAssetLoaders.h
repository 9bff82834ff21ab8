#pragma once

#include "core/refs/KRUResource.h"
#include "properties/rules/IPropertyOperatorFactory.h"
#include "resources/database/KRUResourceLoader.h"
#include "resources/database/PhysicsAssetServices.h"

#include <cstdint>
#include <vector>

// The assets of the physics and animation kit (render models, scene containers, character
// data, animations) as their bytes, until the kit that reads them exists. Each type keeps its
// own type id, so requests, the cache and the reports treat them as the real thing.
class KitAssetResource : public KRUResource {
public:
    KitAssetResource(const UnicodeStringToken& name, int32_t type) : KRUResource(name, type) {}

    uint32_t GetSize() const override { return static_cast<uint32_t>(m_bytes.size()); }
    const std::vector<uint8_t>& GetBytes() const { return m_bytes; }
    // False when the stream gave fewer bytes than it said it holds.
    bool ReadAll(IKRStream& stream);

private:
    std::vector<uint8_t> m_bytes;
};

// The resource class of one kit type, as its factory makes it.
template <int32_t Type>
class KitAsset final : public KitAssetResource {
public:
    explicit KitAsset(const UnicodeStringToken& name) : KitAssetResource(name, Type) {}
};

using RenderModelAsset = KitAsset<12>;
using HkxContainerAsset = KitAsset<19>;
using CharacterDataAsset = KitAsset<18>;
using AnimationAsset = KitAsset<17>;

// Makes the resource through the type's factory and reads the file into it.
class KitAssetLoader : public KRUResourceLoader {
public:
    explicit KitAssetLoader(int32_t type);

    int32_t GetOpenKind() const override { return m_openKind; }
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name, IKRStream& stream,
                          IKRUResourceFactory& factory, ResourceDatabase& database,
                          int32_t allocationLabel) override;

private:
    int32_t m_openKind;
};

// Render models; made over the services their import needs.
class HavokRenderModelLoader final : public KitAssetLoader {
public:
    // None is owned; all outlive the loader.
    HavokRenderModelLoader(IPhysicsAssetLoaderContext& physicsContext,
                           IPropertyOperatorFactory& operatorFactory,
                           ISurfaceNodeCollector& surfaceNodes)
        : KitAssetLoader(12), m_physicsContext(physicsContext), m_operatorFactory(operatorFactory),
          m_surfaceNodes(surfaceNodes) {}

    IPhysicsAssetLoaderContext& GetPhysicsContext() const { return m_physicsContext; }
    IPropertyOperatorFactory& GetOperatorFactory() const { return m_operatorFactory; }
    ISurfaceNodeCollector& GetSurfaceNodes() const { return m_surfaceNodes; }

private:
    IPhysicsAssetLoaderContext& m_physicsContext;
    IPropertyOperatorFactory& m_operatorFactory;
    ISurfaceNodeCollector& m_surfaceNodes;
};

class HkxContainerLoader final : public KitAssetLoader {
public:
    HkxContainerLoader() : KitAssetLoader(19) {}
};

class HavokCharacterDataLoader final : public KitAssetLoader {
public:
    HavokCharacterDataLoader() : KitAssetLoader(18) {}
};

class HavokAnimationLoader final : public KitAssetLoader {
public:
    HavokAnimationLoader() : KitAssetLoader(17) {}
};
