/*
 * Checks drawing at two levels: as the exact list of calls a view makes on a recording renderer,
 * and as pixels that a device renderer produces. The recorder is shared by the views of a test and
 * keeps adding to its list, so the list is cleared before each display that is compared. For the
 * pixel tests the fixture creates an adapter, a device and a renderer and gives the renderer to
 * the loader, which has to happen before a movie is created. Each such test then loads a movie
 * from the fixtures, and Expect clears the target, displays, presents and compares the frame with
 * a stored picture.
 */
#include "FlashTestSupport.h"

#include "GoldenImage.h"
#include "platform/flash/DeviceRenderer.h"
#include "platform/gpu/Adapter.h"
#include "platform/gpu/Device.h"

namespace amv::flash::test {
namespace {

class Render : public KitTest {};

TEST_F(Render, DisplayCallsComeInPaintOrderAndRepeatExactly) {
    // Two masks, one inside the other: the outer sprite's rectangle and the inner sprite's
    // ellipse. The plain shape between them is drawn under the outer mask alone.
    auto view = View(R"(
        <sprite name="a" x="10" blendMode="add" colorTransform="1 1 1 0.5 0 0 0 0">
          <mask><shape kind="rect" width="100" height="100"/></mask>
          <shape name="s" kind="rect" width="20" height="10" color="#ff00ff00"
                 lineWidth="1" lineColor="#ff000000"/>
          <sprite name="inner">
            <mask><shape kind="ellipse" width="50" height="50"/></mask>
            <shape name="g" kind="rect" width="4" height="4" fill="gouraud"
                   colors="#ffff0000 #ff00ff00 #ff0000ff #ffffffff"/>
          </sprite>
        </sprite>)");
    ASSERT_NE(view, nullptr);
    // The viewport is twice the movie's 320 x 240. BeginDisplay receives both rectangles and the
    // matrices stay in movie units, so the scaling is left to the renderer.
    view->SetViewport(Viewport{640, 480, 0, 0, 640, 480});
    // An alpha of 0 gives the leading 00 in the background colour passed to BeginDisplay.
    view->SetBackgroundAlpha(0.0f);
    view->Display();
    const std::vector<std::string> first = Recorder().calls;
    // A mask is drawn in opaque white with no colour transform before the content it cuts. The
    // shape then draws its fill, two triangles over 4 vertices, and after that its outline, 5
    // vertices for 4 segments because the first corner is repeated. The sequence stops at the
    // inner mask, whose ellipse has a vertex count that depends on the tolerance.
    const std::vector<std::string> expected = {
        "BeginDisplay(00ffffff, 0 0 640 480, 0 320 0 240)",
        "PushBlendMode(8)",
        "BeginSubmitMask(0)",
        "SetMatrix(1.000 0.000 10.000 0.000 1.000 0.000)",
        "FillStyleColor(ffffffff)",
        "SetVertexData(4, format 1)",
        "SetIndexData(6)",
        "DrawIndexedTriList(0 0 4 0 2)",
        "FillStyleDisable",
        "EndSubmitMask",
        "SetMatrix(1.000 0.000 10.000 0.000 1.000 0.000)",
        "SetColorTransform(1.000 1.000 1.000 0.500 0.0 0.0 0.0 0.0)",
        "FillStyleColor(ff00ff00)",
        "SetVertexData(4, format 1)",
        "SetIndexData(6)",
        "DrawIndexedTriList(0 0 4 0 2)",
        "FillStyleDisable",
        "LineStyleColor(ff000000)",
        "SetVertexData(5, format 1)",
        "DrawLineStrip(0 4)",
        "LineStyleDisable",
        "BeginSubmitMask(1)",
    };
    // Checked first because taking expected.size() steps from the start of a shorter list would
    // run past its end.
    ASSERT_GT(first.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + expected.size()), expected);
    const std::vector<std::string> tail = {"FillStyleGouraud(0)", "SetVertexData(4, format 3)",
                                           "SetIndexData(6)",     "DrawIndexedTriList(0 0 4 0 2)",
                                           "FillStyleDisable",    "BeginSubmitMask(2)"};
    // Picks the list up again behind the ellipse, at the only gradient fill in the movie.
    auto at = std::find(first.begin(), first.end(), "FillStyleGouraud(0)");
    ASSERT_NE(at, first.end());
    EXPECT_EQ(std::vector<std::string>(at, at + static_cast<std::ptrdiff_t>(tail.size())), tail);
    // The last vertices sent belong to the outer mask's rectangle, which is back to plain
    // coordinates after the gradient's coloured ones.
    EXPECT_EQ(Recorder().vertexFormat, VertexFormat::XY16);
    // Leaving a masked sprite draws its mask once more with the argument 2. After the outermost
    // mask masking is switched off, and the blend mode is popped last because it was pushed before
    // the mask.
    const std::vector<std::string> end = {"BeginSubmitMask(2)",
                                          "SetMatrix(1.000 0.000 10.000 0.000 1.000 0.000)",
                                          "FillStyleColor(ffffffff)",
                                          "SetVertexData(4, format 1)",
                                          "SetIndexData(6)",
                                          "DrawIndexedTriList(0 0 4 0 2)",
                                          "FillStyleDisable",
                                          "EndSubmitMask",
                                          "DisableMask",
                                          "PopBlendMode",
                                          "EndDisplay"};
    ASSERT_GE(first.size(), end.size());
    EXPECT_EQ(std::vector<std::string>(first.end() - static_cast<std::ptrdiff_t>(end.size()),
                                       first.end()),
              end);
    // Two masks, each submitted once before its content and once after it.
    EXPECT_EQ(std::count(first.begin(), first.end(), "EndSubmitMask"), 4);

