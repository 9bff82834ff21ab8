/*
 * Serves string buffers from preallocated pools of fixed-size blocks and falls back to the heap.
 * The free blocks of a pool form a linked list whose links are stored in the blocks themselves, so
 * Allocate pops the head and Free pushes a block back. Free is given no size: it finds the pool by
 * comparing the address with each pool's range, and treats an address outside all of them as a
 * heap buffer.
 */
#include "core/strings/DefaultStringAllocator.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Lives right after a pool's blocks, in the same allocation.
struct DefaultStringAllocator::PoolHeader {
    unsigned char* head;
    uint32_t freeCount;
    uint32_t highWater;
};

namespace {

constexpr size_t BlockBytes(int pool) {
    return size_t{DefaultStringAllocator::kBlockSizes[pool]} *
           DefaultStringAllocator::kBlockCounts[pool];
}

// The 12-byte pool is the least obvious case: 12 * 1800 = 21600 bytes, a multiple of 8, so the
// header behind it is aligned.
constexpr bool HeadersAligned() {
    for (int i = 0; i < DefaultStringAllocator::kPoolCount; ++i) {
        if (BlockBytes(i) % alignof(void*) != 0) {
            return false;
        }
    }
    return true;
}
static_assert(HeadersAligned(), "a pool header must start pointer-aligned after its blocks");

// The last size is the largest only while kBlockSizes stays in ascending order; the first-fit
// search in Allocate needs that order too.
constexpr uint32_t kLargestBlock =
    DefaultStringAllocator::kBlockSizes[DefaultStringAllocator::kPoolCount - 1];

// Blocks of 12 bytes are not pointer-aligned, so the free-list link is copied, not cast.
unsigned char* NextOf(const unsigned char* block) {
    unsigned char* next = nullptr;
    std::memcpy(&next, block, sizeof next);
    return next;
}

// Overwrites the first bytes of the block, so only free blocks may carry a link and no block size
// may be smaller than a pointer.
void SetNext(unsigned char* block, unsigned char* next) {
    std::memcpy(block, &next, sizeof next);
}

} // namespace

DefaultStringAllocator::DefaultStringAllocator() {
    static_assert(alignof(PoolHeader) == alignof(void*));
    for (int pool = 0; pool < kPoolCount; ++pool) {
        const uint32_t size = kBlockSizes[pool];
        const uint32_t count = kBlockCounts[pool];
        unsigned char* blocks = new unsigned char[BlockBytes(pool) + sizeof(PoolHeader)];
        for (uint32_t i = 0; i + 1 < count; ++i) {
            SetNext(blocks + size_t{i} * size, blocks + size_t{i + 1} * size);
        }
        SetNext(blocks + size_t{count - 1} * size, nullptr);
        m_pools[pool] = blocks;
        PoolHeader* header = Header(pool);
        header->head = blocks;
        header->freeCount = count;
        header->highWater = 0;
    }
}

DefaultStringAllocator::~DefaultStringAllocator() {
    for (unsigned char* pool : m_pools) {
        delete[] pool;
    }
}

DefaultStringAllocator::PoolHeader* DefaultStringAllocator::Header(int pool) const {
    return reinterpret_cast<PoolHeader*>(m_pools[pool] + BlockBytes(pool));
}

bool DefaultStringAllocator::Owns(int pool, const void* buffer) const {
    // Integer compare: the buffer may come from anywhere.
    const auto address = reinterpret_cast<uintptr_t>(buffer);
    const auto first = reinterpret_cast<uintptr_t>(m_pools[pool]);
    // Start of the final block, the highest address Allocate hands out from the pool: 25592 bytes
    // past the first for the 8-byte pool. Only the range is tested, so Free relies on getting back
    // exactly the pointer that was given out.
    const uintptr_t last = first + BlockBytes(pool) - kBlockSizes[pool];
    return address >= first && address <= last;
}

// Five elements of 2 bytes become count 8 and 16 bytes, so the 16-byte pool is tried first, then
// 32, 64 and 128, then the heap. The caller learns the rounded count, not the spare room of a
// larger block.
void* DefaultStringAllocator::Allocate(uint32_t& count, uint32_t elementSize) {
    count = (count + 3u) & ~3u;
    const uint64_t bytes = uint64_t{count} * elementSize;
    if (bytes <= kLargestBlock) {
        for (int pool = 0; pool < kPoolCount; ++pool) {
            if (bytes > kBlockSizes[pool]) {
                continue;
            }
            PoolHeader* header = Header(pool);
            if (header->head == nullptr) {
                continue; // exhausted: overflow into the next larger blocks
            }
            unsigned char* block = header->head;
            header->head = NextOf(block);
            --header->freeCount;
            const uint32_t inUse = kBlockCounts[pool] - header->freeCount;
            if (inUse > header->highWater) {
                header->highWater = inUse;
            }
            return block;
        }
    }
    ++m_heapAllocations;
    ++m_liveHeapBuffers;
    return new unsigned char[bytes];
}

void DefaultStringAllocator::Free(void* buffer) {
    if (buffer == nullptr) {
        return;
    }
    for (int pool = 0; pool < kPoolCount; ++pool) {
        if (Owns(pool, buffer)) {
            PoolHeader* header = Header(pool);
            auto* block = static_cast<unsigned char*>(buffer);
            SetNext(block, header->head);
            header->head = block;
            ++header->freeCount;
            return;
        }
    }
    // An address outside all pools must come from the new[] in Allocate, which this delete[]
    // matches.
    --m_liveHeapBuffers;
    delete[] static_cast<unsigned char*>(buffer);
}

uint32_t DefaultStringAllocator::GetFreeCount(int pool) const {
    return pool >= 0 && pool < kPoolCount ? Header(pool)->freeCount : 0;
}

uint32_t DefaultStringAllocator::GetHighWater(int pool) const {
    return pool >= 0 && pool < kPoolCount ? Header(pool)->highWater : 0;
}

int DefaultStringAllocator::PoolOf(const void* buffer) const {
    if (buffer == nullptr) {
        return -1;
    }
    for (int pool = 0; pool < kPoolCount; ++pool) {
        if (Owns(pool, buffer)) {
            return pool;
        }
    }
    return -1;
}

DefaultStringAllocator& DefaultStringAllocator::Instance() {
    // Deliberately leaked: static tokens and strings are released after main returns.
    static DefaultStringAllocator* instance = new DefaultStringAllocator;
    return *instance;
}

IKRStringAllocator* GetDefaultStringAllocator() {
    return &DefaultStringAllocator::Instance();
}
