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

// The label of the library's own blocks (bodies, shapes, arrays, the broad phase): the library
// does not say what a block is for, so they go where a memory class the table lacks goes.
inline constexpr int32_t kLibraryMemoryLabel = 0;

// Sends the library's own blocks to the sink from now on; null sends them to the C runtime.
// The library's hooks are process-wide and stay in place once set: every block goes back to
// where it came from, also one the library made before the hooks were set, so a sink must
// outlive the blocks made through it.
void SetLibraryMemorySink(IPhysMemorySink* sink);
IPhysMemorySink* GetLibraryMemorySink();

// The physics memory: blocks of a memory class go to the sink under the class's label, 32-byte
// aligned; a scratch area of 256 KiB serves the queries' temporary data. While it lives, the
// library's own blocks go to the same sink.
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
    IPhysMemorySink* m_previousLibrarySink;
    std::vector<std::pair<int32_t, int32_t>> m_labels;
    void* m_scratchBlock = nullptr;
    void* m_scratch = nullptr;
};

} // namespace amv::physics
