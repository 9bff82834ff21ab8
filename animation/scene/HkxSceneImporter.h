#pragma once

#include "animation/scene/MeshInstance.h"
#include "animation/scene/MeshRenderModel.h"

#include <cstdint>
#include <string>
#include <vector>

class HkxContainerResource;
class IMaterialSource;
class IPropertyOperatorFactory;
class KRMessageManager;
class ITextureResource;
class SceneNodeHandler;
class SectionBoundsProvider;

// Materials the import makes when a model's material file is missing.
class ModelMaterialDefaults {
public:
    virtual ~ModelMaterialDefaults() = default;
    // A new instance of the default material; null when there is none.
    virtual KRIntrusivePointer<IRenderMaterial> MakeDefault() = 0;
    // The placeholder for textures the model carries inside itself ("textures/missing").
    virtual ITextureResource* MissingTexture() = 0;
};

// Turns the scene of a loaded container into the mesh instances of a render model: one per
// section of every mesh owned by a node, with its material, skin or bone attachment, rollover,
// hide ids and shadow flag. Sections whose packed block is unsound are skipped and reported.
class HkxSceneImporter {
public:
    // None is owned; the flag reader may be null (no material then casts shadows by property
    // or turns to the camera).
    HkxSceneImporter(SectionBoundsProvider& bounds, IPropertyOperatorFactory& rollovers,
                     SceneNodeHandler& nodes, IMaterialSource& materials,
                     ModelMaterialDefaults& defaults, MaterialFlagReader* flags);
    virtual ~HkxSceneImporter();

    // `path` is the model's resource path; its folder (up to the last "/", none without one)
    // holds the model's material files.
    virtual void Import(MeshRenderModel& model, const std::u16string& path,
                        HkxContainerResource& container);
    // Only meshes of the names (exact) when `filter` is set; meshes without a name pass.
    virtual void ImportFiltered(MeshRenderModel& model, const std::u16string& path,
                                HkxContainerResource& container, bool filter,
                                const std::vector<std::string>& names);

    // Skinned instances hear device losses through the manager; null, the default: none do.
    void SetDeviceMessages(KRMessageManager* manager) { m_deviceMessages = manager; }

    // What the imports refused, one line each.
    const std::vector<std::string>& GetRefusals() const { return m_refusals; }
    void ClearRefusals() { m_refusals.clear(); }

private:
    struct Scene;
    void ImportMesh(MeshRenderModel& model, const Scene& scene, uint32_t mesh, bool filter,
                    const std::vector<std::string>& names);
    KRIntrusivePointer<IRenderMaterial> SectionMaterial(const Scene& scene, uint32_t section);

    SectionBoundsProvider& m_bounds;
    IPropertyOperatorFactory& m_rollovers;
    SceneNodeHandler& m_nodes;
    IMaterialSource& m_materials;
    ModelMaterialDefaults& m_defaults;
    MaterialFlagReader* m_flags;
    KRMessageManager* m_deviceMessages = nullptr;
    std::vector<int32_t> m_hideIds;
    std::vector<std::string> m_refusals;
};
