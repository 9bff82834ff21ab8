/*
 * Loads small movies written as inline XML, some with a Lua script, and checks the node tree, the
 * meshes, the hook calls and the log that come out. The fixture supplies the shared state: a
 * loader, an in-memory file table and a log. Files and hooks therefore have to be in place before
 * View or Load is called. View takes the body of a movie and gives a playable view, while Load
 * takes a whole document and gives its definition, which is null when the document is refused.
 * Scripts are checked from outside, by invoking their functions or reading their variables and
 * then looking at the nodes they changed.
 */
#include "FlashTestSupport.h"

#include "platform/flash/Tessellator.h"

#include <cstring>

namespace amv::flash::test {
namespace {

class MovieLoad : public KitTest {};

TEST_F(MovieLoad, BuildsTheTreeByPathWithTheMovieInfo) {
    auto view = View(R"(
        <sprite name="panel" x="10" y="20" scaleX="2" rotation="90" alpha="0.5" blendMode="multiply"
                colorTransform="1 0.5 1 1 0 10 0 0">
          <shape name="bg" kind="roundrect" width="100" height="40" radius="8" color="#ff336699"/>
          <text name="title" font="Sans" size="14" color="#ffffffff" align="center" width="100"
                text="Hello"/>
        </sprite>
        <button name="ok"><up><shape kind="rect" width="10" height="10"/></up></button>)");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetDef().Width(), 320u);
    EXPECT_EQ(view->GetDef().FrameRate(), 30.0f);
    const ViewNode* title = view->FindNode("_root.panel.title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Path(), "_root.panel.title");
    EXPECT_EQ(title->text, u"Hello");
    // The leading _root may be left out: this finds the same sprite as _root.panel would.
    const ViewNode* panel = view->FindNode("panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->blend, BlendMode::Multiply);
    // The attribute lists four multipliers and then four addends, both in the order red, green,
    // blue, alpha, so green takes the second and the sixth number: 0.5 and 10.
    EXPECT_FLOAT_EQ(panel->colorTransform.gMul, 0.5f);
    EXPECT_FLOAT_EQ(panel->colorTransform.gAdd, 10.0f);
    // The entry c is the sine of 90 degrees times the x scale, 1 * 2 = 2. It is compared with a
    // tolerance because the sine is rounded.
    const Matrix2D m = panel->Local();
    EXPECT_NEAR(m.c, 2.0f, 1e-5); // rotated a quarter turn, then x doubled
    EXPECT_EQ(view->FindNode("_root.ok.up")->role, ButtonRole::Up);
    // A lookup that finds nothing answers null quietly; the empty log just below covers this call
    // too.
    EXPECT_EQ(view->FindNode("_root.panel.nothing"), nullptr);
    EXPECT_TRUE(log.lines.empty()) << log.All();

    MovieInfo info;
    // View files its document as test.xml, so the loader can be asked for it again by that name.
    EXPECT_TRUE(loader.GetMovieInfo("test.xml", info));
    EXPECT_EQ(info.height, 240u);
}

TEST_F(MovieLoad, ShapesBecomeSixteenBitMeshesCutToTheTolerance) {
    auto view = View(R"(
        <shape name="e" kind="ellipse" width="200" height="200"/>
        <shape name="g" kind="polygon" points="0 0 50 0 50 50 25 10 0 50" fill="gouraud"
               colors="#ffff0000 #ff00ff00 #ff0000ff #ffffffff #ff000000"/>
        <shape name="l" kind="polygon" points="0 0 10 10 20 0" closed="false" fill="none"
               lineWidth="1" lineColor="#ff000000"/>)");
    ASSERT_NE(view, nullptr);
    const ShapeDef& e = *view->FindNode("e")->shape;
    EXPECT_EQ(e.fillMesh.format, VertexFormat::XY16);
    // A 100-pixel radius within one pixel needs a few dozen segments, not eight nor thousands.
    EXPECT_GT(e.fillMesh.vertexCount, 16u);
    // A chord of an n-sided cut strays 100 * (1 - cos(pi / n)) pixels from the circle, which falls
    // below 1 at about n = 23. The bounds of 16 and 200 leave the tessellator free to round up.
    EXPECT_LT(e.fillMesh.vertexCount, 200u);
    const ShapeDef& g = *view->FindNode("g")->shape;
    EXPECT_EQ(g.fillMesh.format, VertexFormat::XY16Color);
    // The size is in bytes: two 16-bit coordinates and a 32-bit colour make 8 for each of the five
    // points.
    EXPECT_EQ(g.fillMesh.vertices.size(), 5u * 8u);
    // The concave pentagon is cut into three triangles, none covering the notch.
    ASSERT_EQ(g.fillMesh.indices.size(), 9u);
    const ShapeDef& l = *view->FindNode("l")->shape;
    EXPECT_TRUE(l.fillMesh.indices.empty());
    // An open outline keeps just its own points. A closed one would repeat its first point at the
    // end and have four here.
    EXPECT_EQ(l.lineStrip.size(), 3u);

    // A finer tolerance cuts more segments.
    Loader fine;
    // The second loader shares the fixture's reader and files, so it cuts the very document that
    // View stored.
    fine.SetDocumentReader(&reader);
    fine.SetFileOpener(&files);
    // Shapes are cut while the movie loads, so the tolerance has to be set before CreateMovie. No
    // renderer is needed for that.
    fine.SetRenderConfig(RenderConfig{nullptr, 0.05f});
    Ref<MovieDef> def = Ref<MovieDef>::Adopt(fine.CreateMovie("test.xml"));
    ASSERT_TRUE(def);
    // The error of a chord shrinks with the square of the segment count, so a tolerance 20 times
    // finer than one pixel asks for about 4.5 times the segments, near 100 instead of 23. Twice as
    // many is a loose lower bound. The ellipse is child 0 because children keep document order.
    EXPECT_GT(def->Root().children[0].shape->fillMesh.vertexCount, e.fillMesh.vertexCount * 2);
}

TEST_F(MovieLoad, EarClippingLeavesTheNotchOfAConcaveShapeOpen) {
    ShapeDef s;
    s.kind = ShapeDef::Kind::Polygon;
    // Flat x, y pairs: a square of 60 whose lower edge is pulled up to (30, 20), which makes that
    // corner the concave one.
    s.points = {0, 0, 60, 0, 60, 60, 30, 20, 0, 60};
    std::string error;
    ASSERT_TRUE(TessellateShape(s, 1.0f, error));
    // No triangle may cover the notch below (30, 20).
    auto covers = [&](float x, float y) {
        // Testing i + 2 against the size reads whole triangles only and stays correct for an empty
        // list, where size() - 2 would wrap round to a huge number.
        for (size_t i = 0; i + 2 < s.fillMesh.indices.size(); i += 3) {
            float p[6];
            for (int k = 0; k < 3; ++k) {
                // Corners are read from the shape's points, not from the packed mesh vertices.
                // This relies on the mesh keeping one vertex per point in the same order: index 3
                // reads elements 6 and 7, the corner (30, 20).
                p[2 * k] = s.points[2 * s.fillMesh.indices[i + k]];
                p[2 * k + 1] = s.points[2 * s.fillMesh.indices[i + k] + 1];
            }
            if (PointInPolygon(std::vector<float>(p, p + 6), x, y)) {
                return true;
            }
        }
        return false;
    };
    // At x = 30 the shape ends at y = 20, so (30, 40) lies in the notch and (30, 10) above it. The
    // point (5, 50) is in the left arm, whose inner edge has reached x = 7.5 at that height. The
    // two covered points catch a cut that leaves triangles out.
    EXPECT_FALSE(covers(30, 40));
    EXPECT_TRUE(covers(30, 10));
    EXPECT_TRUE(covers(5, 50));
}

// One faulty document and its outcome. An xml that loads loses just the faulty item, while one
// that does not gives no movie at all.
struct BadCase {
    const char* name;
    std::string xml;
    std::string script;
    bool loads;
    // A fragment of the expected line, not the whole of it.
    const char* logged;
};

// Opens all the sprites before closing any, so each one sits inside the one before. With the movie
// element around them, 64 sprites already go past the limit of 64 levels.
std::string Deep(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<sprite>";
    for (int i = 0; i < depth; ++i)
        s += "</sprite>";
    return s;
}

// Makes siblings instead of a chain, so a large count meets the instance limit without touching
// the depth limit.
std::string Many(int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "<sprite/>";
    return s;
}

// Wraps a body in a valid movie element, so that the body or the script is the only thing at
// fault. The script attribute names test.lua, the name under which the expected lines report the
// script.
std::string Movie(const std::string& body, bool script = false) {
    return "<movie width=\"320\" height=\"240\" frameRate=\"30\"" +
           std::string(script ? " script=\"test.lua\"" : "") + ">" + body + "</movie>";
}

TEST_F(MovieLoad, BadDocumentsFailOrSkipTheItemWithOneLineNamingFileElementAndReason) {
    // The limits are tried one step beyond: 4097 characters against 4096, 20001 instances against
    // 20000 and 2^20 + 1 bytes against 1048576. The binary chunk is built with an explicit length
    // of 6 because its literal holds a zero byte, at which a plain conversion to a string would
    // stop.
    const BadCase cases[] = {
        {"malformed", "<movie width=\"1\" height=\"1\" frameRate=\"1\"><sprite></movie>", "", false,
         "test.xml: malformed document"},
        {"wrong root", "<film/>", "", false, "test.xml: root element is 'film'"},
        {"no size", "<movie frameRate=\"30\"/>", "", false, "test.xml: movie: width, height"},
        {"unknown element", Movie("<blob name=\"b\"/>"), "", true,
         "test.xml: movie/blob 'b': unknown element; skipped"},
        {"unknown attribute", Movie("<shape name=\"s\" colr=\"#fff\"/>"), "", true,
         "movie/shape 's': unknown attribute 'colr'; skipped"},
        {"wrong type", Movie("<sprite name=\"s\" x=\"left\"/>"), "", true,
         "movie/sprite 's': attribute 'x': not a number; skipped"},
        {"coordinate out of range", Movie("<sprite name=\"s\" y=\"40000\"/>"), "", true,
         "attribute 'y': out of range; skipped"},
        {"bad colour", Movie("<shape name=\"s\" color=\"red\"/>"), "", true,
         "attribute 'color': not a colour"},
        {"same name twice", Movie("<sprite name=\"a\"/><sprite name=\"a\"/>"), "", true,
         "movie/sprite 'a': a sibling has the same name; skipped"},
        {"text too long", Movie("<text name=\"t\" text=\"" + std::string(4097, 'x') + "\"/>"), "",
         true, "longer than 4096 characters"},
        {"polygon without points", Movie("<shape name=\"p\" kind=\"polygon\"/>"), "", true,
         "a polygon needs points"},
        {"state outside a button", Movie("<sprite><up/></sprite>"), "", true,
         "a button state outside a button"},
        {"too deep", Movie(Deep(64)), "", false, "nested deeper than 64"},
        {"too many instances", Movie(Many(20001)), "", false, "more than 20000 instances"},
        {"script syntax", Movie("", true), "function f(", false, "test.lua:1:"},
        {"binary chunk", Movie("", true), std::string("\x1bLua\x54\x00", 6) + "junk", false,
         "binary chunk"},
        {"script too large", Movie("", true), std::string((1u << 20) + 1, ' '), false,
         "larger than 1048576 bytes"},
        {"missing script", "<movie width=\"9\" height=\"9\" frameRate=\"9\" script=\"none.lua\"/>",
         "", false, "none.lua: cannot open"},
    };
    for (const BadCase& c : cases) {
        // Log and files are emptied for each case, so that a line or a script left by the case
        // before cannot make this one pass.
        log.lines.clear();
        files.files.clear();
        Ref<MovieDef> def = Load(c.xml, c.script);
        EXPECT_EQ(static_cast<bool>(def), c.loads) << c.name << "\n" << log.All();
        // Exactly one line: a fault must be neither silent nor reported again by the code further
        // out. It is an ASSERT because the next check reads the first line.
        ASSERT_EQ(log.lines.size(), 1u) << c.name << "\n" << log.All();
        EXPECT_NE(log.lines[0].find(c.logged), std::string::npos) << c.name << ": " << log.lines[0];
        if (def) {
            // Only the bad item goes; what holds it stays.
            const bool kept = std::strcmp(c.name, "same name twice") == 0 ||
                              std::strcmp(c.name, "state outside a button") == 0;
            // Of two sprites with one name the first stays, and the sprite around the stray button
            // state stays without it: one child each. The other documents that load hold a single
            // faulty item and end with an empty root.
            EXPECT_EQ(def->Root().children.size(), kept ? 1u : 0u) << c.name;
            if (kept) {
                EXPECT_TRUE(def->Root().children[0].children.empty()) << c.name;
            }
        }
    }
}

// Serves as both image hooks and writes their requests into one list, which keeps their order. An
// entry that ends in a size came through CreateImage, one without a size through LoadImage.
class Pictures final : public ImageCreator, public ImageLoader {
public:
    ImageInfo* CreateImage(const ImageCreateRequest& r) override {
        requests.push_back(r.address + " " + std::to_string(r.targetWidth) + "x" +
                           std::to_string(r.targetHeight));
        // One pixel more than the 4096 allowed on a side.
        return Make(r.address == "huge.png" ? 4097 : 2);
    }
    ImageInfo* LoadImage(const char* address) override {
        requests.push_back(address);
        return Make(2);
    }
    // Makes an opaque white square whose rows follow each other without padding.
    static ImageInfo* Make(uint32_t side) {
        Image image;
        image.format = ImageFormat::Argb32;
        image.width = image.height = side;
        image.pitch = side * 4;
        // The cast makes the whole product a size_t, so it is not computed in 32 bits.
        image.pixels.assign(static_cast<size_t>(side) * side * 4, 0xff);
        return ImageInfo::FromImage(std::move(image));
    }
    std::vector<std::string> requests;
};

TEST_F(MovieLoad, AddressesReachTheHooksUnchangedAndHugeBitmapsAreRefused) {
    Pictures pictures;
    loader.SetImageCreator(&pictures);
    loader.SetImageLoader(&pictures);
    auto view = View(R"(
        <bitmap name="a" src="../../etc/passwd" width="64" height="32"/>
        <bitmap name="b" src="img://photo/3/1"/>
        <bitmap name="c" src="huge.png"/>)");
    ASSERT_NE(view, nullptr);
    // The address with the img scheme goes to the image loader, the other two to the image
    // creator. A bitmap without width and height asks for 0x0.
    EXPECT_EQ(pictures.requests, (std::vector<std::string>{"../../etc/passwd 64x32",
                                                           "img://photo/3/1", "huge.png 0x0"}));
    EXPECT_TRUE(view->FindNode("a")->image);
    // The refused bitmap keeps its node and merely has no image.
    EXPECT_FALSE(view->FindNode("c")->image);
    EXPECT_TRUE(log.Has("bitmap 'huge.png': larger than 4096 x 4096")) << log.All();
}

// A picture the script fills in later is declared without a src: nothing is asked for or
// reported until the script gives it one, and an empty address takes the picture away again.
TEST_F(MovieLoad, ABitmapWithoutASrcWaitsForItsScript) {
    Pictures pictures;
    loader.SetImageCreator(&pictures);
    loader.SetImageLoader(&pictures);
    auto view = View(R"(<bitmap name="p" width="140" height="105"/>)",
                     "function show(address) _root.p:setBitmap(address) end");
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->FindNode("p"), nullptr);
    EXPECT_FALSE(view->FindNode("p")->image);
    EXPECT_TRUE(pictures.requests.empty());
    Value address = Value::String("img://photo/4/1");
    view->Invoke("show", &address, 1);
    // The image is there as soon as the script call returns; no frame has to pass first.
    EXPECT_TRUE(view->FindNode("p")->image);
    address = Value::String("");
    view->Invoke("show", &address, 1);
    EXPECT_FALSE(view->FindNode("p")->image);
    // Still the one request: taking the picture away asks neither hook.
    EXPECT_EQ(pictures.requests, std::vector<std::string>{"img://photo/4/1"});
    EXPECT_TRUE(log.lines.empty()) << log.All();
}

TEST_F(MovieLoad, TheUrlBuilderPlacesScriptsAndLibraries) {
    class Urls final : public UrlBuilder {
    public:
        std::string BuildUrl(const UrlLocation& location) override {
            // Records how the address was split: ui/menu.xml gives the parent ui/, and an import
            // or a script is asked for relative to it.
            asked.push_back(location.parentPath + "|" + location.fileName);
            return "built/" + location.fileName;
        }
        std::vector<std::string> asked;
    } urls;
    loader.SetUrlBuilder(&urls);
    // The files exist only under the built addresses, so the load succeeds only if the builder's
    // answer is what gets opened.
    files.files["built/s.lua"] = "x = 1";
    files.files["built/common:lib.xml"] = "<library/>";
    Ref<MovieDef> def = Load(R"(<movie width="9" height="9" frameRate="9" script="s.lua">
                                <import address="common:lib.xml"/></movie>)",
                             "", "ui/menu.xml");
    ASSERT_TRUE(def) << log.All();
    // The import is resolved before the script, although the script is named on the outer element.
    // The movie's own address does not pass through the builder.
    EXPECT_EQ(urls.asked, (std::vector<std::string>{"ui/|common:lib.xml", "ui/|s.lua"}));
}

TEST_F(MovieLoad, CommonLibrariesGiveSymbolsToClone) {
    files.files["common:widgets.xml"] =
        R"(<library><sprite name="row"><shape name="bg" kind="rect" width="50" height="10"/></sprite></library>)";
    auto view = View(R"(<import address="common:widgets.xml"/><sprite name="list"/>)",
                     R"(function add(n) return _root.list:clone("row", n) ~= nil end)");
    ASSERT_NE(view, nullptr);
    EXPECT_NE(std::find(files.opened.begin(), files.opened.end(), "common:widgets.xml"),
              files.opened.end());
    const Value name = Value::String("first");
    EXPECT_EQ(view->Invoke("add", &name, 1), Value::Boolean(true));
    // The clone brings the template's children along, under the name it was given.
    EXPECT_NE(view->FindNode("_root.list.first.bg"), nullptr);
    // A second of the same name is refused; so is an unknown template.
    EXPECT_EQ(view->Invoke("add", &name, 1), Value::Boolean(false));
}

// A library's script runs in each movie that imports it, before the movie's own, and hears
// every button release that had a handler, after the handler and with the button's name.
TEST_F(MovieLoad, ALibrarysScriptAnswersEveryMoviesButtonReleases) {
    files.files["common:shared.xml"] = R"(<library script="common:shared.lua"/>)";
    files.files["common:shared.lua"] = R"(
        heard = ""
        order = "library"
        function onButtonReleased(name, mouse) heard = heard .. name .. ":" .. mouse .. " " end)";
    // The buttons are 40 wide and start at 0, 100 and 200, so presses at 10, 110 and 210 each land
    // on one of them. The movie's script appends to a variable that the library's script sets,
    // which works only if the library ran first.
    auto view = View(R"(<import address="common:shared.xml"/>
        <button name="ok" x="0"><up><shape kind="rect" width="40" height="40"/></up></button>
        <button name="mute" x="100"><up><shape kind="rect" width="40" height="40"/></up></button>
        <button name="gone" x="200"><up><shape kind="rect" width="40" height="40"/></up></button>)",
                     R"(order = order .. " movie"
        done = ""
        _root.ok.onRelease = function(self, m) done = done .. "ok " end
        _root.gone.onRelease = function(self, m) self:remove() end)");
    ASSERT_NE(view, nullptr) << log.All();
    EXPECT_EQ(view->GetVariable("order"), Value::String("library movie"));
    const auto click = [&view](float x) {
        view->HandleMouseDown(0, x, 10);
        view->HandleMouseUp(0, x, 10);
    };
    click(10);
    click(110); // no handler: nothing was done, nothing to sound
    click(210); // the handler removes its own button
    view->HandleMouseDown(0, 10, 10);
    // The point 150 lies between the second button's right edge at 140 and the third button at
    // 200.
    view->HandleMouseUp(0, 150, 10); // released outside
    EXPECT_EQ(view->GetVariable("done"), Value::String("ok "));
    // The third button is heard although its handler had removed it, so its name must outlast the
    // removal. The 0 is the mouse number given to click.
    EXPECT_EQ(view->GetVariable("heard"), Value::String("ok:0 gone:0 "));
}

