#pragma once

#include "resources/database/KRUResourceLoader.h"

class IErrorSink;
class SceneModelImporter;

// Render models (type 12): reads the model's binary asset file and imports its scene into the
// factory's MeshRenderModel. A file that is not a sound asset file gives no model; sections the
// import refuses go to the sink and the rest of the model loads.
class SceneModelLoader final : public KRUResourceLoader {
public:
    // Neither is owned; the sink may be null.
    SceneModelLoader(SceneModelImporter& importer, IErrorSink* sink);

    int32_t GetOpenKind() const override { return m_openKind; }
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name, IKRStream& stream,
                          IKRUResourceFactory& factory, ResourceDatabase& database,
                          int32_t allocationLabel) override;

private:
    SceneModelImporter& m_importer;
    IErrorSink* m_sink;
    int32_t m_openKind;
};
