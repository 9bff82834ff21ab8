#pragma once

#include "core/util/MemoryService.h"

#include <cstdint>

// Hands out blocks aligned to 32 bytes from the C heap, for memory streams and data buffers
// that vector code may read. Keeps no state: any instance frees what another one allocated.
class AlignedAllocator : public MemoryService {
public:
    static constexpr uint32_t kAlignment = 32;
    // Sizes from here up would overflow the 32-bit request once the alignment slack is added.
    static constexpr uint32_t kFirstRefusedSize = 0xFFFFFFFFu - 32u;

    // A block of at least size bytes (0 counts as 1) at a multiple of 32, or null when the
    // size is kFirstRefusedSize or more or the heap is out. The hint is accepted and unused.
    void* Allocate(uint32_t size, int32_t hint) override;
    void Free(void* block) override;
};
