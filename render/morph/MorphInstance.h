#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "render/morph/IMorphWeightSet.h"
#include "render/morph/MorphSpaceResource.h"

#include <cstdint>
#include <memory>
#include <vector>

class StringToken;

// One target section to add to a mesh section, less its base target's section scaled by the
// base weight where both move the same vertex.
struct MorphEntry {
    const MorphTarget* target = nullptr;
    float weight = 0.0f;
    const MorphTarget* reference = nullptr;
    float referenceWeight = 0.0f;
};

// The morph targets of one entity: a morph space and the entity's weights. The sections it
// hands out live as long as the instance.
class MorphInstance final : public KRURefCounted {
public:
    // Keeps a reference to the morph space and owns the weight set (both may be null).
    MorphInstance(MorphSpaceResource* space, IMorphWeightSet* weights);
    ~MorphInstance() override;

    // Empties out, then appends, in weight-set order, every entry weighing more than the
    // epsilon whose target has a section at that index in the group.
    void CollectActive(std::vector<MorphEntry>& out, const StringToken& group,
                       int32_t section) const;

    MorphSpaceResource* GetMorphSpace() const { return m_space.Get(); }
    IMorphWeightSet* GetWeightSet() const { return m_weights.get(); }

private:
    KRIntrusivePointer<MorphSpaceResource> m_space;
    std::unique_ptr<IMorphWeightSet> m_weights;
};
