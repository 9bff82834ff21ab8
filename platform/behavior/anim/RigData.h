#pragma once

#include "platform/behavior/anim/Ragdoll.h"
#include "platform/behavior/anim/Skeleton.h"
#include "platform/behavior/anim/SkeletonMapper.h"
#include "platform/physics/PhysRef.h"

#include <memory>
#include <string>
#include <vector>

namespace amv::asset {
struct AssetFile;
struct Object;
} // namespace amv::asset

namespace amv::anim {

// The kit objects of a rig file, built once from its asset objects: skeletons, ragdolls (a
// template each, never put in a world) and mappers, in file order.
struct RigData {
    // One entry per object of the file; the skeletons' entries are set.
    std::vector<std::shared_ptr<const Skeleton>> skeletonsByObject;
    // The first skeleton of the first animation object; null when there is none.
    const Skeleton* animationSkeleton = nullptr;
    std::vector<physics::PhysRef<Ragdoll>> ragdolls;
    std::vector<SkeletonMapper> mappers;
};

// False, with `error`, for a skeleton, ragdoll or mapper that does not read: bones out of
// range, sizes or joints that do not fit, values that are not finite.
bool ReadRig(const asset::AssetFile& file, RigData& out, std::string& error);

// The ragdoll description of a ragdoll object over its (already read) skeleton.
bool ReadRagdollDesc(const asset::Object& object, std::shared_ptr<const Skeleton> skeleton,
                     RagdollDesc& out, std::string& error);

} // namespace amv::anim
