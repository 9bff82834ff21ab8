/*
 * Describes where each kind of vertex data lies in a block of model vertices, and turns that into
 * addresses and device elements. A slot counts as present when its bytesPerComponent is not zero,
 * so slots are filled first, Arrange then sets their offsets and strides, and Recompute adds those
 * offsets to the data address. A layout can also be used where it lies in a loaded blob, which
 * ties the record's size and field order to the stored form.
 */
#include "render/util/VertexStreamLayout.h"

#include "render/ral/IRALDevice.h"
#include "render/ral/IRALVertexDescription.h"
#include "render/util/VertexElement.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kLayoutBlobOffset = 4;
// Two counts of 4 bytes and nine slots of 24 put the data word at 8 + 216 = 224 bytes into the
// layout.
constexpr uint32_t kDataWordOffset = 2 * 4 + VertexSlot::Count * sizeof(VertexStreamSlot);

bool IsAlternative(uint32_t storageKind) {
    // Masked because bits 8 to 15 can be set as well: 0x305 has low byte 5 and is alternative.
    const uint32_t low = storageKind & 0xff;
    return low == 4 || low == 5;
}

} // namespace

uint32_t VertexSlot::FromChannel(uint32_t channel) {
    // Channels 4 to 11 all give the texture coordinate slot, and 16 gives 9, which is Count, the
    // same answer as a channel past the table.
    static const uint32_t kTable[] = {0, 1, 2, 3, 8, 8, 8, 8, 8, 8, 8, 8, 7, 5, 4, 6, 9};
    return channel < std::size(kTable) ? kTable[channel] : Count;
}

void VertexStreamLayout::Reset() {
    std::memset(this, 0, sizeof(*this));
}

void VertexStreamLayout::SetSlot(uint32_t slot, uint32_t bytesPerComponent, uint32_t components,
                                 uint32_t sets) {
    slots[slot].bytesPerComponent = bytesPerComponent;
    slots[slot].components = components;
    slots[slot].sets = sets;
}

uint32_t VertexStreamLayout::SlotVertexSize(uint32_t slot) const {
    return slots[slot].components * slots[slot].bytesPerComponent * slots[slot].sets;
}

void VertexStreamLayout::Arrange(uint32_t arrangement, int32_t count) {
    if (arrangement == VertexArrangement::Planar) {
        uint32_t total = 0;
        for (uint32_t slot = 0; slot < VertexSlot::Count; ++slot) {
            if (IsPresent(slot)) {
                // With 10 vertices of a 12-byte position and a 12-byte normal, positions start at
                // 0 and normals at 120, each with stride 12.
                slots[slot].stride = SlotVertexSize(slot);
                slots[slot].offset = total;
                total += slots[slot].stride * static_cast<uint32_t>(count);
            }
        }
    } else if (arrangement == VertexArrangement::Interleaved) {
        const uint32_t vertexSize = PerVertexSize();
        uint32_t offset = 0;
        for (uint32_t slot = 0; slot < VertexSlot::Count; ++slot) {
            if (IsPresent(slot)) {
                // The same two slots interleaved get offsets 0 and 12 and share the stride 24.
                slots[slot].offset = offset;
                slots[slot].stride = vertexSize;
                offset += SlotVertexSize(slot);
            }
        }
    }
}

void VertexStreamLayout::MakeFromTemplate(
    int32_t count, const VertexStreamSlot (&templateSlots)[VertexSlot::Count],
    VertexStreamAddresses& addresses) {
    std::memcpy(slots, templateSlots, sizeof(slots));
    vertexCount = count;
    vertexCapacity = count;
    // Cleared first so that Recompute gives null for all nine slots instead of addresses in an
    // earlier block.
    addresses.data = nullptr;
    addresses.Recompute(*this);
}

uint32_t VertexStreamLayout::PerVertexSize() const {
    uint32_t size = 0;
    for (uint32_t slot = 0; slot < VertexSlot::Count; ++slot) {
        size += SlotVertexSize(slot);
    }
    return size;
}

uint32_t VertexStreamLayout::TotalSize() const {
    return PerVertexSize() * static_cast<uint32_t>(vertexCapacity);
}

bool VertexStreamLayout::HasEncodedSlots() const {
    return std::any_of(std::begin(slots), std::end(slots),
                       [](const VertexStreamSlot& slot) { return slot.storageKind != 0; });
}

