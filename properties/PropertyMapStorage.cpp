#include "properties/PropertyMapStorage.h"

#include "core/memory/IHeapAllocator.h"
#include "core/memory/MemoryManager.h"

#include <cstddef>
#include <cstdint>

namespace {

IPropertyMapStorage* g_storage = nullptr;

IHeapAllocator* Heap() {
    MemoryManager* manager = GetMemoryManager();
    return manager != nullptr ? manager->GetHeapAllocator() : nullptr;
}

constexpr size_t kBlockAlignment = alignof(std::max_align_t);

} // namespace

IPropertyMapStorage* SetPropertyMapStorage(IPropertyMapStorage* storage) {
    IPropertyMapStorage* previous = g_storage;
    g_storage = storage;
    return previous;
}

IPropertyMapStorage* GetPropertyMapStorage() {
    return g_storage;
}

void* AllocatePropertyMapBlock(size_t size) {
    if (g_storage != nullptr) {
        if (void* block = g_storage->Allocate(size)) {
            return block;
        }
    }
    IHeapAllocator* heap = Heap();
    return heap != nullptr ? heap->Allocate(size, kPropertyMapAllocationLabel) : nullptr;
}

void FreePropertyMapBlock(void* block) {
    if (block == nullptr) {
        return;
    }
    if (g_storage != nullptr && g_storage->Owns(block)) {
        g_storage->Free(block);
        return;
    }
    if (IHeapAllocator* heap = Heap()) {
        heap->Free(block);
    }
}

PropertyMapBlockPool::PropertyMapBlockPool(size_t blockSize, int32_t blockCount) {
    if (blockCount <= 0 || blockSize == 0) {
        return;
    }
    // Room for the free-list link in every block, rounded to the strictest alignment.
    size_t size = blockSize < sizeof(FreeBlock) ? sizeof(FreeBlock) : blockSize;
    size = (size + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    IHeapAllocator* heap = Heap();
    if (heap == nullptr) {
        return;
    }
    m_memory = static_cast<unsigned char*>(
        heap->Allocate(size * static_cast<size_t>(blockCount), kPropertyMapAllocationLabel));
    if (m_memory == nullptr) {
        return;
    }
    m_blockSize = size;
    m_blockCount = blockCount;
    m_freeCount = blockCount;
    // Linked front to back, so blocks are handed out in address order; the last link is null.
    for (int32_t i = blockCount - 1; i >= 0; --i) {
        auto* block = reinterpret_cast<FreeBlock*>(m_memory + static_cast<size_t>(i) * size);
        block->next = m_freeList;
        m_freeList = block;
    }
}

PropertyMapBlockPool::~PropertyMapBlockPool() {
    if (m_memory != nullptr) {
        if (IHeapAllocator* heap = Heap()) {
            heap->Free(m_memory);
        }
    }
}

void* PropertyMapBlockPool::Allocate(size_t size) {
    if (m_freeList == nullptr || size > m_blockSize) {
        return nullptr;
    }
    FreeBlock* block = m_freeList;
    m_freeList = block->next;
    --m_freeCount;
    const int32_t inUse = m_blockCount - m_freeCount;
    if (inUse > m_highWater) {
        m_highWater = inUse;
    }
    return block;
}

bool PropertyMapBlockPool::Owns(const void* block) const {
    if (m_memory == nullptr || block == nullptr) {
        return false;
    }
    const auto address = reinterpret_cast<uintptr_t>(block);
    const auto first = reinterpret_cast<uintptr_t>(m_memory);
    const uintptr_t end = first + m_blockSize * static_cast<size_t>(m_blockCount);
    return address >= first && address < end && (address - first) % m_blockSize == 0;
}

void PropertyMapBlockPool::Free(void* block) {
    if (!Owns(block)) {
        return;
    }
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = m_freeList;
    m_freeList = freed;
    ++m_freeCount;
}
