/*
 * Serves property-map blocks from a fixed pool first and from a fallback heap allocator after
 * that. Allocate records each fallback block in a set; Owns and Free consult it once the pool has
 * disowned a block. The destructor clears the process-wide storage only if this pool is the one
 * installed.
 */
#include "app/pools/PropertyMapPool.h"

#include "core/memory/IHeapAllocator.h"
#include "core/memory/IMemoryReportSink.h"
#include "core/memory/MemoryManager.h"
#include "properties/KRPropertyMap.h"

#include <cstdio>

namespace {

IHeapAllocator* ManagerHeap() {
    MemoryManager* manager = GetMemoryManager();
    return manager != nullptr ? manager->GetHeapAllocator() : nullptr;
}

} // namespace

// The allocator is looked up once, here: a pool made while there is no memory manager has no
// fallback for its whole life.
PropertyMapPool::PropertyMapPool() : PropertyMapPool(ManagerHeap()) {}

PropertyMapPool::PropertyMapPool(IHeapAllocator* fallback, int32_t capacity)
    : m_pool("KRPropertyMap", sizeof(KRPropertyMap), capacity), m_fallback(fallback) {}

PropertyMapPool::~PropertyMapPool() {
    if (GetPropertyMapStorage() == this) {
        SetPropertyMapStorage(nullptr);
    }
}

void* PropertyMapPool::Allocate(size_t size) {
    if (size <= m_pool.GetBlockSize()) {
        if (void* block = m_pool.Allocate()) {
            return block;
        }
    }
    if (m_fallback == nullptr) {
        return nullptr;
    }
    void* block = m_fallback->Allocate(size, kPropertyMapAllocationLabel);
    if (block != nullptr) {
        m_fallbackBlocks.insert(block);
    }
    return block;
}

bool PropertyMapPool::Owns(const void* block) const {
    return m_pool.Owns(block) || (block != nullptr && m_fallbackBlocks.count(block) != 0);
}

void PropertyMapPool::Free(void* block) {
    if (block == nullptr) {
        return;
    }
    if (m_pool.Owns(block)) {
        m_pool.Free(block);
        return;
    }
    // The erase stands left of the && so that it runs in every build: a block must leave the set
    // before the heap can hand its address out again, or Owns would claim a block that is no
    // longer this pool's.
    if (m_fallbackBlocks.erase(block) == 0 && FixedBlockPool::kChecksReleases) {
        std::fprintf(stderr,
                     "PropertyMapPool: block %p was released twice or never handed out; "
                     "release ignored\n",
                     block);
        return;
    }
    if (m_fallback != nullptr) {
        m_fallback->Free(block);
    }
}

void PropertyMapPool::Report(IMemoryReportSink& sink) const {
    m_pool.Report(sink);
    if (!m_fallbackBlocks.empty()) {
        char line[96];
        std::snprintf(line, sizeof(line), "KRPropertyMap: %d more on the heap\n",
                      GetFallbackBlockCount());
        sink.Write(line);
    }
}
