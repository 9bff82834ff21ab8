#pragma once

#include "platform/behavior/anim/Transform.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace amv::behavior {

struct Event {
    int32_t id = -1;
    void* payload = nullptr;
};

// Events waiting to be handled, first in first out: a ring that starts at 8 entries and
// doubles whenever it is full.
class EventQueue {
public:
    void Push(const Event& event);
    bool Pop(Event& out);
    // The waiting event `index` places from the front (below Size()).
    const Event& At(size_t index) const { return m_ring[(m_head + index) % m_ring.size()]; }
    // Whether an event of that id waits; the queue stays as it was.
    bool HasPendingEvent(int32_t id) const;
    // Appends the source's waiting events, in their order, after this queue's own; the source
    // keeps them.
    void CopyPendingEvents(const EventQueue& source);
    size_t Size() const { return m_count; }
    size_t Capacity() const { return m_ring.size(); }
    void Clear() { m_head = m_count = 0; }

private:
    std::vector<Event> m_ring;
    size_t m_head = 0;
    size_t m_count = 0;
};

// Translates event ids between two id spaces: by position in its value array, or through a
// hash keyed by id + 1 that gives the position. -1 for what it does not know.
class EventIdMap {
public:
    explicit EventIdMap(bool byIndex = false) : m_byIndex(byIndex) {}

    bool IsByIndex() const { return m_byIndex; }
    // Appends a value and returns its position.
    int32_t Append(int32_t value);
    // Records key -> position (the hash form).
    void Map(int32_t key, int32_t position) { m_positions[key + 1] = position; }
    int32_t Translate(int32_t id) const;
    // The position recorded for a key (the hash form's first step); -1 when there is none.
    int32_t Position(int32_t key) const;
    size_t Size() const { return m_values.size(); }

private:
    bool m_byIndex;
    std::vector<int32_t> m_values;
    std::unordered_map<int32_t, int32_t> m_positions;
};

// The fourteen tracks a graph generates into.
enum class Track : int32_t {
    WorldFromModel,
    RootMotion,
    Pose,
    FloatSlots,
    RigidControls,
    RigidWeights,
    PoweredControls,
    PoweredWeights,
    PoweredMode,
    KeyframedBones,
    KeyframeTargets,
    BlendFraction,
    Attributes,
    FootControls,
    Count
};
inline constexpr size_t kTrackCount = static_cast<size_t>(Track::Count);

// What a generate produces: the pose and root tracks as transforms, the rest as floats, each
// with a flag saying whether anything wrote it this frame.
class GeneratorOutput {
public:
    void Size(size_t bones, size_t ragdollBones, size_t floatSlots, size_t attributes);
    // Every track invalid; the pose stays as it was.
    void Invalidate() { m_valid.fill(false); }

    bool IsValid(Track track) const { return m_valid[static_cast<size_t>(track)]; }
    void SetValid(Track track, bool valid = true) { m_valid[static_cast<size_t>(track)] = valid; }

    anim::QsTransform& WorldFromModel() { return m_worldFromModel; }
    const anim::QsTransform& WorldFromModel() const { return m_worldFromModel; }
    anim::QsTransform& RootMotion() { return m_rootMotion; }
    const anim::QsTransform& RootMotion() const { return m_rootMotion; }
    std::vector<anim::QsTransform>& Pose() { return m_pose; }
    const std::vector<anim::QsTransform>& Pose() const { return m_pose; }
    std::vector<float>& Floats(Track track) { return m_floats[static_cast<size_t>(track)]; }
    const std::vector<float>& Floats(Track track) const {
        return m_floats[static_cast<size_t>(track)];
    }

    // Blends `a` and `b` into this one (sized like them): weight 0 gives a, 1 gives b; a track
    // only one of them wrote is taken from that one.
    void Blend(const GeneratorOutput& a, const GeneratorOutput& b, float weight);

private:
    std::array<bool, kTrackCount> m_valid{};
    anim::QsTransform m_worldFromModel;
    anim::QsTransform m_rootMotion;
    std::vector<anim::QsTransform> m_pose;
    std::array<std::vector<float>, kTrackCount> m_floats;
};

// A per-thread stack of scratch memory for one frame's buffers, 256 KiB, taken and given back
// in reverse order. A request beyond what is left comes from the heap instead.
class FrameScratch {
public:
    static constexpr size_t kBytes = 256 * 1024;

    static FrameScratch& ForThread();

    // 16-byte aligned; never null for a size the heap can give.
    void* Take(size_t bytes);
    // Must be the latest block taken and not yet given back.
    void Give(void* block);
    size_t Used() const { return m_used; }
    size_t HeapBlocks() const { return m_heap.size(); }

private:
    FrameScratch();

    std::unique_ptr<unsigned char[]> m_memory;
    size_t m_used = 0;
    std::vector<size_t> m_marks;                 // the used size before each block from the stack
    std::vector<std::pair<void*, bool>> m_order; // each block, and whether it is on the heap
    std::vector<void*> m_heap;
};

} // namespace amv::behavior
