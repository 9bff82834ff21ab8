/*
 * Over-allocates from the heap and moves the result up to a 32-byte boundary, leaving Free one
 * byte to find the start again.
 */
#include "audio/movie/MovieMemory.h"

#include <cstdlib>

namespace movie_memory {

namespace {
constexpr uint32_t kAlignment = 32;
constexpr uint32_t kLimit = 0xFFFFFFDFu;
} // namespace

void* Allocate(uint32_t size) {
    if (size >= kLimit) {
        return nullptr;
    }
    const size_t wanted = size == 0 ? 1 : size;
    auto* block = static_cast<uint8_t*>(std::malloc(wanted + kAlignment + 1));
    if (block == nullptr) {
        return nullptr;
    }
    // Strictly above the start, so there is always a byte for the distance (1 to 32).
    const auto start = reinterpret_cast<uintptr_t>(block);
    // A start of 0x1004 gives 0x1020 and distance 28; an aligned 0x1000 also gives 0x1020, with
    // distance 32.
    const uintptr_t aligned = (start + kAlignment) & ~uintptr_t{kAlignment - 1};
    auto* result = reinterpret_cast<uint8_t*>(aligned);
    result[-1] = static_cast<uint8_t>(aligned - start);
    return result;
}

void Free(void* block) {
    if (block == nullptr) {
        return;
    }
    auto* bytes = static_cast<uint8_t*>(block);
    std::free(bytes - bytes[-1]);
}

} // namespace movie_memory
