/*
 * Builds GUI worlds from in-memory settings and checks what the host sets up for its movies: the
 * curve tolerance, the renderer, the fonts and the text tables. Most tests fill a GuiWorld with
 * files, layouts and context, call Make, then ask the host, the manager or a movie what came of
 * it. That order matters, since the expected results come from settings put in place before Make.
 * Where a renderer is wanted, NullRenderers hands out a NullRenderer that counts the displays
 * begun, so a draw can be checked without graphics.
 */
#include "../UiTestSupport.h"

#include "platform/flash/Loader.h"

#include "RecordingLog.h"

#include <cmath>

namespace {

using gui_test::GuiWorld;
using gui_test::LayoutOptions;

// A renderer that draws nothing: enough for the host to start one.
class NullRenderer final : public amv::flash::Renderer {
public:
    amv::flash::Texture* CreateTexture() override { return nullptr; }
    // The one call that leaves a trace: a test reads the count to learn how many times a display
    // was begun.
    void BeginDisplay(uint32_t, const amv::flash::Viewport&, float, float, float, float) override {
        ++displays;
    }
    void EndDisplay() override {}
    void SetMatrix(const amv::flash::Matrix2D&) override {}
    void SetUserMatrix(const amv::flash::Matrix2D&) override {}
    void SetColorTransform(const amv::flash::ColorTransform&) override {}
    void PushBlendMode(amv::flash::BlendMode) override {}
    void PopBlendMode() override {}
    void SetVertexData(const void*, uint32_t, amv::flash::VertexFormat) override {}
    void SetIndexData(const void*, uint32_t, amv::flash::IndexFormat) override {}
    void DrawIndexedTriList(int32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void DrawLineStrip(int32_t, uint32_t) override {}
    void LineStyleDisable() override {}
    void LineStyleColor(uint32_t) override {}
    void FillStyleDisable() override {}
    void FillStyleColor(uint32_t) override {}
    void FillStyleBitmap(const amv::flash::FillTexture&) override {}
    void FillStyleGouraud(amv::flash::GouraudType, const amv::flash::FillTexture*,
                          const amv::flash::FillTexture*, const amv::flash::FillTexture*) override {
    }
    void DrawBitmaps(const amv::flash::BitmapDesc*, uint32_t, uint32_t, uint32_t,
                     amv::flash::Texture*, const amv::flash::Matrix2D&) override {}
    void BeginSubmitMask(amv::flash::SubmitMaskMode) override {}
    void EndSubmitMask() override {}
    void DisableMask() override {}
    void GetRenderStats(amv::flash::RenderStats&, bool) override {}
    int displays = 0;
};

// Keeps a plain pointer to the last renderer it made, so a test can compare it with the loader's
// and read its count. It never deletes that renderer itself.
class NullRenderers final : public IGuiRendererFactory {
public:
    amv::flash::Renderer* CreateRenderer() override {
        made = new NullRenderer();
        return made;
    }
    NullRenderer* made = nullptr;
};

TEST(ScaleformHost, WideScreenCurveErrorAndFontStyles) {
    struct Screen {
        uint32_t width, height;
        bool wide;
    };
    // 1366x1024 is about 1.334, a hair above 4:3, and must still count as not wide, while 1280x720
    // at about 1.778 does. The zero height must give false rather than a result that rests on a
    // division by zero.
    for (const Screen& s : {Screen{1280, 720, true}, Screen{1024, 768, false},
                            Screen{1366, 1024, false}, Screen{800, 0, false}}) {
        EXPECT_EQ(ScaleformHost::IsWideScreen(s.width, s.height), s.wide)
            << s.width << "x" << s.height;
    }
    // The tolerance is kept within 1e-6 to 1e6: 0 rises to the lower bound, 2e6 falls to the upper
    // one and 3 passes unchanged.
    EXPECT_EQ(ScaleformHost::ClampCurveError(0.0f), 1e-6f);
    EXPECT_EQ(ScaleformHost::ClampCurveError(2e6f), 1e6f);
    EXPECT_EQ(ScaleformHost::ClampCurveError(3.0f), 3.0f);
    // Each ordered comparison with NaN is false, so a clamp has to be written with care for it to
    // end at the lower bound instead of passing through.
    EXPECT_EQ(ScaleformHost::ClampCurveError(std::nanf("")), 1e-6f);
    struct Style {
        const char* name;
        amv::flash::FontStyle code;
    };
    // Names match by exact case: "Bold" is a style, while "bold" and the empty name fall to Other.
    for (const Style& s :
         {Style{"Normal", amv::flash::FontStyle::Normal},
          Style{"Italic", amv::flash::FontStyle::Italic},
          Style{"Bold", amv::flash::FontStyle::Bold},
          Style{"BoldItalic", amv::flash::FontStyle::BoldItalic},
          Style{"bold", amv::flash::FontStyle::Other}, Style{"", amv::flash::FontStyle::Other}}) {
        EXPECT_EQ(ScaleformHost::StyleCode(StringToken(s.name)), s.code) << s.name;
    }
}

TEST(ScaleformHost, RendererStartsWithTheConfiguredTolerance) {
    struct Case {
        const char* config;
        float expected;
    };
    // Without the property the tolerance is 5. The values 0 and 2e6 come out at the same bounds
    // that ClampCurveError gives, which shows that the configured number is clamped on its way to
    // the renderer's configuration.
    const Case cases[] = {
        {"", 5.0f},
        {R"(<Property name="FlashMaxCurvePixelError" type="float" val="0"/>)", 1e-6f},
        {R"(<Property name="FlashMaxCurvePixelError" type="float" val="2e6"/>)", 1e6f},
        {R"(<Property name="FlashMaxCurvePixelError" type="float" val="2.5"/>)", 2.5f}};
    for (const Case& c : cases) {
        // A new world for each case, so neither the configuration nor the display count carries
        // over from the case before.
        GuiWorld world;
        NullRenderers renderers;
        world.context.renderers = &renderers;
        world.managerExtra = c.config;
        world.AddLayout("Menu", LayoutOptions{});
        world.Make();
        ASSERT_TRUE(world.Host()->IsRendererReady());
        EXPECT_EQ(world.Host()->GetRenderConfig().maxCurvePixelError, c.expected) << c.config;
        // The loader must hold the very renderer the factory made, or the count read below would
        // belong to another object.
        EXPECT_EQ(world.Host()->GetLoader().GetRenderConfig().renderer, renderers.made);
        // A shown movie draws through it in the foreground list.
        world.Open("Menu");
        world.manager->Update();
        EXPECT_TRUE(world.manager->DrawPostScene());
        // One draw of the one open movie begins exactly one display. This is read before
        // DrawPreScene, whose false result says that nothing is listed there.
        EXPECT_EQ(renderers.made->displays, 1);
        EXPECT_FALSE(world.manager->DrawPreScene());
    }
}

TEST(ScaleformHost, WithoutARendererNothingDrawsButMoviesRun) {
    GuiWorld world;
    // The size set here comes back in the movie's init entry below, so it has to be in place
    // before the movie opens.
    world.context.displaySettings = {1280, 720};
    world.AddLayout("Menu", LayoutOptions{});
    world.Make();
    EXPECT_FALSE(world.Host()->IsRendererReady());
    EXPECT_EQ(world.Host()->GetLoader().GetRenderConfig().renderer, nullptr);
    world.Open("Menu");
    EXPECT_EQ(world.Log("Menu"), "init true,1280,720;");
    world.manager->Update();
    EXPECT_TRUE(world.manager->DrawPostScene()); // listed, though nothing is drawn
}

TEST(ScaleformHost, FontsOfTheCurrentLanguageAndTheTextTablesOfItsConfiguration) {
    GuiWorld world;
    // US has one font entry and two glyph files, of which only glyphs.xml gets content below. DE
    // is present but empty, for the second half of the test. The lower-case "bold" matches no
    // style name, hence the expected Other.
    world.files.SetMap(u"Config/UI/GUIFontConfig.xml", R"(<Property type="propertymap">
      <Property name="US" type="propertymap">
        <Property name="GUIFontMap" type="propertyvector">
          <Property type="propertymap"><Property name="GUIFontID" type="unicodestring" val="$Title"/>
            <Property name="GUIFontName" type="unicodestring" val="DejaVu Sans"/>
            <Property name="GUIFontTypeStyle" type="stringtoken" val="bold"/></Property>
        </Property>
        <Property name="GUIFontGlyphFiles" type="propertyvector">
          <Property type="string" val="glyphs.xml"/><Property type="string" val="missing.xml"/>
        </Property>
      </Property>
      <Property name="DE" type="propertymap"/></Property>)");
    world.files.raw[u"glyphs.xml"] =
        R"(<movie width="10" height="10" frameRate="30"><font name="Shared" pattern="DejaVu Sans:italic"/></movie>)";
    world.files.SetMap(u"Config/UI/GUILocalizedTextConfig.xml", R"(<Property type="propertymap">
      <Property name="GUILocalizedTextDirectory" type="unicodestring" val="Text/"/>
      <Property name="GUILocalizedTextFileList" type="propertyvector">
        <Property type="unicodestring" val="A.stb"/><Property type="unicodestring" val="B.stb"/>
      </Property></Property>)");
    RecordingLog kitLog;
    world.context.log = &kitLog;
    world.Make();
    ASSERT_NE(world.Host()->GetFontMap(), nullptr);
    const amv::flash::FontMap::Entry* entry = world.Host()->GetFontMap()->Find("$Title");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->fontName, "DejaVu Sans");
    EXPECT_EQ(entry->style, amv::flash::FontStyle::Other);
    ASSERT_NE(world.Host()->GetFontLibrary(), nullptr);
    EXPECT_NE(world.Host()->GetFontLibrary()->FindPattern("Shared"), nullptr);
    // The missing glyph file, told to the game's log and dropped.
    ASSERT_EQ(kitLog.lines.size(), 1u);
    EXPECT_NE(kitLog.lines[0].find("missing.xml"), std::string::npos) << kitLog.lines[0];
    // The path is directory, language, then file: "Text/", "US" and "A.stb" make "Text/US/A.stb".
    // No content is set here for either name, yet both count as tables and the log keeps its
    // single line.
    EXPECT_EQ(world.manager->GetTextLocalizer()->GetTableCount(), 2u);
    EXPECT_TRUE(world.files.Requested("raw Text/US/A.stb"));
    EXPECT_TRUE(world.files.Requested("raw Text/US/B.stb"));

