#include "platform/flash/TextEngine.h"

#include "platform/flash/Loader.h"
#include "platform/flash/MovieDef.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace amv::flash {

namespace {
constexpr const char* kDefaultFamily = "DejaVu Sans";
// Faces kept open at once; a movie uses a handful.
constexpr size_t kMaxFaces = 64;
// Glyph pages kept at most (16 MiB); glyphs beyond them are not drawn.
constexpr size_t kMaxPages = 64;
} // namespace

struct TextEngine::Face {
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;
    std::map<uint32_t, Glyph> glyphs;
    float ascender = 0, lineHeight = 0;
    ~Face() {
        if (font != nullptr) {
            hb_font_destroy(font);
        }
        if (face != nullptr) {
            FT_Done_Face(face);
        }
    }
};

TextEngine::TextEngine() = default;

TextEngine::~TextEngine() {
    m_faces.clear();
    if (m_library != nullptr) {
        FT_Done_FreeType(static_cast<FT_Library>(m_library));
    }
    if (m_config != nullptr) {
        FcConfigDestroy(static_cast<FcConfig*>(m_config));
    }
}

std::string TextEngine::Match(const std::string& pattern, bool requireFamily) {
    if (m_config == nullptr) {
        m_config = FcInitLoadConfigAndFonts();
        if (m_config == nullptr) {
            return std::string();
        }
    }
    auto* config = static_cast<FcConfig*>(m_config);
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
    if (pat == nullptr) {
        return std::string();
    }
    FcChar8* wanted = nullptr;
    std::string family;
    if (FcPatternGetString(pat, FC_FAMILY, 0, &wanted) == FcResultMatch && wanted != nullptr) {
        family = reinterpret_cast<const char*>(wanted);
    }
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pat, &result);
    FcPatternDestroy(pat);
    std::string file;
    if (match != nullptr) {
        FcChar8* path = nullptr;
        FcChar8* got = nullptr;
        const bool sameFamily =
            family.empty() ||
            (FcPatternGetString(match, FC_FAMILY, 0, &got) == FcResultMatch && got != nullptr &&
             strcasecmp(reinterpret_cast<const char*>(got), family.c_str()) == 0);
        if ((!requireFamily || sameFamily) &&
            FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr) {
            file = reinterpret_cast<const char*>(path);
        }
        FcPatternDestroy(match);
    }
    return file;
}

std::string TextEngine::ResolveFont(const KitShared& shared, const MovieDef& movie,
                                    const std::string& name) {
    const std::string key = movie.Address() + "\n" + name;
    const auto cached = m_resolved.find(key);
    if (cached != m_resolved.end()) {
        return cached->second;
    }
    std::string pattern;
    for (const FontDecl& f : movie.Fonts()) {
        if (f.name == name) {
            pattern = f.pattern;
        }
    }
    if (pattern.empty() && shared.fontLibrary) {
        if (const std::string* p = shared.fontLibrary->FindPattern(name)) {
            pattern = *p;
        }
    }
    if (pattern.empty() && shared.fontMap) {
        if (const FontMap::Entry* e = shared.fontMap->Find(name)) {
            pattern = e->fontName;
            if (e->style == FontStyle::Bold)
                pattern += ":bold";
            else if (e->style == FontStyle::Italic)
                pattern += ":italic";
            else if (e->style == FontStyle::BoldItalic)
                pattern += ":bold:italic";
        }
    }
    if (pattern.empty() && !name.empty()) {
        // Escape the pattern syntax, so that a name is only ever a family.
        for (char ch : name) {
            if (ch == '-' || ch == ':' || ch == ',' || ch == '\\' || ch == '=') {
                pattern.push_back('\\');
            }
            pattern.push_back(ch);
        }
    }
    std::string file = pattern.empty() ? std::string() : Match(pattern, true);
    if (file.empty()) {
        file = Match(kDefaultFamily, false);
    }
    if (m_resolved.size() > 4096) {
        m_resolved.clear();
    }
    m_resolved[key] = file;
    return file;
}

TextEngine::Face* TextEngine::GetFace(const std::string& file, uint32_t pixelSize) {
    const std::string key = file + "@" + std::to_string(pixelSize);
    const auto found = m_faces.find(key);
    if (found != m_faces.end()) {
        return found->second.get();
    }
    if (m_library == nullptr) {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) {
            return nullptr;
        }
        m_library = lib;
    }
    if (m_faces.size() >= kMaxFaces) {
        return nullptr;
    }
    auto face = std::make_unique<Face>();
    if (FT_New_Face(static_cast<FT_Library>(m_library), file.c_str(), 0, &face->face) != 0) {
        return nullptr;
    }
    if (FT_Set_Pixel_Sizes(face->face, 0, pixelSize) != 0) {
        return nullptr;
    }
    face->font = hb_ft_font_create_referenced(face->face);
    hb_ft_font_set_load_flags(face->font, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING);
    face->ascender = static_cast<float>(face->face->size->metrics.ascender) / 64.0f;
    face->lineHeight = static_cast<float>(face->face->size->metrics.height) / 64.0f;
    Face* raw = face.get();
    m_faces[key] = std::move(face);
    return raw;
}

