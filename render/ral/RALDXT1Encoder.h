#pragma once

#include "render/ral/RALPixelCodec.h"

#include <cstdint>

// Compresses a whole image to DXT1 with the bounding-box method: per 4 x 4 block the channel
// bounds pulled in by a sixteenth of the range are the end colours, and each pixel takes the
// palette entry nearest in summed channel differences. Input pixels are four bytes, red,
// green, blue and an ignored fourth, rows packed tightly. Width and height must be multiples
// of 4.
class RALDXT1Encoder final : public RALPixelCodec {
public:
    RALDXT1Encoder(int32_t width, int32_t height, uint32_t flag)
        : m_width(width), m_height(height), m_flag(flag) {}

    uint32_t ElementSize() const override { return 1; }
    // Width x height / 2 bytes; 0 for size 0, and for a size too small for the image or a
    // width or height that is not a multiple of 4 (nothing is written then).
    uint32_t Encode(uint8_t* output, uint32_t size, const uint8_t* input, uint32_t count) override;
    // Not supported.
    uint32_t Decode(uint8_t* /*output*/, uint32_t /*capacity*/, const uint8_t* /*input*/,
                    uint32_t /*count*/) override {
        return 0;
    }

    // One block from 16 pixels of four bytes each (row by row).
    static void EncodeBlock(const uint8_t pixels[64], uint8_t block[8]);

private:
    int32_t m_width;
    int32_t m_height;
    [[maybe_unused]] uint32_t m_flag;
    [[maybe_unused]] uint32_t m_unused = 0;
};

RALDXT1Encoder* CreateDXT1Encoder(int32_t width, int32_t height, uint32_t flag);
