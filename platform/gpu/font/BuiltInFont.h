#pragma once

#include <cstdint>

namespace amv::gpu {

// The one face the device draws text with: a bitmap font of our own, 5 x 7 pixels per glyph for
// the printable ASCII characters, scaled by whole pixels to the height asked for. Faces the game
// names ("Arial") all map to it; developer text needs legibility, not typography.
namespace BuiltInFont {

inline constexpr uint32_t kGlyphWidth = 5;
inline constexpr uint32_t kGlyphHeight = 7;
inline constexpr uint32_t kFirst = 32;
inline constexpr uint32_t kLast = 126;
// Drawn for characters the font lacks.
inline constexpr uint32_t kReplacement = '?';

// Row y (0 at the top) of the glyph of the character; bit 4 is the leftmost pixel.
uint8_t GlyphRow(uint32_t character, uint32_t y);

} // namespace BuiltInFont
} // namespace amv::gpu
