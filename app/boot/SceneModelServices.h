#pragma once

#include "animation/scene/SceneModelImporter.h"
#include "physics/scene/SceneBounds.h"
#include "properties/xml/IErrorSink.h"
#include "render/scene/IMaterialSource.h"

class IMemoryReportSink;
class IPropertyOperatorFactory;
class ITextureRequester;
class KRMessageManager;
class KRUResource;
class ResourceDatabase;
class ResourceSystem;

// What the render-model loader imports with in the game: materials through the resource system
// once it exists, the default material for missing ones, no section bounds and no claimed
// nodes until the physics side provides them, refusals into the game's log.
class SceneModelServices {
public:
    // None is owned; `resources` is the place the resource system is put once made.
    SceneModelServices(ResourceSystem* const* resources, IPropertyOperatorFactory& rollovers,
                       ITextureRequester& textures, IMemoryReportSink* log);
    ~SceneModelServices();
    SceneModelServices(const SceneModelServices&) = delete;
    SceneModelServices& operator=(const SceneModelServices&) = delete;

    // Skinned models hear device losses through the manager.
    void SetDeviceMessages(KRMessageManager* manager) { m_importer.SetDeviceMessages(manager); }

    // Registers the render-model loader (type 12); false when the type already has one.
    bool Register(ResourceDatabase& database);

private:
    class NoBounds final : public SectionBoundsProvider {
    public:
        std::unique_ptr<BoundingVolumeSet> GetSectionBounds(const amv::asset::AssetFile& /*file*/,
                                                            uint32_t /*mesh*/,
                                                            int32_t /*section*/) override {
            return nullptr;
        }
    };
    class NoClaims final : public SceneNodeHandler {
    public:
        bool Claim(uint32_t /*root*/, uint32_t /*node*/, MeshInstance& /*instance*/) override {
            return false;
        }
    };
    class Materials final : public IMaterialSource {
    public:
        explicit Materials(ResourceSystem* const* resources) : m_resources(resources) {}
        KRIntrusivePointer<IRenderMaterial> RequestMaterial(const char* name) override;

    private:
        ResourceSystem* const* m_resources;
    };
    class Defaults final : public ModelMaterialDefaults {
    public:
        explicit Defaults(ITextureRequester& textures) : m_textures(textures) {}
        ~Defaults() override;
        KRIntrusivePointer<IRenderMaterial> MakeDefault() override;
        ITextureResource* MissingTexture() override;

    private:
        ITextureRequester& m_textures;
        KRIntrusivePointer<KRUResource> m_missing;
    };
    class LogSink final : public IErrorSink {
    public:
        explicit LogSink(IMemoryReportSink* log) : m_log(log) {}
        void Report(const char* text) override;

    private:
        IMemoryReportSink* m_log;
    };

    NoBounds m_bounds;
    NoClaims m_claims;
    Materials m_materials;
    Defaults m_defaults;
    LogSink m_sink;
    SceneModelImporter m_importer;
};
