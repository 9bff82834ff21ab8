/*
 * Allocates and owns the ring of skinning buffers and the bone palette behind one process-wide
 * instance. Each slot's layout is settled first, then sizes the block that its stream addresses
 * point into. The blocks come from aligned_alloc, so the destructor returns them with free.
 */
#include "physics/PhysicsPoolSet.h"

#include <cstdlib>
#include <new>

namespace {

PhysicsPoolSet* g_pools = nullptr;

constexpr size_t kAlignment = 16;

uint8_t* AlignedBlock(size_t bytes) {
    // Rounded up because aligned_alloc expects a multiple of the alignment: 40 bytes become 48,
    // and 0 becomes 16.
    const size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    return static_cast<uint8_t*>(
        std::aligned_alloc(kAlignment, rounded == 0 ? kAlignment : rounded));
}

} // namespace

PhysicsPoolSet::PhysicsPoolSet(int32_t verticesPerBuffer, int32_t paletteSize)
    : m_vertices(verticesPerBuffer), m_paletteSize(paletteSize) {
    (void)m_unused;
    for (Slot& slot : m_slots) {
        PhysicsPoolBuffer& buffer = slot.buffer;
        buffer.vertexCount = verticesPerBuffer;
        buffer.vertexCapacity = verticesPerBuffer;
        buffer.layout.Reset();
        for (uint32_t stream = 0; stream <= 3; ++stream) {
            buffer.layout.SetSlot(stream, 4, 4, 1);
        }
        buffer.layout.SetSlot(6, 8, 1, 1);
        buffer.layout.vertexCount = verticesPerBuffer;
        buffer.layout.vertexCapacity = verticesPerBuffer;
        buffer.layout.Arrange(VertexArrangement::Planar, verticesPerBuffer);
        buffer.base = AlignedBlock(buffer.layout.TotalSize());
        buffer.streams.data = buffer.base;
        buffer.streams.Recompute(buffer.layout);
    }
    m_palette = reinterpret_cast<float*>(
        AlignedBlock(static_cast<size_t>(paletteSize) * kPaletteEntryBytes));
}

PhysicsPoolSet::~PhysicsPoolSet() {
    std::free(m_palette);
    for (Slot& slot : m_slots) {
        std::free(slot.buffer.base);
    }
}

PhysicsPoolSet* PhysicsPoolSet::Get() {
    return g_pools;
}

PhysicsPoolSet* PhysicsPoolSet::GetOrCreate() {
    // If the object cannot be allocated the pointer stays null, and the next call tries again.
    if (g_pools == nullptr) {
        g_pools = new (std::nothrow) PhysicsPoolSet(kDefaultVertices, kDefaultPaletteSize);
    }
    return g_pools;
}

void PhysicsPoolSet::Destroy() {
    delete g_pools;
    g_pools = nullptr;
}

int32_t PhysicsPoolSet::AdvanceSlot() {
    // From the start, with current 0 and last 4, the first call gives current 1 and last 0; after
    // slot 4 comes slot 0.
    m_last = m_current;
    m_current = (m_current + 1) % kSlotCount;
    return m_current;
}
