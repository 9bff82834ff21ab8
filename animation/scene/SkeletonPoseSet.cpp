/*
 * Ties a skeleton's pose to the meshes that move with it, and offers pose holders and line drawing
 * for skeletons that need no meshes. The constructor lists the meshes once, from skins or else
 * from attachments. The other functions work on the pose, whose model transforms are what matrices
 * and lines are read from.
 */
#include "animation/scene/SkeletonPoseSet.h"

#include <algorithm>
#include <utility>

namespace {

// A reference that is no mesh gives an empty list, so a skin with such a mesh still gets its
// record, only without sections.
std::vector<uint32_t> SectionsOf(const amv::asset::AssetFile& file, uint32_t mesh) {
    const amv::asset::Object* object = file.Resolve(mesh, amv::asset::kMeshKind);
    return object ? object->payload.U32s("sections") : std::vector<uint32_t>();
}

} // namespace

SkeletonPoseSet::SkeletonPoseSet(const amv::asset::AssetFile& file,
                                 const amv::asset::Object* animation, uint32_t skeletonObject,
                                 std::shared_ptr<const amv::anim::Skeleton> skeleton)
    : m_pose(std::move(skeleton)) {
    if (!animation) {
        return;
    }
    const std::vector<uint32_t>& skins = animation->payload.U32s("skins");
    if (skins.empty()) {
        for (const uint32_t ref : animation->payload.U32s("attachments")) {
            const amv::asset::Object* attachment = file.Resolve(ref, amv::asset::kAttachmentKind);
            // The 0 is only a filler for a missing attachment; the test below checks the
            // attachment again before the value counts.
            const uint32_t mesh = attachment ? attachment->payload.U32("object") : 0;
            if (attachment && file.Resolve(mesh, amv::asset::kMeshKind)) {
                m_meshes.push_back(
                    {MeshBindingRecord::Kind::Attached, mesh, ref, SectionsOf(file, mesh)});
            }
        }
        // Attachments stand in only when there are no skins whatever. Two skins that both belong
        // to another skeleton give an empty list, not the attached meshes.
        return;
    }
    for (const uint32_t ref : skins) {
        const amv::asset::Object* skin = file.Resolve(ref, amv::asset::kSkinKind);
        if (skin && skin->payload.U32("skeleton") == skeletonObject) {
            const uint32_t mesh = skin->payload.U32("mesh");
            m_meshes.push_back({MeshBindingRecord::Kind::Skin, mesh, ref, SectionsOf(file, mesh)});
        }
    }
}

bool SkeletonPoseSet::FindBone(const StringToken& name, int32_t& bone) const {
    bone = m_pose.GetSkeleton().FindBone(name.CStr());
    return bone >= 0;
}

// The model transforms are derived from the locals, so the sync has to come after the reset.
void SkeletonPoseSet::ResetToReferencePose() {
    m_pose.SetToReferencePose();
    std::fill(m_pose.Floats().begin(), m_pose.Floats().end(), 0.0f);
    m_pose.SyncModel();
}

bool SkeletonPoseSet::GetBoneModelMatrix(int32_t bone, float (&out)[16]) {
    // A negative bone becomes the bone count, one past the last index, and so takes the ordinary
    // out-of-range path: with 30 bones, -1 asks for bone 30.
    return m_pose.ModelMatrix(bone < 0 ? m_pose.BoneCount() : static_cast<size_t>(bone), out);
}

// The holder copies the shared pointer before the pose takes it by move; the other way round the
// holder would be left with null. Each holder has its own allocation, so the returned reference
// stays valid as the list grows.
PoseHolder& PoseHolderList::Add(std::shared_ptr<const amv::anim::Skeleton> skeleton) {
    auto holder = std::make_unique<PoseHolder>();
    holder->skeleton = skeleton;
    holder->pose = std::make_unique<amv::anim::Pose>(std::move(skeleton));
    m_holders.push_back(std::move(holder));
    return *m_holders.back();
}

bool GetBoneModelMatrix(PoseHolder& holder, int32_t bone, float (&out)[16]) {
    if (!holder.pose) {
        return false;
    }
    amv::anim::Pose& pose = *holder.pose;
    return pose.ModelMatrix(bone < 0 ? pose.BoneCount() : static_cast<size_t>(bone), out);
}

void DrawSkeletonLines(ISkeletonLineDrawer& drawer, amv::anim::Pose& pose, uint32_t colour) {
    const size_t count = pose.BoneCount();
    if (count < 2) {
        return;
    }
    for (size_t bone = 0; bone < count; ++bone) {
        const int32_t parent = pose.GetSkeleton().bones[bone].parent;
        // A root has a negative parent and draws nothing: parents -1, 0, 1 give two lines, from
        // bone 0 to 1 and from 1 to 2.
        if (parent >= 0 && static_cast<size_t>(parent) < count) {
            drawer.DrawLine(pose.Model(static_cast<size_t>(parent)).translation,
                            pose.Model(bone).translation, colour);
        }
    }
}
