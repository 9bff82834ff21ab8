#include "platform/physics/PhysAlloc.h"

#include "platform/physics/PhysReports.h"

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

} // namespace

PhysAlloc::PhysAlloc(IPhysMemorySink* sink)
    : m_sink(sink), m_labels(std::begin(kClassLabels), std::end(kClassLabels)) {
    m_scratchBlock = RawAllocate(kScratchBytes, 0);
    m_scratch = m_scratchBlock;
}

PhysAlloc::~PhysAlloc() {
    RawFree(m_scratchBlock);
}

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
    auto* bytes = static_cast<unsigned char*>(block);
    unsigned char* raw = bytes - bytes[-1];
    if (m_sink != nullptr) {
        m_sink->Free(raw);
    } else {
        std::free(raw);
    }
}

} // namespace amv::physics
