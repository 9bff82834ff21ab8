/*
 * Sets up, takes back and reports the blocks of a fixed-size pool. The constructor gets one array
 * from the global heap and links the blocks through their own first bytes; Allocate pops that list
 * and Free pushes onto it. A construction that gives up early leaves the sizes at zero and the
 * pointers null, so Allocate answers null and Owns false.
 */
#include "app/pools/FixedBlockPool.h"

#include "core/memory/IHeapAllocator.h"
#include "core/memory/IMemoryReportSink.h"
#include "core/memory/MemoryManager.h"

#include <cstdint>
#include <cstdio>

namespace {

IHeapAllocator* Heap() {
    MemoryManager* manager = GetMemoryManager();
    return manager != nullptr ? manager->GetHeapAllocator() : nullptr;
}

// Clearing the lowest set bit of a power of two leaves zero: 8 & 7 is 0, but 12 & 11 is 8.
bool IsPowerOfTwo(size_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

void ReportRefusedRelease(const char* name, const void* block, const char* why) {
    std::fprintf(stderr, "FixedBlockPool '%s': block %p %s; release ignored\n",
                 name != nullptr ? name : "", block, why);
}

} // namespace

FixedBlockPool::FixedBlockPool(const char* name, size_t blockSize, int32_t blockCount,
                               size_t alignment)
    : m_name(name) {
    if (blockCount <= 0 || !IsPowerOfTwo(alignment) || alignment > alignof(std::max_align_t)) {
        return;
    }
    if (alignment < alignof(FreeBlock)) {
        alignment = alignof(FreeBlock);
    }
    size_t size = blockSize < sizeof(FreeBlock) ? sizeof(FreeBlock) : blockSize;
    // Rounds up to a multiple of alignment: 20 bytes at alignment 16 give (20 + 15) & ~15 = 32.
    size = (size + alignment - 1) & ~(alignment - 1);
    const auto count = static_cast<size_t>(blockCount);
    // Keeps size * count + count, the array with its flag bytes, from wrapping around size_t.
    if (size > (SIZE_MAX - count) / count) {
        return;
    }
    const size_t flagBytes = kChecksReleases ? count : 0;
    IHeapAllocator* heap = Heap();
    if (heap == nullptr) {
        return;
    }
    m_blocks =
        static_cast<unsigned char*>(heap->Allocate(size * count + flagBytes, kPoolAllocationLabel));
    if (m_blocks == nullptr) {
        return;
    }
    m_blockSize = size;
    m_capacity = blockCount;
    m_freeCount = blockCount;
    if (kChecksReleases) {
        m_inUse = m_blocks + size * count;
        for (size_t i = 0; i < count; ++i) {
            m_inUse[i] = 0;
        }
    }
    // Linked in array order; the last block links to nothing.
    for (size_t i = count; i-- > 0;) {
        auto* block = reinterpret_cast<FreeBlock*>(m_blocks + i * size);
        block->next = m_head;
        m_head = block;
    }
}

FixedBlockPool::~FixedBlockPool() {
    if (m_blocks != nullptr) {
        // The heap is looked up again here, so the memory manager must still exist for the array
        // to go back.
        if (IHeapAllocator* heap = Heap()) {
            heap->Free(m_blocks);
        }
    }
}

bool FixedBlockPool::Free(void* block) {
    if (block == nullptr) {
        return true;
    }
    // The checks come before the link is written, so a refused block leaves the list and the
    // counts as they were.
    if (kChecksReleases) {
        if (!Owns(block)) {
            ReportRefusedRelease(m_name, block, "is not one of this pool's");
            return false;
        }
        unsigned char& flag = m_inUse[IndexOf(block)];
        if (flag == 0) {
            ReportRefusedRelease(m_name, block, "was released twice");
            return false;
        }
        flag = 0;
    }
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = m_head;
    m_head = freed;
    ++m_freeCount;
    return true;
}

void FixedBlockPool::Report(IMemoryReportSink& sink) const {
    char line[160];
    std::snprintf(line, sizeof(line), "%s: %d in use, %d at most, %d blocks of %zu bytes\n",
                  m_name != nullptr ? m_name : "", GetInUseCount(), m_highWater, m_capacity,
                  m_blockSize);
    sink.Write(line);
}
