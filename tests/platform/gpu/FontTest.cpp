/*
 * Checks the text drawing path from layout to pixels. A font turns a string into glyph quads that
 * point into its atlas texture, clips them to a rectangle and draws them through its own batch or
 * through a sprite the caller has begun. The tests read the atlas, the quads, the presented frame
 * and the device states in turn. Fonts and sprites hold default-pool buffers, so the lost and
 * reset hooks have to surround a device reset.
 */
#include "GpuTestDevice.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/font/BuiltInFont.h"
#include "platform/gpu/font/Font.h"
#include "platform/gpu/font/Sprite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace amv::gpu::test {
namespace {

class FontTest : public GpuTest {
protected:
    // The caller releases the font. EXPECT is used because a fatal assertion cannot sit in a
    // function that returns a value; each test therefore checks the pointer itself.
    Font* MakeFont(Device* device) {
        Font* font = nullptr;
        EXPECT_EQ(Font::Create(device, 20, 0, 400, 0, false, 0, 0, 0, 0, "Arial", &font),
                  Result::Ok);
        return font;
    }
};

// Alpha of an atlas texel (A8R8G8B8, B G R A in memory).
uint8_t AtlasAlpha(Texture* atlas, int x, int y) {
    // Rows are located by the pitch, which may be larger than width times 4, and alpha is the
    // fourth byte of the texel. The byte is copied before UnlockRect, after which the pointer is
    // no longer valid.
    LockedRect locked;
    EXPECT_EQ(atlas->LockRect(0, locked, nullptr, LockFlag::ReadOnly), Result::Ok);
    const uint8_t alpha = static_cast<const uint8_t*>(locked.bits)[y * locked.pitch + x * 4 + 3];
    atlas->UnlockRect(0);
    return alpha;
}

TEST_F(FontTest, TheGameFaceIsTheBuiltInBitmapAtTwentyPixels) {
    Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    Font* font = MakeFont(device);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetFaceName(), "Arial");
    EXPECT_EQ(font->GetHeight(), 20u);
    EXPECT_EQ(font->GetAdvance(), 12u);
    // 'T' has a full top bar: glyph row 0 at cell top + 3, scaled by two.
    std::vector<GlyphQuad> glyphs;
    font->Layout("T", -1, Rect{0, 0, 100, 100}, TextFormat::Left, glyphs, nullptr);
    ASSERT_EQ(glyphs.size(), 1u);
    const Rect cell = glyphs[0].source;
    // Five bitmap columns scaled by two fill pixels 0 to 9. Pixels 10 and 11 of the 12-pixel
    // advance are the gap to the next character, so x = 10 is empty, as is row 2 just above the
    // bar.
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(AtlasAlpha(font->GetAtlas(), cell.left + x, cell.top + 3), 255) << x;
    }
    EXPECT_EQ(AtlasAlpha(font->GetAtlas(), cell.left + 10, cell.top + 3), 0);
    EXPECT_EQ(AtlasAlpha(font->GetAtlas(), cell.left + 4, cell.top + 2), 0);
    // Row 16 is bitmap row (16 - 3) / 2 = 6, and x = 4 is column 2, the middle of the five.
    EXPECT_EQ(AtlasAlpha(font->GetAtlas(), cell.left + 4, cell.top + 16), 255); // the stem
    font->Release();
}

