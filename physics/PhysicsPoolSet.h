#pragma once

#include "render/util/VertexStreamLayout.h"

#include <cstdint>
#include <memory>

// One skinning vertex buffer: four 16-byte streams (slots 0 to 3) and one 8-byte stream
// (slot 6), planar.
struct PhysicsPoolBuffer {
    int32_t vertexCount = 0;
    int32_t vertexCapacity = 0;
    VertexStreamLayout layout{};
    uint8_t* base = nullptr;
    VertexStreamAddresses streams;
};

// The process-wide ring of skinning buffers and the bone matrix palette that the model code
// fills; made by the physics start-up (or the first caller that needs it) and destroyed at
// its shut-down.
class PhysicsPoolSet {
public:
    static constexpr int32_t kSlotCount = 5;
    static constexpr int32_t kDefaultVertices = 2000;
    static constexpr int32_t kDefaultPaletteSize = 101;
    // One 3 x 4 float matrix per bone.
    static constexpr int32_t kPaletteEntryBytes = 48;

    struct Slot {
        const void* job = nullptr;
        PhysicsPoolBuffer buffer;
        uint32_t words[2] = {0, 0};
    };

    PhysicsPoolSet(int32_t verticesPerBuffer, int32_t paletteSize);
    ~PhysicsPoolSet();
    PhysicsPoolSet(const PhysicsPoolSet&) = delete;
    PhysicsPoolSet& operator=(const PhysicsPoolSet&) = delete;

    // The instance; null before it is made and after it is destroyed.
    static PhysicsPoolSet* Get();
    static PhysicsPoolSet* GetOrCreate();
    static void Destroy();

    Slot& GetSlot(int32_t index) { return m_slots[index]; }
    int32_t GetCurrentSlot() const { return m_current; }
    int32_t GetLastSlot() const { return m_last; }
    // Moves to the next slot, cyclically, and answers it.
    int32_t AdvanceSlot();
    float* GetPalette() const { return m_palette; }
    int32_t GetVerticesPerBuffer() const { return m_vertices; }
    int32_t GetPaletteSize() const { return m_paletteSize; }

    uint32_t firstValues[kSlotCount] = {};
    uint32_t secondValues[kSlotCount] = {};
    // The entries of each slot.
    uint32_t entryCounts[kSlotCount] = {};
    uint8_t flags[kSlotCount] = {};

private:
    int32_t m_unused = 0;
    Slot m_slots[kSlotCount];
    float* m_palette = nullptr;
    int32_t m_current = 0;
    int32_t m_last = kSlotCount - 1;
    int32_t m_vertices;
    int32_t m_paletteSize;
};
