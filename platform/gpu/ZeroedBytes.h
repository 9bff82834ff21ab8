#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <thread>
#include <vector>

namespace amv::gpu {

// Zero-filled bytes for a surface. Large blocks come straight from the system, whose pages are
// zero until first touched: making a frame-sized surface costs nothing, and the first clear,
// spread over the raster threads, is what brings its pages in.
class ZeroedBytes {
public:
    ZeroedBytes() = default;
    // Empty when the memory cannot be had.
    explicit ZeroedBytes(size_t size);
    ~ZeroedBytes();
    ZeroedBytes(ZeroedBytes&& other) noexcept;
    ZeroedBytes& operator=(ZeroedBytes&& other) noexcept;
    ZeroedBytes(const ZeroedBytes&) = delete;
    ZeroedBytes& operator=(const ZeroedBytes&) = delete;

    uint8_t* data() { return m_data; }
    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

private:
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

// Brings in the pages of large zeroed blocks on threads of its own while the caller goes on,
// so that the first clear and present of a new swap chain find them ready instead of taking a
// page fault every 4 KB. The contents never change (the system fills the pages with the zeros
// they already read as), so the blocks may be used, and even freed, meanwhile. Blocks below
// kMinimumBytes are left alone: their faults cost less than the thread.
class PageWarmer {
public:
    static constexpr size_t kMinimumBytes = size_t{256} << 10;

    PageWarmer() = default;
    ~PageWarmer() { Join(); }
    PageWarmer(const PageWarmer&) = delete;
    PageWarmer& operator=(const PageWarmer&) = delete;

    struct Block {
        const void* data;
        size_t size;
    };
    // Joins any earlier warming first. Null and small blocks are skipped. Blocks no one else
    // has yet: where the system cannot bring pages in for us, they are touched here and now.
    void Start(std::initializer_list<Block> blocks);
    // Waits until the pages are in. Before the raster threads first touch the blocks: faulting
    // side by side in one block, they would queue on the same page table.
    void Join();

private:
    std::vector<std::thread> m_threads;
};

} // namespace amv::gpu
