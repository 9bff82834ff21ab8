/*
 * Drives the renderer through displays and checks the outcome in three places: what the renderer
 * reports about itself, the draws noted by the recording effect state and, for backgrounds, the
 * bytes of the presented frame. A typical test opens a display, sets a colour transform, blend
 * mode or mask, then a fill, then vertex and index data, draws, and compares the record. The draw
 * list lives in the effect state and grows across displays, so loops that count draws clear it
 * first. Combiner and mode numbers are compared as they stand, so renumbering them breaks these
 * tests.
 */
#include "GFxTestSupport.h"

#include "platform/flash/FlashTypes.h"

#include <cmath>

namespace {

using namespace amv::flash;
using amv::flash::VertexFormat;
using gfx_test::Draw;
using gfx_test::RecordingEffectState;

// The renderer is built on pointers to effect and to objects inside world, so TearDown releases it
// before those members are destroyed. A new fixture is made for each test, so no draws or blend
// modes carry over from one test to the next.
class RendererTest : public ::testing::Test {
protected:
    // The same size that Full and Begin use, so one unit of the movie is one pixel and tests can
    // name pixels by movie coordinates.
    RendererTest() : world(128, 96) {}
    void SetUp() override { renderer = world.MakeRenderer(effect); }
    void TearDown() override {
        if (renderer != nullptr) {
            renderer->Release();
        }
    }
    // The fields run: width and height of the buffer, then left, top, width and height of the
    // viewport inside it.
    Viewport Full() const { return Viewport{128, 96, 0, 0, 128, 96}; }
    // A background of 0 has no alpha and adds no draw, so effect.draws starts with the test's own
    // shapes.
    void Begin(uint32_t background = 0) {
        renderer->BeginDisplay(background, Full(), 0.0f, 128.0f, 0.0f, 96.0f);
    }
    // A 32-bit texture of the renderer, w x h of one colour (R G B A bytes).
    Texture* SolidTexture(uint32_t w, uint32_t h, const uint8_t rgba[4]) {
        Image image;
        image.format = ImageFormat::Argb32;
        image.width = w;
        image.height = h;
        image.pitch = w * 4;
        for (uint32_t i = 0; i < w * h; ++i) {
            image.pixels.insert(image.pixels.end(), rgba, rgba + 4);
        }
        // CreateTexture hands over a reference, which callers adopt in a Ref. A target size of 0 x
        // 0 keeps the image's own size.
        Texture* texture = renderer->CreateTexture();
        EXPECT_TRUE(texture->InitFromImage(image, 0, 0));
        return texture;
    }
    // Corners 0 and 1 are the upper ones, 2 and 3 the lower, so the triangles 0 1 2 and 2 1 3
    // share a diagonal. Coordinates are cut to whole 16-bit numbers. The arrays are members
    // because they must outlive this call: the renderer reads them when it draws, as the stray
    // index test shows by altering indices[5] afterwards.
    void Square(float x, float y, float side) {
        vertices = {{static_cast<int16_t>(x), static_cast<int16_t>(y)},
                    {static_cast<int16_t>(x + side), static_cast<int16_t>(y)},
                    {static_cast<int16_t>(x), static_cast<int16_t>(y + side)},
                    {static_cast<int16_t>(x + side), static_cast<int16_t>(y + side)}};
        indices = {0, 1, 2, 2, 1, 3};
        renderer->SetVertexData(vertices.data(), 4, VertexFormat::XY16);
        renderer->SetIndexData(indices.data(), 6, IndexFormat::Index16);
    }

