#pragma once

// What an open movie draws, as rectangles of the game's back buffer: each shown text's glyphs
// and each shown filled shape (a button by its up state). For checks that one thing on the
// screen does not cover another, whatever the display's size: the movie's viewport says where
// its stage lies.
#include "platform/flash/DisplayTree.h"
#include "platform/flash/FlashTypes.h"
#include "platform/flash/MovieDef.h"
#include "platform/flash/MovieView.h"

#include <algorithm>
#include <string>
#include <vector>

namespace movie_drawn {

struct Drawn {
    std::string path;
    amv::flash::RectF rect;
    bool text = false;
};

// Whether two drawn rectangles share more than the half pixel antialiasing may touch.
inline bool Overlap(const amv::flash::RectF& a, const amv::flash::RectF& b) {
    return a.left + 0.5f < b.right && b.left + 0.5f < a.right && a.top + 0.5f < b.bottom &&
           b.top + 0.5f < a.bottom;
}

// Gathers a node and its children, in stage units; a node named in `skip` and what it holds are
// left out.
inline void Gather(const amv::flash::ViewNode& node, float x, float y, float sx, float sy,
                   const std::vector<std::string>& skip, std::vector<Drawn>& out) {
    using amv::flash::ButtonRole;
    if (!node.visible || node.alpha <= 0.0f || node.role == ButtonRole::Over ||
        node.role == ButtonRole::Down || node.role == ButtonRole::Hit ||
        std::find(skip.begin(), skip.end(), node.name) != skip.end()) {
        return;
    }
    x += node.x * sx;
    y += node.y * sy;
    sx *= node.scaleX;
    sy *= node.scaleY;
    const auto place = [&](float left, float top, float right, float bottom) {
        return amv::flash::RectF{x + std::min(left, right) * sx, y + std::min(top, bottom) * sy,
                                 x + std::max(left, right) * sx, y + std::max(top, bottom) * sy};
    };
    if (node.kind == amv::flash::NodeKind::Text && !node.glyphs.empty()) {
        amv::flash::RectF ink{1e9f, 1e9f, -1e9f, -1e9f};
        for (const amv::flash::GlyphBatch& batch : node.glyphs) {
            for (const amv::flash::BitmapDesc& q : batch.quads) {
                ink.left = std::min(ink.left, q.coords.left);
                ink.top = std::min(ink.top, q.coords.top);
                ink.right = std::max(ink.right, q.coords.right);
                ink.bottom = std::max(ink.bottom, q.coords.bottom);
            }
        }
        if (ink.left < ink.right) {
            out.push_back(
                Drawn{node.Path(), place(ink.left, ink.top, ink.right, ink.bottom), true});
        }
    }
    if (node.shape != nullptr && node.shape->fill != amv::flash::ShapeDef::Fill::None &&
        (node.shape->color >> 24) != 0) {
        const amv::flash::ShapeDef& s = *node.shape;
        out.push_back(Drawn{node.Path(), place(s.x, s.y, s.x + s.width, s.y + s.height), false});
    }
    for (const auto& child : node.children) {
        Gather(*child, x, y, sx, sy, skip, out);
    }
}

// Everything the movie shows, in back-buffer pixels.
inline std::vector<Drawn> Rects(const amv::flash::MovieView& view,
                                const std::vector<std::string>& skip = {}) {
    std::vector<Drawn> drawn;
    if (view.Root() == nullptr) {
        return drawn;
    }
    Gather(*view.Root(), 0.0f, 0.0f, 1.0f, 1.0f, skip, drawn);
    const amv::flash::Viewport& port = view.GetViewport();
    const float kx = static_cast<float>(port.width) / 640.0f;
    const float ky = static_cast<float>(port.height) / 480.0f;
    for (Drawn& d : drawn) {
        d.rect = amv::flash::RectF{static_cast<float>(port.left) + d.rect.left * kx,
                                   static_cast<float>(port.top) + d.rect.top * ky,
                                   static_cast<float>(port.left) + d.rect.right * kx,
                                   static_cast<float>(port.top) + d.rect.bottom * ky};
    }
    return drawn;
}

} // namespace movie_drawn
