/*
 * Connects a Loader to files held in memory, a log that stores its lines and a renderer that turns
 * calls into text, so that movies can be run and checked without a graphics device. KitTest joins
 * the parts: movie text goes into the file map, the loader parses it, and the resulting view is
 * driven by the click helpers or inspected through its nodes, the log and the recorded calls.
 * Sample screens are read from disk into the same map, which is searched before the fixtures
 * folder. The loader works with pointers to the fixture's members, so views should not outlive
 * their fixture.
 */
#pragma once

#include "platform/flash/Hooks.h"
#include "platform/flash/Loader.h"
#include "platform/flash/MovieView.h"
#include "platform/flash/Renderer.h"
#include "tests/support/MovieControlOrigin.h"
#include "tests/support/MovieXmlReader.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace amv::flash {
// Values print as their type and text in failure messages.
inline void PrintTo(const Value& v, std::ostream* os) {
    // Indexed by the value's type, so the order has to follow Value::Type, and a type added there
    // needs a name here or the index runs past the end.
    static const char* const kTypes[] = {"undefined", "boolean", "number", "string", "wide"};
    *os << kTypes[static_cast<int>(v.GetType())] << " ";
    // Strings are quoted so that the text "5" differs from the number 5 and an empty string stays
    // visible. The remaining types print through GetNumber.
    if (v.GetType() == Value::Type::String) {
        *os << '"' << v.GetString() << '"';
    } else if (v.GetType() == Value::Type::WideString) {
        *os << '"' << WideToUtf8(v.GetWide()) << '"';
    } else {
        *os << v.GetNumber();
    }
}
} // namespace amv::flash