TEST_F(FontTest, LayoutIsLeftTopAlignedAndClippedToItsRectangle) {
    Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    Font* font = MakeFont(device);
    ASSERT_NE(font, nullptr);
    std::vector<GlyphQuad> glyphs;
    const Rect rect{10, 5, 410, 25}; // 400 x 20, as the developer text draws
    const std::string line(50, 'W');
    // The return value is the text height, one 20-pixel line. In width, 400 / 12 gives 33 glyphs
    // covering 396 pixels, which leaves 4; the 34th starts at 10 + 396 = 406.
    EXPECT_EQ(
        font->Layout(line.c_str(), -1, rect, TextFormat::Left | TextFormat::Top, glyphs, nullptr),
        20);
    // 33 whole glyphs and a 4-pixel sliver of the 34th; the rest is cut away.
    ASSERT_EQ(glyphs.size(), 34u);
    EXPECT_EQ(glyphs[0].x, 10);
    EXPECT_EQ(glyphs[0].y, 5);
    // Quads are cut at layout time and not by a scissor at draw time, so position plus source size
    // must stay within the rectangle.
    for (const GlyphQuad& g : glyphs) {
        const int w = g.source.right - g.source.left;
        const int h = g.source.bottom - g.source.top;
        EXPECT_GE(g.x, rect.left);
        EXPECT_LE(g.x + w, rect.right);
        EXPECT_GE(g.y, rect.top);
        EXPECT_LE(g.y + h, rect.bottom);
    }
    EXPECT_EQ(glyphs.back().source.right - glyphs.back().source.left, 4);
    EXPECT_EQ(glyphs.back().x, 406);

    // A second line falls below a 20-pixel rectangle; a short one shows it.
    font->Layout("A\nB", -1, rect, TextFormat::Left, glyphs, nullptr);
    EXPECT_EQ(glyphs.size(), 1u);
    font->Layout("A\nB", -1, Rect{0, 0, 100, 40}, TextFormat::Left, glyphs, nullptr);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[1].y, 20);
    // Bottom-aligned in a 13-pixel rectangle the cell's top is cut; the source moves with it.
    font->Layout("A", -1, Rect{0, 0, 100, 13}, TextFormat::Bottom, glyphs, nullptr);
    // The 20-pixel cell would start at 13 - 20 = -7. It is moved to 0 and loses its first 7 rows.
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_EQ(glyphs[0].y, 0);
    EXPECT_EQ(glyphs[0].source.bottom - glyphs[0].source.top, 13);
    // Spaces draw nothing, unknown characters draw the replacement, NoClip keeps everything.
    font->Layout(" \xc3\xa9", -1, Rect{0, 0, 100, 40}, TextFormat::Left, glyphs, nullptr);
    // The two bytes after the space are one UTF-8 character, so one quad is expected and not two.
    ASSERT_EQ(glyphs.size(), 1u);
    std::vector<GlyphQuad> question;
    font->Layout("?", -1, Rect{0, 0, 100, 40}, TextFormat::Left, question, nullptr);
    EXPECT_EQ(glyphs[0].source.left, question[0].source.left);
    font->Layout(line.c_str(), -1, rect, TextFormat::NoClip, glyphs, nullptr);
    EXPECT_EQ(glyphs.size(), 50u);
    font->Release();
}

TEST_F(FontTest, DrawTextDrawsInsideTheRectangleAndPutsStatesBack) {
    Device* device = MakeDevice(128, 64);
    ASSERT_NE(device, nullptr);
    Font* font = MakeFont(device);
    ASSERT_NE(font, nullptr);
    // An opaque black background makes any non-zero colour byte a sign of text.
    ASSERT_EQ(device->Clear(0, nullptr, ClearFlag::Target, 0xff000000u, 1.0f, 0), Result::Ok);
    // Both states are set to known values first, so that a font that leaves its own settings
    // behind is noticed.
    device->SetRenderState(RenderState::CullMode, 3);
    device->SetRenderState(RenderState::AlphaBlendEnable, 0);
    ASSERT_EQ(device->BeginScene(), Result::Ok);
    // Eleven characters need 132 pixels and the rectangle is 56 wide, so the draw has to be
    // clipped to pass.
    Rect rect{4, 4, 60, 24};
    EXPECT_EQ(font->DrawText(nullptr, "HELLO WORLD", -1, &rect, TextFormat::Left, 0xffffffffu), 20);
    ASSERT_EQ(device->EndScene(), Result::Ok);
    EXPECT_EQ(device->GetRenderState(RenderState::CullMode), 3u);
    EXPECT_EQ(device->GetRenderState(RenderState::AlphaBlendEnable), 0u);
    ASSERT_EQ(device->Present(nullptr, nullptr), Result::Ok);
    const std::vector<uint8_t>& frame = device->GetPresentedFrame();
    int inside = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 128; ++x) {
            // Four bytes per pixel in B G R A order, so + 1 reads green, which white text lights.
            const bool lit = frame[(static_cast<size_t>(y) * 128 + x) * 4 + 1] != 0;
            const bool within =
                x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            if (lit) {
                EXPECT_TRUE(within) << x << "," << y;
                inside += within ? 1 : 0;
            }
        }
    }
    // Without this, a draw that produced nothing would pass the loop above.
    EXPECT_GT(inside, 0);

    // CalcRect measures without drawing.
    Rect measure{0, 0, 0, 0};
    // The widest line has two characters, 2 * 12 = 24, and two lines give 2 * 20 = 40. The empty
    // rectangle is an output here and does not clip.
    EXPECT_EQ(font->DrawText(nullptr, "AB\nC", -1, &measure, TextFormat::CalcRect, 0), 40);
    EXPECT_EQ(measure.right, 24);
    EXPECT_EQ(measure.bottom, 40);
    // Null text is accepted and has height 0.
    EXPECT_EQ(font->DrawText(nullptr, nullptr, -1, &measure, 0, 0), 0);
    font->Release();
}

