/*
 * Tests two pieces of input start-up: the link that clears target latches when a setting is
 * activated, and the source of the pointer's tool plane distance. The link is handed to the
 * configuration step by pointer and is used again after the step has been destroyed. The distance
 * comes from a fake camera whose value the test changes between reads.
 */
#include "boot/input/InputBoot.h"
#include "boot/input/PointerBoot.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/WeakRef.h"
#include "input/InputConfiguration.h"
#include "input/TargetEntityLatch.h"
#include "properties/rules/RuleWorldServices.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

class LatchTarget final : public IEntityIdentity {
public:
    uintptr_t GetEntityId() const override { return 3; }
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }

private:
    WeakRefTarget m_anchor{this};
};

TEST(InputBoot, AnActivatedSettingClearsTheTargetLatchesWhileTheConfigurationLives) {
    // Declared outside the inner block because it has to outlive the step that attaches to it.
    SettingInputLatches link;
    LatchTarget target;
    {
        InputConfigurationStep step(InputConfigurationServices{}, &link);
        ASSERT_NE(step.configuration, nullptr);
        // The GUI system is the stand-in's.
        EXPECT_NE(step.configuration->GetGUISystem(), nullptr);
        TargetEntityLatch* latch = step.configuration->GetTargetLatch(0);
        ASSERT_NE(latch, nullptr);
        // The target's id is 3, so the change to 0 after the activation shows that the latch was
        // emptied.
        latch->SetTarget(EntityHandle(&target, nullptr));
        EXPECT_EQ(latch->GetTarget().GetId(), 3u);
        link.OnSettingActivated();
        EXPECT_EQ(latch->GetTarget().GetId(), 0u);
    }
    // The step told the link it is gone: a later setting reaches nothing.
    link.OnSettingActivated();
}

// The active camera as the rules see it, with the tool plane its description gives.
class PlaneCamera final : public IRuleCameraQueries {
public:
    bool IsDefaultCameraActive() override { return true; }
    // Stays true for all the cases, so the fallback to the default follows from the distance
    // alone.
    bool HasActiveCamera() override { return true; }
    bool HasActiveController() override { return false; }
    bool IsSuitableForMagicMoment() override { return false; }
    float GetToolPlaneDistance() override { return distance; }
    float distance = 0.0f;
};

TEST(InputBoot, ThePointerRidesOnTheActiveCamerasToolPlaneOrTheDefaultOne) {
    ToolPlaneCameraSource source;
    EXPECT_FLOAT_EQ(source.GetToolPlaneDistance(), 4.5f) << "no cameras";
    PlaneCamera camera;
    source.SetCameras(&camera);
    // A finite distance above zero is used as it is, even one as small as 0.5. Zero, negative, NaN
    // and infinite values give 4.5.
    const struct {
        float described;
        float used;
    } cases[] = {
        {14.0f, 14.0f},
        {0.5f, 0.5f},
        // No game camera active.
        {0.0f, 4.5f},
        {-3.0f, 4.5f},
        {std::numeric_limits<float>::quiet_NaN(), 4.5f},
        {std::numeric_limits<float>::infinity(), 4.5f},
    };
    for (const auto& c : cases) {
        // The source keeps the camera's pointer and asks again on each read, so SetCameras need
        // not be repeated.
        camera.distance = c.described;
        EXPECT_FLOAT_EQ(source.GetToolPlaneDistance(), c.used) << c.described;
    }
}

} // namespace
