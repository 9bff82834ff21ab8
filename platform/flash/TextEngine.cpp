/*
 * Turns a node's text into textured quads. Layout resolves the font name to a file, opens that
 * file at a pixel size, shapes each line with HarfBuzz, and breaks, shrinks or cuts lines to the
 * node's box. The glyphs are rasterised once into atlas pages shared by all faces, and the quads
 * are grouped by page index. PageTexture then uploads a page when it is asked for, so it should
 * follow the Layout calls whose glyphs are to be drawn; a dirty flag on the page links the two
 * steps.
 */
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
#include <limits>
#include <string_view>
#include <strings.h>
#include <vector>

namespace amv::flash {

namespace {
constexpr const char* kDefaultFamily = "DejaVu Sans";
// Faces kept open at once; a movie uses a handful, and texts shrunk to fit a few more.
constexpr size_t kMaxFaces = 128;
// A text shrunk to fit keeps at least this share of its size; the rest is cut.
constexpr float kLeastShrink = 0.5f;
// Glyph pages kept at most (16 MiB); glyphs beyond them are not drawn.
constexpr size_t kMaxPages = 64;
} // namespace

// A font file opened at one pixel size. The HarfBuzz font holds its own reference to the FreeType
// face, so each handle is released separately, and the null checks let a half-built Face be
// destroyed. Glyphs are keyed by glyph index in the font, not by character.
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
    // The faces must go before the library: FT_Done_FreeType destroys any face still open, and the
    // Face destructors would then release dead handles if left to the member's own destruction.
    m_faces.clear();
    if (m_library != nullptr) {
        FT_Done_FreeType(static_cast<FT_Library>(m_library));
    }
    if (m_config != nullptr) {
        FcConfigDestroy(static_cast<FcConfig*>(m_config));
    }
}

// Asks fontconfig for the closest font file and returns an empty string when there is none. With
// requireFamily set, a substitute from another family also counts as none, which lets ResolveFont
// choose its own fallback.
std::string TextEngine::Match(const std::string& pattern, bool requireFamily) {
    if (m_config == nullptr) {
        // Loaded on first use, as scanning the installed fonts is slow, and then kept until the
        // destructor. A failed load is tried again on the next call.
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
    // The family is copied now because the string belongs to the pattern, and because the
    // substitutions below may add other families to it.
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
        // FcFontMatch returns its nearest font even when the family is not installed, so the name
        // has to be compared. A pattern that names no family accepts whatever was matched.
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
    // Two movies can declare the same font name with different patterns, so the movie's address is
    // part of the key.
    const std::string key = movie.Address() + "\n" + name;
    const auto cached = m_resolved.find(key);
    if (cached != m_resolved.end()) {
        return cached->second;
    }
    std::string pattern;
    // There is no early exit, so the last declaration of a name wins. An empty pattern counts as
    // not found, and the search moves on to the font library, then the font map, then the name
    // itself.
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
            // The style is appended in fontconfig syntax: an entry "Foo" with BoldItalic becomes
            // "Foo:bold:italic".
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
            // Unescaped, "Foo-12" would be read as family Foo at 12 points; it is passed as
            // "Foo\-12" instead.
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
    // Keeps the cache bounded by dropping it whole; entries are simply resolved again when next
    // needed.
    if (m_resolved.size() > 4096) {
        m_resolved.clear();
    }
    m_resolved[key] = file;
    return file;
}

// Returns the cached face for the file and size, opening it if needed, or null on failure. The
// size is state of the FreeType face, so 12 and 16 pixels of one file are two entries. Entries
// stay until the destructor, so the returned pointers remain valid for the engine's lifetime.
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
    // Nothing is evicted at the limit: faces already open keep working, while a new file or size
    // gets null.
    if (m_faces.size() >= kMaxFaces) {
        return nullptr;
    }
    auto face = std::make_unique<Face>();
    if (FT_New_Face(static_cast<FT_Library>(m_library), file.c_str(), 0, &face->face) != 0) {
        return nullptr;
    }
    // A width of 0 tells FreeType to use the same value as the height.
    if (FT_Set_Pixel_Sizes(face->face, 0, pixelSize) != 0) {
        return nullptr;
    }
    // HarfBuzz takes its scale from the face's current size, so this must come after
    // FT_Set_Pixel_Sizes.
    face->font = hb_ft_font_create_referenced(face->face);
    // These flags must match the ones in GetGlyph, or the advances would not belong to the bitmaps
    // drawn.
    hb_ft_font_set_load_flags(face->font, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING);
    // FreeType metrics are in 1/64 pixel: 1152 means 18 pixels.
    face->ascender = static_cast<float>(face->face->size->metrics.ascender) / 64.0f;
    face->lineHeight = static_cast<float>(face->face->size->metrics.height) / 64.0f;
    Face* raw = face.get();
    m_faces[key] = std::move(face);
    return raw;
}

