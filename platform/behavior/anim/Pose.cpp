/*
 * Keeps each bone in parent-relative and in model space and converts between the two only on
 * demand. A setter first brings up to date the form that the bones below must keep, then writes
 * the bone and marks what no longer holds; Local and Model work out a stale form and clear its
 * flag, so reading can change the pose. No bone may be stale in both forms at once, since each is
 * derived from the other.
 */
#include "platform/behavior/anim/Pose.h"

#include <utility>

namespace amv::anim {

namespace {

constexpr uint8_t kLocalStale = 1;
constexpr uint8_t kModelStale = 2;

const QsTransform kIdentityTransform{};

} // namespace

Pose::Pose(std::shared_ptr<const Skeleton> skeleton) : m_skeleton(std::move(skeleton)) {
    if (!m_skeleton) {
        // One shared stand-by skeleton for poses built from a null pointer, so the other methods
        // can use m_skeleton without a null check.
        static const auto empty = std::make_shared<const Skeleton>();
        m_skeleton = empty;
    }
    const size_t bones = m_skeleton->bones.size();
    m_local.resize(bones);
    m_model.resize(bones);
    m_flags.assign(bones, 0);
    SetToReferencePose();
    SyncModel();
}

// Accepting only earlier bones as parents makes a walk upward end and lets a single rising pass
// meet parents before children.
int32_t Pose::ParentOf(size_t bone) const {
    const int32_t parent = m_skeleton->bones[bone].parent;
    return parent >= 0 && static_cast<size_t>(parent) < bone ? parent : -1;
}

std::vector<bool> Pose::Subtree(size_t bone) const {
    std::vector<bool> below(BoneCount(), false);
    below[bone] = true;
    // A parent's entry is settled before its children are reached. With parents -1, 0, 1, 0 and
    // bone 1, this marks bones 1 and 2 but not 3.
    for (size_t i = bone + 1; i < below.size(); ++i) {
        const int32_t parent = ParentOf(i);
        below[i] = parent >= 0 && below[static_cast<size_t>(parent)];
    }
    return below;
}

void Pose::SetToReferencePose() {
    const Skeleton& skeleton = *m_skeleton;
    for (size_t i = 0; i < m_local.size(); ++i) {
        m_local[i] = i < skeleton.referencePose.size() ? skeleton.referencePose[i] : QsTransform{};
        m_flags[i] = kModelStale;
    }
    m_floats = skeleton.referenceFloats;
    m_floats.resize(skeleton.floatSlots.size(), 0.0f);
}

const QsTransform& Pose::Local(size_t bone) {
    if (bone >= BoneCount()) {
        return kIdentityTransform;
    }
    if (m_flags[bone] & kLocalStale) {
        const int32_t parent = ParentOf(bone);
        m_local[bone] = parent < 0
                            ? m_model[bone]
                            : RelativeBone(Model(static_cast<size_t>(parent)), m_model[bone]);
        m_flags[bone] &= static_cast<uint8_t>(~kLocalStale);
    }
    return m_local[bone];
}

const QsTransform& Pose::Model(size_t bone) {
    if (bone >= BoneCount()) {
        return kIdentityTransform;
    }
    if (m_flags[bone] & kModelStale) {
        // Walk up to the nearest current ancestor, then down again, without recursion.
        std::vector<size_t> chain{bone};
        int32_t parent = ParentOf(bone);
        // Stops at the first ancestor whose model is current. Bones on the chain are model-stale,
        // so their locals are current and can be combined.
        while (parent >= 0 && (m_flags[static_cast<size_t>(parent)] & kModelStale)) {
            chain.push_back(static_cast<size_t>(parent));
            parent = ParentOf(static_cast<size_t>(parent));
        }
        // The chain runs from the bone upward; going through it backwards gives each bone a
        // finished parent model.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const int32_t up = ParentOf(*it);
            m_model[*it] =
                up < 0 ? m_local[*it] : CombineBone(m_model[static_cast<size_t>(up)], m_local[*it]);
            m_flags[*it] &= static_cast<uint8_t>(~kModelStale);
        }
    }
    return m_model[bone];
}

bool Pose::IsLocalStale(size_t bone) const {
    return bone < BoneCount() && (m_flags[bone] & kLocalStale) != 0;
}

bool Pose::IsModelStale(size_t bone) const {
    return bone < BoneCount() && (m_flags[bone] & kModelStale) != 0;
}

void Pose::SetLocal(size_t bone, const QsTransform& local) {
    if (bone >= BoneCount()) {
        return;
    }
    const std::vector<bool> below = Subtree(bone);
    // The bones below keep their locals, so those must be current before their models go.
    for (size_t i = bone + 1; i < below.size(); ++i) {
        if (below[i]) {
            Local(i);
        }
    }
    // Must follow the loop above, which may still work out locals from this bone's old model.
    m_local[bone] = local;
    for (size_t i = bone; i < below.size(); ++i) {
        if (below[i]) {
            // Plain assignment also clears kLocalStale, which is right because these locals have
            // just been set or refreshed.
            m_flags[i] = kModelStale;
        }
    }
}

void Pose::SetModel(size_t bone, const QsTransform& model, bool moveChildren) {
    if (bone >= BoneCount()) {
        return;
    }
    const std::vector<bool> below = Subtree(bone);
    for (size_t i = bone + 1; i < below.size(); ++i) {
        if (!below[i]) {
            continue;
        }
        // Fetches the form that is to survive while the old models still stand; after the write
        // below it could no longer be recovered.
        if (moveChildren) {
            Local(i);
        } else {
            Model(i);
        }
    }
    for (size_t i = bone + 1; i < below.size(); ++i) {
        if (!below[i]) {
            continue;
        }
        if (moveChildren) {
            m_flags[i] = kModelStale;
        } else if (ParentOf(i) == static_cast<int32_t>(bone)) {
            m_flags[i] = kLocalStale; // deeper bones keep both: their parents stay put
        }
    }
    m_model[bone] = model;
    m_flags[bone] = kLocalStale;
}

void Pose::SyncModel() {
    for (size_t i = 0; i < BoneCount(); ++i) {
        Model(i);
    }
}

void Pose::SyncLocal() {
    for (size_t i = 0; i < BoneCount(); ++i) {
        Local(i);
    }
}

bool Pose::ModelMatrix(size_t bone, float (&out)[16]) {
    ToMatrix(Model(bone), out);
    return bone < BoneCount();
}

} // namespace amv::anim
