#include "app/pools/XMLNodePoolSet.h"

#include "core/memory/IHeapAllocator.h"
#include "core/memory/MemoryManager.h"

namespace {

IHeapAllocator* NodePoolHeap() {
    MemoryManager* manager = GetMemoryManager();
    return manager != nullptr ? manager->GetHeapAllocator() : nullptr;
}

size_t IndexOf(XMLPoolKind kind) {
    return static_cast<size_t>(kind);
}

} // namespace

XMLNodePoolSet::XMLNodePoolSet(const XMLNodePoolCapacities& capacities)
    : m_pools{
          {"KRUXMLElement", XMLNodeBlockSize(XMLPoolKind::Element), capacities.element},
          {"KRUXMLComment", XMLNodeBlockSize(XMLPoolKind::Comment), capacities.comment},
          {"KRUXMLDeclaration", XMLNodeBlockSize(XMLPoolKind::Declaration), capacities.declaration},
          {"KRUXMLUnknown", XMLNodeBlockSize(XMLPoolKind::Unknown), capacities.unknown},
          {"KRUXMLText", XMLNodeBlockSize(XMLPoolKind::Text), capacities.text},
          {"KRUXMLAttribute", XMLNodeBlockSize(XMLPoolKind::Attribute), capacities.attribute},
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

void* XMLNodePoolSet::AllocateBlock(XMLPoolKind kind) {
    const size_t index = IndexOf(kind);
    if (void* block = m_pools[index].Allocate()) {
        return block;
    }
    IHeapAllocator* heap = NodePoolHeap();
    void* block =
        heap != nullptr ? heap->Allocate(XMLNodeBlockSize(kind), kPoolAllocationLabel) : nullptr;
    if (block != nullptr) {
        ++m_heapBlocks[index];
    }
    return block;
}

void XMLNodePoolSet::ReleaseBlocks(XMLPoolKind kind, void* const* blocks, size_t count) {
    const size_t index = IndexOf(kind);
    FixedBlockPool& pool = m_pools[index];
    IHeapAllocator* heap = nullptr;
    // The first listed goes back last: the free list hands it out first.
    for (size_t i = count; i-- > 0;) {
        void* block = blocks[i];
        if (block == nullptr) {
            continue;
        }
        if (pool.Owns(block)) {
            pool.Free(block);
            continue;
        }
        --m_heapBlocks[index];
        if (heap == nullptr) {
            heap = NodePoolHeap();
        }
        if (heap != nullptr) {
            heap->Free(block);
        }
    }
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
    --m_heapBlocks[index];
    if (IHeapAllocator* heap = NodePoolHeap()) {
        heap->Free(block);
    }
}
