#include "GFxTestSupport.h"
#include "GoldenImage.h"

#include <cmath>

namespace {

using namespace amv::flash;
using amv::flash::VertexFormat;

constexpr int kTile = 64;
constexpr int kColumns = 4;
constexpr int kRows = 3;

// One tile per fill kind, combiner, blend mode and mask case, each its own display, drawn
// through the game's interface material on the CPU device.
class GoldenTest : public ::testing::Test {
protected:
    GoldenTest() : world(kTile * kColumns, kTile * kRows) {}
    void SetUp() override {
        world.display.rect = GuiRect{0, 0, kTile * kColumns, kTile * kRows};
        renderer = world.MakeRenderer(effect);
    }
    void TearDown() override { renderer->Release(); }

    void Tile(int index, uint32_t background = 0xff404040u) {
        Viewport v{kTile * kColumns,           kTile * kRows, (index % kColumns) * kTile,
                   (index / kColumns) * kTile, kTile,         kTile};
        renderer->BeginDisplay(background, v, 0.0f, 64.0f, 0.0f, 64.0f);
    }
    void Rect(float x0, float y0, float x1, float y1) {
        quad = {{static_cast<int16_t>(x0), static_cast<int16_t>(y0)},
                {static_cast<int16_t>(x1), static_cast<int16_t>(y0)},
                {static_cast<int16_t>(x0), static_cast<int16_t>(y1)},
                {static_cast<int16_t>(x1), static_cast<int16_t>(y1)}};
        renderer->SetVertexData(quad.data(), 4, VertexFormat::XY16);
        renderer->SetIndexData(kQuad, 6, IndexFormat::Index16);
        renderer->DrawIndexedTriList(0, 0, 4, 0, 2);
    }
    void Colour(uint32_t argb, float x0, float y0, float x1, float y1) {
        renderer->SetMatrix(Matrix2D{});
        renderer->FillStyleColor(argb);
        Rect(x0, y0, x1, y1);
    }
    Ref<Texture> Checker(ImageFormat format) {
        Image image;
        image.format = format;
        image.width = image.height = 8;
        const uint32_t bpp = Image::BytesPerPixel(format);
        image.pitch = 8 * bpp;
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                const bool on = ((x / 2) + (y / 2)) % 2 == 0;
                if (bpp == 1) {
                    image.pixels.push_back(on ? 255 : 40);
                } else {
                    const uint8_t px[4] = {static_cast<uint8_t>(on ? 240 : 30),
                                           static_cast<uint8_t>(on ? 200 : 60),
                                           static_cast<uint8_t>(on ? 40 : 200), 255};
                    image.pixels.insert(image.pixels.end(), px, px + 4);
                }
            }
        }
        Ref<Texture> texture = Ref<Texture>::Adopt(renderer->CreateTexture());
        EXPECT_TRUE(texture->InitFromImage(image, 0, 0));
        return texture;
    }

    static constexpr uint16_t kQuad[6] = {0, 1, 2, 2, 1, 3};
    gfx_test::DeviceWorld world;
    GFxEffectState effect;
    GFxRALRenderer* renderer = nullptr;
    std::vector<VertexXY16> quad;
};

