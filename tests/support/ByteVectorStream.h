#pragma once

#include "core/util/IKRStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// A stream over a byte vector that grows as it is written; writes can be made to fail after a
// given number of bytes, as a full disk would.
class ByteVectorStream final : public IKRStream {
public:
    ByteVectorStream() = default;
    explicit ByteVectorStream(std::vector<uint8_t> initial) : bytes(std::move(initial)) {}

    bool IsOpen() const override { return true; }
    uint32_t Read(void* destination, uint32_t count) override {
        const uint32_t n = std::min<uint32_t>(count, Size() - std::min(position, Size()));
        if (n != 0) {
            std::memcpy(destination, bytes.data() + position, n);
        }
        position += n;
        return n;
    }
    uint32_t Write(const void* source, uint32_t count) override {
        uint32_t n = count;
        if (writeLimit >= 0) {
            const uint32_t left = written >= static_cast<uint32_t>(writeLimit)
                                      ? 0
                                      : static_cast<uint32_t>(writeLimit) - written;
            n = std::min(n, left);
        }
        if (position + n > bytes.size()) {
            bytes.resize(position + n);
        }
        if (n != 0) {
            std::memcpy(bytes.data() + position, source, n);
        }
        position += n;
        written += n;
        return n;
    }
    bool Seek(int32_t offset, int32_t origin) override {
        int64_t base = origin == kSeekBegin ? 0 : origin == kSeekEnd ? Size() : position;
        const int64_t target = base + offset;
        if (target < 0 || target > static_cast<int64_t>(Size())) {
            return false;
        }
        position = static_cast<uint32_t>(target);
        return true;
    }
    uint32_t Tell() override { return position; }
    void Close() override {}
    uint32_t Size() override { return static_cast<uint32_t>(bytes.size()); }
    uint8_t* Data() override { return bytes.data(); }

    std::vector<uint8_t> bytes;
    uint32_t position = 0;
    uint32_t written = 0;
    // Bytes accepted in all before writes come up short; negative: no limit.
    int64_t writeLimit = -1;
};
