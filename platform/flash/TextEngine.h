#pragma once

#include "platform/flash/DisplayTree.h"
#include "platform/flash/Renderer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Shaped text: fonts found through the movie, the font library, the font map and fontconfig,
// glyphs cut by FreeType into alpha atlas pages, runs shaped by HarfBuzz.
namespace amv::flash {

class KitShared;
class MovieDef;

class TextEngine {
public:
    static constexpr uint32_t kPageSize = 512;

    TextEngine();
    ~TextEngine();
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

    // Fills node.glyphs from node.shown, in the node's own coordinates.
    void Layout(const KitShared& shared, const MovieDef& movie, ViewNode& node);
    // The font file a name resolves to (DejaVu Sans when nothing else is found).
    std::string ResolveFont(const KitShared& shared, const MovieDef& movie,
                            const std::string& name);
    // The page's texture for this renderer, brought up to date; null when it cannot be made.
    Texture* PageTexture(uint32_t page, Renderer& renderer);
    uint32_t PageCount() const { return static_cast<uint32_t>(m_pages.size()); }

private:
    struct Face;
    struct Glyph {
        uint32_t page = 0;
        int32_t x = 0, y = 0, width = 0, height = 0, left = 0, top = 0;
    };
    struct Page {
        Image image;
        uint32_t shelfY = 0, shelfHeight = 0, cursorX = 0;
        Ref<Texture> texture;
        Renderer* owner = nullptr;
        bool dirty = true;
    };

    Face* GetFace(const std::string& file, uint32_t pixelSize);
    const Glyph* GetGlyph(Face& face, uint32_t glyphIndex);
    std::string Match(const std::string& pattern, bool requireFamily);

    void* m_library = nullptr; // FT_Library
    void* m_config = nullptr;  // FcConfig
    std::map<std::string, std::unique_ptr<Face>> m_faces;
    std::map<std::string, std::string> m_resolved;
    std::vector<Page> m_pages;
};

} // namespace amv::flash
