#pragma once

#include "animation/scene/MeshInstance.h"
#include "render/morph/RenderModel.h"

#include <cstdint>
#include <vector>

// Maps a mesh to the one that takes its place; the same mesh keeps it.
class MeshMapper {
public:
    virtual ~MeshMapper() = default;
    virtual KRIntrusivePointer<MeshInstance> Map(MeshInstance& mesh) = 0;
};

// A render model of mesh instances. A mesh is shown when it carries none of the hide ids (the
// view's, replaced as a whole) nor of the model's own hidden types (its entity's, only ever
// added), and was not hidden on its own; showing or hiding one mesh ignores both until the
// hide ids are set again.
class MeshRenderModel final : public RenderModel {
public:
    // A clone's source is the model that is no clone.
    MeshRenderModel(const UnicodeStringToken& name, KRIntrusivePointer<MeshRenderModel> source);
    // A model that is no clone, as the resource factory makes it.
    explicit MeshRenderModel(const UnicodeStringToken& name) : MeshRenderModel(name, nullptr) {}
    ~MeshRenderModel() override;

    void AddMesh(KRIntrusivePointer<MeshInstance> mesh);
    MeshRenderModel* GetSource() const { return m_source.Get(); }
    bool IsShown(const MeshInstance& mesh) const;
    void ReplaceMeshes(MeshMapper& mapper);
    void ReplaceGeometry(GeometryMapper& mapper);
    void UpdateBounds(BoundsVisitor& visitor, const Matrix44& world) const;

    // Each mesh whose geometry the space holds targets for draws a morphed copy over the
    // selection's weights (a MorphSelection; anything else shapes nothing).
    void ApplyMorphData(KRIntrusivePointer<MorphSpaceResource> morphData,
                        KRIntrusivePointer<KRURefCounted> selection, bool bake) override;
    bool HasMeshes() const override { return !m_meshes.empty(); }
    void SubmitToQueues(StageList& stages, const RenderCamera* camera, const Matrix44& parent,
                        uint32_t frame, amv::anim::Pose* pose) override;
    KRIntrusivePointer<RenderModel> Clone() override;
    void SetHideIds(const std::vector<int32_t>& ids) override;
    void AddHiddenType(int32_t id) override;
    void SetMeshShown(ModelMesh& mesh, bool shown) override;
    void SetMeshesShownByName(const StringToken& name, bool shown) override;
    bool HasMeshNamedAs(const ModelMesh& mesh) const override;
    KRIntrusivePointer<ModelMesh> FindMeshByName(const StringToken& name) const override;
    KRIntrusivePointer<ModelMesh> GetMesh(size_t index) const override;
    size_t MeshCount() const override { return m_meshes.size(); }
    bool RayHit(const Matrix44& parent, amv::anim::Pose* pose, const Ray& ray,
                ModelRayHit& hit) override;
    void CollectMaterials(std::vector<IRenderMaterial*>& out) const override;
    void ReplaceMaterial(IRenderMaterial* from, IRenderMaterial* to) override;
    // Each mesh takes the multi-material's entry whose id is its sub-material index.
    void ApplyMaterialSet(const std::vector<std::pair<int32_t, IRenderMaterial*>>& entries);
    void MapMaterials(MaterialMapper& mapper) override;
    bool AllMeshesAccept(const Vector3& point, float radius) const override;
    void CollectRollovers(std::vector<TransformModifier*>& out) const override;

private:
    bool PassesHideIds(const MeshInstance& mesh) const;
    bool IsHidden(const MeshInstance& mesh) const;
    void RebuildShown();

    std::vector<KRIntrusivePointer<MeshInstance>> m_meshes;
    std::vector<KRIntrusivePointer<MeshInstance>> m_shown;
    std::vector<int32_t> m_hideIds;
    std::vector<int32_t> m_ownHiddenTypes;
    std::vector<MeshInstance*> m_hidden;
    KRIntrusivePointer<MeshRenderModel> m_source;
};
