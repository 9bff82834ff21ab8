/*
 * Reverses the byte order of values through free functions that work on 64-bit integers; the wider
 * signed methods of the service go through their unsigned counterparts, which narrow the result
 * back.
 */
#include "core/platform/ByteOrder.h"

#include <bit>

uint64_t KeepBytes64(uint64_t value) {
    return value;
}

uint64_t SwapBytes16(uint64_t value) {
    return ((value & 0xFFu) << 8) | ((value >> 8) & 0xFFu);
}

uint64_t SwapBytes32(uint64_t value) {
    return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) |
           ((value >> 24) & 0xFFu);
}

// Each half is reversed on its own and the halves change places: 0x0102030405060708 becomes
// 0x0807060504030201.
uint64_t SwapBytes64(uint64_t value) {
    return (SwapBytes32(value & 0xFFFFFFFFu) << 32) | SwapBytes32(value >> 32);
}

// Answers the bits as an integer, because the reversed pattern need not be a meaningful float:
// 1.0f, 0x3F800000, gives 0x0000803F.
uint32_t ByteOrderService::SwapFloat(float value) const {
    return static_cast<uint32_t>(SwapBytes32(std::bit_cast<uint32_t>(value)));
}

int8_t ByteOrderService::SwapS8(int8_t value) const {
    return value;
}

uint8_t ByteOrderService::SwapU8(uint8_t value) const {
    return value;
}

int16_t ByteOrderService::SwapS16(int16_t value) const {
    return static_cast<int16_t>(SwapU16(static_cast<uint16_t>(value)));
}

uint16_t ByteOrderService::SwapU16(uint16_t value) const {
    return static_cast<uint16_t>(SwapBytes16(value));
}

int32_t ByteOrderService::SwapS32(int32_t value) const {
    return static_cast<int32_t>(SwapU32(static_cast<uint32_t>(value)));
}

uint32_t ByteOrderService::SwapU32(uint32_t value) const {
    return static_cast<uint32_t>(SwapBytes32(value));
}
