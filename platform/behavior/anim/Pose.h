#pragma once

#include "platform/behavior/anim/Skeleton.h"
#include "platform/behavior/anim/Transform.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace amv::anim {

// A pose of one skeleton: a local transform (relative to the parent bone) and a model
// transform (relative to the skeleton's root) per bone, each with a stale flag, and the float
// slots. Every bone has at least one of the two current; the other is worked out when asked
// for. A bone whose parent index is not an earlier bone counts as a root.
class Pose {
public:
    // Starts in the skeleton's reference pose, model transforms worked out.
    explicit Pose(std::shared_ptr<const Skeleton> skeleton);

    const Skeleton& GetSkeleton() const { return *m_skeleton; }
    size_t BoneCount() const { return m_local.size(); }

    // Reference locals and floats, every model transform stale.
    void SetToReferencePose();

    // Out-of-range bones give the identity.
    const QsTransform& Local(size_t bone);
    const QsTransform& Model(size_t bone);
    bool IsLocalStale(size_t bone) const;
    bool IsModelStale(size_t bone) const;

    // Sets a local transform: the bone and everything below it move with it.
    void SetLocal(size_t bone, const QsTransform& local);
    // Sets a model transform. With `moveChildren` the bones below keep their local transforms
    // and move along; without, they keep their model transforms and stay where they are.
    void SetModel(size_t bone, const QsTransform& model, bool moveChildren);

    // Brings every model (or every local) transform up to date.
    void SyncModel();
    void SyncLocal();

    std::vector<float>& Floats() { return m_floats; }
    const std::vector<float>& Floats() const { return m_floats; }

    // The bone's model transform as a matrix in the renderer's layout; false for a bone out of
    // range (the matrix is then the identity).
    bool ModelMatrix(size_t bone, float (&out)[16]);

private:
    int32_t ParentOf(size_t bone) const;
    // Marks `bone` and every bone below it in `below` (bones come after their parents).
    std::vector<bool> Subtree(size_t bone) const;

    std::shared_ptr<const Skeleton> m_skeleton;
    std::vector<QsTransform> m_local;
    std::vector<QsTransform> m_model;
    std::vector<uint8_t> m_flags; // kLocalStale, kModelStale
    std::vector<float> m_floats;
};

} // namespace amv::anim
