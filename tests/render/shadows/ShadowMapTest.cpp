/*
 * Renders shadow maps on a test device and checks the fitted camera, the cleared texels, and the
 * device's targets before and after. The fixture opens the device, creates one map and sets up a
 * scene camera; the tests then wrap the map in a shadow texture and call BeginRender and EndRender
 * on it. BeginRender can refuse, for want of a suitable camera, a box to fit or a working device,
 * and the tests follow such refusals with EndRender to see that it does no harm.
 */
#include "../ral/RalDeviceSupport.h"

#include "core/refs/KRIntrusivePointer.h"
#include "platform/gpu/Surface.h"
#include "render/lighting/ShadowCamera.h"
#include "render/lighting/ShadowMapTexture.h"
#include "render/ral/IRALLighting.h"
#include "render/ral/IRALTexture.h"
#include "render/scene/OrthoRenderCamera.h"
#include "render/util/BoundingVolume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>

namespace {

class ShadowMapTest : public RalDeviceTest {
protected:
    // The texture limit is set before the device is opened and the map is created after it. The
    // limit of 2048 makes row 2047, read by the first test, the last one a map can have. The scene
    // camera's values are applied once they are all set.
    void SetUp() override {
        RalDeviceTest::SetUp();
        amv::gpu::FaultPlan plan;
        plan.maxTextureSize = 2048;
        m_device->SetFaultPlan(plan);
        ASSERT_EQ(Open(), RALStatus::Ok);
        m_map.reset(m_device->CreateShadowMap());
        ASSERT_NE(m_map, nullptr);
        m_scene.SetWidth(16);
        m_scene.SetNearDistance(1);
        m_scene.SetFarDistance(50);
        m_scene.LookAt({0, 10, 20}, {0, 0, 0}, {0, 1, 0}, true);
        m_scene.Apply();
    }
    void TearDown() override {
        // The map belongs to the device, so it is released before the base class takes the device
        // down.
        m_map.reset();
        RalDeviceTest::TearDown();
    }
    // Reads one four-byte float back from the map. Rows are pitch bytes apart, which may be more
    // than the width needs, so texel (1000, 2047) starts at 2047 * pitch + 4000. If the lock fails
    // the result is -1, which cannot be mistaken for the cleared value of 1.
    float Texel(uint32_t x, uint32_t y) {
        int32_t pitch = 0;
        auto* bytes = static_cast<uint8_t*>(m_map->GetTexture()->Lock(&pitch, 0, kRALLockReadBack));
        float value = -1.0f;
        if (bytes != nullptr) {
            std::memcpy(&value, bytes + y * pitch + x * 4, 4);
            m_map->GetTexture()->Unlock();
        }
        return value;
    }

    std::unique_ptr<IRALShadowMap> m_map;
    OrthoRenderCamera m_scene;
};

TEST_F(ShadowMapTest, BeginFitsTheCameraAndClearsTheMapToWhite) {
    SceneRenderFactory factory(m_device.get(), nullptr, nullptr);
    std::unique_ptr<RenderCamera> camera(factory.CreateShadowCamera());
    KRIntrusivePointer<IShadowMapTexture> texture(factory.CreateShadowMapTexture(m_map.get()));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetName(), UnicodeStringToken(u"KRRShadowMap"));
    EXPECT_EQ(texture->GetType(), 15);
    EXPECT_EQ(texture->GetTexture(), m_map->GetTexture());
    const AABox box({0, 0, 0}, 30, 6, 30);
    ASSERT_TRUE(texture->BeginRender(*camera, m_scene, {0.2f, -1, 0.1f}, &box));
    EXPECT_TRUE(texture->IsRendering());
    EXPECT_TRUE(texture->EndRender());
    EXPECT_FALSE(texture->IsRendering());
    EXPECT_EQ(Texel(0, 0), 1.0f);
    EXPECT_EQ(Texel(1000, 2047), 1.0f);
    // The factory returns the base type, and the near distance wanted is the fitted one: 5, where
    // the scene camera has 1.
    auto* shadow = static_cast<ShadowCamera*>(camera.get());
    EXPECT_NEAR(shadow->GetNearDistance(), 5.0f, 1e-3f);

    // Neither a camera of another kind nor a volume other than a box can be fitted.
    OrthoRenderCamera plain;
    EXPECT_FALSE(texture->BeginRender(plain, m_scene, {0, -1, 0}, &box));
    const Sphere sphere({0, 0, 0}, 4);
    EXPECT_FALSE(texture->BeginRender(*camera, m_scene, {0, -1, 0}, &sphere));
    texture->EndRender();

    // A wrapper may start without a texture and be given one later. A shadow texture cannot:
    // without a map the factory returns null.
    KRIntrusivePointer<ITextureWrapper> wrapper(factory.CreateTextureWrapper(nullptr));
    EXPECT_EQ(wrapper->GetName(), UnicodeStringToken(u"KRRRALTextureWrapper"));
    EXPECT_EQ(wrapper->GetTexture(), nullptr);
    wrapper->SetTexture(m_map->GetTexture());
    EXPECT_EQ(wrapper->GetTexture(), m_map->GetTexture());
    EXPECT_EQ(factory.CreateShadowMapTexture(nullptr), nullptr);
}

TEST_F(ShadowMapTest, ALostDeviceClearsNothing) {
    KRRShadowMap texture(m_map.get(), m_device.get());
    ShadowCamera camera;
    const AABox box({0, 0, 0}, 30, 6, 30);
    // A full begin and end succeeds first, so the refusals below come from the lost device and not
    // from the camera or the box.
    ASSERT_TRUE(texture.BeginRender(camera, m_scene, {0, -1, 0}, &box));
    texture.EndRender();
    Native()->Lose();
    EXPECT_FALSE(texture.BeginRender(camera, m_scene, {0, -1, 0}, &box));
    EXPECT_FALSE(texture.EndRender());
}

TEST_F(ShadowMapTest, AnEndAfterABeginThatCouldNotFitLeavesTheFramesTargets) {
    // The device's colour and depth targets, compared by address only.
    auto targets = [this] {
        amv::gpu::Surface* colour = m_device->GetRenderTarget(0);
        amv::gpu::Surface* depth = m_device->GetDepthStencilSurface();
        for (amv::gpu::Surface* surface : {colour, depth}) {
            // The device's getters add a reference to the surface they return. It is given back
            // here, which is enough because the pointers are compared and not used. Either target
            // may be absent.
            if (surface != nullptr) {
                surface->Release();
            }
        }
        return std::pair{colour, depth};
    };
    KRRShadowMap texture(m_map.get(), m_device.get());
    ShadowCamera camera;
    const AABox box({0, 0, 0}, 30, 6, 30);
    const auto frame = targets();
    ASSERT_NE(frame.first, nullptr);
    ASSERT_NE(frame.second, nullptr);
    ASSERT_TRUE(texture.BeginRender(camera, m_scene, {0, -1, 0}, &box));
    // Shows that a successful begin really replaces the targets. Without this, finding them
    // unchanged after the end would prove nothing.
    EXPECT_NE(targets(), frame);
    texture.EndRender();
    EXPECT_EQ(targets(), frame);
    // Without a region to fit, the map is never begun, and its end must not give the frame's
    // targets away.
    EXPECT_FALSE(texture.BeginRender(camera, m_scene, {0, -1, 0}, nullptr));
    texture.EndRender();
    EXPECT_EQ(targets(), frame);
}

} // namespace
