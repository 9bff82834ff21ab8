/*
 * Checks that a presented frame reaches an SDL window as well as the copy kept in memory. Each
 * test opens a 40 x 30 window, creates a device on it, clears and presents, then reads the
 * window's surface back and compares pixels. The fixture first selects SDL's dummy video driver,
 * so the tests need no display. A device is released before its window is closed.
 */
#include "GpuTestDevice.h"

#include "platform/os/Window.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace amv::gpu::test {
namespace {

class WindowPresentTest : public GpuTest {
protected:
    // Must run before SDL starts its video system, which is when the variable is read; the last
    // argument replaces any value already set.
    void SetUp() override { setenv("SDL_VIDEODRIVER", "dummy", 1); }
};

TEST_F(WindowPresentTest, TakesTheWindowSizeAndShowsTheFrameInIt) {
    amv::os::Window window;
    ASSERT_TRUE(window.Open("WindowPresentTest", 40, 30, false)) << amv::os::GetLastError();
    m_adapter = Adapter::Create();
    ASSERT_NE(m_adapter, nullptr);
    SwapSettings settings; // no size: the window's client area
    settings.window = window.GetSdlWindow();
    ASSERT_EQ(m_adapter->CreateDevice(settings, &m_device), Result::Ok);
    EXPECT_EQ(m_device->GetSwapSettings().width, 40u);
    EXPECT_EQ(m_device->GetSwapSettings().height, 30u);

    ASSERT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target, 0xff336699, 1.0f, 0), Result::Ok);
    ASSERT_EQ(m_device->Present(nullptr, nullptr), Result::Ok);
    SDL_Surface* shown = SDL_GetWindowSurface(window.GetSdlWindow());
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(SDL_LockSurface(shown), 0);
    Uint8 r = 0;
    Uint8 g = 0;
    Uint8 b = 0;
    // Reads the top left pixel as one 32-bit value, which relies on a surface of four bytes per
    // pixel; SDL_GetRGB then applies the surface's own channel order.
    const Uint32 pixel = *static_cast<const Uint32*>(shown->pixels);
    SDL_GetRGB(pixel, shown->format, &r, &g, &b);
    SDL_UnlockSurface(shown);
    EXPECT_EQ(r, 0x33);
    EXPECT_EQ(g, 0x66);
    EXPECT_EQ(b, 0x99);
    // The frame is kept in memory as well.
    EXPECT_EQ(m_device->GetPresentedFrame()[0], 0x99);
    m_device->Release();
    m_device = nullptr;
    window.Close();
}

// Whatever part of the frame a present replaces, and whatever size the back buffer has, the
// window shows the presented frame: copied in place when the sizes agree, scaled otherwise.
TEST_F(WindowPresentTest, TheWindowShowsThePresentedFrameWhateverTheRectangles) {
    struct Case {
        const char* what;
        uint32_t width; // back buffer; 0 takes the window's
        uint32_t height;
        Rect destination; // right 0: the whole frame
    };
    // The window is 40 x 30, so {30, 20, 60, 50} overhangs the frame by 20 pixels on the right and
    // at the bottom. The 20 x 15 back buffer is doubled in both directions.
    const Case cases[] = {
        {"the window's size", 0, 0, {0, 0, 0, 0}},
        {"a part of the frame", 0, 0, {5, 4, 25, 19}},
        {"reaching past the frame", 0, 0, {30, 20, 60, 50}},
        {"a smaller back buffer, scaled", 20, 15, {0, 0, 0, 0}},
    };
    amv::os::Window window;
    ASSERT_TRUE(window.Open("WindowPresentTest", 40, 30, false)) << amv::os::GetLastError();
    m_adapter = Adapter::Create();
    ASSERT_NE(m_adapter, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwapSettings settings;
        settings.window = window.GetSdlWindow();
        settings.width = c.width;
        settings.height = c.height;
        ASSERT_EQ(m_adapter->CreateDevice(settings, &m_device), Result::Ok);
        // A first frame everywhere, then a second one into the destination only.
        ASSERT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target, 0xff102030, 1.0f, 0), Result::Ok);
        ASSERT_EQ(m_device->Present(nullptr, nullptr), Result::Ok);
        ASSERT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target, 0xffc0b0a0, 1.0f, 0), Result::Ok);
        // A corner in another colour makes the second frame uneven, so a shifted, flipped or
        // wrongly scaled copy can be seen.
        const Rect rect{0, 0, 2, 2};
        ASSERT_EQ(m_device->Clear(1, &rect, ClearFlag::Target, 0xff405060, 1.0f, 0), Result::Ok);
        ASSERT_EQ(m_device->Present(nullptr, c.destination.right != 0 ? &c.destination : nullptr),
                  Result::Ok);

        // Read back from the device, because a requested size of 0 has been replaced by the
        // window's.
        const uint32_t frameWidth = m_device->GetSwapSettings().width;
        const uint32_t frameHeight = m_device->GetSwapSettings().height;
        const std::vector<uint8_t> frame = m_device->GetPresentedFrame();
        SDL_Surface* shown = SDL_GetWindowSurface(window.GetSdlWindow());
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(SDL_LockSurface(shown), 0);
        int wrong = 0;
        for (int y = 0; y < shown->h; ++y) {
            for (int x = 0; x < shown->w; ++x) {
                // Nearest frame pixel; the identity when the sizes agree.
                const size_t fx =
                    static_cast<size_t>(x) * frameWidth / static_cast<size_t>(shown->w);
                const size_t fy =
                    static_cast<size_t>(y) * frameHeight / static_cast<size_t>(shown->h);
                // The kept frame has no gaps between rows and stores blue first, so red is byte 2.
                // In the scaled case window column 39 maps to 39 * 20 / 40 = 19, the frame's last
                // column.
                const uint8_t* expected = frame.data() + (fy * frameWidth + fx) * 4;
                Uint8 r = 0;
                Uint8 g = 0;
                Uint8 b = 0;
                const auto* row = static_cast<const uint8_t*>(shown->pixels) +
                                  static_cast<size_t>(y) * static_cast<size_t>(shown->pitch);
                Uint32 pixel = 0;
                std::memcpy(&pixel, row + static_cast<size_t>(x) * 4, 4);
                SDL_GetRGB(pixel, shown->format, &r, &g, &b);
                // The counter goes up at each mismatch and nowhere else, but just the first three
                // are reported one by one.
                if ((r != expected[2] || g != expected[1] || b != expected[0]) && wrong++ < 3) {
                    ADD_FAILURE() << "window pixel " << x << ", " << y;
                }
            }
        }
        SDL_UnlockSurface(shown);
        EXPECT_EQ(wrong, 0);
        // Released inside the loop, so the next case creates its device on a window that no
        // earlier one still uses.
        m_device->Release();
        m_device = nullptr;
    }
    window.Close();
}

} // namespace
} // namespace amv::gpu::test
