#pragma once

#include <cstdint>

// A codec between pixel data and a packed form.
class RALPixelCodec {
public:
    virtual ~RALPixelCodec() = default;
    virtual uint32_t ElementSize() const = 0;
    // Bytes or elements written.
    virtual uint32_t Encode(uint8_t* output, uint32_t size, const uint8_t* input,
                            uint32_t count) = 0;
    // Elements written.
    virtual uint32_t Decode(uint8_t* output, uint32_t capacity, const uint8_t* input,
                            uint32_t count) = 0;
    virtual uint32_t PassThrough(uint32_t first, uint32_t second, uint32_t third) {
        static_cast<void>(first);
        static_cast<void>(second);
        return third;
    }
};
