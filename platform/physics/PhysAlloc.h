#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace amv::physics {

// Where the kit's large blocks go: the game's memory, under a label.
class IPhysMemorySink {
public:
    virtual ~IPhysMemorySink() = default;
    virtual void* Allocate(size_t size, int32_t label) = 0;
    virtual void Free(void* block) = 0;
};

// The physics memory: blocks of a memory class go to the sink under the class's label, 32-byte
// aligned; a scratch area of 256 KiB serves the queries' temporary data.
class PhysAlloc {
public:
    static constexpr size_t kScratchBytes = 0x40000;
    static constexpr size_t kAlignment = 32;

    // Without a sink, blocks come from the C runtime.
    explicit PhysAlloc(IPhysMemorySink* sink = nullptr);
    ~PhysAlloc();
    PhysAlloc(const PhysAlloc&) = delete;
    PhysAlloc& operator=(const PhysAlloc&) = delete;

    // Null, with a report, when the memory is exhausted.
    void* Allocate(size_t size, int32_t memoryClass);
    void Free(void* block);
    // The label of a memory class; an unknown class is entered with label 0.
    int32_t LabelFor(int32_t memoryClass);

    void* GetScratch() { return m_scratch; }
    size_t GetScratchSize() const { return kScratchBytes; }

private:
    void* RawAllocate(size_t size, int32_t label);
    void RawFree(void* block);

    IPhysMemorySink* m_sink;
    std::vector<std::pair<int32_t, int32_t>> m_labels;
    void* m_scratchBlock = nullptr;
    void* m_scratch = nullptr;
};

} // namespace amv::physics
