/*
 * Hands out raw byte arrays from non-throwing new[] and returns them through the matching
 * delete[].
 */
#include "core/platform/PlainMemoryService.h"

#include <new>

void* PlainMemoryService::Allocate(uint32_t size, int32_t /*hint*/) {
    return new (std::nothrow) unsigned char[size];
}

void PlainMemoryService::Free(void* block) {
    delete[] static_cast<unsigned char*>(block);
}
