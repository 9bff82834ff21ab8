/*
 * Hands out small blocks from four fixed pools and falls back to the memory manager's heap. Both
 * ways of allocating end in the same Free, which finds the origin of a block by asking each pool
 * in turn and takes a block that none owns for a heap block.
 */
#include "app/pools/SizeClassPools.h"

#include "core/memory/IHeapAllocator.h"
#include "core/memory/MemoryManager.h"

namespace {

// Looked up at every call, so the allocator in place when a block is freed must be the one it came
// from.
IHeapAllocator* SizeClassHeap() {
    MemoryManager* manager = GetMemoryManager();
    return manager != nullptr ? manager->GetHeapAllocator() : nullptr;
}

} // namespace

SizeClassPools::SizeClassPools()
    : m_pools{
          {"SmallBlocks0", ClassBlockSize(0), kClassCapacities[0], alignof(void*)},
          {"SmallBlocks1", ClassBlockSize(1), kClassCapacities[1], alignof(void*)},
          {"SmallBlocks2", ClassBlockSize(2), kClassCapacities[2], alignof(void*)},
          {"SmallBlocks3", ClassBlockSize(3), kClassCapacities[3], alignof(void*)},
      } {}

void* SizeClassPools::AllocateClass(int index) {
    if (index < 0 || index >= kClassCount) {
        return nullptr;
    }
    // The node's own class or the heap: a busy class never spills into the next.
    FixedBlockPool& pool = m_pools[index];
    if (pool.GetFreeCount() > 0) {
        return pool.Allocate();
    }
    IHeapAllocator* heap = SizeClassHeap();
    return heap != nullptr ? heap->Allocate(ClassBlockSize(index), kPoolAllocationLabel) : nullptr;
}

// With 8-byte pointers the classes hold 24, 24, 32 and 32 bytes: 20 bytes go to class 0, 30 to
// class 2, and 33 to the heap. Classes 1 and 3 are then reached only through AllocateClass.
void* SizeClassPools::Allocate(size_t bytes) {
    for (int index = 0; index < kClassCount; ++index) {
        if (bytes <= ClassBlockSize(index)) {
            return AllocateClass(index);
        }
    }
    IHeapAllocator* heap = SizeClassHeap();
    return heap != nullptr ? heap->Allocate(bytes, kPoolAllocationLabel) : nullptr;
}

void SizeClassPools::Free(void* block) {
    if (block == nullptr) {
        return;
    }
    for (FixedBlockPool& pool : m_pools) {
        if (pool.Owns(block)) {
            pool.Free(block);
            return;
        }
    }
    if (IHeapAllocator* heap = SizeClassHeap()) {
        heap->Free(block);
    }
}
