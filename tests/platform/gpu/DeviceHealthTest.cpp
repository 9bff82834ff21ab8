/*
 * Drives a graphics device through creation, loss and reset, with the failures scripted by a
 * FaultPlan given to the adapter. The plan sets how many creations or resets are refused and what
 * TestCooperativeLevel answers; the tests then call Lose, probe the health and Reset in turn,
 * checking each answer. Later tests look at what a loss does to resources in each pool, which live
 * objects block a strict reset, and how reference counts tie textures to their device. The adapter
 * and device sit in the fixture members m_adapter and m_device, so a test that releases the device
 * itself must also clear m_device.
 */
#include "GpuTestDevice.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/Texture.h"

#include <cstring>

namespace amv::gpu::test {
namespace {

using DeviceHealthTest = GpuTest;

TEST_F(DeviceHealthTest, FaultPlanFailsCreationThenLetsItThrough) {
    FaultPlan refuse;
    refuse.failAdapterCreation = true;
    EXPECT_EQ(Adapter::Create(refuse), nullptr);

    FaultPlan plan;
    plan.failDeviceCreations = 2;
    plan.creationError = Result::NotAvailable;
    m_adapter = Adapter::Create(plan);
    ASSERT_NE(m_adapter, nullptr);
    // Starts as a non-null dummy so that the null check after the call proves a failed creation
    // overwrites the output pointer. It must not be dereferenced.
    Device* device = reinterpret_cast<Device*>(0x1);
    EXPECT_EQ(m_adapter->CreateDevice(Settings(64, 48), &device), Result::NotAvailable);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(m_adapter->CreateDevice(Settings(64, 48), &device), Result::NotAvailable);
    // The two planned refusals are used up by now, so the third attempt succeeds. Refused attempts
    // count as well, which is why the total is 3.
    EXPECT_EQ(m_adapter->CreateDevice(Settings(64, 48), &m_device), Result::Ok);
    EXPECT_EQ(m_adapter->GetDeviceCreationAttempts(), 3u);
}

// Each case spoils one field of settings that are otherwise accepted, so a wrong answer points at
// that field. Settings that make no sense give InvalidCall, while a size that is merely too big
// gives NotAvailable.
TEST_F(DeviceHealthTest, SwapSettingsAreChecked) {
    m_adapter = Adapter::Create();
    ASSERT_NE(m_adapter, nullptr);
    struct Case {
        const char* what;
        SwapSettings settings;
        Result expected;
    };
    SwapSettings zero = Settings(0, 48); // no window to take a size from
    SwapSettings multisample = Settings(64, 48);
    multisample.multisampleType = 4;
    SwapSettings badFormat = Settings(64, 48);
    badFormat.backBufferFormat = Format::Dxt1;
    SwapSettings badDepth = Settings(64, 48);
    badDepth.autoDepthStencilFormat = Format::A8R8G8B8;
    SwapSettings huge = Settings(8192, 48);
    const Case cases[] = {
        {"zero size", zero, Result::InvalidCall},
        {"multisampling", multisample, Result::InvalidCall},
        {"back buffer format", badFormat, Result::InvalidCall},
        {"depth format", badDepth, Result::InvalidCall},
        {"too large", huge, Result::NotAvailable},
    };
    for (const Case& c : cases) {
        Device* device = nullptr;
        EXPECT_EQ(m_adapter->CreateDevice(c.settings, &device), c.expected) << c.what;
        EXPECT_EQ(device, nullptr) << c.what;
    }
    // The starting 7 shows that the refused query still writes its output: it has to come back as
    // 0.
    uint32_t quality = 7;
    EXPECT_EQ(m_adapter->CheckMultiSampleType(Format::X8R8G8B8, true, 4, &quality),
              Result::NotAvailable);
    EXPECT_EQ(quality, 0u);
}

// Walks through the whole loss cycle with lostAnswers at 2. The first probe after Lose says Lost,
// the early Reset is refused without using up an answer, the second probe says Lost again, and
// from the third on the device is Resettable.
TEST_F(DeviceHealthTest, LossAnswersLostThenResettableAndResetRestores) {
    FaultPlan plan;
    plan.lostAnswers = 2;
    Device* device = MakeDevice(64, 48, plan);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->TestCooperativeLevel(), Health::Ok);
    // Set away from its default of 0, so that the read after the reset shows the state was really
    // put back.
    device->SetRenderState(RenderState::AlphaBlendEnable, 1);

