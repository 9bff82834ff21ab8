#pragma once

#include <cstdint>

// A memory service: blocks on request, and bookkeeping slots (free bytes, tracking, integrity,
// compaction) that a service without bookkeeping leaves as they are here.
class MemoryService {
public:
    MemoryService() = default;
    MemoryService(const MemoryService&) = default;
    MemoryService& operator=(const MemoryService&) = default;
    virtual ~MemoryService() = default;

    // The hint is the caller's and may be unused.
    virtual void* Allocate(uint32_t size, int32_t hint) = 0;
    // Takes back a block from Allocate; null is ignored.
    virtual void Free(void* block) = 0;

    // No limit to report, no record of blocks, nothing to check or give back.
    virtual int32_t GetFreeBytes() const { return -1; }
    virtual bool IsTracking() const { return false; }
    virtual void CheckIntegrity() {}
    virtual void Compact() {}
};
