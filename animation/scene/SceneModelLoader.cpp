/*
 * Turns a model's stream into a filled render model. The factory makes the empty model, a
 * temporary container reads the stream, and the importer moves the scene from one to the other.
 * The result is handed over only at the end, so each early return leaves the caller's handle
 * empty.
 */
#include "animation/scene/SceneModelLoader.h"

#include "animation/scene/HkxSceneImporter.h"
#include "animation/scene/MeshRenderModel.h"
#include "properties/xml/IErrorSink.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/KitAssetLoaders.h"
#include "resources/database/LoadableResourceTypes.h"

// Both lookups are dereferenced unchecked, so type 12 must be in the table.
SceneModelLoader::SceneModelLoader(HkxSceneImporter& importer, IErrorSink* sink)
    : KRUResourceLoader(*FindLoadableResourceType(12)), m_importer(importer), m_sink(sink),
      m_openKind(FindLoadableResourceType(12)->openKind) {}

void SceneModelLoader::CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name,
                                        IKRStream& stream, IKRUResourceFactory& factory,
                                        ResourceDatabase& /*database*/,
                                        int32_t /*allocationLabel*/) {
    out.Reset();
    ResourceHandle created;
    ResourceFactory::CreateRef(factory, created, name, 0);
    // Only borrowed: the handle above keeps the model alive. Null covers a factory that made
    // nothing as well as one that made another type.
    auto* model = dynamic_cast<MeshRenderModel*>(created.AsResource());
    if (model == nullptr) {
        return;
    }
    const KRIntrusivePointer<HkxContainerResource> container(new HkxContainerResource(name));
    if (!container->Load(stream)) {
        // Other load failures give an empty handle without a report.
        if (container->WasOverBudget() && m_sink != nullptr) {
            m_sink->Report(OverBudgetReport(*container).c_str());
        }
        return;
    }
    m_importer.ClearRefusals();
    m_importer.Import(*model, name.CStr() != nullptr ? std::u16string(name.CStr()) : u"",
                      *container);
    if (m_sink != nullptr) {
        for (const std::string& refusal : m_importer.GetRefusals()) {
            m_sink->Report(refusal.c_str());
        }
    }
    m_importer.ClearRefusals();
    out = std::move(created);
}