TEST_F(GoldenTest, EveryFillCombinerBlendAndMaskDrawsAsItShould) {
    world.BeginFrame(0xff000000u);
    Ref<Texture> checker = Checker(ImageFormat::Argb32);
    Ref<Texture> glyphs = Checker(ImageFormat::Alpha8);

    // 0: a solid fill, half transparent over an opaque one.
    Tile(0);
    Colour(0xffd04020u, 8, 8, 40, 40);
    Colour(0x8020a0f0u, 24, 24, 56, 56);
    renderer->EndDisplay();

    // 1: a gouraud fill of one colour per vertex.
    Tile(1);
    const VertexXY16Color corners[4] = {
        {8, 8, 0xffff0000u}, {56, 8, 0xff00ff00u}, {8, 56, 0xff0000ffu}, {56, 56, 0x80ffffffu}};
    renderer->SetMatrix(Matrix2D{});
    renderer->FillStyleGouraud(GouraudType::Color, nullptr, nullptr, nullptr);
    renderer->SetVertexData(corners, 4, VertexFormat::XY16Color);
    renderer->SetIndexData(kQuad, 6, IndexFormat::Index16);
    renderer->DrawIndexedTriList(0, 0, 4, 0, 2);
    renderer->EndDisplay();

    // 2: a bitmap fill, repeated, rotated a little and tinted by a colour transform.
    Tile(2);
    Matrix2D shapeToTexels;
    const float angle = 0.3f;
    shapeToTexels.a = std::cos(angle) / 2;
    shapeToTexels.b = std::sin(angle) / 2;
    shapeToTexels.c = -std::sin(angle) / 2;
    shapeToTexels.d = std::cos(angle) / 2;
    ColorTransform tint;
    tint.bMul = 0.3f;
    renderer->SetColorTransform(tint);
    renderer->SetMatrix(Matrix2D{});
    renderer->FillStyleBitmap(
        FillTexture{checker.Get(), shapeToTexels, WrapMode::Repeat, SampleMode::Point});
    Rect(4, 4, 60, 60);
    renderer->SetColorTransform(ColorTransform{});
    renderer->EndDisplay();

    // 3: line strips.
    Tile(3);
    const VertexXY16 zigzag[5] = {{4, 60}, {16, 4}, {32, 60}, {48, 4}, {60, 60}};
    renderer->SetMatrix(Matrix2D{});
    renderer->LineStyleColor(0xffffff00u);
    renderer->SetVertexData(zigzag, 5, VertexFormat::XY16);
    renderer->DrawLineStrip(0, 4);
    renderer->EndDisplay();

    // 4: 32-bit bitmaps, scaled by the matrix.
    Tile(4);
    const BitmapDesc bitmaps[2] = {{RectF{2, 2, 14, 14}, RectF{0, 0, 1, 1}, 0xffffffffu},
                                   {RectF{16, 16, 30, 30}, RectF{0, 0, 0.5f, 0.5f}, 0x80ffffffu}};
    Matrix2D twice;
    twice.a = twice.d = 2.0f;
    renderer->DrawBitmaps(bitmaps, 2, 0, 2, checker.Get(), twice);
    renderer->EndDisplay();

    // 5: text: glyph pages are alpha textures coloured by their vertices.
    Tile(5);
    BitmapDesc letters[4];
    for (int i = 0; i < 4; ++i) {
        const auto x = static_cast<float>(4 + i * 14);
        letters[i] = {RectF{x, 20, x + 12, 44}, RectF{0, 0, 1, 1},
                      i % 2 == 0 ? 0xffffffffu : 0xff80ff80u};
    }
    renderer->DrawBitmaps(letters, 4, 0, 4, glyphs.Get(), Matrix2D{});
    renderer->EndDisplay();

    // 6, 7, 8: multiply, darken and add over a gradient of colour bars.
    const BlendMode modes[3] = {BlendMode::Multiply, BlendMode::Darken, BlendMode::Add};
    for (int i = 0; i < 3; ++i) {
        Tile(6 + i, 0xff808080u);
        Colour(0xffff4040u, 0, 0, 64, 21);
        Colour(0xff40ff40u, 0, 21, 64, 42);
        Colour(0xff4040ffu, 0, 42, 64, 64);
        renderer->PushBlendMode(modes[i]);
        Colour(0xc0a0a0a0u, 12, 8, 52, 56);
        renderer->PopBlendMode();
        renderer->EndDisplay();
    }

    // 9: nested stencil masks: content shows only where both masks are.
    Tile(9);
    renderer->BeginSubmitMask(SubmitMaskMode::Clear);
    Colour(0xffffffffu, 4, 4, 44, 44);
    renderer->EndSubmitMask();
    renderer->BeginSubmitMask(SubmitMaskMode::Increment);
    Colour(0xffffffffu, 20, 20, 60, 60);
    renderer->EndSubmitMask();
    Colour(0xff30e0e0u, 0, 0, 64, 64);
    renderer->BeginSubmitMask(SubmitMaskMode::Decrement);
    Colour(0xffffffffu, 20, 20, 60, 60);
    renderer->EndSubmitMask();
    Colour(0x80e03030u, 0, 0, 64, 32);
    renderer->DisableMask();
    Colour(0xff2040ffu, 0, 60, 64, 64);
    renderer->EndDisplay();

    // 10: add terms above one: a second pass brightens the bitmap.
    Tile(10);
    ColorTransform bright;
    bright.rAdd = 120.0f;
    bright.gAdd = 60.0f;
    renderer->SetColorTransform(bright);
    renderer->SetMatrix(Matrix2D{});
    Matrix2D toTexels;
    toTexels.a = toTexels.d = 8.0f / 56.0f;
    toTexels.tx = toTexels.ty = -4.0f * 8.0f / 56.0f;
    renderer->FillStyleBitmap(
        FillTexture{checker.Get(), toTexels, WrapMode::Clamp, SampleMode::Point});
    Rect(4, 4, 60, 60);
    renderer->SetColorTransform(ColorTransform{});
    renderer->EndDisplay();

    // 11: a frame larger than the tile, scaled down by the viewport matrix, and no background.
    Viewport v{kTile * kColumns, kTile * kRows, 3 * kTile, 2 * kTile, kTile, kTile};
    renderer->BeginDisplay(0, v, 0.0f, 128.0f, 0.0f, 128.0f);
    Colour(0xffffffffu, 0, 0, 128, 8);
    Colour(0xfff0a000u, 32, 32, 96, 96);
    renderer->EndDisplay();

    const std::vector<uint8_t> frame = world.EndFrame();
    amv_test::ExpectNearGolden(frame, kTile * kColumns, kTile * kRows,
                               std::string(AMV_TEST_FIXTURES) + "/goldens/ui_gfx_tiles.png");
}