// What the kit's tests share: a document reader over the game's XML code, files in memory, a
// log that keeps its lines and a renderer that writes down its calls.
namespace amv::flash::test {

// Files by address; "fixture:" addresses read the test fixtures.
class MemoryFiles final : public FileOpener {
public:
    // Looks in the map first and then in the fixtures folder, so a test can replace a fixture by
    // storing text under its address. An address found in neither gives null.
    std::unique_ptr<File> OpenFile(const char* address) override {
        // Noted before the lookup, so failed requests are listed too, in order and with repeats.
        opened.push_back(address);
        std::string path = address;
        const auto it = files.find(path);
        if (it != files.end()) {
            // The file gets its own copy of the bytes, so changing the map later does not alter a
            // file already handed out.
            return std::make_unique<MemoryFile>(
                path, std::vector<uint8_t>(it->second.begin(), it->second.end()));
        }
        std::ifstream in(std::string(AMV_TEST_FIXTURES) + "/" + path, std::ios::binary);
        if (!in) {
            return nullptr;
        }
        std::stringstream bytes;
        // For an empty file nothing is inserted and the stream is marked as failed, which does no
        // harm: the string stays empty and the result is a file of no bytes.
        bytes << in.rdbuf();
        const std::string s = bytes.str();
        return std::make_unique<MemoryFile>(path, std::vector<uint8_t>(s.begin(), s.end()));
    }
    std::map<std::string, std::string> files;
    std::vector<std::string> opened;
};

class LineLog final : public Log {
public:
    // Copies the text, so the caller may reuse its buffer after the call.
    void LogMessage(const char* line) override { lines.emplace_back(line); }
    // An empty part matches any line, so it answers true unless the log itself is empty.
    bool Has(const std::string& part) const {
        for (const auto& l : lines) {
            if (l.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // Counts lines and not occurrences: a line holding the part twice adds 1.
    size_t Count(const std::string& part) const {
        size_t n = 0;
        for (const auto& l : lines) {
            n += l.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }
    std::string All() const {
        std::string s;
        for (const auto& l : lines) {
            s += l + "\n";
        }
        return s;
    }
    std::vector<std::string> lines;
};

// Writes each call down as a line.
class RecordingRenderer final : public Renderer {
public:
    class RecordingTexture final : public Texture {
    public:
        // Size and format are kept but no pixels, and neither the two Init calls nor Update can
        // fail here.
        bool InitDynamic(uint32_t w, uint32_t h, ImageFormat f) override {
            width = w;
            height = h;
            format = f;
            return true;
        }
        bool InitFromImage(const Image& image, uint32_t, uint32_t) override {
            width = image.width;
            height = image.height;
            format = image.format;
            ++uploads;
            return true;
        }
        bool Update(const UpdateRect*, uint32_t, const Image&) override { return true; }
        // Valid once an Init call has given it a width. The height is not looked at.
        bool IsDataValid() const override { return width != 0; }
        uint32_t Width() const override { return width; }
        uint32_t Height() const override { return height; }
        ImageFormat Format() const override { return format; }
        // uploads goes up with each InitFromImage, while InitDynamic and Update leave it alone.
        uint32_t width = 0, height = 0, uploads = 0;
        ImageFormat format = ImageFormat::None;
    };

    // The renderer keeps no pointer to the texture, so releasing it is up to the caller.
    Texture* CreateTexture() override { return new RecordingTexture(); }
    void BeginDisplay(uint32_t bg, const Viewport& vp, float x0, float x1, float y0,
                      float y1) override {
        Add("BeginDisplay(%08x, %d %d %d %d, %g %g %g %g)", bg, vp.left, vp.top, vp.width,
            vp.height, x0, x1, y0, y1);
    }
    void EndDisplay() override { Add("EndDisplay"); }
    // Written row by row, a b tx and then c d ty. With a and d at 1, a shift by (10, 20) reads
    // "1.000 0.000 10.000 0.000 1.000 20.000".
    void SetMatrix(const Matrix2D& m) override {
        Add("SetMatrix(%.3f %.3f %.3f %.3f %.3f %.3f)", m.a, m.b, m.tx, m.c, m.d, m.ty);
    }
    // The matrix is left out, so the line shows that the call was made but not with what.
    void SetUserMatrix(const Matrix2D&) override { Add("SetUserMatrix"); }
    void SetColorTransform(const ColorTransform& c) override {
        Add("SetColorTransform(%.3f %.3f %.3f %.3f %.1f %.1f %.1f %.1f)", c.rMul, c.gMul, c.bMul,
            c.aMul, c.rAdd, c.gAdd, c.bAdd, c.aAdd);
    }
    void PushBlendMode(BlendMode m) override { Add("PushBlendMode(%d)", static_cast<int>(m)); }
    void PopBlendMode() override { Add("PopBlendMode"); }
    // The last pointer, format and count are kept beside the line. The vertices are not copied, so
    // the pointer may be read only while the caller's buffer is alive.
    void SetVertexData(const void* v, uint32_t count, VertexFormat f) override {
        vertices = v;
        vertexFormat = f;
        vertexCount = count;
        Add("SetVertexData(%u, format %d)", count, static_cast<int>(f));
    }
    void SetIndexData(const void*, uint32_t count, IndexFormat) override {
        Add("SetIndexData(%u)", count);
    }
    void DrawIndexedTriList(int32_t base, uint32_t minIndex, uint32_t count, uint32_t start,
                            uint32_t tris) override {
        Add("DrawIndexedTriList(%d %u %u %u %u)", base, minIndex, count, start, tris);
    }
    void DrawLineStrip(int32_t base, uint32_t lines) override {
        Add("DrawLineStrip(%d %u)", base, lines);
    }
    void LineStyleDisable() override { Add("LineStyleDisable"); }
    void LineStyleColor(uint32_t c) override { Add("LineStyleColor(%08x)", c); }
    void FillStyleDisable() override { Add("FillStyleDisable"); }
    void FillStyleColor(uint32_t c) override { Add("FillStyleColor(%08x)", c); }
    void FillStyleBitmap(const FillTexture& f) override {
        Add("FillStyleBitmap(wrap %d)", static_cast<int>(f.wrap));
    }
    void FillStyleGouraud(GouraudType t, const FillTexture*, const FillTexture*,
                          const FillTexture*) override {
        Add("FillStyleGouraud(%d)", static_cast<int>(t));
    }
    // A null texture is written as ImageFormat::None, which is also the format of a texture not
    // yet initialised.
    void DrawBitmaps(const BitmapDesc*, uint32_t size, uint32_t start, uint32_t count, Texture* t,
                     const Matrix2D&) override {
        Add("DrawBitmaps(%u %u %u, format %d)", size, start, count,
            static_cast<int>(t != nullptr ? t->Format() : ImageFormat::None));
    }
    void BeginSubmitMask(SubmitMaskMode m) override {
        Add("BeginSubmitMask(%d)", static_cast<int>(m));
    }
    void EndSubmitMask() override { Add("EndSubmitMask"); }
    void DisableMask() override { Add("DisableMask"); }
    // Adds no line, so asking for statistics does not disturb a recorded sequence.
    void GetRenderStats(RenderStats& out, bool) override { out = RenderStats{}; }

    size_t Count(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& c : calls) {
            // Searching backwards from position 0 can match only at the start of the line.
            // "SetMatrix" therefore skips SetUserMatrix lines, while "LineStyle" counts both
            // LineStyleDisable and LineStyleColor.
            n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }

    std::vector<std::string> calls;
    const void* vertices = nullptr;
    VertexFormat vertexFormat = VertexFormat::None;
    uint32_t vertexCount = 0;

private:
    // The hidden this is argument 1, so the attribute names 2 and 3. It lets the compiler check
    // the values against the format.
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // A longer line is cut to 255 characters, and vsnprintf still ends it with a zero.
        char line[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        calls.emplace_back(line);
    }
};

// A loader with the test hooks installed; movies come from `files` or the fixtures.
// A file of the sample data set (a path below data/data/Retail/); empty when it cannot be read.
inline std::string ReadSample(const std::string& path) {
    std::ifstream in(std::string(AMV_TEST_FIXTURES) + "/../../../../data/data/Retail/" + path,
                     std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A click (move, press, release) of the first mouse at movie pixels (x, y).
inline void Click(MovieView& view, float x, float y) {
    // The control is rolled over before it is pressed. The results are dropped, so a test that
    // asks whether an event was taken has to call the handlers itself.
    view.HandleMouseMove(0, x, y);
    view.HandleMouseDown(0, x, y);
    view.HandleMouseUp(0, x, y);
}

// A click at the middle of a control's face, its own and its parents' offsets added; false
// when the control, a parent or its face is missing or hidden.
inline bool ClickControl(MovieView& view, const std::string& path) {
    float x = 0.0f;
    float y = 0.0f;
    if (!MovieControlOrigin(view, path, x, y)) {
        return false;
    }
    // The control must have a child "up" holding a shape named "face", as the path is fixed.
    const ViewNode* face = view.FindNode(path + ".up.face");
    if (face == nullptr || face->shape == nullptr) {
        return false;
    }
    // Half the face's size leads to its middle: a control at (100, 50) with a 60 x 30 face at (5,
    // 5) is clicked at (135, 70). Scaling or turning of the face does not enter this sum.
    Click(view, x + face->x + face->shape->width * 0.5f, y + face->y + face->shape->height * 0.5f);
    return true;
}

class KitTest : public ::testing::Test {
protected:
    // The loader must be connected before the first movie is loaded. reader, files and log are
    // declared ahead of loader, so they are destroyed after it.
    KitTest() {
        m_renderer = Ref<RecordingRenderer>::Adopt(new RecordingRenderer());
        loader.SetDocumentReader(&reader);
        loader.SetFileOpener(&files);
        loader.SetLog(&log);
        loader.SetRenderConfig(RenderConfig{m_renderer.Get(), 1.0f});
    }

    // Loads the movie text under the given address (with an optional script beside it).
    Ref<MovieDef> Load(const std::string& xml, const std::string& script = std::string(),
                       const std::string& address = "test.xml") {
        // Stored before CreateMovie, which fetches the text through files. A second load under the
        // same address replaces the first text.
        files.files[address] = xml;
        if (!script.empty()) {
            // The script's address is the same whatever the movie's is, so the movie has to name
            // "test.lua". An empty script leaves an earlier one in the map.
            files.files["test.lua"] = script;
        }
        return Ref<MovieDef>::Adopt(loader.CreateMovie(address.c_str()));
    }

    // A view of a 320 x 240 movie holding the body, with the script.
    std::unique_ptr<MovieView> View(const std::string& body, const std::string& script = "") {
        // The script attribute is written only when there is a script, so a plain movie does not
        // ask for "test.lua".
        const std::string xml = "<movie width=\"320\" height=\"240\" frameRate=\"30\"" +
                                std::string(script.empty() ? "" : " script=\"test.lua\"") + ">" +
                                body + "</movie>";
        Ref<MovieDef> def = Load(xml, script);
        if (!def) {
            // The log's lines go into the failure message to show why loading failed. The test
            // carries on, so the caller has to check for null.
            ADD_FAILURE() << log.All();
            return nullptr;
        }
        return def->CreateInstance();
    }

    // The library every sample movie imports, with its script.
    void ShareTheLibrary() {
        files.files["common:SharedLibrary.xml"] =
            ReadSample("UI/Flash/Common/Retail/SharedLibrary.xml");
        files.files["common:SharedLibrary.lua"] =
            ReadSample("UI/Flash/Common/Retail/SharedLibrary.lua");
    }

    // A screen of the sample data ("UI/<folder>/Retail/<movie>.xml", its script "<movie>.lua"
    // unless named) with the library, viewed at 640 x 480, its calls to the game going to hooks.
    std::unique_ptr<MovieView> OpenSample(const std::string& folder, const std::string& movie,
                                          ExternalInterface* hooks,
                                          std::string script = std::string()) {
        // The library has to be in the map before CreateMovie loads a movie that imports it.
        ShareTheLibrary();
        const std::string base = "UI/" + folder + "/Retail/";
        if (script.empty()) {
            script = movie + ".lua";
        }
        // Movie and script are stored under their bare names: with folder "Menu" and movie
        // "Title", the text of UI/Menu/Retail/Title.xml is found as "Title.xml".
        files.files[movie + ".xml"] = ReadSample(base + movie + ".xml");
        files.files[script] = ReadSample(base + script);
        Ref<MovieDef> def = Ref<MovieDef>::Adopt(loader.CreateMovie((movie + ".xml").c_str()));
        if (!def) {
            ADD_FAILURE() << log.All();
            return nullptr;
        }
        std::unique_ptr<MovieView> view = def->CreateInstance();
        Viewport port;
        port.bufferWidth = port.width = 640;
        port.bufferHeight = port.height = 480;
        view->SetViewport(port);
        // Set after CreateInstance, so a call made while the view is being created would not reach
        // hooks. The view does not own it, so it must outlive the view.
        view->SetExternalInterface(hooks);
        return view;
    }

    RecordingRenderer& Recorder() { return *m_renderer; }

    XmlReader reader;
    MemoryFiles files;
    LineLog log;
    Loader loader;

private:
    Ref<RecordingRenderer> m_renderer;
};

} // namespace amv::flash::test
