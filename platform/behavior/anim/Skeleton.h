#pragma once

#include "platform/asset/AssetFile.h"
#include "platform/behavior/anim/Transform.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace amv::anim {

struct Bone {
    std::string name;
    int32_t parent = -1; // -1 or an earlier bone
};

struct Skeleton {
    std::string name;
    std::vector<Bone> bones;
    std::vector<QsTransform> referencePose; // one local transform per bone
    std::vector<std::string> floatSlots;
    std::vector<float> referenceFloats; // one per float slot

    // The first bone of the name, or -1.
    int32_t FindBone(std::string_view boneName) const;
};

// Fills `out` from a skeleton object of an asset file; false (and `out` untouched) for an
// object of another kind or one whose transforms are not finite.
bool ReadSkeleton(const asset::Object& object, Skeleton& out);

// Multiplies every reference translation by the factor. Skeletons may be shared between
// models: scale a copy.
void ScaleReferencePose(Skeleton& skeleton, float factor);

} // namespace amv::anim
