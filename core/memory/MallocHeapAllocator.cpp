/*
 * Forwards to malloc and free, so a failed request returns null.
 */
#include "core/memory/MallocHeapAllocator.h"

#include <cstdlib>

void* MallocHeapAllocator::Allocate(size_t size, int32_t /*label*/) {
    return std::malloc(size);
}

void MallocHeapAllocator::Free(void* memory) {
    std::free(memory);
}
