#include "GpuTestDevice.h"

#include "platform/os/Window.h"

#include <SDL.h>

#include <cstdlib>

namespace amv::gpu::test {
namespace {

class WindowPresentTest : public GpuTest {
protected:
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

} // namespace
} // namespace amv::gpu::test
