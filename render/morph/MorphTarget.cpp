/*
 * Holds the vertex arrays of morph sections and the list that orders those sections; both report
 * the bytes of their arrays.
 */
#include "render/morph/MorphTarget.h"

#include <new>

// The old arrays go first, so every failure leaves count 0 and no arrays. Asking for 0 vertices
// counts as success.
bool MorphTarget::Allocate(int32_t sectionSize, int32_t vertexCount) {
    m_sectionSize = sectionSize;
    m_vertexCount = 0;
    m_offsets.reset();
    m_indices.reset();
    if (vertexCount <= 0 || vertexCount > kMaxMorphSectionVertices) {
        return vertexCount == 0;
    }
    const auto count = static_cast<size_t>(vertexCount);
    m_offsets.reset(new (std::nothrow) float[3 * count]());
    m_indices.reset(new (std::nothrow) uint32_t[count]());
    if (m_offsets == nullptr || m_indices == nullptr) {
        m_offsets.reset();
        m_indices.reset();
        return false;
    }
    // Set last, so a count above 0 means that both arrays exist.
    m_vertexCount = vertexCount;
    return true;
}

// 16 bytes per vertex: 100 vertices take 1600.
uint32_t MorphTarget::GetDataSize() const {
    return static_cast<uint32_t>(m_vertexCount) * (3 * sizeof(float) + sizeof(uint32_t));
}

const MorphTarget* MorphTargetList::TargetAt(int32_t index) const {
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return m_targets[static_cast<size_t>(index)].get();
}

void MorphTargetList::Append(std::unique_ptr<MorphTarget> target) {
    // Keeps null out of the list, since GetDataSize dereferences each section.
    if (target == nullptr) {
        target = std::make_unique<MorphTarget>();
    }
    m_targets.push_back(std::move(target));
}

uint32_t MorphTargetList::GetDataSize() const {
    uint32_t size = 0;
    for (const std::unique_ptr<MorphTarget>& target : m_targets) {
        size += target->GetDataSize();
    }
    return size;
}
