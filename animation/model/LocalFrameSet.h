#pragma once

#include "platform/behavior/anim/Transform.h"
#include "platform/physics/PhysRef.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace amv::physics {
class Body;
}

// One named point of a body, in the body's own frame.
struct LocalFrame {
    std::string name;
    int32_t parent = -1; // an earlier frame of the same set; -1 for a root
    amv::anim::Vec3 position;
};

// A model body's named frames, a tree by parent index: made once per model body and shared by
// the body and every clone of it (climbable objects carry their climb nodes so).
class LocalFrameSet final : public amv::physics::PhysRefCounted {
public:
    // A climb solves over a frame tree in cube time and square memory: a larger set is refused.
    static constexpr size_t kMaxFrames = 256;

    // Why Make refused frames.
    enum class Refusal { None, TooMany, BadParent, BadPosition };

    // Null, with the refusal and the offending frame's index, for more than kMaxFrames frames, a
    // parent that is not an earlier frame or a position that is not finite.
    static amv::physics::PhysRef<const LocalFrameSet> Make(std::vector<LocalFrame> frames,
                                                           Refusal& refusal, size_t& at);

    const std::vector<LocalFrame>& GetFrames() const { return m_frames; }
    // The first frame of the name; -1 when none.
    int32_t Find(std::string_view name) const;
    // The frame and every frame below it, in set order (the frame first), each parent an index
    // into `out` (-1 for the frame itself). Empty for an index out of range.
    void CollectTree(int32_t root, std::vector<LocalFrame>& out) const;

private:
    explicit LocalFrameSet(std::vector<LocalFrame> frames) : m_frames(std::move(frames)) {}

    std::vector<LocalFrame> m_frames;
};

// The frames the body carries; null when it has none.
const LocalFrameSet* FramesOf(const amv::physics::Body& body);
