/*
 * Provides the data a graph run works with: a growing ring of events, a translation of event ids,
 * the tracks a generator outputs, and a per-thread stack of temporary memory. Events leave the
 * ring in the order they came. Output tracks carry a validity flag each, and blending uses these
 * flags to decide which input counts. An output has to be sized before it is blended into, because
 * blending never enlarges its buffers. Temporary blocks are given back in the reverse order of
 * taking.
 */
#include "platform/behavior/graph/GraphTypes.h"

#include "platform/behavior/anim/Clip.h"

#include <algorithm>
#include <cstdlib>

namespace amv::behavior {

void EventQueue::Push(const Event& event) {
    // An empty ring also counts as full, so it gets its first 8 slots before the modulo below
    // could divide by zero.
    if (m_count == m_ring.size()) {
        std::vector<Event> grown(m_ring.empty() ? 8 : m_ring.size() * 2);
        for (size_t i = 0; i < m_count; ++i) {
            // Unwraps the ring so the oldest event lands in slot 0. With 8 slots and the head at
            // 3, old slot 0 moves to slot 5, and the new event then goes into slot 8.
            grown[i] = m_ring[(m_head + i) % m_ring.size()];
        }
        m_ring = std::move(grown);
        m_head = 0;
    }
    m_ring[(m_head + m_count) % m_ring.size()] = event;
    ++m_count;
}

bool EventQueue::Pop(Event& out) {
    if (m_count == 0) {
        return false;
    }
    out = m_ring[m_head];
    m_head = (m_head + 1) % m_ring.size();
    --m_count;
    return true;
}

bool EventQueue::HasPendingEvent(int32_t id) const {
    for (size_t i = 0; i < m_count; ++i) {
        if (At(i).id == id) {
            return true;
        }
    }
    return false;
}

void EventQueue::CopyPendingEvents(const EventQueue& source) {
    // Without the copy, each Push would also raise the count the loop runs to, and it would never
    // end.
    if (&source == this) {
        const EventQueue copy = source; // the ring may grow under the loop below
        CopyPendingEvents(copy);
        return;
    }
    for (size_t i = 0; i < source.m_count; ++i) {
        Push(source.At(i));
    }
}

// Returns the new value's position but adds no key for it, so Translate reaches it by lookup only
// if a key already maps to that position.
int32_t EventIdMap::Append(int32_t value) {
    m_values.push_back(value);
    return static_cast<int32_t>(m_values.size() - 1);
}

int32_t EventIdMap::Translate(int32_t id) const {
    if (id < 0) {
        return -1;
    }
    size_t position = 0;
    if (m_byIndex) {
        position = static_cast<size_t>(id);
    } else {
        // Keys are stored one above the id, so id 4 is looked up as key 5. A missing key or a
        // negative position gives -1.
        const auto found = m_positions.find(id + 1);
        if (found == m_positions.end() || found->second < 0) {
            return -1;
        }
        position = static_cast<size_t>(found->second);
    }
    return position < m_values.size() ? m_values[position] : -1;
}

int32_t EventIdMap::Position(int32_t key) const {
    const auto found = m_positions.find(key + 1);
    return found != m_positions.end() ? found->second : -1;
}

void GeneratorOutput::Size(size_t bones, size_t ragdollBones, size_t floatSlots,
                           size_t attributes) {
    // Unlike the float tracks, which are refilled with zeros, transforms that fit the new size
    // keep their old values.
    m_pose.resize(bones);
    Floats(Track::FloatSlots).assign(floatSlots, 0.0f);
    for (const Track perRagdollBone :
         {Track::RigidWeights, Track::PoweredWeights, Track::KeyframedBones}) {
        Floats(perRagdollBone).assign(ragdollBones, 0.0f);
    }
    // These tracks hold a fixed number of floats per bone: 3 ragdoll bones give 36 here, then 24
    // and 30.
    Floats(Track::RigidControls).assign(ragdollBones * 12, 0.0f);
    Floats(Track::PoweredControls).assign(ragdollBones * 8, 0.0f);
    Floats(Track::KeyframeTargets).assign(ragdollBones * 10, 0.0f);
    Floats(Track::PoweredMode).assign(1, 0.0f);
    Floats(Track::BlendFraction).assign(1, 0.0f);
    Floats(Track::Attributes).assign(attributes, 0.0f);
    Floats(Track::FootControls).assign(4, 0.0f);
    Invalidate();
}

void GeneratorOutput::Blend(const GeneratorOutput& a, const GeneratorOutput& b, float weight) {
    for (size_t t = 0; t < kTrackCount; ++t) {
        const auto track = static_cast<Track>(t);
        // Both flags are read before SetValid, which would overwrite one of them if this object
        // were also an input.
        const bool inA = a.IsValid(track);
        const bool inB = b.IsValid(track);
        SetValid(track, inA || inB);
        if (!inA && !inB) {
            continue;
        }
        // A track valid on one side only is taken from that side in full, whatever the weight.
        const float w = inA && inB ? weight : inB ? 1.0f : 0.0f;
        switch (track) {
        case Track::WorldFromModel:
            m_worldFromModel = anim::Interpolate(a.m_worldFromModel, b.m_worldFromModel, w);
            break;
        case Track::RootMotion:
            // Root motion uses the plain weight against a default transform for a missing side. If
            // only b has motion and the weight is 0.25, the result lies a quarter of the way from
            // the default to b's motion.
            m_rootMotion = anim::Interpolate(inA ? a.m_rootMotion : anim::QsTransform{},
                                             inB ? b.m_rootMotion : anim::QsTransform{}, weight);
            break;
        case Track::Pose: {
            const size_t n = std::min({m_pose.size(), a.m_pose.size(), b.m_pose.size()});
            anim::BlendLocals(a.m_pose.data(), b.m_pose.data(), w, m_pose.data(), n);
            break;
        }
        default: {
            std::vector<float>& out = m_floats[t];
            const std::vector<float>& x = a.m_floats[t];
            const std::vector<float>& y = b.m_floats[t];
            const size_t n = std::min({out.size(), x.size(), y.size()});
            for (size_t i = 0; i < n; ++i) {
                // With inputs 2 and 6 and a weight of 0.25 this gives 1.5 + 1.5 = 3.
                out[i] = x[i] * (1.0f - w) + y[i] * w;
            }
        }
        }
    }
}

FrameScratch::FrameScratch() : m_memory(new unsigned char[kBytes]) {}

FrameScratch& FrameScratch::ForThread() {
    // One instance per thread, so taking and giving need no lock; a block must go back on the
    // thread that took it.
    static thread_local FrameScratch scratch;
    return scratch;
}

void* FrameScratch::Take(size_t bytes) {
    // Rounds up to a multiple of 16, so 20 bytes occupy 32 and the next block's offset stays a
    // multiple of 16.
    const size_t rounded = (bytes + 15) & ~size_t{15};
    if (rounded >= bytes && rounded <= kBytes - m_used) {
        void* block = m_memory.get() + m_used;
        // The mark is the fill level before this block. Heap blocks add none, so marks pair up
        // with buffer blocks only.
        m_marks.push_back(m_used);
        m_used += rounded;
        m_order.emplace_back(block, false);
        return block;
    }
    void* block = std::aligned_alloc(16, std::max<size_t>(rounded, 16));
    m_heap.push_back(block);
    m_order.emplace_back(block, true);
    return block;
}

void FrameScratch::Give(void* block) {
    if (m_order.empty() || m_order.back().first != block) {
        return; // out of order: kept until the blocks above it go back
    }
    const bool onHeap = m_order.back().second;
    m_order.pop_back();
    if (onHeap) {
        m_heap.erase(std::find(m_heap.begin(), m_heap.end(), block));
        std::free(block);
        return;
    }
    // Going back to the mark releases the block together with its rounding.
    m_used = m_marks.back();
    m_marks.pop_back();
}

} // namespace amv::behavior