// Rasterises a glyph on first request and packs it into the newest atlas page. Every outcome is
// cached, failures included, as a glyph of zero size, so a bad glyph is not retried for each text.
// The pointer stays valid because map nodes do not move.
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
    // The bitmap lives in the face's single glyph slot and is overwritten by the next load, so it
    // has to be copied out before this method returns.
    const FT_Bitmap& bm = face.face->glyph->bitmap;
    g.width = static_cast<int32_t>(bm.width);
    g.height = static_cast<int32_t>(bm.rows);
    g.left = face.face->glyph->bitmap_left;
    g.top = face.face->glyph->bitmap_top;
    // The 2 covers a free pixel on either side, so the largest glyph that fits a 512 page is 510
    // by 510.
    if (g.width > 0 && g.height > 0 && g.width + 2 <= static_cast<int32_t>(kPageSize) &&
        g.height + 2 <= static_cast<int32_t>(kPageSize)) {
        // The extra pixel keeps a gap to the next glyph, so texture filtering does not pick up its
        // neighbour.
        const auto w = static_cast<uint32_t>(g.width) + 1, h = static_cast<uint32_t>(g.height) + 1;
        Page* page = m_pages.empty() ? nullptr : &m_pages.back();
        // Glyphs fill shelves from left to right. With cursorX at 500 and a glyph 20 wide, 500 +
        // 21 passes 512, so a shelf 18 high moves shelfY from 1 to 19 and cursorX back to 1.
        if (page != nullptr && page->cursorX + w > kPageSize) {
            page->shelfY += page->shelfHeight;
            page->shelfHeight = 0;
            page->cursorX = 1;
        }
        // Only the newest page is tried; space left on earlier pages is not revisited.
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
        // An index is stored rather than a pointer, because m_pages may move its elements when it
        // grows.
        g.page = static_cast<uint32_t>(m_pages.size() - 1);
        g.x = static_cast<int32_t>(page->cursorX);
        g.y = static_cast<int32_t>(page->shelfY);
        for (int32_t row = 0; row < g.height; ++row) {
            // Rows are copied one by one, as FreeType's pitch may differ from both the glyph width
            // and the page width.
            const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
            uint8_t* dst = page->image.pixels.data() + static_cast<size_t>(g.y + row) * kPageSize +
                           static_cast<size_t>(g.x);
            std::memcpy(dst, src, static_cast<size_t>(g.width));
        }
        page->cursorX += w;
        page->shelfHeight = std::max(page->shelfHeight, h);
        page->dirty = true;
    } else {
        // Blank glyphs such as spaces end up here, as do those too large for a page. Layout draws
        // no quad for them but still moves the pen by their advance.
        g.width = g.height = 0;
    }
    face.glyphs[glyphIndex] = g;
    return &face.glyphs[glyphIndex];
}

namespace {
// One line shaped: its glyphs, their positions and the advance of them all.
struct Shaped {
    std::vector<hb_glyph_info_t> infos;
    std::vector<hb_glyph_position_t> positions;
    float width = 0;
};

// Shapes one line in a single script and direction, guessed from its text. The results are copied
// out because the shared buffer is cleared by the next call. Each cluster is an index in UTF-16
// units into the given text, which Wrap and Layout use to get back from a glyph to its character.
Shaped Shape(hb_font_t* font, hb_buffer_t* buffer, std::u16string_view text) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()),
                        static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    Shaped s;
    s.infos.assign(infos, infos + count);
    s.positions.assign(pos, pos + count);
    for (unsigned i = 0; i < count; ++i) {
        s.width += static_cast<float>(pos[i].x_advance) / 64.0f;
    }
    return s;
}