TEST_F(FontTest, LostAndResetHooksFreeTheDefaultPool) {
    Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    Font* font = MakeFont(device);
    ASSERT_NE(font, nullptr);
    Sprite* sprite = nullptr;
    ASSERT_EQ(Sprite::Create(device, &sprite), Result::Ok);
    EXPECT_EQ(device->CountDefaultPoolResources(), 2u); // the two batches' vertex buffers
    // Both hooks run before the device is lost and reset, since each object has to give up its own
    // buffer; the count of zero confirms that neither kept one.
    EXPECT_EQ(font->OnLostDevice(), Result::Ok);
    EXPECT_EQ(sprite->OnLostDevice(), Result::Ok);
    EXPECT_EQ(device->CountDefaultPoolResources(), 0u);
    device->Lose();
    // Polls until the device reports that it can be reset. The limit of ten keeps a device that
    // never recovers from hanging the test; the Reset below would then fail.
    for (int i = 0; i < 10 && device->TestCooperativeLevel() != Health::Resettable; ++i) {
    }
    device->SetStrictReset(true);
    ASSERT_EQ(device->Reset(Settings(64, 48)), Result::Ok);
    EXPECT_EQ(sprite->Begin(0), Result::InvalidCall); // lost until reset
    EXPECT_EQ(font->OnResetDevice(), Result::Ok);
    EXPECT_EQ(sprite->OnResetDevice(), Result::Ok);

    // The caller's batch takes the glyphs, sorted by texture, until its End.
    ASSERT_EQ(device->BeginScene(), Result::Ok);
    ASSERT_EQ(sprite->Begin(SpriteFlag::AlphaBlend | SpriteFlag::SortTexture), Result::Ok);
    Rect rect{0, 0, 400, 20};
    EXPECT_EQ(font->DrawText(sprite, "abc", -1, &rect, TextFormat::Left, 0xffffffffu), 20);
    // Drawing into a caller's sprite only queues, one quad per character, and nothing is drawn
    // until End.
    EXPECT_EQ(sprite->GetQueued().size(), 3u);
    EXPECT_EQ(sprite->End(), Result::Ok);
    EXPECT_EQ(device->EndScene(), Result::Ok);
    // The three quads share the atlas texture, so they go out in a single draw call.
    EXPECT_EQ(sprite->GetDrawCount(), 1u);
    EXPECT_TRUE(sprite->GetQueued().empty());
    // End closed the batch, so a further Draw needs a new Begin.
    EXPECT_EQ(sprite->Draw(font->GetAtlas(), nullptr, nullptr, nullptr, 0), Result::InvalidCall);
    sprite->Release();
    font->Release();
}

} // namespace
} // namespace amv::gpu::test
