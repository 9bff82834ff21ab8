#pragma once

#include "core/util/MemoryService.h"

#include <cstdint>

// The platform's memory service: plain heap blocks with no bookkeeping. Keeps no state, so
// any instance frees what another one allocated.
class PlainMemoryService : public MemoryService {
public:
    PlainMemoryService() = default;
    PlainMemoryService(const PlainMemoryService&) = delete;
    PlainMemoryService& operator=(const PlainMemoryService&) = delete;
    ~PlainMemoryService() override = default;

    // A block of size bytes (0 gives a block of its own too), or null when the heap is out.
    // The hint is accepted and unused.
    void* Allocate(uint32_t size, int32_t hint) override;
    void Free(void* block) override;
};
