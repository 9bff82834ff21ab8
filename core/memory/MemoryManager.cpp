#include "core/memory/MemoryManager.h"

#include "core/memory/IHeapAllocator.h"
#include "core/memory/MallocHeapAllocator.h"

#include <cstdlib>
#include <mutex>
#include <new>

// The manager's lock. Recursive, so that a heap call that comes back into the manager on the
// same thread does not deadlock.
class MemoryLock {
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

    // Made with malloc like the rest of the manager, before any other allocator exists.
    static MemoryLock* Create() {
        void* storage = std::malloc(sizeof(MemoryLock));
        return storage != nullptr ? new (storage) MemoryLock() : nullptr;
    }
    static void Destroy(MemoryLock* lock) {
        if (lock != nullptr) {
            lock->~MemoryLock();
            std::free(lock);
        }
    }

private:
    std::recursive_mutex m_mutex;
};

namespace {

class ScopedMemoryLock {
public:
    explicit ScopedMemoryLock(MemoryLock* lock) : m_lock(lock) {
        if (m_lock != nullptr) {
            m_lock->Lock();
        }
    }
    ~ScopedMemoryLock() {
        if (m_lock != nullptr) {
            m_lock->Unlock();
        }
    }
    ScopedMemoryLock(const ScopedMemoryLock&) = delete;
    ScopedMemoryLock& operator=(const ScopedMemoryLock&) = delete;

private:
    MemoryLock* m_lock;
};

} // namespace

MemoryManager::MemoryManager(IHeapAllocator& heap, bool deleteLockOnShutdown)
    : m_lock(MemoryLock::Create()), m_heap(heap), m_deleteLockOnShutdown(deleteLockOnShutdown) {}

MemoryManager::~MemoryManager() {
    MemoryLock::Destroy(m_lock);
}

void MemoryManager::Shutdown() {
    if (m_deleteLockOnShutdown) {
        MemoryLock::Destroy(m_lock);
        m_lock = nullptr;
    }
}

void* MemoryManager::Allocate(size_t size, int32_t label) {
    if (size == 0) {
        size = 1;
    }
    ScopedMemoryLock guard(m_lock);
    return m_heap.Allocate(size, label);
}

void MemoryManager::Free(void* memory) {
    if (memory == nullptr) {
        return;
    }
    ScopedMemoryLock guard(m_lock);
    m_heap.Free(memory);
}

void MemoryManager::CheckIntegrity() {
    m_heap.CheckIntegrity();
}

namespace {

MemoryManager* CreateProcessMemoryManager() {
    // The heap comes straight from malloc and the manager from that heap, so that nothing
    // here depends on any other allocator having been set up.
    void* heapStorage = std::malloc(sizeof(MallocHeapAllocator));
    if (heapStorage == nullptr) {
        return nullptr;
    }
    IHeapAllocator* heap = new (heapStorage) MallocHeapAllocator();
    void* managerStorage = heap->Allocate(sizeof(MemoryManager), kMemoryManagerLabel);
    if (managerStorage == nullptr) {
        heap->~IHeapAllocator();
        std::free(heapStorage);
        return nullptr;
    }
    return new (managerStorage) MemoryManager(*heap, false);
}

} // namespace

MemoryManager* GetMemoryManager() {
    // Created once, thread-safe on first use, and deliberately never destroyed: static
    // objects freed after main still come here.
    static MemoryManager* const manager = CreateProcessMemoryManager();
    return manager;
}
