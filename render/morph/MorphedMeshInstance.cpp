/*
 * Gives an entity its own copy of a shared mesh's position stream and moves it by the active morph
 * targets. A live instance does this at each GetStreamLayout call: ApplyMorphs copies the source's
 * layout and addresses, refills the private buffer from the source, collects the active entries
 * and adds their weighted offsets. Bake runs that once more and then freezes the result. Indices,
 * counts and the morph key still come from the source, which is therefore kept after baking too.
 */
#include "render/morph/MorphedMeshInstance.h"

#include "core/strings/StringToken.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Positions are morphed only where slot 0 holds three plain floats per vertex.
bool HoldsFloatPositions(const VertexStreamSlot& slot) {
    // Three components in one set and one component in three sets both pass. The stride must be at
    // least 12 bytes because MovePosition rewrites 12 and would otherwise spill into the next
    // vertex.
    return slot.bytesPerComponent == 4 && slot.storageKind == 0 &&
           static_cast<uint64_t>(slot.components) * slot.sets >= 3 &&
           slot.stride >= 3 * sizeof(float);
}

// Goes through a local array with memcpy, since the bytes need not be aligned for floats.
void MovePosition(uint8_t* at, float x, float y, float z) {
    float p[3];
    std::memcpy(p, at, sizeof p);
    p[0] += x;
    p[1] += y;
    p[2] += z;
    std::memcpy(at, p, sizeof p);
}

// Adds one entry's offsets to the positions. Both index lists ascend, so the reference is
// matched by one cursor that only moves forward.
void AddEntry(uint8_t* positions, uint32_t stride, uint32_t vertexCount, const MorphEntry& entry) {
    const MorphTarget& target = *entry.target;
    const uint32_t* indices = target.GetIndices();
    const float* offsets = target.GetOffsets();
    const int32_t count = target.GetVertexCount();
    const float w = entry.weight;
    const MorphTarget* reference = entry.reference;
    const int32_t referenceCount = reference != nullptr ? reference->GetVertexCount() : 0;
    if (referenceCount == 0) {
        for (int32_t j = 0; j < count; ++j) {
            // A file may name vertices the mesh does not have.
            if (indices[j] < vertexCount) {
                const float* d = offsets + 3 * static_cast<size_t>(j);
                MovePosition(positions + static_cast<size_t>(indices[j]) * stride, d[0] * w,
                             d[1] * w, d[2] * w);
            }
        }
        return;
    }
    const uint32_t* referenceIndices = reference->GetIndices();
    const float* referenceOffsets = reference->GetOffsets();
    const float rw = entry.referenceWeight;
    int32_t cursor = 0;
    for (int32_t j = 0; j < count; ++j) {
        const uint32_t vertex = indices[j];
        float d[3] = {offsets[3 * j], offsets[3 * j + 1], offsets[3 * j + 2]};
        // With target vertices 2, 5, 9 and reference vertices 3, 5, the cursor waits at 3 for
        // vertex 2, stops on 5 for vertex 5 and runs off the end for 9, so only vertex 5 is
        // corrected.
        while (cursor < referenceCount && referenceIndices[cursor] < vertex) {
            ++cursor;
        }
        if (cursor < referenceCount && referenceIndices[cursor] == vertex) {
            const float* r = referenceOffsets + 3 * static_cast<size_t>(cursor);
            // The reference is taken off before the entry's weight applies: offset 2.0, reference
            // 1.0 at weight 0.5 and entry weight 0.8 move the vertex by (2.0 - 0.5) * 0.8 = 1.2.
            d[0] -= r[0] * rw;
            d[1] -= r[1] * rw;
            d[2] -= r[2] * rw;
        }
        if (vertex < vertexCount) {
            MovePosition(positions + static_cast<size_t>(vertex) * stride, d[0] * w, d[1] * w,
                         d[2] * w);
        }
    }
}

} // namespace

MorphedMeshInstance::MorphedMeshInstance(MeshGeometry* source, MorphInstance* morphs)
    : m_source(source), m_morphs(morphs) {
    m_layout.Reset();
}

MorphedMeshInstance::~MorphedMeshInstance() {
    // The buffer goes back to m_allocator, which still exists while the destructor body runs.
    FreeVertexData();
}

void MorphedMeshInstance::FreeVertexData() {
    m_allocator.Free(m_data);
    m_data = nullptr;
    m_dataSize = 0;
}

int32_t MorphedMeshInstance::GetVertexCount() const {
    return m_source != nullptr ? m_source->GetVertexCount() : 0;
}

