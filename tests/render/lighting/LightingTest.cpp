/*
 * Exercises lights, fog, shadow maps and screen blur through the device's abstract interfaces,
 * then reads the outcome from the native device, the state cache, the command log or a pixel of
 * the back buffer. The fixture supplies a device that the tests open themselves and a message bus
 * installed as the global instance. A fault plan stands in for weaker hardware: refused formats
 * and small texture limits drive the fallbacks. Loss and reset are played through in the order the
 * device demands, with bus messages at the two turning points.
 */
#include "../ral/RalDeviceSupport.h"

#include "core/math/Vector3.h"
#include "messages/KRMessageManager.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/Surface.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"
#include "render/ral/d3d/RALLightingD3D.h"
#include "render/ral/d3d/RALStateCache.h"

#include <gmock/gmock.h>

#include <cstring>
#include <limits>
#include <memory>

namespace {

using ::testing::Contains;
namespace RS = amv::gpu::RenderState;

// Float render states are held as raw bits in a 32-bit word, so expected distances must be
// converted the same way: 1.0f becomes 0x3f800000. Copying the bytes avoids an aliasing cast.
uint32_t Bits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
}

class LightingTest : public RalDeviceTest {
protected:
    void SetUp() override {
        RalDeviceTest::SetUp();
        // Installed before the test body opens the device, so whatever looks up the instance from
        // then on finds this bus.
        KRMessageManager::SetInstance(&m_bus);
    }
    void TearDown() override {
        // The base goes first, while the bus is still the instance, so objects it destroys can
        // still reach it. The pointer must then be cleared because m_bus dies with the fixture.
        RalDeviceTest::TearDown();
        KRMessageManager::SetInstance(nullptr);
    }
    // A failed read is reported without ending the test, since a function returning a value cannot
    // use ASSERT; the caller then compares a default record.
    amv::gpu::Light LightAt(uint32_t index) {
        amv::gpu::Light light;
        EXPECT_EQ(Native()->GetLight(index, light), amv::gpu::Result::Ok);
        return light;
    }
    // The first cooperative-level check must report the loss and the second that a reset is due;
    // Reset follows only then. Listeners hear of the loss before Reset, so they can let go of
    // resources, and of the reset once it has succeeded. A failed ASSERT leaves this helper, not
    // the calling test.
    void LoseAndReset() {
        Native()->Lose();
        ASSERT_EQ(m_device->TestCooperativeLevel(), RALStatus::DeviceLost);
        RALDeviceLostOrResetMessage lost(false, m_device.get());
        m_bus.Send(&lost);
        ASSERT_EQ(m_device->TestCooperativeLevel(), RALStatus::DeviceNotReset);
        ASSERT_TRUE(m_device->Reset());
        RALDeviceLostOrResetMessage reset(true, m_device.get());
        m_bus.Send(&reset);
    }

    KRMessageManager m_bus;
};

TEST_F(LightingTest, LightRecordsScaleColoursAndFillTheirKind) {
    ASSERT_EQ(Open(), RALStatus::Ok);
    std::unique_ptr<IRALLight> sun(m_device->CreateDirectionalLight(Vector3(0, -1, 0)));
    auto* directional = static_cast<RALDirectionalLightD3D*>(sun.get());
    // Intensity multiplies the colour, alpha included: green 0.5 * 0.5 gives 0.25 and alpha 1.0 *
    // 0.5 gives 0.5. Ambient stays at zero.
    directional->intensity = 0.5f;
    directional->color = {1.0f, 0.5f, 0.0f, 1.0f};
    sun->Apply(0, m_device.get());
    amv::gpu::Light record = LightAt(0);
    EXPECT_EQ(record.type, amv::gpu::LightType::Directional);
    EXPECT_FLOAT_EQ(record.diffuse.g, 0.25f);
    EXPECT_FLOAT_EQ(record.diffuse.a, 0.5f);
    EXPECT_FLOAT_EQ(record.specular.r, 0.5f);
    EXPECT_FLOAT_EQ(record.ambient.r, 0.0f);
    EXPECT_FLOAT_EQ(record.direction.y, -1.0f);

    std::unique_ptr<IRALLight> lamp(m_device->CreatePointLight(Vector3(1, 2, 3), 0.1f, 0.2f, 0.3f));
    lamp->Apply(1, m_device.get());
    record = LightAt(1);
    EXPECT_EQ(record.type, amv::gpu::LightType::Point);
    // CreatePointLight takes no range, so the record gets the largest float and the three
    // attenuation factors alone decide how the light fades.
    EXPECT_EQ(record.range, 3.402823466e38f);
    EXPECT_EQ(record.falloff, 0.0f);
    EXPECT_FLOAT_EQ(record.attenuation2, 0.3f);
    EXPECT_FLOAT_EQ(record.position.z, 3.0f);

    std::unique_ptr<IRALLight> spot(m_device->CreateSpotLight(Vector3(0, 5, 0), Vector3(0, -1, 0),
                                                              1.0f, 0.0f, 0.0f, 0.3f, 0.6f));
    spot->Apply(2, m_device.get());
    record = LightAt(2);
    EXPECT_EQ(record.type, amv::gpu::LightType::Spot);
    EXPECT_EQ(record.range, std::numeric_limits<float>::max());
    EXPECT_EQ(record.falloff, 1.0f);
    EXPECT_FLOAT_EQ(record.theta, 0.3f);
    EXPECT_FLOAT_EQ(record.phi, 0.6f);
    // Neither colour nor intensity was set on the spot, so this shows that a new light starts at
    // full strength.
    EXPECT_FLOAT_EQ(record.diffuse.r, 1.0f);
}

