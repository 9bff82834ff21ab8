#include "FlashTestSupport.h"

#include "platform/flash/TextEngine.h"

namespace amv::flash::test {
namespace {

class Text : public KitTest {};

class Dictionary final : public Translator {
public:
    bool Translate(const std::u16string& key, std::u16string& out) override {
        asked.push_back(key);
        const auto it = words.find(key);
        if (it == words.end()) {
            return false;
        }
        out = it->second;
        return true;
    }
    std::map<std::u16string, std::u16string> words;
    std::vector<std::u16string> asked;
};

TEST_F(Text, EveryShownTextPassesTheTranslatorWhenItChanges) {
    Dictionary dictionary;
    dictionary.words[u"{id:TITLE}"] = u"Willkommen";
    loader.SetTranslator(&dictionary);
    auto view = View(R"(<text name="title" locId="TITLE" size="20"/>
                        <text name="missing" locId="NOPE" size="20"/>
                        <text name="plain" text="as is" size="20"/>)",
                     R"(function rename(t) _root.plain.text = t end)");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->FindNode("title")->shown, u"Willkommen");
    // A refused translation shows the key itself.
    EXPECT_EQ(view->FindNode("missing")->shown, u"{id:NOPE}");
    EXPECT_EQ(view->FindNode("plain")->shown, u"as is");
    EXPECT_EQ(dictionary.asked.size(), 3u);
    EXPECT_FALSE(view->FindNode("title")->glyphs.empty());

    dictionary.asked.clear();
    const Value text = Value::String("{id:TITLE}");
    view->Invoke("rename", &text, 1);
    view->Advance(0);
    EXPECT_EQ(dictionary.asked, std::vector<std::u16string>{u"{id:TITLE}"});
    EXPECT_EQ(view->FindNode("plain")->shown, u"Willkommen");
    // Unchanged texts are not asked again until the host says the texts changed.
    view->Advance(0.1f);
    EXPECT_EQ(dictionary.asked.size(), 1u);
    dictionary.words[u"{id:NOPE}"] = u"Jetzt";
    view->TextsChanged();
    EXPECT_EQ(dictionary.asked.size(), 4u);
    EXPECT_EQ(view->FindNode("missing")->shown, u"Jetzt");
}

TEST_F(Text, FontsResolveThroughMovieLibraryMapAndFontconfigWithDejaVuLast) {
    files.files["glyphs.xml"] =
        R"(<movie width="1" height="1" frameRate="1"><font name="Heading" pattern="DejaVu Serif:bold"/></movie>)";
    Ref<FontLibrary> library = Ref<FontLibrary>::Adopt(new FontLibrary());
    Ref<MovieDef> glyphs = Ref<MovieDef>::Adopt(loader.CreateMovie("glyphs.xml"));
    ASSERT_TRUE(glyphs);
    library->AddFontsFrom(*glyphs);
    Ref<FontMap> map = Ref<FontMap>::Adopt(new FontMap());
    map->MapFont("Body", "DejaVu Sans Mono", FontStyle::Bold);
    map->MapFont("Heading", "DejaVu Sans Mono", FontStyle::Normal); // the library comes first
    loader.SetFontLibrary(library.Get());
    loader.SetFontMap(map.Get());
    Ref<MovieDef> def = Load(R"(<movie width="9" height="9" frameRate="9">
        <font name="Own" pattern="DejaVu Sans:oblique"/></movie>)");
    ASSERT_TRUE(def);
    TextEngine engine;
    auto file = [&](const char* name) {
        const std::string f = engine.ResolveFont(def->Shared(), *def, name);
        return f.substr(f.rfind('/') + 1);
    };
    EXPECT_EQ(file("Own"), "DejaVuSans-Oblique.ttf");
    EXPECT_EQ(file("Heading"), "DejaVuSerif-Bold.ttf");
    EXPECT_EQ(file("Body"), "DejaVuSansMono-Bold.ttf");
    EXPECT_EQ(file("DejaVu Serif"), "DejaVuSerif.ttf");
    EXPECT_EQ(file("No Such Font At All"), "DejaVuSans.ttf");
    EXPECT_EQ(file("Evil:file=/etc/passwd"), "DejaVuSans.ttf");
    EXPECT_EQ(file(""), "DejaVuSans.ttf");
}

TEST_F(Text, GlyphsComeFromAlphaPagesAndAMissingGlyphShowsItsBox) {
    // U+E000, a private character no face of DejaVu holds.
    auto view = View("<text name=\"pua\" size=\"16\" text=\"\xee\x80\x80\"/>"
                     "<text name=\"two\" size=\"16\" text=\"AA\"/>");
    ASSERT_NE(view, nullptr);
    const ViewNode* two = view->FindNode("two");
    ASSERT_EQ(two->glyphs.size(), 1u);
    ASSERT_EQ(two->glyphs[0].quads.size(), 2u);
    // The same glyph twice is cut once: both quads sample the same place of the page.
    EXPECT_EQ(two->glyphs[0].quads[0].texCoords, two->glyphs[0].quads[1].texCoords);
    EXPECT_GT(two->glyphs[0].quads[1].coords.left, two->glyphs[0].quads[0].coords.left);
    const ViewNode* pua = view->FindNode("pua");
    ASSERT_EQ(pua->glyphs.size(), 1u);
    EXPECT_EQ(pua->glyphs[0].quads.size(), 1u); // the face's empty box
    view->Display();
    EXPECT_EQ(Recorder().Count("DrawBitmaps("), 2u);
    EXPECT_EQ(Recorder().Count("DrawBitmaps(2 0 2, format 9)"), 1u);
}

} // namespace
} // namespace amv::flash::test