    // The same tree, clock and viewport give the same calls; another view of the movie too.
    Recorder().calls.clear();
    view->Display();
    EXPECT_EQ(Recorder().calls, first);
    // Viewport and background belong to the view and not to the movie, so the second view has to
    // be given the same values to produce the same calls.
    auto twin = view->GetDef().CreateInstance();
    twin->SetViewport(Viewport{640, 480, 0, 0, 640, 480});
    twin->SetBackgroundAlpha(0.0f);
    Recorder().calls.clear();
    twin->Display();
    EXPECT_EQ(Recorder().calls, first);
}

// A checker of 8 x 8 pixels for bitmap fills, and the kit's own text through DejaVu Sans.
class Checker final : public ImageCreator {
public:
    // Ignores the request, so every bitmap that comes through this hook shows the same picture.
    ImageInfo* CreateImage(const ImageCreateRequest&) override {
        Image image;
        image.format = ImageFormat::Argb32;
        image.width = image.height = 8;
        image.pitch = 32;
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                // Squares of 4 pixels: (5, 2) gives 1 + 0, odd and dark, while (5, 6) gives 1 + 1,
                // even and light.
                const bool dark = ((x / 4) + (y / 4)) % 2 == 1;
                const uint8_t px[4] = {static_cast<uint8_t>(dark ? 40 : 250),
                                       static_cast<uint8_t>(dark ? 40 : 200),
                                       static_cast<uint8_t>(dark ? 160 : 60), 255};
                // Appends pixel by pixel, row after row, which matches the pitch of 32 bytes for 8
                // pixels of 4 bytes.
                image.pixels.insert(image.pixels.end(), px, px + 4);
            }
        }
        return ImageInfo::FromImage(std::move(image));
    }
};

