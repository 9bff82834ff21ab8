#pragma once

#include <cstdint>

// Byte-order functions for the renderer's pixel conversion. They share one type, so that a
// conversion can pick one per pixel format; the narrower ones look only at the low bytes of
// their argument.
using ByteOrderFunction = uint64_t (*)(uint64_t value);

uint64_t KeepBytes64(uint64_t value);
uint64_t SwapBytes16(uint64_t value);
uint64_t SwapBytes32(uint64_t value);
uint64_t SwapBytes64(uint64_t value);

// Turns numbers between machine order and the big-endian order of the game's files (the
// texture streams, for one). Signed and unsigned of each width are separate operations.
class ByteOrderService {
public:
    ByteOrderService() = default;
    ByteOrderService(const ByteOrderService&) = delete;
    ByteOrderService& operator=(const ByteOrderService&) = delete;
    virtual ~ByteOrderService() = default;

    // The float's bits with their four bytes reversed.
    virtual uint32_t SwapFloat(float value) const;
    // A single byte has no order: both answer it unchanged.
    virtual int8_t SwapS8(int8_t value) const;
    virtual uint8_t SwapU8(uint8_t value) const;
    virtual int16_t SwapS16(int16_t value) const;
    virtual uint16_t SwapU16(uint16_t value) const;
    virtual int32_t SwapS32(int32_t value) const;
    virtual uint32_t SwapU32(uint32_t value) const;
};
