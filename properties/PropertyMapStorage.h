#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Where property maps get their memory. The game installs one pool of map-sized blocks at
// start-up; without it, and beyond it, maps come from the memory manager's heap.
class IPropertyMapStorage {
public:
    virtual ~IPropertyMapStorage() = default;

    // A block of at least size bytes, or null when the storage has none left (or its blocks
    // are smaller).
    virtual void* Allocate(size_t size) = 0;
    // True when the block is one of this storage's own.
    virtual bool Owns(const void* block) const = 0;
    // Takes back one of its own blocks.
    virtual void Free(void* block) = 0;
};

// Installs the process-wide storage and answers the one it replaces; null leaves maps to the
// heap. A storage must stay installed while any map made from it lives: a block it owns is
// only recognised while it is installed.
IPropertyMapStorage* SetPropertyMapStorage(IPropertyMapStorage* storage);
IPropertyMapStorage* GetPropertyMapStorage();

// Memory for one map: the installed storage while it has blocks, else the heap with
// allocation label 13. Null when neither has memory.
void* AllocatePropertyMapBlock(size_t size);
// Back to the storage when it owns the block, else to the heap; null is ignored.
void FreePropertyMapBlock(void* block);

inline constexpr int32_t kPropertyMapAllocationLabel = 13;

// A fixed number of equal blocks in one allocation, handed out through a free list. Allocate
// answers null when every block is in use, so that the caller falls back to the heap.
class PropertyMapBlockPool final : public IPropertyMapStorage {
public:
    // blockSize is rounded up to keep every block aligned for any object.
    PropertyMapBlockPool(size_t blockSize, int32_t blockCount);
    ~PropertyMapBlockPool() override;

    PropertyMapBlockPool(const PropertyMapBlockPool&) = delete;
    PropertyMapBlockPool& operator=(const PropertyMapBlockPool&) = delete;

    void* Allocate(size_t size) override;
    bool Owns(const void* block) const override;
    void Free(void* block) override;

    // False when the pool's memory could not be had; such a pool hands out nothing.
    bool IsValid() const { return m_memory != nullptr; }
    int32_t GetBlockCount() const { return m_blockCount; }
    int32_t GetFreeCount() const { return m_freeCount; }
    int32_t GetInUseCount() const { return m_blockCount - m_freeCount; }
    int32_t GetHighWaterMark() const { return m_highWater; }

private:
    struct FreeBlock {
        FreeBlock* next;
    };

    unsigned char* m_memory = nullptr;
    size_t m_blockSize = 0;
    int32_t m_blockCount = 0;
    int32_t m_freeCount = 0;
    int32_t m_highWater = 0;
    FreeBlock* m_freeList = nullptr;
};
