#pragma once

#include <cstdint>
#include <string>

// The sample movies: colour bars, a square moving across them, the frame number written in
// digits and as a row of blocks a test can read back, and a steady tone; written with the
// encoders of the FFmpeg libraries into Matroska.
namespace moviegen {

struct MovieSpec {
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t frames = 75;
    uint32_t fps = 25;
    // An alpha plane (the square opaque, the rest half covered); needs a codec that keeps it.
    bool alpha = false;
    bool sound = true;
    double toneHz = 440.0;
    uint32_t sampleRate = 48000;
    uint32_t channels = 2;
    // "mpeg4" (MPEG-4 Part 2) or "ffv1" (lossless, keeps alpha).
    std::string codec = "mpeg4";
};

// Bits of the frame number row; frames count from 1.
inline constexpr uint32_t kNumberBits = 10;

// The side of one block of the number row, and its top-left corner for bit i (most
// significant first).
inline uint32_t NumberBlock(uint32_t width) {
    return width / (kNumberBits + 2) / 2 * 2;
}
inline void NumberBlockOrigin(uint32_t width, uint32_t bit, uint32_t& x, uint32_t& y) {
    const uint32_t block = NumberBlock(width);
    x = block + bit * block;
    y = block / 2;
}

// The frame number read from a luma plane of a sample movie's picture; 0 when the row is
// unreadable (too small a picture).
uint32_t ReadFrameNumber(const uint8_t* luma, uint32_t pitch, uint32_t width, uint32_t height);

// The picture of frame `number` (from 1) as 8-bit R, G, B, A rows.
void DrawFrame(const MovieSpec& recipe, uint32_t number, uint8_t* rgba);

// False with a one-line reason in error.
bool WriteMovie(const std::string& path, const MovieSpec& recipe, std::string* error);

} // namespace moviegen