uint32_t VertexStreamLayout::SlotElementType(uint32_t slot) const {
    using namespace VertexElementType;
    const uint32_t c = slots[slot].components;
    const uint32_t s = slots[slot].bytesPerComponent;
    const bool alt = IsAlternative(slots[slot].storageKind);
    switch (c) {
    case 1:
        // A single 4-byte component is taken as a packed colour, as are four 1-byte components
        // below; zero stands for combinations without a type.
        return s == 4 ? ByteColor : 0;
    case 2:
        return s == 1   ? (alt ? Byte2Alt : Byte2)
               : s == 2 ? (alt ? Short2Alt : Short2)
               : s == 4 ? Float2
                        : 0;
    case 3:
        return s == 1   ? (alt ? Byte3Alt : Byte3)
               : s == 2 ? (alt ? Short3Alt : Short3)
               : s == 4 ? Float3
                        : 0;
    case 4:
        return s == 1 ? ByteColor : s == 2 ? Short4 : s == 4 ? Float4 : 0;
    default:
        return 0;
    }
}

bool VertexStreamLayout::BuildDescription(IRALDevice* device,
                                          IRALVertexDescription* description) const {
    static const uint32_t kBaseSemantic[VertexSlot::Count] = {VertexSemantic::Position,
                                                              VertexSemantic::Normal,
                                                              VertexSemantic::Tangent,
                                                              VertexSemantic::Binormal,
                                                              0,
                                                              0,
                                                              0,
                                                              VertexSemantic::Color0,
                                                              VertexSemantic::TexCoord0};
    description->Clear();
    for (uint32_t slot = 0; slot < VertexSlot::Count; ++slot) {
        if (!IsPresent(slot) || (slot >= 4 && slot <= 6)) {
            continue;
        }
        const uint32_t bytesPerSet = slots[slot].components * slots[slot].bytesPerComponent;
        const uint32_t type = SlotElementType(slot);
        const auto extra = static_cast<uint8_t>((slots[slot].storageKind >> 8) & 0xff);
        // Two texture coordinate sets of two floats at offset 24 become elements at 24 and 32,
        // with semantics TexCoord0 and TexCoord0 + 1.
        for (uint32_t set = 0; set < slots[slot].sets; ++set) {
            description->AddElement(0, slots[slot].offset + set * bytesPerSet, type, extra,
                                    kBaseSemantic[slot] + set);
        }
    }
    return description->Create(device);
}

const VertexStreamLayout* VertexStreamLayout::ResolveInPlace(const uint8_t* blob,
                                                             uint32_t alignment,
                                                             VertexStreamAddresses& addresses) {
    const auto* layout = reinterpret_cast<const VertexStreamLayout*>(blob + kLayoutBlobOffset);
    if (alignment == 0) {
        return layout;
    }
    const uint32_t layoutEnd = kLayoutBlobOffset + sizeof(VertexStreamLayout);
    // The 40 steps over the data word and nine slot words to the layout's end, and the rest pads
    // to the boundary. With alignment 16 the end is 268, 268 % 16 is 12 and the distance 44, so
    // the data starts at 228 + 44 = 272. An end already on a boundary still gets a full alignment
    // of padding.
    const uint32_t distance = alignment + 40 - layoutEnd % alignment;
    // Any other value leaves the caller's addresses as they were.
    if (layout->dataWord == distance) {
        const uint8_t* word = blob + kLayoutBlobOffset + kDataWordOffset;
        // The blob is the caller's writable memory; the layout only describes it.
        addresses.data = const_cast<uint8_t*>(word + distance);
        addresses.Recompute(*layout);
    }
    return layout;
}

void VertexStreamAddresses::Recompute(const VertexStreamLayout& layout) {
    for (uint32_t slot = 0; slot < VertexSlot::Count; ++slot) {
        slots[slot] =
            layout.IsPresent(slot) && data != nullptr ? data + layout.slots[slot].offset : nullptr;
    }
}

bool VertexStreamAddresses::ReadPosition(const VertexStreamLayout& layout, int32_t vertex,
                                         uint32_t slot, IVertexReadBuffer& out) const {
    if (vertex < 0 || vertex >= layout.vertexCount || slot >= VertexSlot::Count ||
        slots[slot] == nullptr) {
        return false;
    }
    const VertexStreamSlot& record = layout.slots[slot];
    // Encoded slots are counted at four bytes a component, whatever bytesPerComponent says.
    const uint32_t bytes =
        record.components * record.sets * (record.storageKind == 0 ? record.bytesPerComponent : 4);
    void* room = out.Reserve(bytes);
    if (room == nullptr) {
        return false;
    }
    const uint8_t* source = slots[slot] + static_cast<size_t>(vertex) * record.stride;
    // The smaller size keeps the copy inside the reserved room: two 2-byte components ask for 4
    // bytes, so 4 are copied and not 12.
    std::memcpy(room, source, std::min<uint32_t>(bytes, 3 * sizeof(uint32_t)));
    out.Commit();
    return true;
}
