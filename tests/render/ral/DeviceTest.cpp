/*
 * Drives RALDeviceD3D on a headless window and checks what it reports, what it keeps and which
 * calls reach the native device below it. Most tests set m_settings or a fault plan, call Open and
 * then read back statuses, native render states or the lines of the call log. Fault plans make
 * creation, resets and health answers fail in a set order, so retry, loss and fallback paths run
 * the same way on each run. Plans for creation have to be set before Open, while the adapter's own
 * plan can be changed on an open device.
 */
#include "RalDeviceSupport.h"
#include "ScopedAffinity.h"

#include "core/math/Matrix44.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/raster/Rasterizer.h"
#include "platform/os/PhysicalMemory.h"
#include "platform/os/SystemInfo.h"
#include "render/ral/d3d/RALStateCache.h"

#include <algorithm>
#include <thread>

#include <gmock/gmock.h>

namespace {

using amv::gpu::FaultPlan;
using amv::gpu::Health;
using amv::gpu::Result;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

TEST_F(RalDeviceTest, CreationFailuresAreRetriedWithPausesAndReported) {
    struct Case {
        const char* what;
        uint32_t failures;
        Result error;
        bool retry;
        RALStatus status;
        uint32_t attempts;
        size_t sleeps;
        bool box;
    };
    // A pause follows each failure, the last one included, so four failures mean four sleeps even
    // when no attempt comes after. With the retry flag the fourth pause leads to a fifth attempt,
    // which succeeds here. The box appears only when the device gives up with NotAvailable.
    const Case cases[] = {
        {"four failures, not available", 4, Result::NotAvailable, false, RALStatus::NoDevice, 4, 4,
         true},
        {"four failures, other error", 4, Result::OutOfVideoMemory, false, RALStatus::NoDevice, 4,
         4, false},
        {"the retry flag makes a fifth attempt", 4, Result::NotAvailable, true, RALStatus::Ok, 5, 4,
         false},
        {"three failures", 3, Result::NotAvailable, false, RALStatus::Ok, 4, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_device = std::make_unique<RALDeviceD3D>();
        // The fixture's sleeper went with the device just replaced. Without a new one this round
        // would not record its pauses.
        m_device->SetSleeper([this](uint32_t ms) { m_sleeps.push_back(ms); });
        m_sleeps.clear();
        m_platform.boxes.clear();
        FaultPlan plan;
        plan.failDeviceCreations = c.failures;
        plan.creationError = c.error;
        m_device->SetFaultPlan(plan);
        EXPECT_EQ(Open(c.retry), c.status);
        EXPECT_EQ(m_sleeps, std::vector<uint32_t>(c.sleeps, 2000));
        if (c.status == RALStatus::Ok) {
            // The attempt count lives in the adapter, which is null after a failed open, so it can
            // only be checked on success.
            EXPECT_EQ(m_device->GetAdapter()->GetDeviceCreationAttempts(), c.attempts);
        } else {
            EXPECT_EQ(m_device->GetAdapter(), nullptr);
        }
        EXPECT_EQ(m_platform.boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(m_platform.boxes[0], "FatalError|D3DError");
        }
        m_device->Release();
    }
}

// No pause makes a back buffer beyond the device's sizes: it fails at once, and the line says
// what failed where the box only says that something did.
TEST_F(RalDeviceTest, ABackBufferBeyondTheDeviceFailsAtOnceAndSaysWhy) {
    // Only the width is over the limit of 4096. The retry flag is passed below to show that even
    // then no pause is taken.
    m_settings.backBufferWidth = 8192;
    m_settings.backBufferHeight = 600;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Open(true), RALStatus::NoDevice);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(m_sleeps, IsEmpty());
    EXPECT_NE(said.find("Render device: a 8192x600 windowed back buffer could not be made "
                        "(larger than the 4096x4096 the device makes); 1 attempt."),
              std::string::npos)
        << said;
    EXPECT_THAT(m_platform.boxes, ElementsAre("FatalError|D3DError"));
}

TEST_F(RalDeviceTest, InitNeedsAWindowAndAnAdapter) {
    EXPECT_EQ(m_device->Init(nullptr, &m_settings, false), RALStatus::Failed);
    RALWindowContext noWindow;
    EXPECT_EQ(m_device->Init(&noWindow, &m_settings, false), RALStatus::Failed);
    FaultPlan plan;
    plan.failAdapterCreation = true;
    m_device->SetFaultPlan(plan);
    EXPECT_EQ(Open(), RALStatus::NoGraphicsObject);
    EXPECT_EQ(m_device->GetNativeDevice(), nullptr);
    EXPECT_THAT(m_sleeps, IsEmpty());

    // Opening again gives up the device opened before.
    m_device->SetFaultPlan(FaultPlan{});
    ASSERT_EQ(Open(), RALStatus::Ok);
    amv::gpu::Device* first = m_device->GetNativeDevice();
    // The extra reference keeps the first device alive past the second Open. That way the new
    // device cannot land on the same address, and a final Release that returns 0 proves that the
    // RAL device dropped its own reference.
    first->AddRef();
    ASSERT_EQ(Open(), RALStatus::Ok);
    EXPECT_NE(m_device->GetNativeDevice(), first);
    EXPECT_EQ(first->Release(), 0u);
}

TEST_F(RalDeviceTest, PresentParametersFollowTheSettings) {
    m_settings.backBufferWidth = 0; // the window's size, written back
    m_settings.backBufferHeight = 0;
    m_settings.vsync = false;
    m_settings.multisample = true;
    m_settings.wireframe = true;
    ASSERT_EQ(Open(), RALStatus::Ok);
    const amv::gpu::SwapSettings& present = m_device->GetPresentParameters();
    EXPECT_EQ(present.presentInterval, amv::gpu::PresentInterval::Immediate);
    // Multisampling is asked for in the settings, yet the present parameters keep type 0.
    EXPECT_EQ(present.multisampleType, 0u);
    EXPECT_EQ(present.autoDepthStencilFormat, amv::gpu::Format::D24S8);
    EXPECT_EQ(m_settings.backBufferWidth, 64);
    EXPECT_EQ(m_settings.backBufferHeight, 48);
    EXPECT_TRUE(m_device->IsWireframe());
    EXPECT_EQ(m_device->GetDepthFormat(), RALFormat::D24S8);
    // The device draws on every core the process may use.
    EXPECT_EQ(m_device->GetNativeDevice()->GetRasterizer().GetThreadCount(),
              amv::os::GetUsableProcessorCount());
    m_device->Release();
    // A taskset or a container that allows fewer cores than the machine has: no more threads
    // than the allowed cores, which would only take turns on them.
    for (int allowed : {1, 2}) {
        // The device must be opened while the narrowing is in force, since the thread count is
        // expected to follow the cores allowed at that time. A round whose narrowing is not valid
        // is skipped.
        const ScopedAffinity narrowed(allowed);
        if (!narrowed.IsValid()) {
            continue;
        }
        ASSERT_EQ(Open(), RALStatus::Ok);
        EXPECT_EQ(m_device->GetNativeDevice()->GetRasterizer().GetThreadCount(), allowed);
        m_device->Release();
    }

    m_settings.vsync = true;
    m_settings.wireframe = false;
    ASSERT_EQ(Open(), RALStatus::Ok);
    EXPECT_EQ(m_device->GetPresentParameters().presentInterval, amv::gpu::PresentInterval::Default);
    EXPECT_FALSE(m_device->IsWireframe());
}

TEST_F(RalDeviceTest, HealthAnswersMapToStatusesAndOnlyLossSetsTheFlag) {
    FaultPlan plan;
    // Each TestCooperativeLevel call takes the next answer. Loss comes last, so the loop can check
    // before each call that none of the earlier answers set the lost flag.
    plan.scriptedHealth = {Health::Ok, Health::Resettable, Health::DriverError, Health::Other,
                           Health::Lost};
    m_device->SetFaultPlan(plan);
    ASSERT_EQ(Open(), RALStatus::Ok);
    const RALStatus expected[] = {RALStatus::Ok, RALStatus::DeviceNotReset,
                                  RALStatus::DriverInternalError, RALStatus::Failed,
                                  RALStatus::DeviceLost};
    for (RALStatus status : expected) {
        EXPECT_FALSE(m_device->IsLost());
        EXPECT_EQ(m_device->TestCooperativeLevel(), status);
    }
    EXPECT_TRUE(m_device->IsLost());
    // After the loss the device needs two more health checks: the first still says lost, the
    // second says it can be reset. The flag stays set through both, and only the successful Reset
    // clears it.
    EXPECT_FALSE(m_device->Reset()); // not ready yet
    EXPECT_EQ(m_device->TestCooperativeLevel(), RALStatus::DeviceLost);
    EXPECT_EQ(m_device->TestCooperativeLevel(), RALStatus::DeviceNotReset);
    EXPECT_TRUE(m_device->IsLost());
    EXPECT_TRUE(m_device->Reset());
    EXPECT_FALSE(m_device->IsLost());

    RALDeviceD3D closed;
    EXPECT_EQ(closed.TestCooperativeLevel(), RALStatus::Failed);
}

TEST_F(RalDeviceTest, WhileLostDrawsAndTransformsAreSkippedButCameraMatricesAreNot) {
    FaultPlan plan;
    plan.scriptedHealth = {Health::Lost};
    m_device->SetFaultPlan(plan);
    ASSERT_EQ(Open(), RALStatus::Ok);
    ASSERT_EQ(m_device->TestCooperativeLevel(), RALStatus::DeviceLost);
    Log().Enable(true);
    // Empties the log, so that the check at the end sees only the calls made while lost.
    TakeLog();
    m_device->DrawPrimitive(RALPrimitive::TriangleList, 0, 1);
    m_device->DrawIndexedPrimitive(RALPrimitive::TriangleList, 0, 0, 3, 0, 1);
    m_device->SetTransform(amv::gpu::TransformState::Texture0, amv::gpu::Matrix{});
    const Matrix44 identity;
    m_device->SetWorldTransform(identity);
    m_device->SetViewTransform(identity);
    m_device->SetProjectionTransform(identity);
    // The numbers are the native transform states: 256 is world, 2 is view and 3 is projection.
    // Both draws and the texture transform leave no line.
    EXPECT_THAT(TakeLog(), ElementsAre("SetTransform(256)", "SetTransform(2)", "SetTransform(3)"));
}

TEST_F(RalDeviceTest, CapsReportLowMemoryBelow300MiB) {
    RALDeviceCaps caps;
    // Before Open the call returns false but still fills in cautious values, so a caller that
    // ignores the result gets small textures and low memory.
    EXPECT_FALSE(m_device->GetCaps(&caps));
    EXPECT_EQ(caps.maxTextureWidth, 256);
    EXPECT_TRUE(caps.lowMemory);
    ASSERT_EQ(Open(), RALStatus::Ok);
    struct Case {
        uint64_t mebibytes;
        bool low;
    };
    for (const Case c : {Case{256, true}, Case{299, true}, Case{300, false}, Case{4096, false}}) {
        // The shift by 20 turns mebibytes into bytes. The limit itself is not low: 299 is, 300 is
        // not.
        amv::os::SetPhysicalMemoryOverride(c.mebibytes << 20);
        ASSERT_TRUE(m_device->GetCaps(&caps));
        EXPECT_EQ(caps.lowMemory, c.low) << c.mebibytes;
    }
    // Zero takes the override away. It is process-wide, so leaving it set would reach later tests.
    amv::os::SetPhysicalMemoryOverride(0);
    EXPECT_GT(amv::os::GetPhysicalMemoryBytes(), 0u);
    EXPECT_TRUE(caps.dxt1Supported);
    EXPECT_FALSE(caps.softwareVertexProcessing);
    EXPECT_GE(caps.maxTextureWidth, 2048);
}

TEST_F(RalDeviceTest, DepthFormatChecksByBitCounts) {
    ASSERT_EQ(Open(), RALStatus::Ok);
    EXPECT_TRUE(m_device->CheckDepthFormat(16, 0, RALFormat::X8R8G8B8));
    EXPECT_TRUE(m_device->CheckDepthFormat(24, 8, RALFormat::A8R8G8B8));
    EXPECT_FALSE(m_device->CheckDepthFormat(24, 4, RALFormat::A8R8G8B8));
    // The same 16-bit query passed above, so the refusal alone turns the answer to false.
    m_device->GetAdapter()->GetFaultPlan().refusedFormats = {amv::gpu::Format::D16};
    EXPECT_FALSE(m_device->CheckDepthFormat(16, 0, RALFormat::X8R8G8B8));
}

TEST(RalColorTest, PacksRoundedAndClamped) {
    // 0.5 x 255 is 127.5, which rounds up to 128, or 0x80. Truncating would give 0x7f.
    EXPECT_EQ(ToD3DColor({1.0f, 0.5f, 0.0f, 1.0f}), 0xffff8000u);
    EXPECT_EQ(ToD3DColor({2.0f, -1.0f, 0.0f, 0.0f}), 0x00ff0000u);
    // This is 0.49 of one step, just under the point where rounding would give 1.
    EXPECT_EQ(ToD3DColor({0.0f, 0.0f, 1.0f / 255.0f * 0.49f, 0.0f}), 0u);
    RALColor back;
    back.FromD3DColor(0x80ff0033);
    EXPECT_FLOAT_EQ(back.a, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(back.r, 1.0f);
    // 0x33 is 51, and 51 / 255 is 0.2.
    EXPECT_FLOAT_EQ(back.b, 0.2f);
}

TEST_F(RalDeviceTest, WireframeHoldsThroughResetsAndAmbientOnlyThroughCommits) {
    ASSERT_EQ(Open(), RALStatus::Ok);
    m_device->SetWireframe(true);
    m_device->SetAmbient({1.0f, 0.0f, 0.0f, 1.0f});
    // Two commits in a row show that committing does not use up either setting.
    m_device->CommitStates();
    m_device->CommitStates();
    EXPECT_TRUE(m_device->IsWireframe());
    EXPECT_EQ(Native()->GetRenderState(amv::gpu::RenderState::Ambient), 0xffff0000u);
    RALColor ambient;
    m_device->GetAmbient(&ambient);
    EXPECT_FLOAT_EQ(ambient.r, 1.0f);
    m_device->ResetStates();
    EXPECT_TRUE(m_device->IsWireframe());
    // Fill mode 2 is wireframe and 3 is solid. The reset puts ambient back to 0 but has to write
    // wireframe again.
    EXPECT_EQ(Native()->GetRenderState(amv::gpu::RenderState::FillMode), 2u);
    EXPECT_EQ(Native()->GetRenderState(amv::gpu::RenderState::Ambient), 0u);
    m_device->SetWireframe(false);
    EXPECT_EQ(Native()->GetRenderState(amv::gpu::RenderState::FillMode), 3u);
}

TEST_F(RalDeviceTest, FrameCallsReachTheDevice) {
    ASSERT_EQ(Open(), RALStatus::Ok);
    Log().Enable(true);
    // The last two values are width and height, while the native call takes right and bottom
    // edges: 1 + 10 = 11 and 2 + 20 = 22 in the Present line.
    const RALRect source{1, 2, 10, 20};
    EXPECT_TRUE(m_device->BeginScene());
    m_device->Clear(true, true, false, {0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
    m_device->SetTexture(3, nullptr);
    m_device->SetZEnable(false);
    EXPECT_TRUE(m_device->EndScene());
    EXPECT_TRUE(m_device->Present(&source, nullptr));
    // The clear mask 0x3 stands for the first two flags, colour and depth; the third, stencil, is
    // off. 0x3f800000 is the bit pattern of the float 1.0, the depth value.
    EXPECT_THAT(TakeLog(), ElementsAre("BeginScene()", "Clear(0, 0x3, 0xff0000ff, 0x3f800000, 0)",
                                       "SetTexture(3, none)", "SetRenderState(7, 0x0)",
                                       "EndScene()", "Present(1, 2, 11, 22)"));
    RALViewport viewport{2, 3, 20, 10, 0.0f, 1.0f};
    m_device->SetViewport(viewport);
    RALViewport back;
    m_device->GetViewport(&back);
    EXPECT_EQ(back.width, 20u);
    EXPECT_EQ(back.y, 3u);
}

TEST_F(RalDeviceTest, AFailedModeSwitchFallsBackAndAFailedFallBackIsReported) {
    ASSERT_EQ(Open(), RALStatus::Ok);
    // One failure uses up the switch to full screen, and the reset back to a window then works.
    // The call returns true because the device is usable, not because the mode changed.
    m_device->GetAdapter()->GetFaultPlan().failResets = 1;
    EXPECT_TRUE(m_device->SetFullScreen(true));
    // The switch failed; the way back to a window worked.
    EXPECT_TRUE(m_settings.windowed);
    EXPECT_THAT(m_platform.boxes, IsEmpty());

    // Now the way back fails as well, which leaves no working mode: the call returns false and one
    // box is shown.
    m_device->GetAdapter()->GetFaultPlan().failResets = 2;
    EXPECT_FALSE(m_device->SetFullScreen(true));
    EXPECT_THAT(m_platform.boxes, ElementsAre("FatalError|RALError"));
}

} // namespace
