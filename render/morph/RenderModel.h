#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRUResource.h"

#include <cstdint>

class MorphSpaceResource;

// Base of the drawable models that model loaders fill (resource type 12). Until the kit's
// models exist, the render-model loader answers its stand-in, RenderModelAsset, which keeps
// the file's bytes.
class RenderModel : public KRUResource {
public:
    static constexpr int32_t kResourceType = 12;

    explicit RenderModel(const UnicodeStringToken& name);
    ~RenderModel() override;

    // Shapes the model by morph data and the animal's part selection. A model without morphs
    // only lets go of both; models that can be morphed give it meaning.
    virtual void ApplyMorphData(KRIntrusivePointer<MorphSpaceResource> morphData,
                                KRIntrusivePointer<KRURefCounted> selection);
};
