#include "core/util/AlignedAllocator.h"

#include <cstddef>
#include <cstdlib>

namespace {

// The slack that always leaves room to move up to 32 bytes and keep the distance in front.
constexpr size_t kSlack = AlignedAllocator::kAlignment + 1;

} // namespace

void* AlignedAllocator::Allocate(uint32_t size, int32_t /*hint*/) {
    if (size == 0) {
        size = 1;
    }
    if (size >= kFirstRefusedSize) {
        return nullptr;
    }
    auto* raw = static_cast<uint8_t*>(std::malloc(size_t{size} + kSlack));
    if (raw == nullptr) {
        return nullptr;
    }
    // Always move at least one byte, so that the distance has a byte of its own to live in.
    const auto misalignment = reinterpret_cast<uintptr_t>(raw) % kAlignment;
    const auto distance = static_cast<uint8_t>(kAlignment - misalignment);
    uint8_t* block = raw + distance;
    block[-1] = distance;
    return block;
}

void AlignedAllocator::Free(void* block) {
    if (block == nullptr) {
        return;
    }
    auto* aligned = static_cast<uint8_t*>(block);
    std::free(aligned - aligned[-1]);
}