MeshStreamView MorphedMeshInstance::GetStreamLayout() {
    if (!m_baked) {
        ApplyMorphs();
    }
    // The view points at this object's own members, so a later call on a live instance changes
    // what an earlier view shows.
    return MeshStreamView{&m_layout, &m_addresses};
}

int32_t MorphedMeshInstance::GetIndexCount() const {
    return m_source != nullptr ? m_source->GetIndexCount() : 0;
}

const uint16_t* MorphedMeshInstance::GetIndexData() const {
    return m_source != nullptr ? m_source->GetIndexData() : nullptr;
}

const StringToken& MorphedMeshInstance::GetMorphKey() const {
    // A static, so that the returned reference stays valid when there is no source.
    static const StringToken none;
    return m_source != nullptr ? m_source->GetMorphKey() : none;
}

int32_t MorphedMeshInstance::GetMorphSection() const {
    return m_source != nullptr ? m_source->GetMorphSection() : 0;
}

// Does not apply the morphs: it reads what the last ApplyMorphs left, or the reset layout before
// the first.
bool MorphedMeshInstance::ReadPosition(int32_t vertex, uint32_t slot, IVertexReadBuffer& out) {
    return m_addresses.ReadPosition(m_layout, vertex, slot, out);
}

bool MorphedMeshInstance::MakeVertexData(uint32_t bytes) {
    // A buffer of the same size is reused with its contents; any other size frees it first, so old
    // pointers to the data go stale.
    if (m_data != nullptr && m_dataSize == bytes) {
        return true;
    }
    FreeVertexData();
    m_data = static_cast<uint8_t*>(m_allocator.Allocate(bytes, 0));
    m_dataSize = m_data != nullptr ? bytes : 0;
    return m_data != nullptr;
}

void MorphedMeshInstance::ApplyMorphs() {
    if (m_baked || m_source == nullptr) {
        return;
    }
    const MeshStreamView view = m_source->GetStreamLayout();
    if (view.layout == nullptr || view.addresses == nullptr) {
        return;
    }
    // Copies, so that redirecting the position address and lowering the vertex count below leave
    // the shared mesh as it is.
    m_layout = *view.layout;
    m_addresses = *view.addresses;
    const int32_t count = m_source->GetVertexCount();
    const VertexStreamSlot& slot = m_layout.slots[VertexSlot::Position];
    const uint8_t* sourcePositions = view.addresses->slots[VertexSlot::Position];
    // Computed in 64 bits and checked against the 32-bit size that MakeVertexData takes.
    const uint64_t bytes = static_cast<uint64_t>(count > 0 ? count : 0) * slot.stride;
    // Without float positions there is nothing to move: the instance shows the shared data.
    if (count <= 0 || sourcePositions == nullptr || !HoldsFloatPositions(slot) ||
        bytes > std::numeric_limits<uint32_t>::max() ||
        !MakeVertexData(static_cast<uint32_t>(bytes))) {
        return;
    }
    // Starting over from the source's positions keeps the offsets of successive draws from adding
    // up.
    std::memcpy(m_data, sourcePositions, static_cast<size_t>(bytes));
    m_addresses.SetSlotAddress(VertexSlot::Position, m_data);
    // Positions that open whole interleaved vertices make the copy the whole vertex data, which
    // the device copies as it lies; otherwise the device would draw the unmorphed vertices.
    if (sourcePositions == view.addresses->data && slot.stride == m_layout.PerVertexSize()) {
        m_addresses.data = m_data;
    }
    // Reads through the copy must stay within the copied vertices.
    if (m_layout.vertexCount > count) {
        m_layout.vertexCount = count;
    }
    if (m_morphs != nullptr) {
        m_morphs->CollectActive(m_entries, m_source->GetMorphKey(), m_source->GetMorphSection());
    } else {
        m_entries.clear();
    }
    for (const MorphEntry& entry : m_entries) {
        // The magnitude decides, so a weight of -0.2 is applied while 0.004 is skipped.
        if (entry.target != nullptr && entry.target->HasVertices() &&
            std::fabs(entry.weight) > kMorphWeightEpsilon) {
            AddEntry(m_data, slot.stride, static_cast<uint32_t>(count), entry);
        }
    }
}

void MorphedMeshInstance::Bake() {
    // Must come before the flag is set and the morph instance released, as ApplyMorphs returns at
    // once when baked and needs the instance for its weights.
    ApplyMorphs();
    m_baked = true;
    m_morphs.Reset();
    m_entries.clear();
    m_entries.shrink_to_fit();
}
