#pragma once

#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRUResource.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <vector>

class IRenderMaterial;
class Matrix44;
class MorphSpaceResource;
class RenderCamera;
class StageList;
class TransformModifier;
struct Ray;

namespace amv::anim {
class Pose;
}

// One drawable part of a render model as the model's users see it.
class ModelMesh : public KRURefCounted {
public:
    // The name of its geometry; the empty token without one.
    virtual const StringToken& GetMeshName() const = 0;
    virtual int32_t GetVertexCount() const = 0;
    // The first three floats of the vertex in the slot; false past the count.
    virtual bool GetVertexPosition(int32_t vertex, uint32_t slot, Vector3& out) = 0;
    // Where the mesh's vertices go under the parent matrix and the pose: the parent itself
    // unless the mesh hangs from a bone.
    virtual void GetWorldMatrix(const Matrix44& parent, amv::anim::Pose* pose, Matrix44& out);
};

// What a ray test asks for and gets: the squared distance of the best hit so far (start at
// kNone) and where the wanted outputs go (null for none; texture coordinates are two floats).
struct ModelRayHit {
    static constexpr float kNone = 3.4028235e38f;
    float distanceSquared = kNone;
    Vector3* point = nullptr;
    Vector3* normal = nullptr;
    float* texCoord0 = nullptr;
    float* texCoord1 = nullptr;
};

// Answers the replacement of a material; the same material keeps it.
class MaterialMapper {
public:
    virtual ~MaterialMapper() = default;
    virtual IRenderMaterial* Map(IRenderMaterial* material) = 0;
};

// Base of the drawable models that model loaders fill (resource type 12). This base holds no
// meshes: it draws and hits nothing; models of meshes answer every operation.
class RenderModel : public KRUResource {
public:
    static constexpr int32_t kResourceType = 12;

    explicit RenderModel(const UnicodeStringToken& name);
    ~RenderModel() override;

    // Shapes the model by morph data and the animal's part selection: live, so that later
    // changes of the selection's weights show, or baked once. A model without morphs only
    // lets go of both; models that can be morphed give it meaning.
    virtual void ApplyMorphData(KRIntrusivePointer<MorphSpaceResource> morphData,
                                KRIntrusivePointer<KRURefCounted> selection, bool bake);

    virtual bool HasMeshes() const { return false; }
    // Hands every shown mesh to the stages; without a pose, skinned meshes take the reference
    // pose.
    virtual void SubmitToQueues(StageList& /*stages*/, const RenderCamera* /*camera*/,
                                const Matrix44& /*parent*/, uint32_t /*frame*/,
                                amv::anim::Pose* /*pose*/) {}
    // A model of its own meshes over the same data; null when there is nothing to copy.
    virtual KRIntrusivePointer<RenderModel> Clone() { return {}; }
    // Meshes that carry any of the ids are not shown: the view's list, replacing the last one.
    virtual void SetHideIds(const std::vector<int32_t>& /*ids*/) {}
    // A type the model's own entity hides, kept apart from the view's list: a mesh of it stays
    // hidden whatever list the view sets.
    virtual void AddHiddenType(int32_t /*id*/) {}
    virtual void SetMeshShown(ModelMesh& /*mesh*/, bool /*shown*/) {}
    virtual void SetMeshesShownByName(const StringToken& /*name*/, bool /*shown*/) {}
    virtual bool HasMeshNamedAs(const ModelMesh& /*mesh*/) const { return false; }
    virtual KRIntrusivePointer<ModelMesh> FindMeshByName(const StringToken& /*name*/) const {
        return {};
    }
    virtual KRIntrusivePointer<ModelMesh> GetMesh(size_t /*index*/) const { return {}; }
    virtual size_t MeshCount() const { return 0; }
    // True when the record holds a hit at the end (from this test or an earlier one).
    virtual bool RayHit(const Matrix44& /*parent*/, amv::anim::Pose* /*pose*/, const Ray& /*ray*/,
                        ModelRayHit& hit) {
        return hit.distanceSquared != ModelRayHit::kNone;
    }
    // Every mesh's material, in mesh order.
    virtual void CollectMaterials(std::vector<IRenderMaterial*>& /*out*/) const {}
    virtual void ReplaceMaterial(IRenderMaterial* /*from*/, IRenderMaterial* /*to*/) {}
    virtual void MapMaterials(MaterialMapper& /*mapper*/) {}
    // Whether the model holds meshes and each one's bounds accept the point and radius.
    virtual bool AllMeshesAccept(const Vector3& /*point*/, float /*radius*/) const { return false; }
    virtual void CollectRollovers(std::vector<TransformModifier*>& /*out*/) const {}
    // Debug display of the meshes' bounds through the given drawer; models without bounds
    // draw nothing.
    virtual void DrawBounds(KRURefCounted* /*drawer*/, const Matrix44& /*world*/,
                            amv::anim::Pose* /*pose*/) {}
};