    device->Lose();
    EXPECT_TRUE(device->IsLost());
    EXPECT_EQ(device->Present(nullptr, nullptr), Result::DeviceLost);
    EXPECT_EQ(device->TestCooperativeLevel(), Health::Lost);
    EXPECT_EQ(device->Reset(Settings(64, 48)), Result::DeviceLost); // not ready yet
    EXPECT_EQ(device->TestCooperativeLevel(), Health::Lost);
    EXPECT_EQ(device->TestCooperativeLevel(), Health::Resettable);
    // Asked a second time because Resettable has to hold until a reset succeeds; probing alone
    // does not bring the device back to Ok.
    EXPECT_EQ(device->TestCooperativeLevel(), Health::Resettable);

    // A reset with new settings: new swap chain, states back to their defaults.
    EXPECT_EQ(device->Reset(Settings(80, 60)), Result::Ok);
    EXPECT_EQ(device->TestCooperativeLevel(), Health::Ok);
    EXPECT_EQ(device->GetRenderState(RenderState::AlphaBlendEnable), 0u);
    // GetBackBuffer hands out a reference, so the surface is released once its width has been
    // read.
    Surface* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(&back), Result::Ok);
    EXPECT_EQ(back->GetWidth(), 80u);
    EXPECT_EQ(device->GetViewport().height, 60u);
    back->Release();
    // Four bytes a pixel at the new size: 80 * 60 * 4 = 19200.
    EXPECT_EQ(device->GetPresentedFrame().size(), 80u * 60u * 4u);
}

// Scripted answers are used up in order before the real health shows, even though nothing is lost
// yet. With loseAtPresent at 2 the first Present works and the second reports the loss; with
// lostAnswers at 0 the next probe goes straight to Resettable.
TEST_F(DeviceHealthTest, ScriptedAnswersComeFirstAndPresentCanLoseTheDevice) {
    FaultPlan plan;
    plan.scriptedHealth = {Health::DriverError, Health::Other};
    plan.loseAtPresent = 2;
    plan.lostAnswers = 0;
    Device* device = MakeDevice(64, 48, plan);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->TestCooperativeLevel(), Health::DriverError);
    EXPECT_EQ(device->TestCooperativeLevel(), Health::Other);
    EXPECT_EQ(device->TestCooperativeLevel(), Health::Ok);

    EXPECT_EQ(device->Present(nullptr, nullptr), Result::Ok);
    EXPECT_EQ(device->Present(nullptr, nullptr), Result::DeviceLost);
    EXPECT_EQ(device->TestCooperativeLevel(), Health::Resettable);

    // The plan can be changed while the device lives. One failed reset leaves the device
    // Resettable, and the retry goes through because the single planned failure is spent.
    m_adapter->GetFaultPlan().failResets = 1;
    EXPECT_EQ(device->Reset(Settings(64, 48)), Result::DeviceLost);
    EXPECT_EQ(device->TestCooperativeLevel(), Health::Resettable);
    EXPECT_EQ(device->Reset(Settings(64, 48)), Result::Ok);
    // The present count starts again after a reset.
    EXPECT_EQ(device->Present(nullptr, nullptr), Result::Ok);
}

// Reads through a read-only lock. The function returns a value, so it must use EXPECT: gtest's
// ASSERT macros need a void function. The null check keeps a failed lock from crashing the test,
// and the failure is still recorded.
uint8_t FirstByte(Buffer* buffer) {
    void* bits = nullptr;
    EXPECT_EQ(buffer->Lock(0, 0, &bits, LockFlag::ReadOnly), Result::Ok);
    const uint8_t value = bits != nullptr ? *static_cast<uint8_t*>(bits) : 0;
    buffer->Unlock();
    return value;
}

// Offset 0 and size 0 lock the entire buffer, which the memset over GetLength() relies on. A
// failed ASSERT leaves this helper but not the test that called it.
void FillBuffer(Buffer* buffer, uint8_t value) {
    void* bits = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &bits, 0), Result::Ok);
    std::memset(bits, value, buffer->GetLength());
    buffer->Unlock();
}

