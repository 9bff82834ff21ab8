#pragma once

#include "app/pools/FixedBlockPool.h"
#include "properties/PropertyMapStorage.h"

#include <cstddef>
#include <cstdint>
#include <unordered_set>

class IHeapAllocator;
class IMemoryReportSink;

// The game's property-map storage: a pool of map-sized blocks and, beyond it, the heap
// allocator it was given (the memory manager's, taken when the pool is made). Blocks from
// that allocator are remembered, so that they go back to it and never into the pool's list,
// whichever way they are released. Never fails while it has a fallback.
class PropertyMapPool final : public IPropertyMapStorage {
public:
    static constexpr int32_t kCapacity = 17000;

    // Over the memory manager's allocator.
    PropertyMapPool();
    // fallback may be null: the pool then answers null once its blocks are gone. capacity is
    // for tests; the game uses kCapacity.
    explicit PropertyMapPool(IHeapAllocator* fallback, int32_t capacity = kCapacity);
    // Maps must be gone by now; a pool still installed uninstalls itself, so that no later
    // map reaches freed memory through the process-wide storage.
    ~PropertyMapPool() override;

    PropertyMapPool(const PropertyMapPool&) = delete;
    PropertyMapPool& operator=(const PropertyMapPool&) = delete;

    // A pool block; once none is free (or for a map larger than a block) one from the
    // fallback with label 13.
    void* Allocate(size_t size) override;
    // Pool blocks, and the fallback's blocks that this pool handed out.
    bool Owns(const void* block) const override;
    // Pool blocks go back to the pool, the fallback's to the fallback. A block that is
    // neither is reported and left alone in debug builds, and handed to the fallback
    // otherwise.
    void Free(void* block) override;

    // One line of figures for the memory report.
    void Report(IMemoryReportSink& sink) const;

    const FixedBlockPool& GetPool() const { return m_pool; }
    IHeapAllocator* GetFallback() const { return m_fallback; }
    // Maps now living in fallback blocks.
    int32_t GetFallbackBlockCount() const { return static_cast<int32_t>(m_fallbackBlocks.size()); }

private:
    FixedBlockPool m_pool;
    IHeapAllocator* m_fallback;
    std::unordered_set<const void*> m_fallbackBlocks;
};