// Splits at newlines and keeps empty lines: "a\n\nb" gives "a", "" and "b", and "a\n" ends with an
// empty one. The views point into the caller's text, which must outlive them.
std::vector<std::u16string_view> Paragraphs(std::u16string_view text) {
    std::vector<std::u16string_view> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos) {
            end = text.size();
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Greedy breaks at spaces; a word wider than the line is broken where it runs out.
void Wrap(hb_font_t* font, hb_buffer_t* buffer, std::u16string_view para, float width,
          size_t maxLines, std::vector<std::u16string_view>& lines) {
    // The paragraph is shaped once for measuring, and Layout shapes the resulting lines again.
    // Breaking stops once lines holds maxLines + 1 entries; the surplus line is what tells Layout
    // that text was left out.
    const Shaped s = Shape(font, buffer, para);
    size_t lineStart = 0; // characters
    size_t firstGlyph = 0;
    float pen = 0;
    for (size_t i = 0; i < s.infos.size() && lines.size() <= maxLines; ++i) {
        const float advance = static_cast<float>(s.positions[i].x_advance) / 64.0f;
        const size_t at = s.infos[i].cluster;
        // A space may hang over the edge, since the cut drops it anyway. Requiring i > firstGlyph
        // puts at least one glyph on each line, even when that glyph is wider than the line.
        if (pen + advance > width && i > firstGlyph && para[at] != u' ') {
            // With glyphs 1 wide and a width of 4, "aa bb" overflows at index 4. The space at 2
            // becomes the cut, the line is "aa", and the next one starts at 3. A space at or
            // before lineStart would give an empty line, so the word is split at the overflowing
            // character instead.
            size_t cut = para.rfind(u' ', at);
            size_t next = 0;
            if (cut == std::u16string_view::npos || cut < lineStart || cut == lineStart) {
                cut = at;
                next = at;
            } else {
                next = cut + 1;
            }
            lines.push_back(para.substr(lineStart, cut - lineStart));
            lineStart = next;
            firstGlyph = i;
            // Steps back to the first glyph carried over to the new line, then sums the advances
            // already passed, so that pen again holds the width of the line so far.
            while (firstGlyph > 0 && s.infos[firstGlyph - 1].cluster >= next) {
                --firstGlyph;
            }
            pen = 0;
            for (size_t j = firstGlyph; j < i; ++j) {
                pen += static_cast<float>(s.positions[j].x_advance) / 64.0f;
            }
        }
        pen += advance;
    }
    // Adds the remainder as the last line; an empty paragraph yields one empty line this way,
    // keeping its vertical space.
    if (lines.size() <= maxLines) {
        lines.push_back(para.substr(std::min(lineStart, para.size())));
    }
}
} // namespace

