/*
 * Turns the objects of an asset file into skeletons, ragdolls and skeleton mappers that refer to
 * one another. ReadRig reads the skeletons in a first pass, then builds ragdolls and mappers,
 * which name their skeletons by object index, in a second. Values are checked before they are cast
 * or used as bone indices, and the first failure ends the read with a message. Results are
 * gathered in a local RigData and moved out only on success, so the caller's data survives a
 * failed read.
 */
#include "platform/behavior/anim/RigData.h"

#include "platform/asset/AssetFile.h"
#include "platform/behavior/anim/Clip.h"

#include <cmath>

namespace amv::anim {

namespace {

bool RigFinite(const std::vector<float>& values) {
    for (const float v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

// Also false for a null skeleton, which is how a mapping that refers to an object of another kind
// is turned away.
bool BoneIn(const Skeleton* skeleton, uint32_t bone) {
    return skeleton && bone < skeleton->bones.size();
}

// May leave `out` partly filled on failure; ReadRig passes a local mapper and drops it in that
// case.
bool ReadMapper(const asset::Object& object, const RigData& rig, SkeletonMapper& out,
                std::string& error) {
    const uint32_t first = object.payload.U32("first");
    const uint32_t second = object.payload.U32("second");
    // Plain pointers into skeletons owned by rig.skeletonsByObject. Moving the RigData moves the
    // owning pointers but not the skeletons, so these stay valid as long as the owners are kept.
    out.first = rig.skeletonsByObject[first].get();
    out.second = rig.skeletonsByObject[second].get();
    for (const asset::Record& r : object.payload.Records("simple")) {
        const std::vector<float>& t = r.F32s("firstFromSecond");
        if (!BoneIn(out.first, r.U32("first")) || !BoneIn(out.second, r.U32("second")) ||
            t.size() != 10 || !RigFinite(t)) {
            error = "mapper: a simple mapping names no bone or is not finite";
            return false;
        }
        QsTransform offset;
        // The ten numbers are translation (3), rotation as x, y, z, w (4) and scale (3). The
        // rotation is normalised so that stored rounding does not creep into the mapped poses.
        offset.translation = {t[0], t[1], t[2]};
        offset.rotation = Normalised({t[3], t[4], t[5], t[6]});
        offset.scale = {t[7], t[8], t[9]};
        out.simple.push_back(
            {static_cast<int32_t>(r.U32("first")), static_cast<int32_t>(r.U32("second")), offset});
    }
    for (const asset::Record& r : object.payload.Records("chains")) {
        if (!BoneIn(out.first, r.U32("firstStart")) || !BoneIn(out.first, r.U32("firstEnd")) ||
            !BoneIn(out.second, r.U32("secondStart")) || !BoneIn(out.second, r.U32("secondEnd"))) {
            error = "mapper: a chain names no bone";
            return false;
        }
        out.chains.push_back(
            {static_cast<int32_t>(r.U32("firstStart")), static_cast<int32_t>(r.U32("firstEnd")),
             static_cast<int32_t>(r.U32("secondStart")), static_cast<int32_t>(r.U32("secondEnd"))});
    }
    return true;
}

} // namespace

// Leaves `out` untouched on failure. The rules about a joint's parent and about two joints on one
// bone are not checked here but by Ragdoll::Create.
bool ReadRagdollDesc(const asset::Object& object, std::shared_ptr<const Skeleton> skeleton,
                     RagdollDesc& out, std::string& error) {
    if (!skeleton) {
        error = "ragdoll: no skeleton";
        return false;
    }
    RagdollDesc desc;
    desc.name = object.payload.String("name");
    desc.skeleton = skeleton;
    desc.filterInfo = object.payload.U32("filterInfo");
    for (const asset::Record& r : object.payload.Records("bodies")) {
        RagdollBodyDesc body;
        const uint32_t shape = r.U32("shape");
        // How many sizes each shape code needs, matching what Ragdoll::Create expects: a capsule
        // (2) has two ends and a radius, so 7. An unknown code gives 0 and has to be refused by
        // its own test, because an empty size list would match that count.
        const size_t wanted = shape == 0 ? 1 : shape == 1 ? 3 : shape == 2 ? 7 : 0;
        body.size = r.F32s("size");
        body.mass = r.F32("mass");
        body.friction = r.F32("friction");
        if (wanted == 0 || body.size.size() != wanted || !RigFinite(body.size) ||
            !std::isfinite(body.mass) || !(body.mass > 0.0f) || !std::isfinite(body.friction)) {
            error = "ragdoll " + desc.name + ": a body's shape, size or mass does not read";
            return false;
        }
        body.shape = static_cast<RagdollShape>(shape);
        desc.bodies.push_back(std::move(body));
    }
    // Bodies are matched to bones by position alone, so the counts must be equal.
    if (desc.bodies.size() != skeleton->bones.size()) {
        error = "ragdoll " + desc.name + ": the body count differs from the bone count";
        return false;
    }
    for (const asset::Record& r : object.payload.Records("joints")) {
        RagdollJointDesc joint;
        const std::vector<float>& axis = r.F32s("axis");
        const uint32_t bone = r.U32("bone");
        const uint32_t kind = r.U32("kind");
        // The kind is range-checked here because the cast below would accept any number.
        if (!BoneIn(skeleton.get(), bone) || kind > 2 || axis.size() != 3 || !RigFinite(axis) ||
            !std::isfinite(r.F32("lower")) || !std::isfinite(r.F32("upper")) ||
            !std::isfinite(r.F32("cone")) || !std::isfinite(r.F32("twist"))) {
            error = "ragdoll " + desc.name + ": a joint does not read";
            return false;
        }
        joint.bone = static_cast<int32_t>(bone);
        joint.kind = static_cast<RagdollJointKind>(kind);
        joint.axis = {axis[0], axis[1], axis[2]};
        joint.lower = r.F32("lower");
        joint.upper = r.F32("upper");
        joint.cone = r.F32("cone");
        joint.twist = r.F32("twist");
        desc.joints.push_back(joint);
    }
    out = std::move(desc);
    return true;
}

bool ReadRig(const asset::AssetFile& file, RigData& out, std::string& error) {
    RigData rig;
    // One slot per file object, so an object index from the file can be used directly; slots of
    // objects that are not skeletons stay null.
    rig.skeletonsByObject.resize(file.objects.size());
    // Skeletons get a pass of their own so that a ragdoll or mapper may stand before its skeleton
    // in the file.
    for (size_t i = 0; i < file.objects.size(); ++i) {
        if (file.objects[i].KindName() != asset::kSkeletonKind) {
            continue;
        }
        auto skeleton = std::make_shared<Skeleton>();
        if (!ReadSkeleton(file.objects[i], *skeleton)) {
            error = "skeleton " + std::to_string(i) + " does not read";
            return false;
        }
        rig.skeletonsByObject[i] = std::move(skeleton);
    }
    if (const asset::Object* animation = file.FindFirst(asset::kAnimationKind)) {
        const std::vector<uint32_t>& skeletons = animation->payload.U32s("skeletons");
        if (!skeletons.empty()) {
            // Only the first listed skeleton counts. The pointer does not own it and is null if
            // that object is not a skeleton.
            rig.animationSkeleton = rig.skeletonsByObject[skeletons.front()].get();
        }
    }
    for (const asset::Object& object : file.objects) {
        if (object.KindName() == asset::kRagdollKind) {
            RagdollDesc desc;
            // If the index leads to an object of another kind the slot is null, and
            // ReadRagdollDesc reports a missing skeleton.
            if (!ReadRagdollDesc(object, rig.skeletonsByObject[object.payload.U32("skeleton")],
                                 desc, error)) {
                return false;
            }
            physics::PhysRef<Ragdoll> ragdoll = Ragdoll::Create(desc);
            // Null also covers joints that do not fit the skeleton, such as one on a root bone or
            // a second one on the same bone, not just a refusal by the kit.
            if (!ragdoll) {
                error = "ragdoll " + desc.name + ": the physics kit refused a body or joint";
                return false;
            }
            rig.ragdolls.push_back(std::move(ragdoll));
        } else if (object.KindName() == asset::kMapperKind) {
            SkeletonMapper mapper;
            if (!ReadMapper(object, rig, mapper, error)) {
                return false;
            }
            rig.mappers.push_back(std::move(mapper));
        }
    }
    out = std::move(rig);
    return true;
}

} // namespace amv::anim
