/*
 * Hands out and takes back map memory from two sources, the installed storage first and the memory
 * manager's heap second. Nothing here records where a block came from, so freeing asks the storage
 * installed at that moment.
 */
#include "properties/PropertyMapStorage.h"

#include "core/memory/IHeapAllocator.h"
#include "core/memory/MemoryManager.h"

#include <cstddef>
#include <cstdint>

namespace {

IPropertyMapStorage* g_storage = nullptr;

IHeapAllocator* Heap() {
    MemoryManager* manager = GetMemoryManager();
    return manager != nullptr ? manager->GetHeapAllocator() : nullptr;
}

} // namespace

IPropertyMapStorage* SetPropertyMapStorage(IPropertyMapStorage* storage) {
    IPropertyMapStorage* previous = g_storage;
    g_storage = storage;
    return previous;
}

IPropertyMapStorage* GetPropertyMapStorage() {
    return g_storage;
}

void* AllocatePropertyMapBlock(size_t size) {
    if (g_storage != nullptr) {
        if (void* block = g_storage->Allocate(size)) {
            return block;
        }
    }
    // Reached without a storage or when it answered null; with no memory manager either, the
    // result is null.
    IHeapAllocator* heap = Heap();
    return heap != nullptr ? heap->Allocate(size, kPropertyMapAllocationLabel) : nullptr;
}

void FreePropertyMapBlock(void* block) {
    if (block == nullptr) {
        return;
    }
    if (g_storage != nullptr && g_storage->Owns(block)) {
        g_storage->Free(block);
        return;
    }
    if (IHeapAllocator* heap = Heap()) {
        heap->Free(block);
    }
}