TEST_F(MovieLoad, ALibraryWhoseScriptFailsKeepsItsSymbols) {
    struct Case {
        const char* library;
        const char* script;
        const char* logged;
    } cases[] = {
        {R"(<library script="common:missing.lua"><sprite name="row"/></library>)", nullptr,
         "its script cannot be read"},
        {R"(<library script="common:bad.lua"><sprite name="row"/></library>)", "function (",
         "script:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        log.lines.clear();
        files.files["common:lib.xml"] = c.library;
        // A null script leaves the file out of the table, which is how the first case gets a
        // script that cannot be read.
        if (c.script != nullptr) {
            files.files["common:bad.lua"] = c.script;
        }
        auto view = View(R"(<import address="common:lib.xml"/><sprite name="list"/>)",
                         R"(function add() return _root.list:clone("row", "r") ~= nil end)");
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(log.Has(c.logged)) << log.All();
        // The clone succeeds only if the row symbol survived the failed script.
        EXPECT_EQ(view->Invoke("add", nullptr, 0), Value::Boolean(true));
    }
}

TEST_F(MovieLoad, ClonesStayWithinTheDepthLimit) {
    auto view =
        View(R"(<sprite name="box"><shape name="s" kind="rect" width="5" height="5"/></sprite>)",
             R"(function nest()
          local at, n = _root, 0
          while true do
            local made = at:clone("box", "b")
            if made == nil then return n end
            at, n = made, n + 1
          end
        end)");
    // The loop has no exit but a refused clone. The clones can all be called b because each has a
    // different parent.
    ASSERT_NE(view, nullptr);
    // Each clone sits in the last one, a level deeper; the movie element, the root and the
    // innermost box's shape take three of the 64 levels.
    EXPECT_EQ(view->Invoke("nest", nullptr, 0), Value::Number(61));
    view->Display(); // draws the deepest tree a movie can reach
}

} // namespace
} // namespace amv::flash::test
