#include "render/morph/RenderModel.h"

#include "render/morph/MorphSpaceResource.h"

RenderModel::RenderModel(const UnicodeStringToken& name) : KRUResource(name, kResourceType) {}

RenderModel::~RenderModel() = default;

void RenderModel::ApplyMorphData(KRIntrusivePointer<MorphSpaceResource> morphData,
                                 KRIntrusivePointer<KRURefCounted> selection) {
    morphData.Reset();
    selection.Reset();
}