    // Another language without fonts leaves them unset.
    GuiWorld german;
    // The same configuration under another locale, so the language alone accounts for the
    // difference.
    german.files.maps = world.files.maps;
    german.locale = StringToken("DE");
    german.Make();
    EXPECT_EQ(german.Host()->GetFontMap(), nullptr);
    EXPECT_EQ(german.Host()->GetFontLibrary(), nullptr);
}

TEST(ScaleformHost, MoviesShowLocalizedTextsAndLayoutsAddTheirTables) {
    GuiWorld world;
    std::vector<uint8_t> bytes = {1, 0, 1, 0};
    // The array's unused places are zero, and the whole 20 bytes are inserted, so what follows
    // starts at byte 4 + 20 = 24 however long the name is.
    const char name[20] = "TITLE";
    bytes.insert(bytes.end(), name, name + 20);
    bytes.insert(bytes.end(), {0, 0, 0, 0, 3, 0, 'Z', 0, 'o', 0, 'o', 0});
    // Built from a range because the data holds zero bytes; a string made from a plain character
    // pointer would end at the first one.
    world.files.raw[u"Text/US/Layout.stb"] = std::string(bytes.begin(), bytes.end());
    // No file list here, so the only table named is the one the layout brings. Its "Layout.stb" is
    // found under the same directory and language, as "Text/US/Layout.stb".
    world.files.SetMap(u"Config/UI/GUILocalizedTextConfig.xml", R"(<Property type="propertymap">
      <Property name="GUILocalizedTextDirectory" type="unicodestring" val="Text/"/></Property>)");
    LayoutOptions o;
    o.extraGeneral = R"(<Property name="GUITextLocIDFile" type="unicodestring" val="Layout.stb"/>)";
    world.AddLayout("Menu", o);
    world.Make();
    world.Open("Menu");
    amv::flash::ViewNode* title = world.Movie("Menu")->GetView()->FindNode("_root.title");
    ASSERT_NE(title, nullptr);
    // The node shows the table's text rather than the name TITLE it is stored under.
    EXPECT_EQ(title->shown, u"Zoo");
}

} // namespace
