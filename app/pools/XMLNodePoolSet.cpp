#include "app/pools/XMLNodePoolSet.h"

namespace {

size_t IndexOf(XMLPoolKind kind) {
    return static_cast<size_t>(kind);
}

} // namespace

XMLNodePoolSet::XMLNodePoolSet(const XMLNodePoolCapacities& capacities,
                               size_t keptOverflowBytes)
    : m_pools{
          {"KRUXMLElement", XMLNodeBlockSize(XMLPoolKind::Element), capacities.element},
          {"KRUXMLComment", XMLNodeBlockSize(XMLPoolKind::Comment), capacities.comment},
          {"KRUXMLDeclaration", XMLNodeBlockSize(XMLPoolKind::Declaration), capacities.declaration},
          {"KRUXMLUnknown", XMLNodeBlockSize(XMLPoolKind::Unknown), capacities.unknown},
          {"KRUXMLText", XMLNodeBlockSize(XMLPoolKind::Text), capacities.text},
          {"KRUXMLAttribute", XMLNodeBlockSize(XMLPoolKind::Attribute), capacities.attribute},
      },
      m_budget{keptOverflowBytes / OverflowSlabs::kSlabBytes, 0},
      m_overflow{
          {XMLNodeBlockSize(XMLPoolKind::Element), m_budget},
          {XMLNodeBlockSize(XMLPoolKind::Comment), m_budget},
          {XMLNodeBlockSize(XMLPoolKind::Declaration), m_budget},
          {XMLNodeBlockSize(XMLPoolKind::Unknown), m_budget},
          {XMLNodeBlockSize(XMLPoolKind::Text), m_budget},
          {XMLNodeBlockSize(XMLPoolKind::Attribute), m_budget},
      } {}

XMLNodePoolSet::~XMLNodePoolSet() {
    if (GetActiveXMLNodePools() == this) {
        SetActiveXMLNodePools(nullptr);
    }
}

const FixedBlockPool& XMLNodePoolSet::GetPool(XMLPoolKind kind) const {
    return m_pools[IndexOf(kind)];
}

int32_t XMLNodePoolSet::GetHeapBlockCount(XMLPoolKind kind) const {
    return m_heapBlocks[IndexOf(kind)];
}

size_t XMLNodePoolSet::GetOverflowHeapBytes() const {
    size_t bytes = 0;
    for (const OverflowSlabs& overflow : m_overflow) {
        bytes += overflow.GetHeapBytes();
    }
    return bytes;
}

void* XMLNodePoolSet::AllocateBlock(XMLPoolKind kind) {
    const size_t index = IndexOf(kind);
    if (void* block = m_pools[index].Allocate()) {
        return block;
    }
    void* block = m_overflow[index].Allocate();
    if (block != nullptr) {
        ++m_heapBlocks[index];
    }
    return block;
}

void XMLNodePoolSet::ReleaseBlocks(XMLPoolKind kind, void* const* blocks, size_t count) {
    const size_t index = IndexOf(kind);
    // The first listed goes back last: the pool's free list hands it out first.
    const size_t released = m_overflow[index].ReleaseList(blocks, count, m_pools[index]);
    m_heapBlocks[index] -= static_cast<int32_t>(released);
}

void XMLNodePoolSet::ReleaseBlock(XMLPoolKind kind, void* block) {
    if (block == nullptr) {
        return;
    }
    const size_t index = IndexOf(kind);
    FixedBlockPool& pool = m_pools[index];
    if (pool.Owns(block)) {
        pool.Free(block);
        return;
    }
    if (m_overflow[index].Release(block)) {
        --m_heapBlocks[index];
    }
}
