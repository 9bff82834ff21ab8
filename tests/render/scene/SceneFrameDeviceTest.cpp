/*
 * Renders frames with SceneRenderer over a real RenderSystem and RALDeviceD3D, then checks the
 * pixels in the back buffer and the transforms that reached the render system. SetUp builds from
 * the bottom up: platform, window, device, render system, adapter, renderer. Each layer keeps
 * using the one below, so TearDown takes them apart in reverse. A test supplies its camera through
 * the Cameras provider before it renders.
 */
#include "core/math/Ray.h"
#include "core/platform/KRPlatform.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessageManager.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Surface.h"
#include "platform/os/Window.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/scene/MagicMomentEffect.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/RenderModeTable.h"
#include "render/scene/RenderSystemSceneAdapter.h"
#include "render/scene/SceneRenderer.h"
#include "render/system/RenderSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// With camera left null the renderer gets no camera, which is how the first test runs. The pointer
// is borrowed, so a test's camera has to live through its RenderFrame calls.
class Cameras final : public ICameraProvider {
public:
    RenderCamera* GetCurrentCamera() override { return camera; }
    const BoundingVolume* GetShadowRegion() override { return nullptr; }
    RenderCamera* camera = nullptr;
};

// The frame driver over the render system and the CPU device on a headless window.
class SceneFrameDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL reads this variable when its video part starts, so it has to be set before the
        // window opens. The final 1 overwrites a value already in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        m_previous = GetPlatform();
        SetPlatform(&m_platform);
        // A failed ASSERT leaves SetUp at once. GoogleTest then skips the test body but still runs
        // TearDown, where resetting an empty unique_ptr does nothing.
        ASSERT_TRUE(m_window.Open("SceneFrameDeviceTest", 64, 48, false));
        RALWindowContext context;
        context.window = m_window.GetSdlWindow();
        m_device = new RALDeviceD3D();
        m_renderSystem = std::make_unique<RenderSystem>(&m_manager, m_device, &m_ids, &m_clock);
        RALDeviceSettings settings;
        settings.backBufferWidth = 64;
        settings.backBufferHeight = 48;
        ASSERT_EQ(m_renderSystem->Init(&context, settings, true), RALStatus::Ok);
        m_adapter = std::make_unique<RenderSystemSceneAdapter>(m_renderSystem.get());
        m_renderer = std::make_unique<SceneRenderer>(m_adapter.get(), nullptr, &m_manager, nullptr,
                                                     m_adapter.get(), &m_cameras, nullptr, &m_ids,
                                                     &m_modes, nullptr, nullptr);
    }
    void TearDown() override {
        m_renderer.reset();
        m_adapter.reset();
        m_renderSystem.reset();
        m_window.Close();
        SetPlatform(m_previous);
    }

    // The back buffer's pixel at (x, y) as 0xRRGGBB.
    uint32_t Pixel(int x, int y) {
        // GetBackBuffer hands out a reference that has to be released after the read. The failure
        // value 0xDEAD differs from the blue the tests expect, so a failed call cannot pass for a
        // cleared pixel.
        amv::gpu::Surface* back = nullptr;
        if (m_device->GetNativeDevice()->GetBackBuffer(&back) != amv::gpu::Result::Ok) {
            return 0xDEAD;
        }
        uint32_t value = 0;
        // Rows are stepped by the pitch, which may be larger than 64 * 4 bytes, and pixels by four
        // bytes. The mask below drops the top byte, so 0xFF0000FF would come back as 0x0000FF.
        std::memcpy(&value, back->Bits() + y * back->GetPitch() + x * 4, 4);
        back->Release();
        return value & 0xFFFFFFu;
    }

    KRPlatform m_platform;
    KRPlatform* m_previous = nullptr;
    amv::os::Window m_window;
    KRMessageManager m_manager;
    ParamBlockIdAllocator m_ids;
    FrameClock m_clock{nullptr, 0};
    RALDeviceD3D* m_device = nullptr; // the render system's
    std::unique_ptr<RenderSystem> m_renderSystem;
    std::unique_ptr<RenderSystemSceneAdapter> m_adapter;
    RenderModeTable m_modes;
    Cameras m_cameras;
    std::unique_ptr<SceneRenderer> m_renderer;
};

TEST_F(SceneFrameDeviceTest, AFrameWithoutASceneIsBlue) {
    m_renderer->RenderFrame({});
    EXPECT_EQ(Pixel(0, 0), 0x0000FFu);
    // The corner opposite to (0, 0) in a 64 by 48 buffer, so the clear has to reach the whole of
    // it.
    EXPECT_EQ(Pixel(63, 47), 0x0000FFu);
    m_renderer->RenderFrame({});
    EXPECT_EQ(m_renderer->GetFrameNumber(), 2u);
}

TEST_F(SceneFrameDeviceTest, CamerasSetTheRenderSystemsTransforms) {
    PerspectiveRenderCamera camera(m_adapter.get());
    camera.LookAt({0.0f, -10.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, false);
    m_cameras.camera = &camera;
    m_renderer->RenderFrame({});
    EXPECT_EQ(Pixel(10, 10), 0x0000FFu);
    const Matrix44& view = m_renderSystem->GetViewTransform();
    EXPECT_FLOAT_EQ(view.At(3, 2), camera.GetViewMatrix().At(3, 2));
    Matrix44 projection;
    camera.BuildProjection(projection);
    EXPECT_FLOAT_EQ(m_renderSystem->GetProjectionTransform().At(0, 0), projection.At(0, 0));

    Ray ray;
    // (32, 24) is the middle of the 64 by 48 screen, so the ray follows the line of sight from (0,
    // -10, 0) to the origin, along +y. The direction is not a unit vector: its length is about
    // 1000.
    ASSERT_TRUE(camera.ScreenPointToRay(32.0f, 24.0f, ray, 0.0f));
    EXPECT_NEAR(ray.direction.y, 1000.0f, 0.5f);
}

} // namespace
