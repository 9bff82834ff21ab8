// Loads the input as a movie of the movie kit and plays it: the bytes up to the first NUL are
// the movie document (also served as the "common:" library it may import), the rest its Lua
// script (also served as the script of the library "common:shared.xml"). A movie that loads is
// instanced, advanced, drawn through a renderer that only checks the data it is handed,
// hit-tested and fed with mice, keys and an Invoke of "init". Scripts run under a small budget,
// so that every input ends quickly; anything the sanitizers see is a finding.
#include "platform/flash/Hooks.h"
#include "platform/flash/Loader.h"
#include "platform/flash/MovieView.h"
#include "platform/flash/Renderer.h"
#include "tests/support/MovieXmlReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace amv::flash;

using Reader = amv::flash::test::XmlReader;

// Serves files from memory. An address must match a key exactly; otherwise the opener returns
// null, which the loader sees as a file that does not exist.
class Files final : public FileOpener {
public:
    std::unique_ptr<File> OpenFile(const char* address) override {
        const auto it = files.find(address);
        if (it == files.end()) {
            return nullptr;
        }
        // The file gets its own copy of the bytes, so it does not point into the map.
        return std::make_unique<MemoryFile>(
            address, std::vector<uint8_t>(it->second.begin(), it->second.end()));
    }
    std::map<std::string, std::string> files;
};

// Answers every image request, whatever its name or size, with the same small picture, so that
// drawing is reached even when a movie names pictures at random.
class Pictures final : public ImageCreator, public ImageLoader {
public:
    ImageInfo* CreateImage(const ImageCreateRequest&) override { return Make(); }
    ImageInfo* LoadImage(const char*) override { return Make(); }
    static ImageInfo* Make() {
        Image image;
        image.format = ImageFormat::Argb32;
        image.width = image.height = image.pitch = 4;
        // The pitch counts bytes: 4 pixels of 4 bytes make a row of 16, and 4 such rows fill the
        // 64 bytes assigned below. This replaces the 4 that the chained assignment left here.
        image.pitch = 16;
        image.pixels.assign(64, 0x80);
        return ImageInfo::FromImage(std::move(image));
    }
};

class Silent final : public Log {
public:
    void LogMessage(const char* line) override {
        if (line == nullptr || std::strlen(line) == 0) {
            std::abort(); // every line says something
        }
    }
};

// Reads every vertex and index it is handed, so that the sanitizers see bad ones.
class CheckingRenderer final : public Renderer {
public:
    class Tex final : public Texture {
    public:
        bool InitDynamic(uint32_t w, uint32_t h, ImageFormat) override {
            m_w = w;
            m_h = h;
            return true;
        }
        bool InitFromImage(const Image& image, uint32_t, uint32_t) override {
            m_w = image.width;
            m_h = image.height;
            m_format = image.format;
            return true;
        }
        // Accepts the update without reading the rectangles or the image.
        bool Update(const UpdateRect*, uint32_t, const Image&) override { return true; }
        // A texture is valid once an Init call has given it a width, so a fresh one reports false.
        bool IsDataValid() const override { return m_w != 0; }
        uint32_t Width() const override { return m_w; }
        uint32_t Height() const override { return m_h; }
        ImageFormat Format() const override { return m_format; }

