/*
 * Builds one fixed movie as an element tree and feeds it through the loader's reader and opener
 * interfaces: the opener supplies bytes, the reader discards them and hands back the tree, and the
 * script text travels through the same opener. The recording renderer works as a state machine.
 * Its setters remember matrices, the colour transform, the fill colour and data pointers, and a
 * draw call turns that state into a self-contained list of transformed vertices and indices.
 * BeginDisplay has to come before the draws, because it sets the view they are multiplied by.
 */
#pragma once

// The busy movie two benchmarks draw (300 shapes, 40 text fields, 8 masks, 60 running tweens),
// built as a tree so that no XML code is measured, and a renderer that records one display of
// it as screen-space triangles and glyph quads, for the floors that submit them directly.
#include "platform/flash/DeviceRenderer.h"
#include "platform/flash/Hooks.h"
#include "platform/flash/Loader.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace busy_movie {

using namespace amv::flash;

// The same size is written as the strings "800" and "600" in BusyMovie, so change both together.
inline constexpr int kWidth = 800;
inline constexpr int kHeight = 600;

// Hands the loader a tree built here, so that no XML code is measured or needed.
class TreeReader final : public DocumentReader {
public:
    // The bytes are ignored and the read always succeeds. The tree is copied rather than moved, so
    // one reader can serve several loads.
    bool Read(const uint8_t*, size_t, uint32_t, Element& root, std::string&) override {
        root = tree;
        return true;
    }
    Element tree;
};