void TextEngine::Layout(const KitShared& shared, const MovieDef& movie, ViewNode& node) {
    // Cleared first, so empty text or a font that cannot be opened leaves no stale glyphs behind.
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
    // Fitting needs a positive width to fit into; otherwise lines are neither wrapped, shrunk nor
    // cut.
    const bool fits = node.fit != TextFit::None && node.fit != TextFit::Unset && node.width > 0;
    // Freed at the end of this method, so any return added in between has to destroy it too.
    hb_buffer_t* buffer = hb_buffer_create();
    const std::vector<std::u16string_view> paragraphs = Paragraphs(node.shown);
    float lift = 0;
    if (fits && node.fit == TextFit::Shrink) {
        float widest = 0;
        for (const auto& p : paragraphs) {
            widest = std::max(widest, Shape(face->font, buffer, p).width);
        }
        if (widest > node.width) {
            // Unhinted advances scale with the size; what still does not fit is cut.
            const auto least =
                static_cast<long>(std::ceil(static_cast<float>(pixelSize) * kLeastShrink));
            // At 20 pixels, with a widest line of 200 in a box of 150, the size becomes 15. A
            // widest line of 600 would ask for 5, but the floor of 10 holds and the line is cut
            // below. If the smaller face cannot be opened, the full size stays and is cut
            // likewise.
            const long smaller = std::max(
                {std::lround(std::floor(static_cast<float>(pixelSize) * node.width / widest)),
                 least, 1L});
            if (Face* shrunk = GetFace(file, static_cast<uint32_t>(smaller))) {
                // Centred on the line it would have taken, beside its neighbours' lines.
                lift = (face->lineHeight - shrunk->lineHeight) * 0.5f;
                face = shrunk;
            }
        }
    }
    std::vector<std::u16string_view> lines;
    size_t maxLines = std::numeric_limits<size_t>::max() - 1;
    // Measured after shrinking, with the line height of the face in use: a box 50 high takes two
    // lines of 18. One line is kept even when the box is lower than that.
    if (fits && node.height > 0 && face->lineHeight > 0) {
        maxLines =
            std::max<size_t>(1, static_cast<size_t>(std::floor(node.height / face->lineHeight)));
    }
    if (fits && node.fit == TextFit::Wrap) {
        for (const auto& p : paragraphs) {
            if (lines.size() > maxLines) {
                break;
            }
            Wrap(face->font, buffer, p, node.width, maxLines, lines);
        }
    } else {
        lines = paragraphs;
    }
    // Lines past the box are left out; the last one shown ends in an ellipsis.
    bool clipped = false;
    if (lines.size() > maxLines) {
        lines.resize(maxLines);
        clipped = true;
    }
    const Shaped ellipsis = fits ? Shape(face->font, buffer, u"\u2026") : Shaped{};
    const float invPage = 1.0f / static_cast<float>(kPageSize);
    float baseline = face->ascender + lift;
    for (size_t l = 0; l < lines.size(); ++l) {
        Shaped s = Shape(face->font, buffer, lines[l]);
        const bool lastClipped = clipped && l + 1 == lines.size();
        // A last line before omitted text gets the ellipsis even if it fits by itself. When the
        // box is narrower than the ellipsis, room is negative, no glyph is kept and the ellipsis
        // stands alone.
        if (fits && (s.width > node.width || lastClipped)) {
            // Cut at the last glyph that leaves room for the ellipsis, spaces before it dropped.
            const float room = node.width - ellipsis.width;
            float pen = 0;
            size_t keep = 0;
            while (keep < s.infos.size()) {
                const float advance = static_cast<float>(s.positions[keep].x_advance) / 64.0f;
                if (pen + advance > room) {
                    break;
                }
                pen += advance;
                ++keep;
            }
            while (keep > 0 &&
                   lines[l][std::min<size_t>(s.infos[keep - 1].cluster, lines[l].size() - 1)] ==
                       u' ') {
                --keep;
                pen -= static_cast<float>(s.positions[keep].x_advance) / 64.0f;
            }
            s.infos.resize(keep);
            s.positions.resize(keep);
            // The added clusters refer to the ellipsis string, not to this line, so clusters must
            // not be used to index the line from here on.
            s.infos.insert(s.infos.end(), ellipsis.infos.begin(), ellipsis.infos.end());
            s.positions.insert(s.positions.end(), ellipsis.positions.begin(),
                               ellipsis.positions.end());
            s.width = pen + ellipsis.width;
        }
        float pen = 0;
        if (node.width > 0 && node.align != TextAlign::Left) {
            // A line of 60 in a width of 100 starts at 20 when centred and at 40 when
            // right-aligned.
            pen = (node.width - s.width) * (node.align == TextAlign::Center ? 0.5f : 1.0f);
        }
        for (size_t i = 0; i < s.infos.size(); ++i) {
            const hb_glyph_position_t& p = s.positions[i];
            // After shaping, HarfBuzz's codepoint field holds the glyph index in the font, no
            // longer a Unicode value.
            const Glyph* g = GetGlyph(*face, s.infos[i].codepoint);
            if (g != nullptr && g->width > 0) {
                BitmapDesc q;
                // The quad snaps to whole pixels while pen keeps its fraction, so rounding does
                // not add up along the line. In y, which grows downwards, the glyph's top is
                // subtracted: baseline 18 and top 12 give 6.
                const float x0 = std::round(pen + static_cast<float>(p.x_offset) / 64.0f) +
                                 static_cast<float>(g->left);
                const float y0 = std::round(baseline - static_cast<float>(p.y_offset) / 64.0f) -
                                 static_cast<float>(g->top);
                q.coords = RectF{x0, y0, x0 + static_cast<float>(g->width),
                                 y0 + static_cast<float>(g->height)};
                q.texCoords =
                    RectF{static_cast<float>(g->x) * invPage, static_cast<float>(g->y) * invPage,
                          static_cast<float>(g->x + g->width) * invPage,
                          static_cast<float>(g->y + g->height) * invPage};
                q.color = node.color;
                // A new batch starts whenever the page changes, so glyphs keep their order and one
                // page may occur in several batches.
                if (node.glyphs.empty() || node.glyphs.back().page != g->page) {
                    node.glyphs.push_back(GlyphBatch{g->page, {}});
                }
                node.glyphs.back().quads.push_back(q);
            }
            pen += static_cast<float>(p.x_advance) / 64.0f;
        }
        baseline += face->lineHeight;
    }
    hb_buffer_destroy(buffer);
}

Texture* TextEngine::PageTexture(uint32_t index, Renderer& renderer) {
    if (index >= m_pages.size()) {
        return nullptr;
    }
    Page& page = m_pages[index];
    // A page holds a texture for one renderer at a time; another renderer replaces it and forces a
    // full upload from the page's image in memory.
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
        // Cleared only after a successful upload, so a failed one is tried again on the next call.
        page.dirty = false;
    }
    return page.texture.Get();
}

} // namespace amv::flash