TEST_F(LightingTest, FogBecomesTheCachesDefaults) {
    ASSERT_EQ(Open(), RALStatus::Ok);
    std::unique_ptr<IRALFogApplier> fog(m_device->CreateFogApplier());
    RALStateCache* cache = m_device->GetStateCache();
    RALFogDesc desc;
    desc.color = {1.0f, 0.0f, 0.0f, 1.0f};
    // Density travels as the raw bits of a float, here 0.5f, and arrives in the state unchanged.
    desc.density = 0x3f000000;
    desc.start = 10.0f;
    desc.end = 10.0f;
    desc.tableMode = 3;
    desc.rangeFog = true;
    fog->Apply(true, desc);
    // Start equal to end: off, and the start just before the end.
    EXPECT_EQ(cache->GetRenderState(RS::FogEnable), 0u);
    // 10 - 1 = 9. Linear fog divides by end minus start, so equal distances would divide by zero.
    EXPECT_EQ(cache->GetRenderStateDefault(RS::FogStart), Bits(9.0f));
    EXPECT_EQ(cache->GetRenderStateDefault(RS::FogEnd), Bits(10.0f));
    EXPECT_EQ(cache->GetRenderStateDefault(RS::RangeFogEnable), 1u);
    EXPECT_EQ(cache->GetRenderStateDefault(RS::FogTableMode), 3u);
    EXPECT_EQ(cache->GetRenderStateDefault(RS::FogDensity), 0x3f000000u);

    // Now the end lies beyond the start, so fog switches on and the start of 10 passes through
    // unadjusted.
    desc.end = 100.0f;
    fog->Apply(true, desc);
    EXPECT_EQ(cache->GetRenderState(RS::FogEnable), 1u);
    EXPECT_EQ(cache->GetRenderState(RS::FogStart), Bits(10.0f));
    desc.color = {0.0f, 0.0f, 1.0f, 1.0f};
    fog->Apply(true, desc);
    m_device->CommitStates();

    // A batch of its own colour gets the applied one back at the next commit.
    cache->SetRenderState(RS::FogColor, 0xff00ff00u);
    m_device->CommitStates();
    Log().Enable(true);
    // Empties the log, so the match below can come only from the commit that follows.
    TakeLog();
    m_device->CommitStates();
    // The log names states by number, 34 being the fog colour. The colour is packed as alpha, red,
    // green, blue, so opaque blue reads 0xff0000ff.
    EXPECT_THAT(TakeLog(), Contains("SetRenderState(34, 0xff0000ff)"));
    EXPECT_EQ(cache->GetRenderState(RS::FogColor), 0xff0000ffu);
}