TEST_F(DeviceHealthTest, LossDropsDefaultPoolContentsAndKeepsManagedAndSystemMemory) {
    FaultPlan plan;
    // With no Lost answers to wait out, the Reset further down is accepted without probing the
    // health first.
    plan.lostAnswers = 0;
    Device* device = MakeDevice(64, 48, plan);
    ASSERT_NE(device, nullptr);
    VertexBuffer* defaultBuffer = nullptr;
    VertexBuffer* managedBuffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, Usage::WriteOnly, Pool::Default, &defaultBuffer),
              Result::Ok);
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, Pool::Managed, &managedBuffer), Result::Ok);
    Texture* dynamicTexture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, Usage::Dynamic, Format::A8R8G8B8, Pool::Default,
                                    &dynamicTexture),
              Result::Ok);
    Surface* systemSurface = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, Format::A8R8G8B8, Pool::SystemMem,
                                                  &systemSurface),
              Result::Ok);
    // Every marker here and below is non-zero and different, so a content dropped to 0 can't be
    // mistaken for one that was kept.
    FillBuffer(defaultBuffer, 0xab);
    FillBuffer(managedBuffer, 0xcd);
    LockedRect locked;
    ASSERT_EQ(dynamicTexture->LockRect(0, locked, nullptr, 0), Result::Ok);
    static_cast<uint8_t*>(locked.bits)[0] = 0x11;
    dynamicTexture->UnlockRect(0);
    ASSERT_EQ(systemSurface->Lock(locked, nullptr, 0), Result::Ok);
    static_cast<uint8_t*>(locked.bits)[0] = 0x22;
    systemSurface->Unlock();

    device->Lose();
    EXPECT_TRUE(defaultBuffer->ContentsLost());
    EXPECT_EQ(FirstByte(defaultBuffer), 0);
    EXPECT_FALSE(managedBuffer->ContentsLost());
    EXPECT_EQ(FirstByte(managedBuffer), 0xcd);
    EXPECT_TRUE(dynamicTexture->ContentsLost());
    // Looks at the level's memory directly, without a lock that might touch the lost mark.
    EXPECT_EQ(dynamicTexture->PeekLevel(0)->Bits()[0], 0);
    EXPECT_EQ(systemSurface->Bits()[0], 0x22);

    // Lenient mode: the reset goes through with the objects alive, and refilling clears the mark.
    EXPECT_EQ(device->Reset(Settings(64, 48)), Result::Ok);
    FillBuffer(defaultBuffer, 0x01);
    EXPECT_FALSE(defaultBuffer->ContentsLost());

    defaultBuffer->Release();
    managedBuffer->Release();
    dynamicTexture->Release();
    systemSurface->Release();
}

// In strict mode a reset is refused with InvalidCall as long as a default-pool object exists, even
// when the device is Resettable. The render target blocks it; the managed index buffer does not,
// hence the count of 1.
TEST_F(DeviceHealthTest, StrictResetIsRefusedWhileADefaultPoolObjectLives) {
    FaultPlan plan;
    plan.lostAnswers = 0;
    Device* device = MakeDevice(64, 48, plan);
    ASSERT_NE(device, nullptr);
    device->SetStrictReset(true);
    Surface* target = nullptr;
    IndexBuffer* managed = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(32, 32, Format::A8R8G8B8, false, &target), Result::Ok);
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, Format::Index16, Pool::Managed, &managed),
              Result::Ok);
    EXPECT_EQ(device->CountDefaultPoolResources(), 1u);

    device->Lose();
    EXPECT_EQ(device->TestCooperativeLevel(), Health::Resettable);
    EXPECT_EQ(device->Reset(Settings(64, 48)), Result::InvalidCall);
    EXPECT_TRUE(device->IsLost());
    // A bound target counts too, until the caller lets go of it.
    ASSERT_EQ(device->SetRenderTarget(0, target), Result::Ok);
    // Gives up the test's own reference. The device's binding now keeps the target alive, so the
    // next Reset is still refused.
    target->Release();
    EXPECT_EQ(device->Reset(Settings(64, 48)), Result::InvalidCall);
    Surface* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(&back), Result::Ok);
    // Binding the back buffer drops the last reference to the target. The count falls to 0
    // although the back buffer is bound, so the swap chain's own surfaces don't block a reset.
    ASSERT_EQ(device->SetRenderTarget(0, back), Result::Ok);
    back->Release();
    EXPECT_EQ(device->CountDefaultPoolResources(), 0u);
    EXPECT_EQ(device->Reset(Settings(64, 48)), Result::Ok);
    EXPECT_FALSE(device->IsLost());
    managed->Release();
}

