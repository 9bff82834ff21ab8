/*
 * Two allocators over one kind of sink. LibraryAllocate and LibraryFree are installed once as
 * Bullet's process-wide hooks and write the sink in use into each block, so a later change of sink
 * does not misdirect a free. PhysAlloc hands out blocks by memory class through RawAllocate and
 * RawFree, and points the library at its own sink from construction to destruction. Both find a
 * block's true start from data stored just before the address they return.
 */
#include "platform/physics/PhysAlloc.h"

#include "platform/physics/PhysReports.h"

#include <LinearMath/btAlignedAllocator.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace amv::physics {

namespace {

// Memory class to game label, as the memory manager's table has them.
constexpr std::pair<int32_t, int32_t> kClassLabels[] = {
    {1, 20},  {21, 20}, {5, 21},  {23, 22}, {24, 23}, {4, 18},  {26, 19},
    {27, 24}, {2, 6},   {53, 24}, {47, 33}, {39, 34}, {31, 50}, {45, 13},
    {49, 22}, {6, 57},  {59, 9},  {15, 14}, {28, 44}, {60, 52}, {46, 61},
};

std::atomic<IPhysMemorySink*> g_librarySink{nullptr};
std::atomic<bool> g_hooksSet{false};

// The library keeps the C runtime block's start in the word before each block it aligns
// itself; ours keep their own start there with the low bit set, and the sink at that start.
constexpr uintptr_t kOwnBlockTag = 1;

struct LibraryBlockHeader {
    IPhysMemorySink* sink;
};

uintptr_t WordBefore(const void* block) {
    uintptr_t word = 0;
    std::memcpy(&word, static_cast<const unsigned char*>(block) - sizeof(word), sizeof(word));
    return word;
}

// The layout is header, padding, tagged word, then the caller's bytes. With 8-byte pointers,
// alignment 16 and raw at 0x1000, the prefix is 16, the block starts at 0x1010 and the word at
// 0x1008 holds 0x1001. The tag needs raw to be an even address.
void* LibraryAllocate(size_t size, int alignment) {
    size_t align = alignment > 0 ? static_cast<size_t>(alignment) : alignof(std::max_align_t);
    // The rounding mask below works only for powers of two, and an alignment under a word's size
    // could misplace the word, so both cases fall back to the default.
    if ((align & (align - 1)) != 0 || align < sizeof(uintptr_t)) {
        align = alignof(std::max_align_t);
    }
    const size_t prefix = sizeof(LibraryBlockHeader) + sizeof(uintptr_t);
    // Without this check a huge size would wrap the total to a small number and the block would be
    // too short.
    if (size > SIZE_MAX - prefix - align) {
        return nullptr;
    }
    const size_t total = size + prefix + align - 1;
    IPhysMemorySink* sink = g_librarySink.load(std::memory_order_acquire);
    void* raw = sink != nullptr ? sink->Allocate(total, kLibraryMemoryLabel) : std::malloc(total);
    if (raw == nullptr) {
        Report(ReportId::OutOfMemory, "Physics memory exhausted");
        return nullptr;
    }
    const LibraryBlockHeader header{sink};
    std::memcpy(raw, &header, sizeof(header));
    // Starting past the whole prefix keeps the word before the block from overlapping the header,
    // however little padding the rounding adds.
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + prefix;
    const uintptr_t aligned = (start + align - 1) & ~(uintptr_t{align} - 1);
    const uintptr_t word = reinterpret_cast<uintptr_t>(raw) | kOwnBlockTag;
    std::memcpy(reinterpret_cast<unsigned char*>(aligned) - sizeof(word), &word, sizeof(word));
    return reinterpret_cast<void*>(aligned);
}

void LibraryFree(void* block) {
    if (block == nullptr) {
        return;
    }
    const uintptr_t word = WordBefore(block);
    if ((word & kOwnBlockTag) == 0) {
        // Made by the library's own allocator before the hooks were set.
        std::free(reinterpret_cast<void*>(word));
        return;
    }
    void* raw = reinterpret_cast<void*>(word & ~kOwnBlockTag);
    LibraryBlockHeader header{};
    std::memcpy(&header, raw, sizeof(header));
    // The sink comes from the block, not from g_librarySink, which may have changed since; null
    // means malloc made it.
    if (header.sink != nullptr) {
        header.sink->Free(raw);
    } else {
        std::free(raw);
    }
}

void SetLibraryHooks() {
    if (!g_hooksSet.exchange(true)) {
        btAlignedAllocSetCustomAligned(LibraryAllocate, LibraryFree);
    }
}

} // namespace