// One small tile per value of the effect's table: the fifteen blend modes, one into a target
// kept for compositing, both clamp modes, filtering, and the three colour-write values.
TEST_F(GoldenTest, EveryTableValueHasItsTile) {
    world.BeginFrame(0xff000000u);
    Ref<Texture> checker = Checker(ImageFormat::Argb32);
    const int side = 32;
    auto tile = [&](int index, uint32_t flags) {
        Viewport v{kTile * kColumns,   kTile * kRows, (index % 8) * side,
                   (index / 8) * side, side,          side};
        v.flags = flags;
        renderer->BeginDisplay(0xff606060u, v, 0.0f, 32.0f, 0.0f, 32.0f);
    };
    auto bars = [&] {
        Colour(0xffff4040u, 0, 0, 32, 11);
        Colour(0xff40ff40u, 0, 11, 32, 22);
        Colour(0xff4040ffu, 0, 22, 32, 32);
    };
    for (int mode = 0; mode < kBlendModeCount + 1; ++mode) {
        const bool composite = mode == kBlendModeCount;
        tile(mode, composite ? Viewport::kAlphaComposite : 0u);
        bars();
        renderer->PushBlendMode(composite ? BlendMode::Multiply : static_cast<BlendMode>(mode));
        Colour(0xb0c0a020u, 6, 4, 26, 28);
        renderer->PopBlendMode();
        renderer->EndDisplay();
    }
    // Clamp mode 0 repeats the texture over a shape four times its size, 1 stretches its edge;
    // magnified, it is filtered (sample mode 1, the only one the renderer asks for) whatever
    // the fill's own sampling says.
    const struct {
        WrapMode wrap;
        SampleMode sample;
        float scale;
    } fills[] = {{WrapMode::Repeat, SampleMode::Point, 0.5f},
                 {WrapMode::Clamp, SampleMode::Point, 0.5f},
                 {WrapMode::Clamp, SampleMode::Point, 0.125f},
                 {WrapMode::Clamp, SampleMode::Linear, 0.125f}};
    for (int i = 0; i < 4; ++i) {
        tile(16 + i, 0);
        Matrix2D toTexels;
        toTexels.a = toTexels.d = fills[i].scale;
        renderer->SetMatrix(Matrix2D{});
        renderer->FillStyleBitmap(
            FillTexture{checker.Get(), toTexels, fills[i].wrap, fills[i].sample});
        Rect(0, 0, 32, 32);
        renderer->EndDisplay();
    }
    // Colour write 0 and 1 leave the tile's background, 2 writes.
    for (uint32_t write = 0; write < 3; ++write) {
        tile(20 + static_cast<int>(write), 0);
        Colour(0xff202020u, 0, 0, 32, 32);
        effect.SetColorWrite(write);
        Colour(0xfff0f0f0u, 4, 4, 28, 28);
        renderer->EndDisplay();
    }
    const std::vector<uint8_t> frame = world.EndFrame();
    std::vector<uint8_t> rows(frame.begin(), frame.begin() + size_t{kTile * kColumns} * 96 * 4);
    amv_test::ExpectNearGolden(rows, kTile * kColumns, 96,
                               std::string(AMV_TEST_FIXTURES) + "/goldens/ui_gfx_table.png");
}

} // namespace
