/*
 * Supplies the defaults for models without morphs or bones.
 */
#include "render/morph/RenderModel.h"

#include "core/math/Matrix44.h"
#include "render/morph/MorphSpaceResource.h"

void ModelMesh::GetWorldMatrix(const Matrix44& parent, amv::anim::Pose* /*pose*/, Matrix44& out) {
    // The pose is ignored; meshes that hang from a bone override this.
    out.Copy(parent);
}

RenderModel::RenderModel(const UnicodeStringToken& name) : KRUResource(name, kResourceType) {}

RenderModel::~RenderModel() = default;

void RenderModel::ApplyMorphData(KRIntrusivePointer<MorphSpaceResource> morphData,
                                 KRIntrusivePointer<KRURefCounted> selection, bool /*bake*/) {
    // Both references were passed by value and are given up here.
    morphData.Reset();
    selection.Reset();
}