    private:
        uint32_t m_w = 0, m_h = 0;
        ImageFormat m_format = ImageFormat::None;
    };
    Texture* CreateTexture() override { return new Tex(); }
    void BeginDisplay(uint32_t, const Viewport&, float, float, float, float) override {}
    void EndDisplay() override {}
    void SetMatrix(const Matrix2D&) override {}
    void SetUserMatrix(const Matrix2D&) override {}
    void SetColorTransform(const ColorTransform&) override {}
    void PushBlendMode(BlendMode) override { ++m_blends; }
    void PopBlendMode() override {
        // The test sees the count before it drops: after one push, the first pop finds 1 and
        // passes, and a second finds 0 and aborts.
        if (m_blends-- == 0) {
            std::abort(); // pops match pushes
        }
    }
    // Only the pointer is kept, so the vertices must stay alive until the last draw that uses
    // them. The draw calls read through it, which lets the sanitizers catch a buffer freed too
    // early.
    void SetVertexData(const void* v, uint32_t count, VertexFormat f) override {
        m_vertices = static_cast<const uint8_t*>(v);
        m_count = count;
        m_stride = VertexStride(f);
    }
    void SetIndexData(const void* i, uint32_t count, IndexFormat) override {
        m_indices = static_cast<const uint16_t*>(i);
        m_indexCount = count;
    }
    void DrawIndexedTriList(int32_t base, uint32_t, uint32_t, uint32_t start,
                            uint32_t tris) override {
        // Each triangle takes three indices, counted from start: with start 6 and 2 triangles,
        // entries 6 to 11 are read.
        for (uint32_t k = 0; k < tris * 3; ++k) {
            const uint16_t index = m_indices[start + k];
            // The base is added before the comparison. With base 4 and 8 vertices, index 3 gives 7
            // and passes, while index 4 gives 8 and aborts. A negative base wraps, so a sum below
            // zero becomes huge and aborts too.
            if (static_cast<uint32_t>(base) + index >= m_count) {
                std::abort(); // an index past the vertices
            }
            // Touches the first byte of the vertex. Adding it to a member gives the read a use.
            m_sum += m_vertices[(static_cast<uint32_t>(base) + index) * m_stride];
        }
    }
    void DrawLineStrip(int32_t base, uint32_t lines) override {
        // A strip of n lines has n + 1 points, hence the inclusive bound: 3 lines read the
        // vertices base to base + 3.
        for (uint32_t k = 0; k <= lines; ++k) {
            m_sum += m_vertices[(static_cast<uint32_t>(base) + k) * m_stride];
        }
    }
    void LineStyleDisable() override {}
    void LineStyleColor(uint32_t) override {}
    void FillStyleDisable() override {}
    void FillStyleColor(uint32_t) override {}
    void FillStyleBitmap(const FillTexture&) override {}
    void FillStyleGouraud(GouraudType, const FillTexture*, const FillTexture*,
                          const FillTexture*) override {}
    void DrawBitmaps(const BitmapDesc* list, uint32_t size, uint32_t start, uint32_t count,
                     Texture*, const Matrix2D&) override {
        // Stops at the end of the range or of the list, whichever comes first: start 2, count 4
        // and size 5 read entries 2, 3 and 4.
        for (uint32_t k = start; k < start + count && k < size; ++k) {
            m_sum += list[k].color;
        }
    }
    void BeginSubmitMask(SubmitMaskMode) override {}
    void EndSubmitMask() override {}
    void DisableMask() override {}
    void GetRenderStats(RenderStats& out, bool) override { out = RenderStats{}; }
    uint64_t m_sum = 0;

private:
    const uint8_t* m_vertices = nullptr;
    const uint16_t* m_indices = nullptr;
    uint32_t m_count = 0, m_indexCount = 0, m_stride = 4, m_blends = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    Files files;
    // Without a NUL, find gives npos and substr takes the whole input as the document. With one,
    // "ab", NUL, "cd" gives the document "ab" and the script "cd".
    files.files["m.xml"] = input.substr(0, nul);
    files.files["common:lib.xml"] = input.substr(0, nul);
    // A library that carries a script: the input's script again.
    files.files["common:shared.xml"] = R"(<library script="common:shared.lua"/>)";
    // Without a NUL the script names stay out of the map, so a movie that asks for them gets the
    // missing-file path.
    if (nul != std::string::npos) {
        files.files["m.lua"] = input.substr(nul + 1);
        files.files["common:shared.lua"] = input.substr(nul + 1);
    }
    // These three are built once and shared by all runs, while the files, the loader and the
    // renderer are new for each input.
    static Reader reader;
    static Pictures pictures;
    static Silent log;
    CheckingRenderer* renderer = new CheckingRenderer();
    Loader loader;
    loader.SetDocumentReader(&reader);
    loader.SetFileOpener(&files);
    loader.SetImageCreator(&pictures);
    loader.SetImageLoader(&pictures);
    loader.SetLog(&log);
    loader.SetRenderConfig(RenderConfig{renderer, 1.0f});
    ScriptLimits limits;
    // This is 2 MiB; together with the instruction limit it stops a script that allocates or loops
    // without end.
    limits.memoryBytes = 2u << 20;
    limits.instructionsPerCall = 20000;
    loader.SetScriptLimits(limits);
    MovieInfo info;
    // Asked for first and with its result ignored, so that this path also runs on documents that
    // CreateMovie then refuses.
    loader.GetMovieInfo("m.xml", info);
    if (MovieDef* def = loader.CreateMovie("m.xml")) {
        std::unique_ptr<MovieView> view = def->CreateInstance();
        const Value args[] = {Value::Number(1), Value::String("x"), Value::WideString(u"y")};
        // Called before the first Advance, with one argument of each kind: a number, a narrow
        // string and a wide string.
        view->Invoke("init", args, 3);
        view->Advance(0);
        view->Advance(0.5f, 30);
        for (uint32_t m = 0; m < MovieView::kMouseCount; ++m) {
            // Spreads the mice over a 320 by 240 area, the remainders keeping x below 320 and y
            // below 240. Mouse 1 lands at (37, 53); a mouse 5 would land at (185, 25), since 265 %
            // 240 is 25.
            const auto x = static_cast<float>(m * 37 % 320), y = static_cast<float>(m * 53 % 240);
            view->HandleMouseDown(m, x, y);
            // The release is slightly off the press, so that the two may hit different things.
            view->HandleMouseUp(m, x + 3, y + 2);
            view->HitTest(x, y);
        }
        view->HandleKey(KeyEvent{true, 13, 13, 0});
        view->HandleChar('a');
        view->Display();
        view->Restart();
        // Drawn with no Advance in between, so this shows the state that Restart itself leaves.
        view->Display();
        // The view has to go before the definition it was made from. Left to the end of the block,
        // the unique_ptr would destroy it after def->Release().
        view.reset();
        def->Release();
    }
    // Reached whether or not a movie was created, so the renderer's reference is dropped on both
    // paths.
    renderer->Release();
    return 0;
}
