#pragma once

#include "platform/flash/MovieDef.h"
#include "platform/flash/Renderer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The display objects of one view.
namespace amv::flash {

// One glyph or run of glyphs drawn from one atlas page.
struct GlyphBatch {
    uint32_t page = 0;
    std::vector<BitmapDesc> quads;
};

struct ViewNode {
    uint32_t id = 0;
    NodeKind kind = NodeKind::Sprite;
    ButtonRole role = ButtonRole::None;
    std::string name;
    ViewNode* parent = nullptr;
    std::vector<std::unique_ptr<ViewNode>> children;

    float x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, alpha = 1;
    bool visible = true;
    BlendMode blend = BlendMode::Normal;
    ColorTransform colorTransform;

    std::shared_ptr<const ShapeDef> shape;
    Ref<ImageInfo> image; // bitmap, or a shape's bitmap fill
    std::string src;
    float width = 0, height = 0;
    bool smooth = true;

    std::string font;
    float size = 12;
    uint32_t color = 0xff000000u;
    TextAlign align = TextAlign::Left;
    TextFit fit = TextFit::Unset;
    std::string locId;
    std::u16string text;  // as set; a key when it is translated
    std::u16string shown; // as drawn
    bool textDirty = true;
    uint64_t layoutGeneration = 0;
    std::vector<GlyphBatch> glyphs;

    // Buttons: which mice are over it and which pressed it.
    uint8_t miceOver = 0;
    uint8_t micePressed = 0;

    Matrix2D Local() const;
    // The full colour transform, alpha included.
    ColorTransform LocalColor() const;
    std::string Path() const;
};

} // namespace amv::flash
