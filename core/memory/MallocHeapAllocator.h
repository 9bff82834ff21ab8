#pragma once

#include "core/memory/IHeapAllocator.h"

// Plain C-heap allocation. Labels are accepted and not recorded, so the byte figures stay 0;
// the C library's own locking makes it safe from any thread.
class MallocHeapAllocator final : public IHeapAllocator {
public:
    void* Allocate(size_t size, int32_t label) override;
    void Free(void* memory) override;
    int32_t GetBytesInUse() const override { return 0; }
    int32_t GetPeakBytesInUse() const override { return 0; }
    void CheckIntegrity() override {}
};
