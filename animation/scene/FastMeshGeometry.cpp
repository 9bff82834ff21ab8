#include "animation/scene/FastMeshGeometry.h"

#include "resources/database/KitAssetLoaders.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kLayoutOffset = 4;
// Sizes beyond these are no vertex data the renderer knows.
constexpr uint32_t kMaxComponents = 16;
constexpr uint32_t kMaxBytesPerComponent = 16;
constexpr uint32_t kMaxSets = 16;

// The most of one vertex's slot that anything of the game reads: positions and normals as
// three floats, skin weights as four bytes and bone indices as four words, and at most two
// pairs of texture coordinates.
uint64_t ReadSize(uint32_t slot, const VertexStreamSlot& stream) {
    switch (slot) {
    case VertexSlot::Position:
    case VertexSlot::Normal:
        return 3 * sizeof(float);
    case 4:
        return 4;
    case 5:
        return 4 * sizeof(uint32_t);
    case VertexSlot::TexCoord:
        return uint64_t{2 * sizeof(float)} * std::min<uint32_t>(stream.sets, 2);
    default:
        return 0;
    }
}

} // namespace

bool CheckPackedBlock(const std::vector<uint8_t>& block, const std::vector<uint16_t>& indices,
                      std::string& reason) {
    if (block.size() < kPackedBlockHeader) {
        reason = "vertex block shorter than its header";
        return false;
    }
    VertexStreamLayout layout;
    std::memcpy(&layout, block.data() + kLayoutOffset, sizeof(layout));
    if (layout.dataWord != kPackedDataWord) {
        reason = "vertex block data word is not 44";
        return false;
    }
    if (layout.vertexCount < 0 || layout.vertexCapacity < layout.vertexCount) {
        reason = "vertex block count out of range";
        return false;
    }
    const uint64_t dataSize = block.size() - kPackedBlockHeader;
    const auto count = static_cast<uint64_t>(layout.vertexCount);
    // The renderer sizes vertex data by the capacity.
    const auto capacity = static_cast<uint64_t>(layout.vertexCapacity);
    for (uint32_t slot = 0; slot < VertexSlot::Count; ++slot) {
        const VertexStreamSlot& stream = layout.slots[slot];
        if (!layout.IsPresent(slot)) {
            continue;
        }
        if (stream.components > kMaxComponents ||
            stream.bytesPerComponent > kMaxBytesPerComponent || stream.sets > kMaxSets) {
            reason = "vertex stream " + std::to_string(slot) + " has an unknown size";
            return false;
        }
        // What a reader of one vertex takes: the stored size, or four bytes a component when
        // the stream is encoded.
        const uint64_t stored =
            uint64_t{stream.components} * stream.sets *
            std::max<uint32_t>(stream.bytesPerComponent, stream.storageKind == 0 ? 0 : 4);
        // A stride shorter than a vertex would let any count pass the extent below.
        if (capacity > 1 && stream.stride < stored) {
            reason = "vertex stream " + std::to_string(slot) + " has a stride of " +
                     std::to_string(stream.stride) + ", shorter than its " +
                     std::to_string(stored) + " bytes a vertex";
            return false;
        }
        uint64_t element = std::max(stored, ReadSize(slot, stream));
        // A morphed section copies its positions a whole stride each.
        if (slot == VertexSlot::Position) {
            element = std::max<uint64_t>(element, stream.stride);
        }
        if (capacity != 0 &&
            uint64_t{stream.offset} + (capacity - 1) * stream.stride + element > dataSize) {
            reason = "vertex stream " + std::to_string(slot) + " leaves the vertex data";
            return false;
        }
    }
    // The device takes a copy of the vertices as they lie, a whole vertex each.
    if (capacity * layout.PerVertexSize() > dataSize) {
        reason = "vertex block of " + std::to_string(capacity) + " vertices of " +
                 std::to_string(layout.PerVertexSize()) + " bytes leaves the vertex data";
        return false;
    }
    for (const uint16_t index : indices) {
        if (index >= count) {
            reason = "index " + std::to_string(index) + " reaches the vertex count";
            return false;
        }
    }
    return true;
}

KRIntrusivePointer<FastMeshGeometry>
FastMeshGeometry::Create(HkxContainerResource& container, uint32_t sectionObject,
                         const StringToken& name, int32_t sectionIndex, std::string& reason) {
    const amv::asset::Object* section =
        container.GetFile().Resolve(sectionObject, amv::asset::kSectionKind);
    if (!section) {
        reason = "no section";
        return nullptr;
    }
    const std::vector<uint8_t>& block = section->payload.Bytes("vertices");
    const std::vector<uint16_t>& indices = section->payload.U16s("indices");
    if (!CheckPackedBlock(block, indices, reason)) {
        return nullptr;
    }
    VertexStreamAddresses addresses;
    const VertexStreamLayout* layout =
        VertexStreamLayout::ResolveInPlace(block.data(), 16, addresses);
    KRIntrusivePointer<FastMeshGeometry> geometry(
        new FastMeshGeometry(container, layout, &indices, name, sectionIndex));
    geometry->m_addresses = addresses;
    return geometry;
}

FastMeshGeometry::FastMeshGeometry(HkxContainerResource& container,
                                   const VertexStreamLayout* layout,
                                   const std::vector<uint16_t>* indices, const StringToken& name,
                                   int32_t sectionIndex)
    : m_container(&container), m_layout(layout), m_indices(indices), m_name(name),
      m_sectionIndex(sectionIndex) {}

FastMeshGeometry::~FastMeshGeometry() = default;

bool FastMeshGeometry::ReadPosition(int32_t vertex, uint32_t slot, IVertexReadBuffer& out) {
    return m_addresses.ReadPosition(*m_layout, vertex, slot, out);
}
