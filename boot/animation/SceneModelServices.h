#pragma once

#include "animation/scene/HkxSceneImporter.h"
#include "animation/scene/SceneAttachmentBuilder.h"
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

// The flags a material's file sets among its parameters ("ShadowCaster", "IsBillboarding"):
// set when the parameter's four bytes are not zero.
class RenderMaterialFlags final : public MaterialFlagReader {
public:
    bool ReadFlag(IRenderMaterial& material, const StringToken& name, bool& value) override;
};

// What the render-model loader imports with in the game: materials through the resource system
// once it exists, the default material for missing ones, section bounds from the meshes' bounds
// channels, shadow and billboard flags from the materials, water-surface nodes to the physics
// side's collector, refusals into the game's log.
class SceneModelServices {
public:
    // None is owned; `resources` is the place the resource system is put once made.
    SceneModelServices(ResourceSystem* const* resources, IPropertyOperatorFactory& rollovers,
                       ITextureRequester& textures, SceneNodeHandler& surfaceNodes,
                       IMemoryReportSink* log);
    ~SceneModelServices();
    SceneModelServices(const SceneModelServices&) = delete;
    SceneModelServices& operator=(const SceneModelServices&) = delete;

    // Skinned models hear device losses through the manager.
    void SetDeviceMessages(KRMessageManager* manager) { m_importer.SetDeviceMessages(manager); }

    // Registers the render-model loader (type 12); false when the type already has one.
    bool Register(ResourceDatabase& database);

    // The setting loader's builder of animals' own models with their mesh attachments, over
    // the same import.
    IMeshAttachmentBuilder& GetAttachmentBuilder() { return m_attachments; }

private:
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

    SectionBoundsProvider m_bounds;
    RenderMaterialFlags m_flags;
    Materials m_materials;
    Defaults m_defaults;
    LogSink m_sink;
    HkxSceneImporter m_importer;
    SceneAttachmentBuilder m_attachments;
};