    gfx_test::DeviceWorld world;
    RecordingEffectState effect;
    GFxRALRenderer* renderer = nullptr;
    std::vector<VertexXY16> vertices;
    std::vector<uint16_t> indices;
};

// The capability words are fixed numbers, while the texture limit follows the device: a square
// texture of that size must fit both the width and the height limit, hence the smaller of the two.
TEST_F(RendererTest, ReportsItsCapabilities) {
    RenderCaps caps;
    renderer->GetRenderCaps(caps);
    EXPECT_EQ(caps.capBits, 0x104u);
    EXPECT_EQ(caps.vertexFormats, 0x1Bu);
    EXPECT_EQ(caps.blendModes, 0x36Bu);
    const RALDeviceCaps& device = world.renderSystem->GetDeviceCaps();
    EXPECT_EQ(caps.maxTextureSize,
              static_cast<uint32_t>(std::min(device.maxTextureWidth, device.maxTextureHeight)));
    EXPECT_GT(caps.maxTextureSize, 0u);
}

// The top byte decides: alpha 00 gives no draw, ff an unblended one and 80 a blended one. The draw
// is a strip of two triangles over the frame, with the background as its colour factor.
TEST_F(RendererTest, BackgroundIsClearedOnlyWhenItShows) {
    const struct {
        uint32_t background;
        size_t draws;
        bool blending;
    } cases[] = {{0x00ff0000u, 0, false}, {0xff00ff00u, 1, false}, {0x8000ff00u, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.background);
        effect.draws.clear();
        world.BeginFrame();
        Begin(c.background);
        renderer->EndDisplay();
        const std::vector<uint8_t> frame = world.EndFrame();
        ASSERT_EQ(effect.draws.size(), c.draws);
        if (c.draws == 0) {
            // Row 48, column 64 is pixel 6208, so its bytes start at 24832. Offset 2 is red, the
            // channel that 0x00ff0000 would light if it were drawn.
            EXPECT_EQ(frame[(48 * 128 + 64) * 4 + 2], 0) << "nothing drawn";
            continue;
        }
        const Draw& d = effect.draws[0];
        EXPECT_EQ(d.kind, GFxMesh::Kind::TriangleStrip);
        EXPECT_EQ(d.primitives, 2u);
        EXPECT_EQ(d.combiner, 1u);
        EXPECT_EQ(d.alphaBlending, c.blending);
        EXPECT_EQ(d.factor, c.background);
        const uint8_t green = frame[(48 * 128 + 64) * 4 + 1];
        // BeginFrame cleared to opaque black, so green 255 at alpha 0x80 comes out as 255 * 128 /
        // 255 = 128. The tolerance of 2 leaves room for rounding in the blend.
        EXPECT_NEAR(green, (c.background >> 24) == 0xff ? 255 : 128, 2) << "the whole frame";
        // Row 95, column 127 is the last pixel of the frame, the corner farthest from its start.
        EXPECT_EQ(frame[(95 * 128 + 127) * 4 + 1], green) << "to its corners";
    }
}

// BeginDisplay replaces the viewport, the projection and the combiner, and EndDisplay puts them
// back, so a movie can be drawn in the middle of other work without disturbing it.
TEST_F(RendererTest, DisplaySetsUpAndRestoresTheScene) {
    RALViewport before;
    before.x = 3;
    before.y = 4;
    before.width = 50;
    before.height = 40;
    world.device->SetViewport(before);
    Matrix44 projection;
    // A mark to look for after EndDisplay; the display's own projection has 1 in this place, so a
    // 7 there can only be the restored matrix.
    projection.At(0, 0) = 7.0f;
    world.renderSystem->SetProjectionTransform(projection);
    Begin();
    const Matrix44& ortho = world.renderSystem->GetProjectionTransform();
    // An orthographic projection scales x by 2 / width and z by 1 / (near - far): 2 / 2 = 1 and 1
    // / (0 - 255) = -1/255. Two units of width suit positions that the viewport matrix has already
    // brought into -1 to 1.
    EXPECT_FLOAT_EQ(ortho.At(0, 0), 1.0f) << "two wide";
    EXPECT_FLOAT_EQ(ortho.At(2, 2), -1.0f / 255.0f) << "near 0, far 255";
    EXPECT_EQ(effect.GetTextureCombiner(), 1u);
    EXPECT_EQ(renderer->GetFormatIndex(), 1u);
    RALViewport during;
    world.device->GetViewport(&during);
    EXPECT_EQ(during.width, 128u);
    renderer->EndDisplay();
    EXPECT_FLOAT_EQ(world.renderSystem->GetProjectionTransform().At(0, 0), 7.0f);
    RALViewport after;
    world.device->GetViewport(&after);
    EXPECT_EQ(after.x, 3u);
    EXPECT_EQ(after.width, 50u);
    EXPECT_EQ(effect.GetTextureCombiner(), 0u);
    EXPECT_FALSE(effect.IsInPass());
}

// When the viewport is cut to the buffer, the movie frame has to be cut by the same share, or the
// picture would be squeezed into what is left. In the first case a viewport from -64 to 64 keeps 0
// to 64, so the frame's 64 to 128 fills it: a scale of 2 / 64 and an offset of -3 take 64 to -1
// and 128 to 1.
TEST_F(RendererTest, ViewportsAreClippedAndFramesStayFinite) {
    const struct {
        const char* what;
        Viewport viewport;
        float x0, x1;
        uint32_t left, width;
        float leftFrame, rightFrame; // frame x at the clipped viewport's edges
    } cases[] = {
        {"half outside on the left", Viewport{128, 96, -64, 0, 128, 96}, 0, 128, 0, 64, 64, 128},
        {"half outside on the right", Viewport{128, 96, 64, 0, 128, 96}, 0, 128, 64, 64, 0, 64},
        {"inside", Viewport{128, 96, 0, 0, 128, 96}, 0, 128, 0, 128, 0, 128},
        {"an empty frame", Viewport{128, 96, 0, 0, 128, 96}, 5, 5, 0, 128, 5, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        renderer->BeginDisplay(0, c.viewport, c.x0, c.x1, 0.0f, 96.0f);
        EXPECT_EQ(renderer->GetViewportRecord().x, c.left);
        EXPECT_EQ(renderer->GetViewportRecord().width, c.width);
        const Matrix2D& m = renderer->GetViewportMatrix();
        // A frame with x0 equal to x1 has no width to divide by. It is treated as one unit wide, 5
        // to 6, which keeps the scale finite.
        ASSERT_TRUE(std::isfinite(m.a) && std::isfinite(m.tx) && std::isfinite(m.d));
        float x = 0, y = 0;
        m.Apply(c.leftFrame, 0.0f, x, y);
        EXPECT_NEAR(x, -1.0f, 1e-5f);
        // The y axis turns over: frame y 0 is the top edge and gives 1, frame y 96 is the bottom
        // edge and gives -1.
        EXPECT_NEAR(y, 1.0f, 1e-5f);
        m.Apply(c.rightFrame, 96.0f, x, y);
        EXPECT_NEAR(x, 1.0f, 1e-5f);
        EXPECT_NEAR(y, -1.0f, 1e-5f);
        renderer->EndDisplay();
    }
}

// Pushing Normal over Add leaves Add in force, but Normal still takes an entry of its own. That is
// why two pops are needed to get back to 0: the first removes Normal and changes nothing visible,
// the second removes Add.
TEST_F(RendererTest, BlendStackKeepsTheNearestRealMode) {
    Begin();
    renderer->PopBlendMode(); // empty: nothing changes
    EXPECT_EQ(renderer->GetBlendMode(), 0u);
    renderer->PushBlendMode(BlendMode::Add);
    EXPECT_EQ(renderer->GetBlendMode(), 8u);
    EXPECT_EQ(effect.GetBlendMode(), 8u);
    renderer->PushBlendMode(BlendMode::Normal);
    EXPECT_EQ(renderer->GetBlendMode(), 8u) << "modes up to 2 keep the current one";
    renderer->PopBlendMode();
    EXPECT_EQ(renderer->GetBlendMode(), 8u);
    renderer->PopBlendMode();
    EXPECT_EQ(renderer->GetBlendMode(), 0u);
    EXPECT_EQ(effect.GetBlendMode(), 0u);
    renderer->EndDisplay();

    // With this flag the effect's numbers lie 100 higher: 100 while the stack is empty and 103
    // under Multiply.
    Viewport composite = Full();
    composite.flags = Viewport::kAlphaComposite;
    renderer->BeginDisplay(0, composite, 0.0f, 128.0f, 0.0f, 96.0f);
    EXPECT_EQ(effect.GetBlendMode(), 100u);
    renderer->PushBlendMode(BlendMode::Multiply);
    EXPECT_EQ(effect.GetBlendMode(), 103u);
    renderer->EndDisplay();
}

// The multiply terms go into the first draw and the add terms into a second one. For a bitmap an
// add of 1.0 gets no second draw and 1.5 does; a plain colour stays at one draw even at 1.5.
TEST_F(RendererTest, AddTermsAboveOneTakeASecondPass) {
    const uint8_t grey[4] = {128, 128, 128, 255};
    // Adopt takes over the reference from CreateTexture. The Ref lets go at the end of the test,
    // before TearDown releases the renderer.
    Ref<Texture> texture = Ref<Texture>::Adopt(SolidTexture(4, 4, grey));
    const struct {
        float add;
        bool bitmap;
        size_t draws;
    } cases[] = {{1.0f, true, 1}, {1.5f, true, 2}, {1.5f, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.add);
        effect.draws.clear();
        Begin();
        ColorTransform cx;
        // The two terms have different scales: rMul is a fraction where 1 leaves red alone, rAdd
        // counts in steps of 255.
        cx.rAdd = c.add;
        cx.rMul = 0.5f;
        renderer->SetColorTransform(cx);
        if (c.bitmap) {
            renderer->FillStyleBitmap(
                FillTexture{texture.Get(), Matrix2D{}, WrapMode::Clamp, SampleMode::Linear});
        } else {
            renderer->FillStyleColor(0xffffffffu);
        }
        Square(10, 10, 40);
        renderer->DrawIndexedTriList(0, 0, 4, 0, 2);
        renderer->EndDisplay();
        ASSERT_EQ(effect.draws.size(), c.draws);
        if (c.bitmap) {
            EXPECT_EQ(effect.draws[0].combiner, 2u);
            // Red is 0.5 * 255 = 127.5, rounded up to 0x80; green, blue and alpha keep their
            // multiplier of 1 and stay ff.
            EXPECT_EQ(effect.draws[0].factor, 0xff80ffffu) << "the multiply terms";
        }
        if (c.draws == 2) {
            EXPECT_EQ(effect.draws[1].combiner, 3u);
            // The shift binds before the mask, so this picks out the red byte, where 1.5 has been
            // rounded up to 2.
            EXPECT_EQ(effect.draws[1].factor >> 16 & 0xff, 2u) << "1.5 of 255";
        }
        RenderStats stats;
        // The true sets the counters back after reading. Without it the second case would read 2 +
        // 4 = 6 triangles instead of its own 4. Both passes of a shape count.
        renderer->GetRenderStats(stats, true);
        EXPECT_EQ(stats.triangles, 2u * c.draws);
        EXPECT_EQ(stats.primitives, c.draws);
    }
}

// A batch holds up to 192 bitmaps of two triangles each, so 200 bitmaps become one draw of 384
// triangles and one of 16.
TEST_F(RendererTest, BitmapsGoInBatchesOf192) {
    const uint8_t white[4] = {255, 255, 255, 255};
    Ref<Texture> texture = Ref<Texture>::Adopt(SolidTexture(8, 8, white));
    std::vector<BitmapDesc> list(200);
    for (size_t i = 0; i < list.size(); ++i) {
        // Twenty to a row, 5 wide and 6 apart: the last column ends at 19 * 6 + 5 = 119 and the
        // last row at 9 * 6 + 5 = 59, inside the 128 x 96 frame.
        const auto x = static_cast<float>(i % 20) * 6.0f;
        const auto y = static_cast<float>(i / 20) * 6.0f;
        list[i] = BitmapDesc{RectF{x, y, x + 5, y + 5}, RectF{0, 0, 1, 1}, 0xffffffffu};
    }
    Begin();
    // After the list come its length, the first bitmap to draw and how many to draw.
    renderer->DrawBitmaps(list.data(), 200, 0, 200, texture.Get(), Matrix2D{});
    ASSERT_EQ(effect.draws.size(), 2u);
    EXPECT_EQ(effect.draws[0].primitives, 384u);
    EXPECT_EQ(effect.draws[1].primitives, 16u);
    EXPECT_EQ(effect.draws[0].kind, GFxMesh::Kind::Triangles);
    EXPECT_EQ(effect.draws[0].combiner, 6u) << "a 32-bit texture";
    RenderStats stats;
    renderer->GetRenderStats(stats, true);
    EXPECT_EQ(stats.triangles, 400u);
    EXPECT_EQ(stats.primitives, 2u);

    // A range past the list's end is cut to the list; one past it draws nothing.
    effect.draws.clear();
    // Start 195 and count 50 leave bitmaps 195 to 199: five of them, so ten triangles.
    renderer->DrawBitmaps(list.data(), 200, 195, 50, texture.Get(), Matrix2D{});
    ASSERT_EQ(effect.draws.size(), 1u);
    EXPECT_EQ(effect.draws[0].primitives, 10u);
    renderer->DrawBitmaps(list.data(), 200, 200, 5, texture.Get(), Matrix2D{});
    renderer->DrawBitmaps(nullptr, 200, 0, 5, texture.Get(), Matrix2D{});
    renderer->DrawBitmaps(list.data(), 200, 0, 5, nullptr, Matrix2D{});
    // Still the one draw from before: a start at the list's end, a null list and a null texture
    // add none.
    EXPECT_EQ(effect.draws.size(), 1u);
    renderer->EndDisplay();
}

// A draw that would read outside its data is left out whole, not cut short as a bitmap range is.
// In DrawIndexedTriList the base vertex comes first; the first index and the triangle count come
// last.
TEST_F(RendererTest, ShapesWithoutDataOrWithStrayIndicesAreSkipped) {
    Begin();
    renderer->FillStyleColor(0xffff0000u);
    renderer->DrawIndexedTriList(0, 0, 4, 0, 2); // no data yet
    Square(0, 0, 10);
    // This index belongs to the second triangle, yet the first one, whose indices are good, is not
    // drawn either.
    indices[5] = 9; // past the four vertices
    renderer->DrawIndexedTriList(0, 0, 4, 0, 2);
    // From index 3 on, two triangles would read indices 3 to 8, and the list ends at 5.
    renderer->DrawIndexedTriList(0, 0, 4, 3, 2);  // past the six indices
    // One triangle reads just the good indices 0, 1 and 2, so the base is what fails here: -1 + 0
    // lies before the data.
    renderer->DrawIndexedTriList(-1, 0, 4, 0, 1); // below the first vertex
    EXPECT_TRUE(effect.draws.empty());
    // Writes the indices afresh, which takes the stray 9 out again.
    Square(0, 0, 10);
    renderer->DrawIndexedTriList(0, 0, 4, 0, 2);
    renderer->SetVertexData(vertices.data(), 4, VertexFormat::XY16);
    // This would read vertices 2 to 5, and the data ends at 3.
    renderer->DrawLineStrip(2, 3); // four vertices from the third
    renderer->LineStyleColor(0xff00ff00u);
    // Three joined lines use four vertices, so this strip just fits.
    renderer->DrawLineStrip(0, 3);
    ASSERT_EQ(effect.draws.size(), 2u);
    EXPECT_EQ(effect.draws[1].kind, GFxMesh::Kind::LineStrip);
    EXPECT_EQ(effect.draws[1].primitives, 3u);
    RenderStats stats;
    renderer->GetRenderStats(stats, false);
    EXPECT_EQ(stats.lines, 3u);
    EXPECT_EQ(stats.masks, 0u);
    renderer->EndDisplay();
}

// A step starts from the depth the one before it left, so the rows can't be reordered. During
// Increment and Decrement the reference is the depth before the step; Clear starts over at 1. The
// depth runs 1, 2, 1, 0, and one Decrement too many stays at 0.
TEST_F(RendererTest, StencilMasksNestAndNeverGoBelowZero) {
    Begin();
    // The steps below rely on a buffer with stencil bits, so the test stops here on a different
    // format.
    ASSERT_EQ(world.device->GetDepthFormat(), RALFormat::D24S8);
    const struct {
        SubmitMaskMode mode;
        uint32_t state, ref;
        int32_t depth, refAfter;
    } steps[] = {{SubmitMaskMode::Clear, 0, 1, 1, 1},
                 {SubmitMaskMode::Increment, 1, 1, 2, 2},
                 {SubmitMaskMode::Decrement, 2, 2, 1, 1},
                 {SubmitMaskMode::Decrement, 2, 1, 0, 0},
                 {SubmitMaskMode::Decrement, 2, 0, 0, 0}};
    for (const auto& s : steps) {
        renderer->BeginSubmitMask(s.mode);
        EXPECT_TRUE(renderer->UsesStencilMasks());
        EXPECT_EQ(effect.GetColorWrite(), 0u);
        EXPECT_TRUE(effect.GetStencilEnable());
        EXPECT_EQ(effect.GetStencilState(), s.state);
        EXPECT_EQ(effect.GetStencilRef(), s.ref);
        // The depth changes as soon as the mask begins; the reference follows when the mask ends.
        EXPECT_EQ(renderer->GetStencilDepth(), s.depth);
        renderer->EndSubmitMask();
        // Mask shapes leave no colour, since writing is off between begin and end. It has to come
        // back here, or the masked content would stay invisible too.
        EXPECT_EQ(effect.GetColorWrite(), 2u);
        EXPECT_EQ(effect.GetStencilState(), 3u);
        EXPECT_EQ(effect.GetStencilRef(), static_cast<uint32_t>(s.refAfter));
    }
    renderer->DisableMask();
    EXPECT_FALSE(effect.GetStencilEnable());
    renderer->EndDisplay();
}

// In this mode the outer mask is the one that writes depth, and the content is then compared with
// that depth. Nested masks are still submitted as draws, but with colour and depth writing off
// they leave the outer mask's depth as it was.
TEST_F(RendererTest, NestedMasksOnADepthBufferWriteNeitherColourNorDepth) {
    RecordingEffectState noStencilEffect;
    // The false leaves the renderer without a device. It then masks through depth, although the
    // world's device has a stencil format.
    GFxRALRenderer* depthOnly = world.MakeRenderer(noStencilEffect, false);
    depthOnly->BeginDisplay(0, Full(), 0.0f, 128.0f, 0.0f, 96.0f);
    const std::vector<VertexXY16> quad = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
    const std::vector<uint16_t> list = {0, 1, 2, 2, 1, 3};
    auto mask = [&] {
        depthOnly->FillStyleColor(0xffffffffu);
        depthOnly->SetVertexData(quad.data(), 4, VertexFormat::XY16);
        depthOnly->SetIndexData(list.data(), 6, IndexFormat::Index16);
        depthOnly->DrawIndexedTriList(0, 0, 4, 0, 2);
    };
    depthOnly->BeginSubmitMask(SubmitMaskMode::Clear);
    mask();
    depthOnly->EndSubmitMask();
    depthOnly->BeginSubmitMask(SubmitMaskMode::Increment);
    mask();
    depthOnly->EndSubmitMask();
    mask(); // inside both
    depthOnly->BeginSubmitMask(SubmitMaskMode::Decrement);
    mask();
    depthOnly->EndSubmitMask();
    depthOnly->DisableMask();
    ASSERT_EQ(noStencilEffect.draws.size(), 4u);
    EXPECT_FALSE(depthOnly->UsesStencilMasks());
    const Draw& outer = noStencilEffect.draws[0];
    EXPECT_EQ(outer.colorWrite, 1u);
    EXPECT_TRUE(outer.writeZ);
    EXPECT_EQ(outer.zMode, 3u);
    // The draws are 0 the outer mask, 1 the Increment, 2 the content and 3 the Decrement, so the
    // nested masks are 1 and 3.
    for (const size_t nested : {size_t{1}, size_t{3}}) {
        EXPECT_EQ(noStencilEffect.draws[nested].colorWrite, 0u);
        EXPECT_FALSE(noStencilEffect.draws[nested].writeZ);
        EXPECT_EQ(noStencilEffect.draws[nested].zMode, 0u);
    }
    EXPECT_EQ(noStencilEffect.draws[2].colorWrite, 2u);
    EXPECT_EQ(noStencilEffect.draws[2].zMode, 1u) << "inside: where the mask's depth is";
    // DisableMask came after the last draw, so its effect shows in the live state and not in the
    // record.
    EXPECT_EQ(noStencilEffect.GetZMode(), 0u);
    EXPECT_FALSE(noStencilEffect.draws[2].stencil);
    depthOnly->EndDisplay();
    // TearDown knows the fixture's renderer alone, so this one is released here, while
    // noStencilEffect still exists.
    depthOnly->Release();
}

// Fill and blend mode choose the combiner together: Multiply moves a bitmap from 2 to 4, while
// Darken leaves a gouraud fill at 10 and Add leaves a colour at 1. Blending is off just for the
// opaque colour without a blend mode; the bitmap blends even though its texels are opaque.
TEST_F(RendererTest, FillsChooseTheirCombiners) {
    const uint8_t grey[4] = {128, 128, 128, 255};
    Ref<Texture> texture = Ref<Texture>::Adopt(SolidTexture(4, 4, grey));
    Begin();
    // The index list set here serves the whole table. The vertex data is set again in each case
    // because its layout changes with the fill.
    Square(0, 0, 10);
    const struct {
        const char* what;
        BlendMode blend;
        int fill; // 0 colour, 1 bitmap, 2 gouraud
        uint32_t combiner;
        bool blending;
    } cases[] = {{"opaque colour", BlendMode::None, 0, 1, false},
                 {"bitmap", BlendMode::None, 1, 2, true},
                 {"bitmap, multiply", BlendMode::Multiply, 1, 4, true},
                 {"gouraud, one colour", BlendMode::None, 2, 10, true},
                 {"gouraud, darken", BlendMode::Darken, 2, 10, true},
                 {"colour, add", BlendMode::Add, 0, 1, true}};
    // The corners of Square(0, 0, 10) in the same order, so the same indices fit.
    std::vector<VertexXY16Color> coloured = {
        {0, 0, 0xffff0000u}, {10, 0, 0xff00ff00u}, {0, 10, 0xff0000ffu}, {10, 10, 0xffffffffu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        effect.draws.clear();
        renderer->PushBlendMode(c.blend);
        if (c.fill == 0) {
            renderer->FillStyleColor(0xff204060u);
            renderer->SetVertexData(vertices.data(), 4, VertexFormat::XY16);
        } else if (c.fill == 1) {
            renderer->FillStyleBitmap(
                FillTexture{texture.Get(), Matrix2D{}, WrapMode::Repeat, SampleMode::Linear});
            renderer->SetVertexData(vertices.data(), 4, VertexFormat::XY16);
        } else {
            renderer->FillStyleGouraud(GouraudType::Color, nullptr, nullptr, nullptr);
            renderer->SetVertexData(coloured.data(), 4, VertexFormat::XY16Color);
        }
        renderer->DrawIndexedTriList(0, 0, 4, 0, 2);
        // Empties the stack again, so that Multiply or Darken doesn't reach the next case.
        renderer->PopBlendMode();
        ASSERT_EQ(effect.draws.size(), 1u);
        EXPECT_EQ(effect.draws[0].combiner, c.combiner);
        EXPECT_EQ(effect.draws[0].alphaBlending, c.blending);
        EXPECT_EQ(renderer->GetFormatIndex(), c.fill == 2 ? 3u : 1u);
    }
    renderer->EndDisplay();
}

// With no blend mode a factor is the channel over 255, in the order red, green, blue, alpha. Under
// Multiply green 0 at alpha 0.502 becomes 0.498, and red 1 stays 1. At alpha 0 the formula gives 1
// for any colour, which leaves the picture beneath unchanged when multiplied.
TEST_F(RendererTest, ColourFactorsFadeToWhiteUnderMultiply) {
    float f[4];
    renderer->ColorToFactor(0x80ff0000u, f);
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    EXPECT_FLOAT_EQ(f[1], 0.0f);
    EXPECT_NEAR(f[3], 128.0f / 255.0f, 1e-6f);
    Begin();
    renderer->PushBlendMode(BlendMode::Multiply);
    renderer->ColorToFactor(0x80ff0000u, f);
    EXPECT_NEAR(f[1], 1.0f - 128.0f / 255.0f, 1e-6f) << "a (c - 1) + 1";
    renderer->EndDisplay();
}

// A value close enough to the one held is not marked dirty, and a draw with nothing dirty writes
// no parameters. Several draws can then share one open pass, which EndDisplay closes.
TEST_F(RendererTest, EffectStateWritesOnlyChanges) {
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    // The limit of 0.0055 lies between the two test values: close is 0.005 from grey and far is
    // 0.01. Measured from the fill's 0x80 / 255 = 0.50196 they are about 0.003 and 0.008 away, so
    // the outcome is the same.
    const float close[4] = {0.505f, 0.5f, 0.5f, 1.0f};
    const float far[4] = {0.51f, 0.5f, 0.5f, 1.0f};
    GFxEffectState& state = effect;
    state.SetColorFactor(grey);
    Begin(); // resets to white
    state.SetColorFactor(grey);
    EXPECT_TRUE(state.IsDirty(GFxEffectState::kColorFactor));
    Square(0, 0, 10);
    renderer->FillStyleColor(0xff808080u);
    renderer->DrawIndexedTriList(0, 0, 4, 0, 2);
    EXPECT_TRUE(state.IsInPass()) << "one pass stays open";
    // Taken after the first draw, which has already written what the display and the fill changed.
    const uint64_t writes = state.GetParameterWrites();
    state.SetColorFactor(close);
    EXPECT_FALSE(state.IsDirty(GFxEffectState::kColorFactor)) << "within 0.0055";
    renderer->DrawIndexedTriList(0, 0, 4, 0, 2);
    EXPECT_EQ(state.GetParameterWrites(), writes) << "nothing changed, nothing written";
    EXPECT_TRUE(state.IsInPass());
    state.SetColorFactor(far);
    EXPECT_TRUE(state.IsDirty(GFxEffectState::kColorFactor));
    renderer->EndDisplay();
    EXPECT_FALSE(state.IsInPass());

    // Input runs red, green, blue, alpha; the result is A R G B. Values are held to 0 to 1, so 2
    // packs as ff and -1 as 00, and 0.5 * 255 = 127.5 rounds up to 80.
    const struct {
        float in[4];
        uint32_t packed;
    } packs[] = {{{1, 0, 0.5f, 1}, 0xffff0080u}, {{2, -1, 0.0f, 0.5f}, 0x80ff0000u}};
    for (const auto& p : packs) {
        EXPECT_EQ(GFxEffectState::PackColor(p.in), p.packed);
    }
}

} // namespace
