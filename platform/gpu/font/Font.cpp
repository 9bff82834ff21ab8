/*
 * Draws text as sprites cut from one texture that holds the whole built-in face. Create settles
 * the cell size and pixel scale, has BuildAtlas paint the glyphs once, and makes a sprite for the
 * font's own use. DrawText then asks Layout for a list of source cells and screen positions and
 * queues them on the caller's sprite or the font's own. Painting and layout both find a glyph
 * through GlyphCell, so height and advance must stay fixed once the atlas is painted.
 */
#include "platform/gpu/font/Font.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/font/BuiltInFont.h"
#include "platform/gpu/font/Sprite.h"

#include <algorithm>
#include <cstring>

namespace amv::gpu {

namespace {

constexpr uint32_t kAtlasColumns = 16;
constexpr uint32_t kGlyphCount = BuiltInFont::kLast - BuiltInFont::kFirst + 1;
// Rounded up: 95 glyphs in 16 columns need 6 rows.
constexpr uint32_t kAtlasRows = (kGlyphCount + kAtlasColumns - 1) / kAtlasColumns;
// Also bounds the atlas: cells of 256 by 256 make it 4096 by 2048 texels.
constexpr uint32_t kMaxHeight = 256;
constexpr uint32_t kBoldWeight = 600;

uint32_t NextPowerOfTwo(uint32_t v) {
    uint32_t p = 1;
    while (p < v) {
        p <<= 1;
    }
    return p;
}

// The next character of UTF-8 text; bytes of a sequence the face cannot show count once.
uint32_t NextCharacter(const char* text, size_t size, size_t& at) {
    const unsigned char c = static_cast<unsigned char>(text[at++]);
    if (c < 0x80) {
        return c;
    }
    // Continuation bytes have 10 as their top bits, so the two bytes C3 A9 give a single '?'. The
    // size test stops a sequence cut off at the end of the text.
    while (at < size && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
        ++at;
    }
    return BuiltInFont::kReplacement;
}

} // namespace

// The unnamed arguments are accepted without effect, and the face name is stored but does not
// change the glyphs.
Result Font::Create(Device* device, int32_t height, uint32_t width, uint32_t weight, uint32_t, bool,
                    uint32_t, uint32_t, uint32_t, uint32_t, const char* faceName, Font** out) {
    if (device == nullptr || out == nullptr) {
        return Result::InvalidCall;
    }
    *out = nullptr;
    // Zero means 16 pixels and a negative height counts by its magnitude, so -20 gives 20.
    // Widening before the negation matters for the lowest int32_t, which has no positive
    // counterpart in 32 bits.
    const uint32_t pixels =
        height == 0 ? 16u
                    : static_cast<uint32_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    if (pixels > kMaxHeight || width > kMaxHeight) {
        return Result::InvalidCall;
    }
    const uint32_t cellHeight = std::max(pixels, BuiltInFont::kGlyphHeight);
    // Three spare rows are reckoned per seven-row glyph before the scale grows: height 16 gives
    // scale 1, height 20 gives 2. The default advance adds one blank column, so scale 2 advances
    // by 12.
    const uint32_t scale = std::max(1u, cellHeight / (BuiltInFont::kGlyphHeight + 3));
    const uint32_t advance = width != 0 ? width : (BuiltInFont::kGlyphWidth + 1) * scale;
    Font* font = new Font(device, cellHeight, advance, weight, faceName != nullptr ? faceName : "");
    // Must be set before BuildAtlas, which sizes and centres the glyphs by it; the constructor
    // leaves it at 1.
    font->m_scale = scale;
    if (!font->BuildAtlas() || Sprite::Create(device, &font->m_sprite) != Result::Ok) {
        font->Release();
        return Result::OutOfVideoMemory;
    }
    *out = font;
    return Result::Ok;
}

Font::Font(Device* device, uint32_t height, uint32_t advance, uint32_t weight, std::string face)
    : m_device(device), m_height(height), m_advance(advance), m_weight(weight), m_scale(1),
      m_face(std::move(face)) {
    m_device->AddRef();
}

Font::~Font() {
    // Either object can be missing when Create gives up half way. The device reference goes last,
    // after the objects made on it.
    if (m_sprite != nullptr) {
        m_sprite->Release();
    }
    if (m_atlas != nullptr) {
        m_atlas->Release();
    }
    m_device->Release();
}

// With advance 12 and height 20, 'A' (65) has index 33, so column 1 and row 2: the cell runs from
// (12, 40) to (24, 60).
Rect Font::GlyphCell(uint32_t character) const {
    if (character < BuiltInFont::kFirst || character > BuiltInFont::kLast) {
        character = BuiltInFont::kReplacement;
    }
    const uint32_t index = character - BuiltInFont::kFirst;
    const int32_t x = static_cast<int32_t>((index % kAtlasColumns) * m_advance);
    const int32_t y = static_cast<int32_t>((index / kAtlasColumns) * m_height);
    return Rect{x, y, x + static_cast<int32_t>(m_advance), y + static_cast<int32_t>(m_height)};
}

// White texels with the glyph's coverage in alpha, in a managed texture that outlives resets.
bool Font::BuildAtlas() {
    const uint32_t width = NextPowerOfTwo(kAtlasColumns * m_advance);
    const uint32_t height = NextPowerOfTwo(kAtlasRows * m_height);
    if (m_device->CreateTexture(width, height, 1, 0, Format::A8R8G8B8, Pool::Managed, &m_atlas) !=
        Result::Ok) {
        return false;
    }
    LockedRect locked;
    if (m_atlas->LockRect(0, locked, nullptr, 0) != Result::Ok) {
        return false;
    }
    uint8_t* bits = static_cast<uint8_t*>(locked.bits);
    // Clears the padding added by the power-of-two rounding too. Rows are stepped by the pitch in
    // bytes, which may exceed width times 4.
    for (uint32_t row = 0; row < height; ++row) {
        uint32_t* line =
            reinterpret_cast<uint32_t*>(bits + row * static_cast<size_t>(locked.pitch));
        for (uint32_t x = 0; x < width; ++x) {
            line[x] = 0x00ffffffu;
        }
    }
    // Centres the glyph in its cell: height 20 at scale 2 leaves (20 - 14) / 2 = 3 rows above.
    // Create's choice of height and scale keeps the cell at least as tall as the glyph, so the
    // unsigned subtraction cannot wrap.
    const uint32_t top = (m_height - BuiltInFont::kGlyphHeight * m_scale) / 2;
    const bool bold = m_weight >= kBoldWeight;
    for (uint32_t c = BuiltInFont::kFirst; c <= BuiltInFont::kLast; ++c) {
        const Rect cell = GlyphCell(c);
        for (uint32_t gy = 0; gy < BuiltInFont::kGlyphHeight; ++gy) {
            uint32_t row = BuiltInFont::GlyphRow(c, gy);
            if (bold) {
                // Thickens each stroke by one font pixel to the right, 10000 becoming 11000. A
                // pixel in the last column has nowhere to spread, so bold glyphs keep the same
                // width.
                row |= row >> 1;
            }
            for (uint32_t gx = 0; gx < BuiltInFont::kGlyphWidth; ++gx) {
                if ((row & (0x10u >> gx)) == 0) {
                    continue;
                }
                for (uint32_t sy = 0; sy < m_scale; ++sy) {
                    const uint32_t py = static_cast<uint32_t>(cell.top) + top + gy * m_scale + sy;
                    uint32_t* line =
                        reinterpret_cast<uint32_t*>(bits + py * static_cast<size_t>(locked.pitch));
                    for (uint32_t sx = 0; sx < m_scale; ++sx) {
                        const uint32_t px = static_cast<uint32_t>(cell.left) + gx * m_scale + sx;
                        // Matters when the caller asked for a width below five scaled pixels: the
                        // glyph is cut at its cell's edge instead of running into the next one.
                        if (px < static_cast<uint32_t>(cell.right)) {
                            line[px] = 0xffffffffu;
                        }
                    }
                }
            }
        }
    }
    m_atlas->UnlockRect(0);
    return true;
}

int32_t Font::Layout(const char* text, int32_t count, const Rect& rect, uint32_t format,
                     std::vector<GlyphQuad>& out, Rect* extent) const {
    out.clear();
    if (text == nullptr) {
        return 0;
    }
    const size_t size = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
    // Lines and their widths first, for alignment.
    std::vector<std::vector<uint32_t>> lines(1);
    // Stops at a NUL even when count promises more. There is at least one line from the start, so
    // empty text still measures one line high.
    for (size_t at = 0; at < size && text[at] != '\0';) {
        const uint32_t c = NextCharacter(text, size, at);
        if (c == '\n' && (format & TextFormat::SingleLine) == 0) {
            lines.emplace_back();
            continue;
        }
        // Carriage returns vanish, and so do line feeds in single-line mode, without leaving a
        // space; a tab becomes one space.
        if (c == '\r' || c == '\n') {
            continue;
        }
        lines.back().push_back(c == '\t' ? ' ' : c);
    }
    const int32_t lineHeight = static_cast<int32_t>(m_height);
    const int32_t textHeight = lineHeight * static_cast<int32_t>(lines.size());
    int32_t widest = 0;
    for (const auto& line : lines) {
        widest = std::max(widest, static_cast<int32_t>(line.size() * m_advance));
    }
    // The extent starts at the rectangle's top left corner whatever the alignment, and covers the
    // text before clipping.
    if (extent != nullptr) {
        *extent = Rect{rect.left, rect.top, rect.left + widest, rect.top + textHeight};
    }
    // Bottom takes precedence over VCenter, as Right does over Center below. Text larger than the
    // rectangle can start above or left of it, which the clipping then handles.
    int32_t y = rect.top;
    if ((format & TextFormat::Bottom) != 0) {
        y = rect.bottom - textHeight;
    } else if ((format & TextFormat::VCenter) != 0) {
        y = rect.top + (rect.bottom - rect.top - textHeight) / 2;
    }
    const bool clip = (format & TextFormat::NoClip) == 0;
    for (const auto& line : lines) {
        const int32_t width = static_cast<int32_t>(line.size() * m_advance);
        int32_t x = rect.left;
        if ((format & TextFormat::Right) != 0) {
            x = rect.right - width;
        } else if ((format & TextFormat::Center) != 0) {
            x = rect.left + (rect.right - rect.left - width) / 2;
        }
        for (uint32_t c : line) {
            GlyphQuad quad;
            quad.source = GlyphCell(c);
            quad.x = x;
            quad.y = y;
            // Advanced before the skips below, so spaces and fully clipped glyphs still take up
            // their width.
            x += static_cast<int32_t>(m_advance);
            if (c == ' ') {
                continue;
            }
            if (clip) {
                // Trim the cell to the rectangle, moving the source with the cut.
                const int32_t w = quad.source.right - quad.source.left;
                const int32_t h = quad.source.bottom - quad.source.top;
                const int32_t left = std::max(quad.x, rect.left);
                const int32_t top = std::max(quad.y, rect.top);
                const int32_t right = std::min(quad.x + w, rect.right);
                const int32_t bottom = std::min(quad.y + h, rect.bottom);
                if (right <= left || bottom <= top) {
                    continue;
                }
                // For a rectangle starting at x = 10, a 12-wide glyph at 7 loses its first 3
                // columns: the source moves right by 3 and the quad starts at 10, so the visible
                // part keeps its place and scale.
                quad.source.left += left - quad.x;
                quad.source.top += top - quad.y;
                quad.source.right -= (quad.x + w) - right;
                quad.source.bottom -= (quad.y + h) - bottom;
                quad.x = left;
                quad.y = top;
            }
            out.push_back(quad);
        }
        y += lineHeight;
    }
    return textHeight;
}

int32_t Font::DrawText(Sprite* sprite, const char* text, int32_t count, Rect* rect, uint32_t format,
                       uint32_t colour) {
    if (text == nullptr || rect == nullptr) {
        return 0;
    }
    std::vector<GlyphQuad> glyphs;
    Rect extent;
    const int32_t height = Layout(text, count, *rect, format, glyphs, &extent);
    // Measuring changes only the right and bottom edges and draws nothing.
    if ((format & TextFormat::CalcRect) != 0) {
        rect->right = extent.right;
        rect->bottom = extent.bottom;
        return height;
    }
    Sprite* batch = sprite != nullptr ? sprite : m_sprite;
    // A batch the caller has already begun is left open for the caller to end; one begun here is
    // ended here.
    const bool own = !batch->InBegin();
    if (own && batch->Begin(SpriteFlag::AlphaBlend) != Result::Ok) {
        return 0;
    }
    bool ok = true;
    for (const GlyphQuad& glyph : glyphs) {
        const float position[3] = {static_cast<float>(glyph.x), static_cast<float>(glyph.y), 0.0f};
        // Draw stands before the && ok so that one failure does not skip the remaining glyphs; End
        // below runs after a failure for the same reason.
        ok = batch->Draw(m_atlas, &glyph.source, nullptr, position, colour) == Result::Ok && ok;
    }
    if (own) {
        ok = batch->End() == Result::Ok && ok;
    }
    return ok ? height : 0;
}

// Only the font's own sprite is told; a sprite passed to DrawText is its owner's concern. Create
// returns no font without that sprite, hence no null test.
Result Font::OnLostDevice() {
    return m_sprite->OnLostDevice();
}

Result Font::OnResetDevice() {
    return m_sprite->OnResetDevice();
}

} // namespace amv::gpu
