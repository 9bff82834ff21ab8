#pragma once

#include "core/util/AlignedAllocator.h"
#include "core/util/IKRStream.h"

#include <cstdint>

// A stream over a fixed block of memory. Reads and writes stop at the end of the block, and
// the stream never grows. The block is either the caller's, which the stream leaves alone, or
// the stream's own, taken from its aligned allocator and freed on Close.
class MemoryStream final : public IKRStream {
public:
    // Over the caller's block of size bytes, which must outlive the stream. Open when block is
    // not null; without a block the stream is closed and holds nothing.
    MemoryStream(uint32_t size, void* block);
    // Over a block of its own of blockSize bytes (at least size), allocated with hint; size is
    // what the stream exposes. Closed and empty when the block cannot be had.
    MemoryStream(uint32_t size, uint32_t blockSize, int32_t hint);
    ~MemoryStream() override;

    bool IsOpen() const override { return (m_flags & kFlagOpen) != 0; }
    // Both move min(count, remaining) bytes; the cursor stops at the end of the block.
    uint32_t Read(void* destination, uint32_t count) override;
    uint32_t Write(const void* source, uint32_t count) override;
    // Clamps the new position to 0..Size and always succeeds. Origins other than begin and
    // end count from the current position, as file streams do.
    bool Seek(int32_t offset, int32_t origin) override;
    uint32_t Tell() override { return m_size - m_remaining; }
    // Drops the block (freeing it when it is the stream's own); Size and Tell answer 0 after.
    void Close() override;
    uint32_t Size() override { return m_size; }
    uint8_t* Data() override { return m_block; }

    bool OwnsBlock() const { return (m_flags & kFlagOwned) != 0; }

private:
    static constexpr uint8_t kFlagOpen = 0x01;
    static constexpr uint8_t kFlagOwned = 0x02;

    // Moves the cursor by count, stopping at the end; answers the bytes it moved over.
    uint32_t Advance(uint32_t count);

    uint32_t m_size = 0;
    AlignedAllocator m_allocator;
    uint8_t* m_block = nullptr;
    uint8_t* m_cursor = nullptr;
    uint32_t m_remaining = 0;
    uint8_t m_flags = 0;
};