// A level count of 0 asks for the full mip chain: 8, 4, 2 and 1 texels wide, levels 0 to 3. That
// is why PeekLevel(3) below is valid and is the smallest level.
TEST_F(DeviceHealthTest, ResourcesOutliveTheDeviceSafely) {
    Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, Format::A8R8G8B8, Pool::Managed, &texture),
              Result::Ok);
    EXPECT_EQ(texture->GetDevice(), device);
    ASSERT_EQ(device->SetTexture(0, texture), Result::Ok);
    // One reference belongs to the creator and one to the binding at stage 0. Releasing the device
    // drops the second and clears the device pointer in the texture and its levels.
    EXPECT_EQ(texture->GetRefCount(), 2u);
    device->Release();
    // Keeps the fixture from holding a pointer to the device just released.
    m_device = nullptr;
    EXPECT_EQ(texture->GetRefCount(), 1u);
    EXPECT_EQ(texture->GetDevice(), nullptr);
    EXPECT_EQ(texture->PeekLevel(3)->GetDevice(), nullptr);
    texture->Release();
}

TEST_F(DeviceHealthTest, CapsFormatsModesAndEvict) {
    FaultPlan plan;
    // A format refused by the plan is turned down both by CheckDeviceFormat and by the
    // CreateTexture call further down, so asking first and just trying agree.
    plan.refusedFormats = {Format::Dxt1};
    Device* device = MakeDevice(64, 48, plan);
    ASSERT_NE(device, nullptr);
    DeviceCaps caps;
    m_adapter->GetCaps(caps);
    EXPECT_EQ(caps.maxTextureWidth, 4096u);
    EXPECT_EQ(caps.maxSimultaneousTextures, 8u);
    EXPECT_EQ(caps.numSimultaneousRenderTargets, 1u);
    EXPECT_TRUE(caps.hardwareTransformAndLight);

    const Format display = Format::X8R8G8B8;
    EXPECT_EQ(m_adapter->CheckDeviceFormat(display, 0, ResourceKind::Texture, Format::Dxt5),
              Result::Ok);
    EXPECT_EQ(m_adapter->CheckDeviceFormat(display, 0, ResourceKind::Texture, Format::Dxt1),
              Result::NotAvailable);
    EXPECT_EQ(m_adapter->CheckDeviceFormat(display, Usage::RenderTarget, ResourceKind::Texture,
                                           Format::R32F),
              Result::Ok);
    // Dxt5 passed as a plain texture above; it is the render-target usage that rules it out here.
    EXPECT_EQ(m_adapter->CheckDeviceFormat(display, Usage::RenderTarget, ResourceKind::Texture,
                                           Format::Dxt5),
              Result::NotAvailable);
    EXPECT_EQ(m_adapter->CheckDeviceFormat(display, 0, ResourceKind::Texture, Format::Unknown),
              Result::NotAvailable);
    EXPECT_EQ(m_adapter->CheckDepthStencilMatch(display, Format::A8R8G8B8, Format::D16),
              Result::Ok);
    EXPECT_EQ(m_adapter->CheckDepthStencilMatch(display, Format::A8R8G8B8, Format::D24X8),
              Result::Ok);
    // Depth formats the rasteriser cannot test against are not offered.
    EXPECT_EQ(m_adapter->CheckDepthStencilMatch(display, Format::A8R8G8B8, Format::D32),
              Result::NotAvailable);
    EXPECT_EQ(m_adapter->CheckDepthStencilMatch(display, Format::A8R8G8B8, Format::Unknown),
              Result::NotAvailable);

    Texture* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, Format::Dxt1, Pool::Managed, &texture),
              Result::NotAvailable);

    DisplayMode mode;
    EXPECT_EQ(m_adapter->GetDisplayMode(mode), Result::Ok);
    EXPECT_EQ(mode.format, Format::X8R8G8B8);
    // Valid mode indices run from 0 to count - 1, so asking for index count itself is an
    // InvalidCall.
    const uint32_t count = m_adapter->GetDisplayModeCount(Format::X8R8G8B8);
    ASSERT_GT(count, 0u);
    EXPECT_EQ(m_adapter->EnumDisplayMode(Format::X8R8G8B8, 0, mode), Result::Ok);
    EXPECT_EQ(mode.width, 640u);
    EXPECT_EQ(m_adapter->EnumDisplayMode(Format::X8R8G8B8, count, mode), Result::InvalidCall);
    EXPECT_EQ(m_adapter->GetDisplayModeCount(Format::A8R8G8B8), 0u);

    // The counter goes up per call, whether or not there is anything to evict: this test has
    // created no managed resource.
    device->EvictManagedResources();
    device->EvictManagedResources();
    EXPECT_EQ(device->GetEvictCount(), 2u);
}

} // namespace
} // namespace amv::gpu::test