const TextEngine::Glyph* TextEngine::GetGlyph(Face& face, uint32_t glyphIndex) {
    const auto found = face.glyphs.find(glyphIndex);
    if (found != face.glyphs.end()) {
        return &found->second;
    }
    Glyph g;
    if (FT_Load_Glyph(face.face, glyphIndex, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING) != 0 ||
        FT_Render_Glyph(face.face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        face.glyphs[glyphIndex] = g;
        return &face.glyphs[glyphIndex];
    }
    const FT_Bitmap& bm = face.face->glyph->bitmap;
    g.width = static_cast<int32_t>(bm.width);
    g.height = static_cast<int32_t>(bm.rows);
    g.left = face.face->glyph->bitmap_left;
    g.top = face.face->glyph->bitmap_top;
    if (g.width > 0 && g.height > 0 && g.width + 2 <= static_cast<int32_t>(kPageSize) &&
        g.height + 2 <= static_cast<int32_t>(kPageSize)) {
        const auto w = static_cast<uint32_t>(g.width) + 1, h = static_cast<uint32_t>(g.height) + 1;
        Page* page = m_pages.empty() ? nullptr : &m_pages.back();
        if (page != nullptr && page->cursorX + w > kPageSize) {
            page->shelfY += page->shelfHeight;
            page->shelfHeight = 0;
            page->cursorX = 1;
        }
        if (page == nullptr || page->shelfY + h > kPageSize) {
            if (m_pages.size() >= kMaxPages) {
                g.width = g.height = 0;
                face.glyphs[glyphIndex] = g;
                return &face.glyphs[glyphIndex];
            }
            m_pages.emplace_back();
            page = &m_pages.back();
            page->image.format = ImageFormat::Alpha8;
            page->image.width = page->image.height = page->image.pitch = kPageSize;
            page->image.pixels.assign(static_cast<size_t>(kPageSize) * kPageSize, 0);
            page->shelfY = 1;
            page->cursorX = 1;
        }
        g.page = static_cast<uint32_t>(m_pages.size() - 1);
        g.x = static_cast<int32_t>(page->cursorX);
        g.y = static_cast<int32_t>(page->shelfY);
        for (int32_t row = 0; row < g.height; ++row) {
            const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
            uint8_t* dst = page->image.pixels.data() + static_cast<size_t>(g.y + row) * kPageSize +
                           static_cast<size_t>(g.x);
            std::memcpy(dst, src, static_cast<size_t>(g.width));
        }
        page->cursorX += w;
        page->shelfHeight = std::max(page->shelfHeight, h);
        page->dirty = true;
    } else {
        g.width = g.height = 0;
    }
    face.glyphs[glyphIndex] = g;
    return &face.glyphs[glyphIndex];
}

void TextEngine::Layout(const KitShared& shared, const MovieDef& movie, ViewNode& node) {
    node.glyphs.clear();
    if (node.shown.empty()) {
        return;
    }
    const std::string file = ResolveFont(shared, movie, node.font);
    const auto pixelSize = static_cast<uint32_t>(std::clamp(std::lround(node.size), 1L, 512L));
    Face* face = file.empty() ? nullptr : GetFace(file, pixelSize);
    if (face == nullptr) {
        return;
    }
    const float invPage = 1.0f / static_cast<float>(kPageSize);
    float baseline = face->ascender;
    size_t start = 0;
    hb_buffer_t* buffer = hb_buffer_create();
    while (start <= node.shown.size()) {
        size_t end = node.shown.find(u'\n', start);
        if (end == std::string::npos) {
            end = node.shown.size();
        }
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(node.shown.data() + start),
                            static_cast<int>(end - start), 0, static_cast<int>(end - start));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(face->font, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        float lineWidth = 0;
        for (unsigned i = 0; i < count; ++i) {
            lineWidth += static_cast<float>(pos[i].x_advance) / 64.0f;
        }
        float pen = 0;
        if (node.width > 0 && node.align != TextAlign::Left) {
            pen = (node.width - lineWidth) * (node.align == TextAlign::Center ? 0.5f : 1.0f);
        }
        for (unsigned i = 0; i < count; ++i) {
            const Glyph* g = GetGlyph(*face, infos[i].codepoint);
            if (g != nullptr && g->width > 0) {
                BitmapDesc q;
                const float x0 = std::round(pen + static_cast<float>(pos[i].x_offset) / 64.0f) +
                                 static_cast<float>(g->left);
                const float y0 =
                    std::round(baseline - static_cast<float>(pos[i].y_offset) / 64.0f) -
                    static_cast<float>(g->top);
                q.coords = RectF{x0, y0, x0 + static_cast<float>(g->width),
                                 y0 + static_cast<float>(g->height)};
                q.texCoords =
                    RectF{static_cast<float>(g->x) * invPage, static_cast<float>(g->y) * invPage,
                          static_cast<float>(g->x + g->width) * invPage,
                          static_cast<float>(g->y + g->height) * invPage};
                q.color = node.color;
                if (node.glyphs.empty() || node.glyphs.back().page != g->page) {
                    node.glyphs.push_back(GlyphBatch{g->page, {}});
                }
                node.glyphs.back().quads.push_back(q);
            }
            pen += static_cast<float>(pos[i].x_advance) / 64.0f;
        }
        baseline += face->lineHeight;
        start = end + 1;
    }
    hb_buffer_destroy(buffer);
}

Texture* TextEngine::PageTexture(uint32_t index, Renderer& renderer) {
    if (index >= m_pages.size()) {
        return nullptr;
    }
    Page& page = m_pages[index];
    if (page.owner != &renderer || !page.texture) {
        page.texture = Ref<Texture>::Adopt(renderer.CreateTexture());
        page.owner = &renderer;
        page.dirty = true;
    }
    if (!page.texture) {
        return nullptr;
    }
    if (page.dirty || !page.texture->IsDataValid()) {
        if (!page.texture->InitFromImage(page.image, 0, 0)) {
            return nullptr;
        }
        page.dirty = false;
    }
    return page.texture.Get();
}

} // namespace amv::flash
