#pragma once

#include "core/util/IKRStream.h"

#include <cstdint>
#include <vector>

// A stream over a byte vector that grows as it is written: a record or a whole file is built
// in memory and then copied or written in one piece.
class GrowingStream final : public IKRStream {
public:
    bool IsOpen() const override { return true; }
    // Moves min(count, bytes after the cursor).
    uint32_t Read(void* destination, uint32_t count) override;
    // Grows the vector as needed; always takes every byte.
    uint32_t Write(const void* source, uint32_t count) override;
    // False, leaving the cursor, for a target before the start or past the end.
    bool Seek(int32_t offset, int32_t origin) override;
    uint32_t Tell() override { return m_position; }
    void Close() override {}
    uint32_t Size() override { return static_cast<uint32_t>(m_bytes.size()); }
    uint8_t* Data() override { return m_bytes.data(); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_position = 0;
};
