#pragma once

#include "core/refs/KRUResource.h"
#include "platform/asset/AssetFile.h"
#include "properties/rules/IPropertyOperatorFactory.h"
#include "resources/database/KRUResourceLoader.h"
#include "resources/database/PhysicsAssetServices.h"

#include <cstdint>
#include <string>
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

// The objects of one asset file, as a kit loader read it.
class AssetFileResource : public KRUResource {
public:
    AssetFileResource(const UnicodeStringToken& name, int32_t type) : KRUResource(name, type) {}

    // The bytes of the file read.
    uint32_t GetSize() const override { return m_size; }
    const amv::asset::AssetFile& GetFile() const { return m_file; }
    // Whether the last load refused a file whose objects would take more memory than
    // amv::asset::MemoryBudget allows a file of its size; its size then stays in GetRefusedSize.
    bool WasOverBudget() const { return m_overBudget; }
    uint64_t GetRefusedSize() const { return m_refusedSize; }

protected:
    amv::asset::AssetFile m_file;
    uint32_t m_size = 0;
    bool m_overBudget = false;
    uint64_t m_refusedSize = 0;
};

// "Asset '<name>' would take more than N bytes in memory (8 times its M bytes); it is not
// loaded." for a resource whose load was refused as over budget.
std::string OverBudgetReport(const AssetFileResource& resource);

// Animations and character data: asset files in the XML authoring form.
class HavokPackfileResource : public AssetFileResource {
public:
    using AssetFileResource::AssetFileResource;

    // Reads the stream's file in place of the one held; false (nothing held) when the stream
    // is short or does not hold a whole, sound asset file.
    bool Load(IKRStream& stream);
};

template <int32_t Type>
class HavokPackfile final : public HavokPackfileResource {
public:
    explicit HavokPackfile(const UnicodeStringToken& name) : HavokPackfileResource(name, Type) {}
};

using AnimationAsset = HavokPackfile<17>;
using CharacterDataAsset = HavokPackfile<18>;

// Scene containers: binary asset files with a scene, an animation object or both. When the
// animation object holds no clips, the load builds one from the scene nodes' key frames.
class HkxContainerResource final : public AssetFileResource {
public:
    explicit HkxContainerResource(const UnicodeStringToken& name) : AssetFileResource(name, 19) {}

    // As HavokPackfileResource::Load, for the binary form. A file without a scene is a container
    // all the same.
    bool Load(IKRStream& stream);

    // The first scene or animation object, or null.
    const amv::asset::Object* GetScene() const;
    const amv::asset::Object* GetAnimation() const;
    // Whether the clip of the animation object was built by the load.
    bool HasBuiltClips() const { return m_builtClips; }

private:
    void BuildClipsFromScene();

    bool m_builtClips = false;
};

// Makes the resource through the type's factory and has it read the stream.
class AssetFileLoader : public KRUResourceLoader {
public:
    explicit AssetFileLoader(int32_t type);

    int32_t GetOpenKind() const override { return m_openKind; }
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name, IKRStream& stream,
                          IKRUResourceFactory& factory, ResourceDatabase& database,
                          int32_t allocationLabel) override;

private:
    int32_t m_type;
    int32_t m_openKind;
};

// Animations load under the memory label "anim".
class HavokAnimationLoader final : public AssetFileLoader {
public:
    HavokAnimationLoader() : AssetFileLoader(17) {}
};

class HavokCharacterDataLoader final : public AssetFileLoader {
public:
    HavokCharacterDataLoader() : AssetFileLoader(18) {}
};

class HkxContainerLoader final : public AssetFileLoader {
public:
    HkxContainerLoader() : AssetFileLoader(19) {}
};

// Render models; made over the services their import needs.
class HavokRenderModelLoader final : public KitAssetLoader {
public:
    // None is owned; all outlive the loader.
    HavokRenderModelLoader(IPropertyOperatorFactory& operatorFactory,
                           ISurfaceNodeCollector& surfaceNodes)
        : KitAssetLoader(12), m_operatorFactory(operatorFactory), m_surfaceNodes(surfaceNodes) {}

    IPropertyOperatorFactory& GetOperatorFactory() const { return m_operatorFactory; }
    ISurfaceNodeCollector& GetSurfaceNodes() const { return m_surfaceNodes; }

private:
    IPropertyOperatorFactory& m_operatorFactory;
    ISurfaceNodeCollector& m_surfaceNodes;
};
