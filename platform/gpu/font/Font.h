#pragma once

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/RefCounted.h"

#include <cstdint>
#include <string>
#include <vector>

namespace amv::gpu {

class Device;
class Sprite;
class Texture;

namespace TextFormat {
inline constexpr uint32_t Top = 0x0;
inline constexpr uint32_t Left = 0x0;
inline constexpr uint32_t Center = 0x1;
inline constexpr uint32_t Right = 0x2;
inline constexpr uint32_t VCenter = 0x4;
inline constexpr uint32_t Bottom = 0x8;
inline constexpr uint32_t SingleLine = 0x20;
inline constexpr uint32_t NoClip = 0x100;
inline constexpr uint32_t CalcRect = 0x400;
} // namespace TextFormat

// One glyph placed on screen: the atlas texels it shows (already clipped) and where.
struct GlyphQuad {
    Rect source;
    int32_t x = 0;
    int32_t y = 0;
};

// Text in the built-in bitmap face, drawn through a sprite batch from a glyph atlas made at the
// height asked for. Lines break at '\n' (unless single-line); text is clipped to its rectangle
// unless NoClip. Characters the face lacks show as '?'.
class Font final : public RefCounted {
public:
    // Height in pixels (a negative height counts the same); width 0 takes the face's advance.
    static Result Create(Device* device, int32_t height, uint32_t width, uint32_t weight,
                         uint32_t mipLevels, bool italic, uint32_t charset, uint32_t precision,
                         uint32_t quality, uint32_t pitchAndFamily, const char* faceName,
                         Font** out);

    // Draws into the rectangle (with the font's own batch when sprite is null); count -1 reads
    // to the terminating NUL. Answers the height of the text drawn, 0 on failure. With CalcRect
    // only the rectangle is measured (its right and bottom set) and nothing drawn.
    int32_t DrawText(Sprite* sprite, const char* text, int32_t count, Rect* rect, uint32_t format,
                     uint32_t colour);

    // The glyphs DrawText would draw, for tests and measuring; answers the text's height.
    int32_t Layout(const char* text, int32_t count, const Rect& rect, uint32_t format,
                   std::vector<GlyphQuad>& out, Rect* extent) const;

    Result OnLostDevice();
    Result OnResetDevice();

    const std::string& GetFaceName() const { return m_face; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetAdvance() const { return m_advance; }
    uint32_t GetWeight() const { return m_weight; }
    Texture* GetAtlas() const { return m_atlas; }

private:
    Font(Device* device, uint32_t height, uint32_t advance, uint32_t weight, std::string face);
    ~Font() override;

    bool BuildAtlas();
    Rect GlyphCell(uint32_t character) const;

    Device* m_device;
    uint32_t m_height;
    uint32_t m_advance;
    uint32_t m_weight;
    uint32_t m_scale;
    std::string m_face;
    Texture* m_atlas = nullptr;
    Sprite* m_sprite = nullptr; // for callers without a batch of their own
};

} // namespace amv::gpu