// Serves two files from memory: "busy.lua" gives the script, and any other address gives the
// document. The text is copied into the file, so changing a string later does not affect files
// already opened.
class Files final : public FileOpener {
public:
    std::unique_ptr<File> OpenFile(const char* address) override {
        const std::string& text = std::string(address) == "busy.lua" ? script : document;
        return std::make_unique<MemoryFile>(address,
                                            std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Only has to be something to open, since TreeReader never looks at it.
    std::string document = "<movie/>";
    std::string script;
};

inline Element Node(const char* name, std::vector<std::pair<std::string, std::string>> attributes) {
    Element e;
    e.name = name;
    e.attributes = std::move(attributes);
    return e;
}

// The groups stand in a grid of four columns and two rows, 200 by 300 units each; group 5, for
// example, is at x 200, y 300. Names such as "g5" and "s3" are what kScript looks up, so they must
// stay in step with it.
inline Element BusyMovie() {
    Element movie =
        Node("movie",
             {{"width", "800"}, {"height", "600"}, {"frameRate", "30"}, {"script", "busy.lua"}});
    const char* kinds[] = {"rect", "ellipse", "roundrect", "polygon"};
    // Counts across all groups, while i restarts in each, so the cycles of kind, colour and
    // outline run on from one group to the next.
    int shape = 0;
    for (int group = 0; group < 8; ++group) {
        Element sprite = Node("sprite", {{"name", "g" + std::to_string(group)},
                                         {"x", std::to_string(group % 4 * 200)},
                                         {"y", std::to_string(group / 4 * 300)}});
        // Every group is masked by a rounded panel.
        Element mask = Node("mask", {});
        mask.children.push_back(
            Node("shape",
                 {{"kind", "roundrect"}, {"width", "190"}, {"height", "290"}, {"radius", "20"}}));
        sprite.children.push_back(mask);
        // 300 does not divide by 8: the remainder of 4 gives groups 0 to 3 one shape more, so 4 *
        // 38 + 4 * 37 = 300.
        for (int i = 0; i < 300 / 8 + (group < 300 % 8 ? 1 : 0); ++i, ++shape) {
            const char* kind = kinds[shape % 4];
            std::vector<std::pair<std::string, std::string>> a = {
                {"name", "s" + std::to_string(i)},
                {"kind", kind},
                {"x", std::to_string(i % 6 * 30)},
                {"y", std::to_string(i / 6 * 40)},
                {"width", "40"},
                {"height", "30"},
                {"color", shape % 3 == 0 ? "#c0ff8040" : "#ff4080c0"}};
            if (std::string(kind) == "roundrect") {
                a.emplace_back("radius", "8");
            }
            if (std::string(kind) == "polygon") {
                // Replaces the whole list, because a polygon takes its extent from points and its
                // colours from a gradient, not from width, height and color. The outline is added
                // afterwards, so polygons can have one too: shape 15 is both a polygon and a
                // multiple of 5.
                a = {{"name", "s" + std::to_string(i)},
                     {"kind", "polygon"},
                     {"x", std::to_string(i % 6 * 30)},
                     {"y", std::to_string(i / 6 * 40)},
                     {"points", "0 0 40 0 30 15 40 30 0 30 10 15"},
                     {"fill", "gouraud"},
                     {"colors", "#ffff0000 #ff00ff00 #ff0000ff #ffffffff"}};
            }
            if (shape % 5 == 0) {
                a.emplace_back("lineWidth", "2");
                a.emplace_back("lineColor", "#ffffffff");
            }
            sprite.children.push_back(Node("shape", std::move(a)));
        }
        for (int t = 0; t < 5; ++t) {
            sprite.children.push_back(
                Node("text", {{"name", "t" + std::to_string(t)},
                              {"y", std::to_string(200 + t * 16)},
                              {"size", t % 2 == 0 ? "12" : "16"},
                              {"color", "#ffffffff"},
                              {"text", "Otters " + std::to_string(t) + " fed"}}));
        }
        movie.children.push_back(std::move(sprite));
    }
    return movie;
}

// 60 tweens that keep running: each restarts itself when done.
inline const char* kScript = R"(
    local function swing(o, p, a, b, t)
      tween(o, p, b, t, "easeInOut", function() swing(o, p, b, a, t) end)
    end
    for g = 0, 7 do
      local group = _root["g" .. g]
      for i = 0, 7 do
        local s = group["s" .. i]
        if g * 8 + i < 60 then swing(s, i % 2 == 0 and "rotation" or "alpha", 0, i % 2 == 0 and 30 or 0.3, 0.5 + i * 0.1) end
      end
    end
    function add3(a, b, c) return a + b + c end)";

// Records what one display hands the device: screen-space triangles and glyph quads.
class Capture final : public Renderer {
public:
    // One draw call with its own copy of the data, so it stays valid after the caller's buffers
    // are gone. Indices count from this draw's first vertex, and a null texture marks plain
    // triangles.
    struct Draw {
        std::vector<DeviceRenderer::DeviceVertex> vertices;
        std::vector<uint16_t> indices;
        Texture* texture = nullptr;
    };
    // Textures come from the real renderer, so inner must be set before the first one is
    // requested.
    Texture* CreateTexture() override { return inner->CreateTexture(); }
    // The scale is the viewport size over the visible range: 800 pixels showing 0 to 400 gives 2.
    // Earlier draws are not cleared, so a second display is appended to the first.
    void BeginDisplay(uint32_t argb, const Viewport& vp, float x0, float x1, float y0,
                      float y1) override {
        background = argb;
        view = Matrix2D{vp.width / (x1 - x0), 0, -x0, 0, vp.height / (y1 - y0), -y0};
    }
    void EndDisplay() override {}
    void SetMatrix(const Matrix2D& m) override { shape = m; }
    void SetUserMatrix(const Matrix2D&) override {}
    void SetColorTransform(const ColorTransform& c) override { cx = c; }
    void PushBlendMode(BlendMode) override {}
    void PopBlendMode() override {}
    // Keeps the pointer, not a copy: the buffer must live until the draw calls that use it are
    // done.
    void SetVertexData(const void* v, uint32_t count, VertexFormat f) override {
        vertices = static_cast<const uint8_t*>(v);
        vertexCount = count;
        stride = VertexStride(f);
    }
    void SetIndexData(const void* i, uint32_t count, IndexFormat) override {
        indices = static_cast<const uint16_t*>(i);
        indexCount = count;
    }
    // Transforms all count vertices from the start of the buffer, used or not, so the copied
    // indices still fit without rebasing. With start 6 and tris 2, indices 6 to 11 are taken.
    void DrawIndexedTriList(int32_t, uint32_t, uint32_t count, uint32_t start,
                            uint32_t tris) override {
        Draw d;
        const Matrix2D m = view * shape;
        for (uint32_t i = 0; i < count; ++i) {
            int16_t xy[2];
            // The position is the first two 16-bit values of a vertex, whatever follows it in the
            // stride. Copying the bytes avoids reading through a pointer that may not be aligned
            // for int16_t.
            std::memcpy(xy, vertices + i * stride, 4);
            // One colour serves the whole draw. Gradient and bitmap fills are ignored by this
            // class, so such shapes take the last solid colour that was set.
            DeviceRenderer::DeviceVertex v{0, 0, 0, 1, cx.Apply(color), 0, 0};
            m.Apply(xy[0], xy[1], v.x, v.y);
            d.vertices.push_back(v);
        }
        d.indices.assign(indices + start, indices + start + tris * 3);
        draws.push_back(std::move(d));
    }
    void DrawLineStrip(int32_t, uint32_t) override {}
    void LineStyleDisable() override {}
    void LineStyleColor(uint32_t) override {}
    void FillStyleDisable() override {}
    void FillStyleColor(uint32_t c) override { color = c; }
    void FillStyleBitmap(const FillTexture&) override {}
    void FillStyleGouraud(GouraudType, const FillTexture*, const FillTexture*,
                          const FillTexture*) override {}
    // Each call becomes one draw, as it has a single texture. It uses the matrix passed in, not
    // the one from SetMatrix.
    void DrawBitmaps(const BitmapDesc* list, uint32_t, uint32_t start, uint32_t count,
                     Texture* texture, const Matrix2D& s) override {
        Draw d;
        d.texture = texture;
        const Matrix2D m = view * s;
        for (uint32_t k = start; k < start + count; ++k) {
            const BitmapDesc& b = list[k];
            const float xs[4] = {b.coords.left, b.coords.right, b.coords.left, b.coords.right};
            const float ys[4] = {b.coords.top, b.coords.top, b.coords.bottom, b.coords.bottom};
            const float us[4] = {b.texCoords.left, b.texCoords.right, b.texCoords.left,
                                 b.texCoords.right};
            const float vs[4] = {b.texCoords.top, b.texCoords.top, b.texCoords.bottom,
                                 b.texCoords.bottom};
            // Four vertices per glyph and 16-bit indices limit one call to 16384 glyphs.
            const auto base = static_cast<uint16_t>(d.vertices.size());
            for (int c = 0; c < 4; ++c) {
                DeviceRenderer::DeviceVertex v{0, 0, 0, 1, b.color, us[c], vs[c]};
                m.Apply(xs[c], ys[c], v.x, v.y);
                d.vertices.push_back(v);
            }
            // Corners run top left, top right, bottom left, bottom right, and the two triangles
            // share the diagonal. The second glyph has base 4 and gives 4 5 6 and 6 5 7.
            d.indices.insert(d.indices.end(),
                             {base, static_cast<uint16_t>(base + 1),
                              static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 2),
                              static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 3)});
        }
        draws.push_back(std::move(d));
    }
    // Masks leave no trace in the record: triangles submitted for a mask are stored like any
    // others, and nothing is clipped by them.
    void BeginSubmitMask(SubmitMaskMode) override {}
    void EndSubmitMask() override {}
    void DisableMask() override {}
    void GetRenderStats(RenderStats& out, bool) override { out = RenderStats{}; }

    // Not owned.
    Renderer* inner = nullptr;
    // The display's background, A R G B; not among the draws.
    uint32_t background = 0;
    // In the order of the calls, which is also the order to submit them in to get the same
    // overlaps.
    std::vector<Draw> draws;

private:
    Matrix2D view, shape;
    ColorTransform cx;
    uint32_t color = 0;
    const uint8_t* vertices = nullptr;
    const uint16_t* indices = nullptr;
    uint32_t vertexCount = 0, indexCount = 0, stride = 4;
};

} // namespace busy_movie