// Draws through a real device renderer, where the tests above only record calls.
class Golden : public KitTest {
protected:
    void SetUp() override {
        m_adapter = gpu::Adapter::Create();
        // The next step calls through this pointer, so a missing adapter has to end the set-up
        // here.
        ASSERT_NE(m_adapter, nullptr);
        gpu::SwapSettings settings;
        settings.width = 320;
        settings.height = 240;
        ASSERT_EQ(m_adapter->CreateDevice(settings, &m_device), gpu::Result::Ok);
        // Adopt takes over the reference that new created, so dropping m_renderer is enough to let
        // the renderer go.
        m_renderer = Ref<DeviceRenderer>::Adopt(new DeviceRenderer(m_device));
        loader.SetRenderConfig(RenderConfig{m_renderer.Get(), 0.5f});
        loader.SetImageCreator(&m_checker);
    }
    // Lets go in the reverse order of creation: the renderer draws on the device, and the device
    // came from the adapter. The null checks are needed because TearDown also runs after a SetUp
    // that stopped halfway.
    void TearDown() override {
        m_renderer = Ref<DeviceRenderer>();
        if (m_device != nullptr) {
            m_device->Release();
        }
        if (m_adapter != nullptr) {
            m_adapter->Release();
        }
    }
    // Draws one frame and compares it. A failed ASSERT in here returns from this function only, so
    // the calling test goes on with its next line.
    void Expect(MovieView& view, const char* golden) {
        // Colour and stencil are both reset, so that nothing of an earlier frame can reach the
        // picture.
        ASSERT_EQ(m_device->Clear(0, nullptr, gpu::ClearFlag::Target | gpu::ClearFlag::Stencil,
                                  0xff000000u, 1.0f, 0),
                  gpu::Result::Ok);
        view.SetBackgroundColor(0x203040);
        view.Display();
        // The comparison reads the presented frame, so presenting has to come first. The size
        // given there must match the swap settings in SetUp.
        ASSERT_EQ(m_device->Present(nullptr, nullptr), gpu::Result::Ok);
        amv_test::ExpectNearGolden(m_device->GetPresentedFrame(), 320, 240,
                                   std::string(AMV_TEST_FIXTURES) + "/" + golden);
    }

    // Plain pointers that hold one reference each until TearDown releases them.
    gpu::Adapter* m_adapter = nullptr;
    gpu::Device* m_device = nullptr;
    Ref<DeviceRenderer> m_renderer;
    Checker m_checker;
};

TEST_F(Golden, FillsStrokesMasksBlendsAndColourTransforms) {
    Ref<MovieDef> def = Ref<MovieDef>::Adopt(loader.CreateMovie("shapes.xml"));
    ASSERT_TRUE(def) << log.All();
    auto view = def->CreateInstance();
    Expect(*view, "flash_shapes.png");
    EXPECT_TRUE(log.lines.empty()) << log.All();
    RenderStats stats;
    // Read after Expect, because the counts come from the frame it displayed.
    m_renderer->GetRenderStats(stats, true);
    EXPECT_GT(stats.triangles, 100u);
    EXPECT_EQ(stats.masks, 4u);
}

TEST_F(Golden, DeviceTexturesRefuseImagesShorterThanTheirSize) {
    Ref<Texture> texture = Ref<Texture>::Adopt(m_renderer->CreateTexture());
    Image image;
    image.format = ImageFormat::Argb32;
    image.width = image.height = 16;
    image.pitch = 64;
    // 16 rows of 64 bytes need 1024 bytes, and this gives 960.
    image.pixels.assign(64 * 15, 0xff); // one row short
    EXPECT_FALSE(texture->InitFromImage(image, 0, 0));
    image.pixels.resize(64 * 16);
    // The refused image leaves the texture usable: the same object accepts the completed one.
    EXPECT_TRUE(texture->InitFromImage(image, 32, 8));
    EXPECT_EQ(texture->Width(), 32u); // the logical size texture matrices are measured in
    // A row of 16 pixels takes 64 bytes, so a pitch of 8 cannot hold one, however many bytes the
    // image has.
    image.pitch = 8;
    EXPECT_FALSE(texture->Update(nullptr, 0, image));
}

// The picture is the only check after loading, so a change in shaping or glyph placement shows up
// as a difference from it.
TEST_F(Golden, ShapedTextInTwoSizes) {
    Ref<MovieDef> def = Ref<MovieDef>::Adopt(loader.CreateMovie("text.xml"));
    ASSERT_TRUE(def) << log.All();
    auto view = def->CreateInstance();
    Expect(*view, "flash_text.png");
}

// Texts too wide for their boxes: cut with an ellipsis, shrunk, wrapped (centred, the lines past
// its height left out), a path broken where it runs out, and one left to run on.
TEST_F(Golden, TextsCutShrunkAndWrappedInTheirBoxes) {
    Ref<MovieDef> def = Ref<MovieDef>::Adopt(loader.CreateMovie("text_fit.xml"));
    ASSERT_TRUE(def) << log.All();
    auto view = def->CreateInstance();
    Expect(*view, "flash_text_fit.png");
}

} // namespace
} // namespace amv::flash::test
