/*
 * Gives the scene importer its materials, defaults, flags and log, and registers the model loader
 * that runs on it. The loader is handed m_importer and m_sink, not copies of its own, so this
 * object must outlive the loader's use by the database.
 */
#include "boot/animation/SceneModelServices.h"

#include "animation/scene/MeshRenderModel.h"
#include "animation/scene/SceneModelLoader.h"
#include "core/memory/IMemoryReportSink.h"
#include "properties/xml/GameValueLoaders.h"
#include "render/scene/ITextureResource.h"
#include "render/scene/RenderMaterial.h"
#include "render/scene/RenderSystemSceneAdapter.h"
#include "render/system/RenderSystem.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/ResourceDatabase.h"

// Member order matters: the helpers are declared before m_importer and it before m_attachments, so
// each is built before the one that takes it.
SceneModelServices::SceneModelServices(ResourceSystem* const* resources,
                                       IPropertyOperatorFactory& rollovers,
                                       ITextureRequester& textures, SceneNodeHandler& surfaceNodes,
                                       IMemoryReportSink* log)
    : m_materials(resources), m_defaults(textures), m_sink(log),
      m_importer(m_bounds, rollovers, surfaceNodes, m_materials, m_defaults, &m_flags),
      m_attachments(m_importer, &m_sink) {}

SceneModelServices::~SceneModelServices() = default;

bool RenderMaterialFlags::ReadFlag(IRenderMaterial& material, const StringToken& name,
                                   bool& value) {
    const auto* read = dynamic_cast<const RenderMaterial*>(&material);
    uint32_t word = 0;
    // value is written on success alone: a parameter word of 0 sets it to false and answers true,
    // while a missing parameter answers false and leaves it untouched.
    if (read == nullptr || !read->ReadParameterWord(name, word)) {
        return false;
    }
    value = word != 0;
    return true;
}

bool SceneModelServices::Register(ResourceDatabase& database) {
    return database.RegisterLoader(12, new SceneModelLoader(m_importer, &m_sink),
                                   new KRUTemplatedResourceFactory<MeshRenderModel>);
}

KRIntrusivePointer<IRenderMaterial>
SceneModelServices::Materials::RequestMaterial(const char* name) {
    // The place is read at each request, so the resource system may be made after this object.
    return ResourceMaterialSource(*m_resources).RequestMaterial(name);
}

SceneModelServices::Defaults::~Defaults() = default;

KRIntrusivePointer<IRenderMaterial> SceneModelServices::Defaults::MakeDefault() {
    // Each caller gets a clone, so changing one model's material does not alter the shared
    // default.
    auto* shared = dynamic_cast<IRenderMaterial*>(GetDefaultMaterial());
    return KRIntrusivePointer<IRenderMaterial>(shared != nullptr ? shared->Clone() : nullptr);
}

ITextureResource* SceneModelServices::Defaults::MissingTexture() {
    // Requested on first need and kept; an empty answer is not remembered, so the next call asks
    // again.
    if (!m_missing) {
        m_missing = m_textures.RequestTexture(UnicodeStringToken(u"textures/missing"));
    }
    return dynamic_cast<ITextureResource*>(m_missing.Get());
}

void SceneModelServices::LogSink::Report(const char* text) {
    if (m_log != nullptr) {
        m_log->Write(text);
        m_log->EndLine();
    }
}