TEST_F(LightingTest, ShadowMapFallsBackInSizeAndFormat) {
    struct Case {
        std::vector<amv::gpu::Format> refused;
        uint32_t maxSize;
        int32_t size;
        RALFormat format;
    };
    // Refusing R32F alone changes the format and keeps 4096; a limit of 2048 alone halves the size
    // and keeps R32F; the third row needs both steps. With both formats refused nothing is left to
    // try, and size 0 marks that no map is expected.
    const std::vector<Case> cases = {
        {{amv::gpu::Format::R32F}, 4096, 4096, RALFormat::R16F},
        {{}, 2048, 2048, RALFormat::R32F},
        {{amv::gpu::Format::R32F}, 2048, 2048, RALFormat::R16F},
        {{amv::gpu::Format::R32F, amv::gpu::Format::R16F}, 4096, 0, RALFormat::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        amv::gpu::FaultPlan plan;
        plan.refusedFormats = c.refused;
        plan.maxTextureSize = c.maxSize;
        // Set while the device is closed; the Release that ends each round lets the next Open
        // start under its own plan.
        m_device->SetFaultPlan(plan);
        ASSERT_EQ(Open(), RALStatus::Ok);
        std::unique_ptr<IRALShadowMap> map(m_device->CreateShadowMap());
        if (c.size == 0) {
            EXPECT_EQ(map, nullptr);
        } else {
            ASSERT_NE(map, nullptr);
            EXPECT_EQ(map->GetSize(), c.size);
            EXPECT_EQ(map->GetDesc().format, c.format);
            EXPECT_TRUE(map->GetDesc().dynamic);
            EXPECT_EQ(map->GetParams()[1], 1.0f);
        }
        // The map goes before the device it was created on is released.
        map.reset();
        m_device->Release();
    }
}

TEST_F(LightingTest, ShadowMapAndBlurAcrossLossAndReset) {
    amv::gpu::FaultPlan plan;
    plan.maxTextureSize = 2048;
    m_device->SetFaultPlan(plan);
    ASSERT_EQ(Open(), RALStatus::Ok);
    std::unique_ptr<IRALShadowMap> map(m_device->CreateShadowMap());
    ASSERT_NE(map, nullptr);
    std::unique_ptr<IRALScreenBlur> blur(m_device->CreateScreenBlur());
    EXPECT_EQ(blur->GetWidth(), 64u);
    EXPECT_EQ(blur->GetHeight(), 48u);
    ASSERT_NE(blur->GetTexture(), nullptr);
    ASSERT_TRUE(blur->Begin());
    EXPECT_TRUE(blur->End());
    ASSERT_TRUE(map->Begin());
    map->End();

    Native()->Lose();
    // Here true means lost, the reverse of the flag RALDeviceLostOrResetMessage takes in
    // LoseAndReset.
    map->OnDeviceLostOrReset(m_device.get(), true);
    EXPECT_EQ(map->GetSize(), 0);
    EXPECT_FALSE(map->Begin());
    // The blur is told nothing directly and has to recover through this cycle, whereas the map is
    // notified by hand.
    LoseAndReset();
    EXPECT_NE(blur->GetTexture(), nullptr);
    EXPECT_TRUE(blur->Begin());
    EXPECT_TRUE(blur->End());
    map->OnDeviceLostOrReset(m_device.get(), false);
    // Creation runs through the size fallback again, so the map returns at the limited 2048.
    EXPECT_EQ(map->GetSize(), 2048);
    blur->SetAmount(0.5f);
    EXPECT_EQ(static_cast<RALScreenBlurD3D*>(blur.get())->GetAmount(), 0.5f);
}

TEST_F(LightingTest, NoBlurBeforeTheDeviceIsOpened) {
    // The unique_ptr frees a blur that should not have been made, at the end of the statement.
    EXPECT_EQ(std::unique_ptr<IRALScreenBlur>(m_device->CreateScreenBlur()), nullptr);
    ASSERT_EQ(Open(), RALStatus::Ok);
    EXPECT_NE(std::unique_ptr<IRALScreenBlur>(m_device->CreateScreenBlur()), nullptr);
}

// A back buffer larger than any texture the device makes now: the blur has a target without a
// surface, cannot capture, and must not wipe the frame it leaves current.
TEST_F(LightingTest, ABlurThatCannotCaptureLeavesTheFrameAlone) {
    ASSERT_EQ(Open(), RALStatus::Ok);
    // Lowered after opening, so the back buffer already exists and only textures made from now on
    // are held to 32.
    m_device->GetAdapter()->GetFaultPlan().maxTextureSize = 32;
    std::unique_ptr<IRALScreenBlur> blur(m_device->CreateScreenBlur());
    m_device->Clear(true, true, false, RALColor{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
    EXPECT_FALSE(blur->Begin());
    EXPECT_FALSE(blur->End());
    amv::gpu::Surface* back = nullptr;
    ASSERT_EQ(Native()->GetBackBuffer(&back), amv::gpu::Result::Ok);
    uint32_t pixel = 0;
    // Row 10, column 10, at four bytes a pixel; rows are stepped by the pitch, which may exceed
    // the visible width.
    std::memcpy(&pixel, back->Bits() + 10 * back->GetPitch() + 10 * 4, 4);
    back->Release();
    // The mask drops the top byte, so only the colour is compared, not alpha.
    EXPECT_EQ(pixel & 0xFFFFFFu, 0x0000FFu) << "the frame's clear colour stays";
}

} // namespace
