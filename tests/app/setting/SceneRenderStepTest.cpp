/*
 * Checks what a render step hands to the scene renderer each frame, and that activating a setting
 * makes the renderer skip frames. A recording renderer stores the arguments in place of drawing.
 * One test drives a real SettingManager from no setting to an active one and compares the frames
 * before and after; the other sends the activation message straight to the listener.
 */
#include "SettingDoubles.h"

#include "boot/render/SettingFrameObjects.h"
#include "messages/MessageTypeIds.h"
#include "render/scene/MagicMomentEffect.h"
#include "render/scene/SceneRenderer.h"

#include <gtest/gtest.h>

namespace setting_test {
namespace {

// Keeps what each frame was asked to draw with.
class RecordingScene final : public SceneRenderer {
public:
    // Null for every base argument is enough here, since the overridden RenderFrame draws nothing.
    RecordingScene()
        : SceneRenderer(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr) {}
    // Stores a copy per frame, so the first frame can still be checked after the second.
    void RenderFrame(const SceneFrameArgs& args) override { frames.push_back(args); }
    std::vector<SceneFrameArgs> frames;
};

class ExclusiveOverlay final : public ISceneOverlay {
public:
    bool IsExclusive() const override { return true; }
    bool DrawPreScene() override { return false; }
    bool DrawPostScene() override { return false; }
};

TEST(SceneRenderStep, FeedsTheActiveSettingsEnvironmentAndReadsTheShadowPassEachFrame) {
    Events events;
    KRMessageManager bus;
    FakeClock clock;
    FakeResources resources{events};
    KRIntrusivePointer<KRPropertyMap> setting = NewMap();
    resources.files["A.xml"] = setting;
    WorldRecord record;
    RecordingWorld world{nullptr, record};
    SettingContent::Services contentServices;
    contentServices.world = &world;
    SettingContentFactory contentFactory(contentServices);
    SettingManagerServices services;
    services.resources = &resources;
    services.clock = &clock;
    services.contentFactory = &contentFactory;
    SettingManager manager(&bus, std::move(services));

    RecordingScene scene;
    ExclusiveOverlay overlay;
    ShadowPass* shadowSlot = nullptr;
    SceneRenderStep step(&manager, nullptr, &scene, &overlay, &shadowSlot, nullptr, nullptr,
                         nullptr);
    step.SetPresenterFlag(true);
    // A frame is rendered even with no setting active; its object group is then "None".
    step.Update();
    ASSERT_EQ(scene.frames.size(), 1u);
    EXPECT_STREQ(scene.frames[0].objectGroup.CStr(), "None");
    EXPECT_EQ(scene.frames[0].overlay, &overlay);
    EXPECT_TRUE(scene.frames[0].present);
    EXPECT_TRUE(scene.frames[0].presenterFlag);

    manager.BeginSettingChange(UnicodeStringToken(u"A.xml"), StringToken(), StringToken());
    // A setting change is spread over several updates and is done when the state is back to 0. The
    // limit of 30 turns a change that gets stuck into a failed assertion below instead of an
    // endless loop.
    for (int32_t i = 0; i < 30 && manager.GetState() != 0; ++i) {
        manager.Update();
    }
    ASSERT_TRUE(manager.IsSettingActive());
    // Any non-null address will do, because the pointer is compared and not dereferenced. The step
    // was given the slot's address, so it has to pick up the new value on its next frame.
    shadowSlot = reinterpret_cast<ShadowPass*>(&shadowSlot);
    step.Update();
    EXPECT_STREQ(scene.frames[1].objectGroup.CStr(), "Meadow");
    EXPECT_EQ(scene.frames[1].shadowPass, shadowSlot);
}

TEST(RenderSkipListener, AnActivatedSettingSkipsTwoFrames) {
    KRMessageManager bus;
    RecordingScene scene;
    RenderSkipListener listener(&bus, &scene);
    KRIntrusivePointer<KRMessage> activated(
        new StringTokenMessage(MsgType::SettingActivated, StringToken("Meadow")));
    bus.Send(activated.Get());
    EXPECT_GE(scene.GetFramesToSkip(), 2u);
}

} // namespace
} // namespace setting_test
