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

// A script reads what its text takes, laid out on the spot: the translation just set, not the
// text before it, and nothing for an empty text.
TEST_F(Text, AScriptReadsTheWidthOfTheTextItJustSet) {
    Dictionary dictionary;
    dictionary.words[u"{id:LONG}"] = u"Ein recht langes Wort";
    loader.SetTranslator(&dictionary);
    auto view = View(R"(<text name="label" width="40" size="12" text="Hi"/>)",
                     R"(widths = {}
                        function measure(name, t)
                          _root.label.text = t
                          widths[name] = _root.label.textWidth
                        end)");
    ASSERT_NE(view, nullptr);
    for (const auto& [name, text] :
         {std::pair{"short", "Hi"}, std::pair{"long", "{id:LONG}"}, std::pair{"empty", ""}}) {
        const Value arguments[] = {Value::String(name), Value::String(text)};
        view->Invoke("measure", arguments, 2);
    }
    const double shortWidth = view->GetVariable("widths.short").GetNumber();
    const double longWidth = view->GetVariable("widths.long").GetNumber();
    EXPECT_GT(shortWidth, 5.0);
    // Laid out without a fit, the translation runs past the node's width.
    EXPECT_GT(longWidth, 3.0 * shortWidth);
    EXPECT_GT(longWidth, 40.0);
    EXPECT_EQ(view->GetVariable("widths.empty").GetNumber(), 0.0);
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

// The drawn box of a text's glyphs, in its own coordinates, and how many there are.
struct Ink {
    RectF box{1e9f, 1e9f, -1e9f, -1e9f};
    size_t quads = 0;
    size_t lines = 0;
};

Ink InkOf(const ViewNode& node) {
    Ink ink;
    std::vector<float> tops;
    for (const GlyphBatch& batch : node.glyphs) {
        for (const BitmapDesc& q : batch.quads) {
            ink.box.left = std::min(ink.box.left, q.coords.left);
            ink.box.top = std::min(ink.box.top, q.coords.top);
            ink.box.right = std::max(ink.box.right, q.coords.right);
            ink.box.bottom = std::max(ink.box.bottom, q.coords.bottom);
            ++ink.quads;
        }
    }
    return ink;
}

// A text wider than its node: by default it runs on; cut ends it in an ellipsis inside the
// width, shrink first makes it smaller, wrap breaks it at spaces and leaves out what is below
// the height. The movie's textFit is the way of every text that names none.
TEST_F(Text, ATextWiderThanItsNodeIsCutShrunkOrWrappedInsideIt) {
    const std::string words = "Wide words running well past the edge of the box";
    Ref<MovieDef> def = Load(R"(<movie width="320" height="240" frameRate="30" textFit="cut">
        <text name="runs" fit="none" width="120" size="16" text=")" +
                             words + R"("/>
        <text name="cut" width="120" size="16" text=")" +
                             words + R"("/>
        <text name="right" width="120" size="16" align="right" text=")" +
                             words + R"("/>
        <text name="shrunk" fit="shrink" width="90" size="16" text="Twelve chars"/>
        <text name="shrunkCut" fit="shrink" width="120" size="16" text=")" +
                             words + R"("/>
        <text name="free" fit="shrink" size="16" text="Twelve chars"/>
        <text name="wrapped" fit="wrap" width="120" size="16" text=")" +
                             words + R"("/>
        <text name="wrapTwo" fit="wrap" width="120" height="40" size="16" text=")" +
                             words + R"("/>
        <text name="word" fit="wrap" width="40" size="16" text="Unbreakable"/>
        <text name="narrow" width="4" size="16" text="Wide"/>
        </movie>)");
    ASSERT_TRUE(def) << log.All();
    auto view = def->CreateInstance();
    const auto ink = [&](const char* name) { return InkOf(*view->FindNode(name)); };
    EXPECT_GT(ink("runs").box.right, 200.0f);
    // 39 letters in all.
    EXPECT_EQ(ink("runs").quads, 39u);
    for (const char* name : {"cut", "right", "shrunk", "shrunkCut", "wrapped", "wrapTwo", "word"}) {
        SCOPED_TRACE(name);
        const Ink i = ink(name);
        EXPECT_GE(i.box.left, -1.0f);
        EXPECT_LE(i.box.right, 121.0f);
        EXPECT_GT(i.quads, 3u);
    }
    EXPECT_LT(ink("cut").quads, 15u);
    EXPECT_EQ(ink("cut").quads, ink("right").quads);
    EXPECT_GT(ink("right").box.left, ink("cut").box.left);
    // "Twelve chars" is a little too wide at 16: shrunk, all of it is drawn.
    EXPECT_GT(ink("free").box.right, 90.0f);
    EXPECT_LE(ink("shrunk").box.right, 91.0f);
    EXPECT_EQ(ink("shrunk").quads, 11u);
    EXPECT_LT(ink("shrunk").box.bottom - ink("shrunk").box.top,
              ink("free").box.bottom - ink("free").box.top);
    EXPECT_GT(ink("shrunkCut").quads, ink("cut").quads);
    EXPECT_LT(ink("shrunkCut").quads, 39u);
    // Every letter is drawn on lines below one another; with a height, two lines and an
    // ellipsis.
    EXPECT_EQ(ink("wrapped").quads, 39u);
    EXPECT_GT(ink("wrapped").box.bottom, 4 * 16.0f);
    EXPECT_LE(ink("wrapTwo").box.bottom, 41.0f);
    EXPECT_LT(ink("wrapTwo").quads, 30u);
    EXPECT_GT(ink("wrapTwo").quads, 10u);
    // A word wider than the line is broken where it runs out.
    EXPECT_EQ(ink("word").quads, 11u);
    // Too narrow for even the ellipsis: nothing drawn past it but the ellipsis.
    EXPECT_LE(ink("narrow").quads, 1u);

    // A way the kit does not know is refused.
    EXPECT_FALSE(Ref<MovieDef>::Adopt(loader.CreateMovie("bad.xml")));
    files.files["bad.xml"] = R"(<movie width="9" height="9" frameRate="9" textFit="squash"/>)";
    EXPECT_FALSE(Ref<MovieDef>::Adopt(loader.CreateMovie("bad.xml")));
    EXPECT_TRUE(log.Has("textFit")) << log.All();
}

} // namespace
} // namespace amv::flash::test
