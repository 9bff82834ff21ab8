#pragma once

#include "platform/sound/SoundTypes.h"

#include <cstddef>
#include <cstdint>

namespace amv::sound {

// The allocation functions the engine uses for bank memory and stream buffers; the game backs
// the page-level pair with mmap and munmap. Called from the main and the streaming thread.
struct MemoryHooks {
    void* (*allocate)(size_t size) = nullptr;
    void (*free)(void* block) = nullptr;
    void* (*allocatePages)(void* address, size_t size, uint32_t type,
                           uint32_t protection) = nullptr;
    bool (*freePages)(void* address, size_t size, uint32_t type) = nullptr;
};

struct MemorySettings {
    uint32_t maxPools = 50;
    MemoryHooks hooks;
};

// Hooks left null fall back to malloc, free, mmap and munmap.
class MemoryManager {
public:
    static Result Init(const MemorySettings& settings);
    static void Term();
    static bool IsInitialized();

    static void* Allocate(size_t size);
    static void Free(void* block);
    // Whole pages; blocks of at least kPageThreshold bytes go here.
    static void* AllocatePages(size_t size);
    static void FreePages(void* block, size_t size);

    static constexpr size_t kPageThreshold = 64u * 1024u;
};

// A buffer from the memory manager: pages when large, the allocator otherwise.
class SoundBuffer {
public:
    SoundBuffer() = default;
    ~SoundBuffer() { Reset(); }
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    bool Allocate(size_t size);
    void Reset();
    uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

} // namespace amv::sound
