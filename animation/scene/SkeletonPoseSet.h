#pragma once

#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "platform/asset/AssetFile.h"
#include "platform/behavior/anim/Pose.h"

#include <cstdint>
#include <memory>
#include <vector>

// A mesh that belongs to a skeleton: skinned to it or attached to one of its bones.
struct MeshBindingRecord {
    enum class Kind : uint8_t { Skin, Attached };
    Kind kind = Kind::Skin;
    uint32_t mesh = amv::asset::kNoRef;    // the mesh object
    uint32_t binding = amv::asset::kNoRef; // the skin or attachment object
    std::vector<uint32_t> sections;        // the mesh's section objects
};

// A skeleton's pose with the meshes that belong to it. The file must outlive the set.
class SkeletonPoseSet : public KRURefCounted {
public:
    // Without skins in the animation object, every attachment that holds a mesh gives a
    // record, in attachment order; otherwise every skin of this skeleton does, in order.
    SkeletonPoseSet(const amv::asset::AssetFile& file, const amv::asset::Object* animation,
                    uint32_t skeletonObject, std::shared_ptr<const amv::anim::Skeleton> skeleton);

    const std::vector<MeshBindingRecord>& GetMeshes() const { return m_meshes; }
    amv::anim::Pose& GetPose() { return m_pose; }

    // The first bone of the name; -1 and false when there is none.
    bool FindBone(const StringToken& name, int32_t& bone) const;
    // Reference locals, float slots 0, model transforms worked out.
    void ResetToReferencePose();
    // The bone's model transform as a matrix; false (identity) for a bone out of range.
    bool GetBoneModelMatrix(int32_t bone, float (&out)[16]);

private:
    std::vector<MeshBindingRecord> m_meshes;
    amv::anim::Pose m_pose;
};

// A pose owned together with others in a PoseHolderList.
struct PoseHolder {
    std::shared_ptr<const amv::anim::Skeleton> skeleton;
    std::unique_ptr<amv::anim::Pose> pose; // starts in the reference pose
};

class PoseHolderList {
public:
    PoseHolder& Add(std::shared_ptr<const amv::anim::Skeleton> skeleton);
    size_t Count() const { return m_holders.size(); }
    PoseHolder& At(size_t index) { return *m_holders[index]; }

private:
    std::vector<std::unique_ptr<PoseHolder>> m_holders;
};

// False when the holder has no pose or the bone is out of range.
bool GetBoneModelMatrix(PoseHolder& holder, int32_t bone, float (&out)[16]);

// Where skeleton lines go (the debug drawer).
class ISkeletonLineDrawer {
public:
    virtual ~ISkeletonLineDrawer() = default;
    virtual void DrawLine(const amv::anim::Vec3& from, const amv::anim::Vec3& to,
                          uint32_t colour) = 0;
};

// One line from each bone's parent to the bone, in model space; nothing for fewer than two
// bones.
void DrawSkeletonLines(ISkeletonLineDrawer& drawer, amv::anim::Pose& pose, uint32_t colour);
