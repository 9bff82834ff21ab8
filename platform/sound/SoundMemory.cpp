/*
 * Routes the engine's memory requests to the installed hooks, or to the C library and mmap where a
 * hook is null. SoundBuffer sits on top and picks pages or the plain allocator by size, both when
 * it allocates and when it frees. The hooks are shared state behind one lock, and blocks must be
 * given back before Term or a new Init changes them.
 */
#include "platform/sound/SoundMemory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>

namespace amv::sound {

namespace {

std::mutex g_memoryLock;
MemoryHooks g_hooks;
bool g_memoryInitialized = false;

// Returns a copy so that the hook runs after the lock is released; a slow hook, or one that calls
// back into the manager, then cannot block on it.
MemoryHooks CurrentHooks() {
    std::lock_guard<std::mutex> guard(g_memoryLock);
    return g_hooks;
}

} // namespace

// A second Init fails until Term has run, and leaves the hooks in use as they are.
Result MemoryManager::Init(const MemorySettings& settings) {
    std::lock_guard<std::mutex> guard(g_memoryLock);
    if (g_memoryInitialized || settings.maxPools == 0) {
        return Result::Fail;
    }
    g_hooks = settings.hooks;
    g_memoryInitialized = true;
    return Result::Success;
}

void MemoryManager::Term() {
    std::lock_guard<std::mutex> guard(g_memoryLock);
    g_hooks = MemoryHooks{};
    g_memoryInitialized = false;
}

bool MemoryManager::IsInitialized() {
    std::lock_guard<std::mutex> guard(g_memoryLock);
    return g_memoryInitialized;
}

// Does not ask whether Init has run: before it the hooks are null and malloc serves.
void* MemoryManager::Allocate(size_t size) {
    const MemoryHooks hooks = CurrentHooks();
    return hooks.allocate != nullptr ? hooks.allocate(size) : std::malloc(size);
}

void MemoryManager::Free(void* block) {
    const MemoryHooks hooks = CurrentHooks();
    if (hooks.free != nullptr) {
        hooks.free(block);
    } else {
        std::free(block);
    }
}

void* MemoryManager::AllocatePages(size_t size) {
    const MemoryHooks hooks = CurrentHooks();
    if (hooks.allocatePages != nullptr) {
        return hooks.allocatePages(nullptr, size, 0, 0);
    }
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not null, while callers test for null.
    return block == MAP_FAILED ? nullptr : block;
}

void MemoryManager::FreePages(void* block, size_t size) {
    const MemoryHooks hooks = CurrentHooks();
    if (hooks.freePages != nullptr) {
        hooks.freePages(block, size, 0);
    } else if (block != nullptr) {
        munmap(block, size);
    }
}

// The old block goes first, so its contents are lost even when the new allocation fails. Size 0
// succeeds and leaves Data null.
bool SoundBuffer::Allocate(size_t size) {
    Reset();
    if (size == 0) {
        return true;
    }
    void* block = size >= MemoryManager::kPageThreshold ? MemoryManager::AllocatePages(size)
                                                        : MemoryManager::Allocate(size);
    if (block == nullptr) {
        return false;
    }
    m_data = static_cast<uint8_t*>(block);
    m_size = size;
    return true;
}

void SoundBuffer::Reset() {
    if (m_data != nullptr) {
        // The size decides how the block was obtained, so it must decide the same way here: 65,535
        // bytes came from Allocate, 65,536 from AllocatePages.
        if (m_size >= MemoryManager::kPageThreshold) {
            MemoryManager::FreePages(m_data, m_size);
        } else {
            MemoryManager::Free(m_data);
        }
    }
    m_data = nullptr;
    m_size = 0;
}

} // namespace amv::sound
