#include "boot/input/InputBoot.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/WeakRef.h"
#include "input/InputConfiguration.h"
#include "input/TargetEntityLatch.h"

#include <gtest/gtest.h>

namespace {

class LatchTarget final : public IEntityIdentity {
public:
    uintptr_t GetEntityId() const override { return 3; }
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }

private:
    WeakRefTarget m_anchor{this};
};

TEST(InputBoot, AnActivatedSettingClearsTheTargetLatchesWhileTheConfigurationLives) {
    SettingInputLatches link;
    LatchTarget target;
    {
        InputConfigurationStep step(InputConfigurationServices{}, &link);
        ASSERT_NE(step.configuration, nullptr);
        // The GUI system is the stand-in's.
        EXPECT_NE(step.configuration->GetGUISystem(), nullptr);
        TargetEntityLatch* latch = step.configuration->GetTargetLatch(0);
        ASSERT_NE(latch, nullptr);
        latch->SetTarget(EntityHandle(&target, nullptr));
        EXPECT_EQ(latch->GetTarget().GetId(), 3u);
        link.OnSettingActivated();
        EXPECT_EQ(latch->GetTarget().GetId(), 0u);
    }
    // The step told the link it is gone: a later setting reaches nothing.
    link.OnSettingActivated();
}

} // namespace
