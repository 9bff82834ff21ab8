#pragma once

#include "resources/database/KRUResourceLoader.h"

class IErrorSink;
class HkxSceneImporter;

// Render models (type 12): reads the model's binary asset file and imports its scene into the
// factory's MeshRenderModel. A file that is not a sound asset file gives no model; sections the
// import refuses go to the sink and the rest of the model loads.
class SceneModelLoader final : public KRUResourceLoader {
public:
    // Neither is owned; the sink may be null.
    SceneModelLoader(HkxSceneImporter& importer, IErrorSink* sink);

    int32_t GetOpenKind() const override { return m_openKind; }
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name, IKRStream& stream,
                          IKRUResourceFactory& factory, ResourceDatabase& database,
                          int32_t allocationLabel) override;

private:
    HkxSceneImporter& m_importer;
    IErrorSink* m_sink;
    int32_t m_openKind;
};
