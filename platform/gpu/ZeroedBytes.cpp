#include "platform/gpu/ZeroedBytes.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it and nothing is warmed
#endif

namespace amv::gpu {

namespace {

// Blocks this large are asked to be backed by 2 MB pages where the system offers them: a draw
// walking down the rows of a large target otherwise misses the address cache on every row.
constexpr size_t kLargePageBytes = size_t{2} << 20;
constexpr size_t kLargePageMinimum = 2 * kLargePageBytes;

void AskForLargePages(uint8_t* data, size_t size) {
#ifdef MADV_HUGEPAGE
    if (data == nullptr || size < kLargePageMinimum) {
        return;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t begin = (start + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
    const uintptr_t end = (start + size) & ~(kLargePageBytes - 1);
    if (end > begin) {
        // Only advice: refused, the block keeps its small pages.
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)size;
#endif
}

} // namespace

// calloc hands out blocks this large as fresh mappings, without writing the zeros itself.
ZeroedBytes::ZeroedBytes(size_t size)
    : m_data(size > 0 ? static_cast<uint8_t*>(std::calloc(size, 1)) : nullptr),
      m_size(m_data != nullptr ? size : 0) {
    AskForLargePages(m_data, m_size);
}

ZeroedBytes::~ZeroedBytes() {
    std::free(m_data);
}

ZeroedBytes::ZeroedBytes(ZeroedBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

ZeroedBytes& ZeroedBytes::operator=(ZeroedBytes&& other) noexcept {
    if (this != &other) {
        std::free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void PageWarmer::Start(std::initializer_list<Block> blocks) {
    Join();
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    std::vector<std::pair<uintptr_t, size_t>> ranges;
    for (const Block& block : blocks) {
        if (block.data == nullptr || block.size < kMinimumBytes || page == 0) {
            continue;
        }
        // Whole pages inside the block only: the pages at its ends may be shared with others.
        const uintptr_t start = reinterpret_cast<uintptr_t>(block.data);
        const uintptr_t begin = (start + page - 1) & ~(page - 1);
        const uintptr_t end = (start + block.size) & ~(page - 1);
        if (end > begin) {
            ranges.emplace_back(begin, static_cast<size_t>(end - begin));
        }
    }
    if (ranges.empty()) {
        return;
    }
    // A kernel without the request (before Linux 5.14) refuses it whatever the length.
    if (madvise(reinterpret_cast<void*>(ranges.front().first), 0, MADV_POPULATE_WRITE) != 0) {
        // Then the caller brings the pages in now, as a plain first touch: no one else has
        // the blocks yet, and many raster threads faulting side by side in one block later
        // would queue on the same page table.
        for (const auto& [begin, length] : ranges) {
            std::memset(reinterpret_cast<void*>(begin), 0, length);
        }
        return;
    }
    // One thread a block: the frame's buffers are wanted at about the same time.
    for (const auto& [begin, length] : ranges) {
        m_threads.emplace_back([begin = begin, length = length] {
            // A write fault for each page, taken by the system on this thread.
            madvise(reinterpret_cast<void*>(begin), length, MADV_POPULATE_WRITE);
        });
    }
}

void PageWarmer::Join() {
    for (std::thread& thread : m_threads) {
        thread.join();
    }
    m_threads.clear();
}

} // namespace amv::gpu