void SetLibraryMemorySink(IPhysMemorySink* sink) {
    SetLibraryHooks();
    g_librarySink.store(sink, std::memory_order_release);
}

IPhysMemorySink* GetLibraryMemorySink() {
    return g_librarySink.load(std::memory_order_acquire);
}

// The previous library sink is read in the initialiser list, before the body replaces it, so that
// the destructor can put it back.
PhysAlloc::PhysAlloc(IPhysMemorySink* sink)
    : m_sink(sink), m_previousLibrarySink(GetLibraryMemorySink()),
      m_labels(std::begin(kClassLabels), std::end(kClassLabels)) {
    SetLibraryMemorySink(sink);
    m_scratchBlock = RawAllocate(kScratchBytes, 0);
    m_scratch = m_scratchBlock;
}

PhysAlloc::~PhysAlloc() {
    RawFree(m_scratchBlock);
    // Restores only while this object's sink is still the current one; a sink set by someone else
    // in the meantime stays.
    if (GetLibraryMemorySink() == m_sink) {
        SetLibraryMemorySink(m_previousLibrarySink);
    }
}

// A linear search of the table: class 5 gives 21. An unknown class is appended, so the table grows
// once for each new class.
int32_t PhysAlloc::LabelFor(int32_t memoryClass) {
    for (const auto& [cls, label] : m_labels) {
        if (cls == memoryClass) {
            return label;
        }
    }
    m_labels.emplace_back(memoryClass, 0);
    return 0;
}

void* PhysAlloc::Allocate(size_t size, int32_t memoryClass) {
    return RawAllocate(size, LabelFor(memoryClass));
}

void PhysAlloc::Free(void* block) {
    RawFree(block);
}

// Over-allocates by the alignment plus one byte and keeps the distance to the true start in
// the byte before the block.
void* PhysAlloc::RawAllocate(size_t size, int32_t label) {
    const size_t total = size + kAlignment + 1;
    auto* raw = static_cast<unsigned char*>(m_sink != nullptr ? m_sink->Allocate(total, label)
                                                              : std::malloc(total));
    if (raw == nullptr) {
        Report(ReportId::OutOfMemory, "Physics memory exhausted");
        return nullptr;
    }
    // The extra byte leaves room for the distance even when raw is already aligned: raw at 0x1000
    // gives a block at 0x1020 and stores 32. The distance runs from 1 to 32, so it fits in a byte.
    const auto start = reinterpret_cast<uintptr_t>(raw) + 1;
    const uintptr_t aligned = (start + kAlignment - 1) & ~(uintptr_t{kAlignment} - 1);
    auto* block = reinterpret_cast<unsigned char*>(aligned);
    block[-1] = static_cast<unsigned char>(block - raw);
    return block;
}

void PhysAlloc::RawFree(void* block) {
    if (block == nullptr) {
        return;
    }
    // The block must come from this object's RawAllocate: the byte before it is trusted as the
    // distance, and m_sink, fixed at construction, must be the one that made it.
    auto* bytes = static_cast<unsigned char*>(block);
    unsigned char* raw = bytes - bytes[-1];
    if (m_sink != nullptr) {
        m_sink->Free(raw);
    } else {
        std::free(raw);
    }
}

} // namespace amv::physics
