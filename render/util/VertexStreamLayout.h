#pragma once

#include <cstdint>

class IRALDevice;
class IRALVertexDescription;

// Where one kind of vertex data lies in a block of model vertex data.
struct VertexStreamSlot {
    // Planar: from the start of the data; interleaved: within one vertex.
    uint32_t offset;
    uint32_t stride;
    uint32_t components;
    uint32_t bytesPerComponent;
    uint32_t sets;
    // 0 plain; low byte 4 or 5 chooses the alternative encoding; bits 8 to 15 go to the
    // device elements as their extra byte.
    uint32_t storageKind;
};

// Slots: 0 position, 1 normal, 2 tangent, 3 binormal, 4 to 6 data kept from the device,
// 7 colours, 8 texture coordinates.
namespace VertexSlot {
inline constexpr uint32_t Position = 0;
inline constexpr uint32_t Normal = 1;
inline constexpr uint32_t Tangent = 2;
inline constexpr uint32_t Binormal = 3;
inline constexpr uint32_t Color = 7;
inline constexpr uint32_t TexCoord = 8;
inline constexpr uint32_t Count = 9;
// The slot of a channel code (0 to 16); Count for none.
uint32_t FromChannel(uint32_t channel);
} // namespace VertexSlot

namespace VertexArrangement {
inline constexpr uint32_t Interleaved = 0;
inline constexpr uint32_t Planar = 1;
} // namespace VertexArrangement

// Where read-back vertex data goes: a buffer that hands out room and then takes what was
// written.
class IVertexReadBuffer {
public:
    virtual ~IVertexReadBuffer() = default;
    // Null when it cannot give that much.
    virtual void* Reserve(uint32_t bytes) = 0;
    virtual void Commit() = 0;
};

struct VertexStreamAddresses;

// The nine-slot layout record as loaded model blobs store it: 264 bytes of 32-bit words, the
// stored addresses among them. The addresses the program uses live in a VertexStreamAddresses.
struct VertexStreamLayout {
    int32_t vertexCount;
    int32_t vertexCapacity;
    VertexStreamSlot slots[VertexSlot::Count];
    // Stored form: the distance to the data block, or what an earlier program left there.
    uint32_t dataWord;
    uint32_t slotWords[VertexSlot::Count];

    void Reset();
    void SetSlot(uint32_t slot, uint32_t bytesPerComponent, uint32_t components, uint32_t sets);
    // Interleaved (0) or planar (1); anything else changes nothing.
    void Arrange(uint32_t arrangement, int32_t vertexCount);
    // Copies the template's slots; count and capacity as given, no data.
    void MakeFromTemplate(int32_t count, const VertexStreamSlot (&templateSlots)[VertexSlot::Count],
                          VertexStreamAddresses& addresses);
    bool IsPresent(uint32_t slot) const { return slots[slot].bytesPerComponent != 0; }
    uint32_t SlotVertexSize(uint32_t slot) const;
    uint32_t PerVertexSize() const;
    uint32_t TotalSize() const;
    bool HasEncodedSlots() const;
    // The element type of the slot's sets.
    uint32_t SlotElementType(uint32_t slot) const;
    // Describes slots 0 to 3, 7 and 8 in stream 0 and creates the description on the device.
    bool BuildDescription(IRALDevice* device, IRALVertexDescription* description) const;

    // A layout stored in a loaded blob after a 4-byte word; the addresses are filled when its
    // data word holds the distance from that word to the aligned data after the layout.
    static const VertexStreamLayout* ResolveInPlace(const uint8_t* blob, uint32_t alignment,
                                                    VertexStreamAddresses& addresses);
};
static_assert(sizeof(VertexStreamLayout) == 264);

// The data address and each present slot's address of one layout.
struct VertexStreamAddresses {
    uint8_t* data = nullptr;
    uint8_t* slots[VertexSlot::Count] = {};

    void SetSlotAddress(uint32_t slot, uint8_t* address) { slots[slot] = address; }
    // The slot addresses stay.
    void ClearData() { data = nullptr; }
    void Recompute(const VertexStreamLayout& layout);
    // The first three words of the vertex's slot data, at most as many bytes as the buffer
    // was asked for; false for a vertex past the count.
    bool ReadPosition(const VertexStreamLayout& layout, int32_t vertex, uint32_t slot,
                      IVertexReadBuffer& out) const;
};
