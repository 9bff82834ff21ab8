#pragma once

#include <cstdint>

// The allocation pair the video kit takes its own buffers from: blocks aligned to 32 bytes,
// the distance to the heap block's start kept in the byte before the one returned.
namespace movie_memory {

// Null for sizes of 0xFFFFFFDF and above (the block would not fit in 32 bits) and when the
// heap has no room; 0 bytes is taken as 1.
void* Allocate(uint32_t size);
// Null is ignored.
void Free(void* block);

} // namespace movie_memory
