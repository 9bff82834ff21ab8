/*
 * Checks and serves a body's named frames, which form a tree by parent index. Sets are built
 * through Make, which refuses a parent that is not earlier in the list; CollectTree relies on that
 * order to copy out a subtree. FramesOf gets the set back from a body.
 */
#include "animation/model/LocalFrameSet.h"

#include "platform/physics/Body.h"

#include <cmath>

amv::physics::PhysRef<const LocalFrameSet> LocalFrameSet::Make(std::vector<LocalFrame> frames,
                                                               Refusal& refusal, size_t& at) {
    refusal = Refusal::None;
    at = 0;
    if (frames.size() > kMaxFrames) {
        refusal = Refusal::TooMany;
        // Here the value is the number of frames, not the index of one.
        at = frames.size();
        return nullptr;
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        const LocalFrame& frame = frames[i];
        // The check also rules out cycles, and leaves frame 0 no parent but -1.
        if (frame.parent < -1 || (frame.parent >= 0 && static_cast<size_t>(frame.parent) >= i)) {
            refusal = Refusal::BadParent;
            at = i;
            return nullptr;
        }
        if (!std::isfinite(frame.position.x) || !std::isfinite(frame.position.y) ||
            !std::isfinite(frame.position.z)) {
            refusal = Refusal::BadPosition;
            at = i;
            return nullptr;
        }
    }
    return amv::physics::PhysRef<const LocalFrameSet>(new LocalFrameSet(std::move(frames)));
}

int32_t LocalFrameSet::Find(std::string_view name) const {
    for (size_t i = 0; i < m_frames.size(); ++i) {
        if (m_frames[i].name == name) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void LocalFrameSet::CollectTree(int32_t root, std::vector<LocalFrame>& out) const {
    out.clear();
    if (root < 0 || static_cast<size_t>(root) >= m_frames.size()) {
        return;
    }
    // Parents come before their children, so one pass from the root finds the whole tree.
    std::vector<int32_t> placed(m_frames.size(), -1);
    for (size_t i = static_cast<size_t>(root); i < m_frames.size(); ++i) {
        const int32_t parent = m_frames[i].parent;
        const bool inTree = static_cast<int32_t>(i) == root ||
                            (parent >= 0 && placed[static_cast<size_t>(parent)] >= 0);
        if (!inTree) {
            continue;
        }
        // Maps the set index to the index in out. With parents {-1, 0, 0, 1} and root 1, frames 1
        // and 3 are taken and get parents -1 and 0.
        placed[i] = static_cast<int32_t>(out.size());
        LocalFrame frame = m_frames[i];
        frame.parent = static_cast<int32_t>(i) == root ? -1 : placed[static_cast<size_t>(parent)];
        out.push_back(std::move(frame));
    }
}

const LocalFrameSet* FramesOf(const amv::physics::Body& body) {
    // The body holds its frames under a more general type, so an object of another type also gives
    // null.
    return dynamic_cast<const LocalFrameSet*>(body.GetLocalFrames());
}
