/*
 * Drives an alternate-camera engine over doubles of the stage: extra cameras are added, the panel
 * is opened, hovered, pressed and closed, and the GUI messages it sends are compared as short
 * strings. Time advances in fixed steps through Panel::Run, so a test opens the panel, runs past
 * the 0.5 s opening and then hovers, presses or closes. Messages pile up in PanelCalls until Take
 * empties it, so each expectation covers what was sent since the last Take. The final two tests go
 * through the stage view's controller instead of the bare engine.
 */
#include "StageDoubles.h"

#include "camera/controllers/StageAlternateCameras.h"
#include "camera/controllers/StageOrbit.h"
#include "camera/controllers/StageZoom.h"
#include "messages/KRGUIMessage.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"

#include <cmath>
#include <memory>
#include <sstream>

using namespace camera_test;

namespace {

// A stage camera whose controller frames every point from a fixed pose and records restores.
class OtherStageCamera final : public GameCamera {
public:
    int32_t GetKind() const override { return kCameraKindStageView; }
};

// The two poses differ enough to tell from the eye alone which one a flight aimed at: the framed
// view stands at height 4, the start view at height 8. With frames false the framed view is
// withheld, which leaves the engine with the start view.
class FramingController final : public GameCameraController {
public:
    explicit FramingController(const CameraControllerInputs& inputs, bool frames)
        : GameCameraController(inputs), m_frames(frames) {
        view.SetPosition({10.0f, 4.0f, 0.0f});
        view.SetDirection({-1.0f, 0.0f, 0.0f});
        view.SetFieldOfView(0.8f);
        start.SetPosition({0.0f, 8.0f, 8.0f});
        start.SetDirection({0.0f, -0.6f, -0.8f});
        start.SetFieldOfView(0.9f);
    }
    void OnMessage(KRMessage*) override {}
    void Activate() override {}
    void Update(float) override {}
    void RequestRestore() override { ++restores; }
    const CameraPose* GetStartPose() const override { return &start; }
    // The point is ignored, so the expected target doesn't depend on where the stage camera looks.
    // The pointer refers to a member and is good for as long as the controller lives.
    const CameraPose* ComputeViewOfPoint(const Vector3&, const float*) override {
        return m_frames ? &view : nullptr;
    }
    CameraPose view;
    CameraPose start;
    int restores = 0;

private:
    bool m_frames;
};

// Every "ForceGUIAction" with its typed arguments, e.g. "addCamera u0 s:hut w:Hut f0.25 f0.5".
class PanelCalls final : public KRUListener {
public:
    explicit PanelCalls(KRMessageManager* messages) : KRUListener(messages) {
        messages->Subscribe(MsgType::ForceGUIAction, this);
    }
    void OnMessage(KRMessage* message) override {
        auto* gui = dynamic_cast<KRGUIMessage*>(message);
        if (gui == nullptr) {
            return;
        }
        StringToken action;
        KRPropertyMap::GetStringToken(*gui->GetPayload(), "GUIActionToForce", action);
        std::ostringstream out;
        out << action.CStr();
        KRIntrusivePointer<KRPropertyVector> args;
        if (KRPropertyMap::GetObjectRef(*gui->GetPayload(),
                                        StringToken("GUIActionToForceParameters"), args)) {
            for (int32_t i = 0; i < args->Count(); ++i) {
                KRPropertyValue* value = args->HolderAt(i)->GetValue();
                // The type letter is part of the expected text, so an index sent as a signed int
                // (i0) can't pass for an unsigned one (u0). A value of another type shows as a
                // question mark instead of vanishing.
                if (auto* u = dynamic_cast<UnsignedIntPropertyValue*>(value)) {
                    out << " u" << u->Payload();
                } else if (auto* n = dynamic_cast<IntPropertyValue*>(value)) {
                    out << " i" << n->Payload();
                } else if (auto* f = dynamic_cast<FloatPropertyValue*>(value)) {
                    // Default stream formatting drops trailing zeros: 1.0 reads f1 and 0.25 reads
                    // f0.25.
                    out << " f" << f->Payload();
                } else if (auto* b = dynamic_cast<BoolPropertyValue*>(value)) {
                    out << " b" << (b->Payload() ? 1 : 0);
                } else if (auto* s = dynamic_cast<StringPropertyValue*>(value)) {
                    out << " s:" << s->Payload().CStr();
                } else if (auto* w = dynamic_cast<UnicodeStringValue*>(value)) {
                    out << " w:";
                    for (uint32_t c = 0; c < w->Payload().GetLength(); ++c) {
                        out << static_cast<char>(w->Payload().GetData()[c]);
                    }
                } else {
                    out << " ?";
                }
            }
        }
        calls.push_back(out.str());
    }
    // Leaves the list empty, so a test can also call it just to discard the opening messages.
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }
    std::vector<std::string> calls;
};

// The preview camera may differ from the entry's own, which allows an entry whose own camera
// doesn't exist. Positions are percentages: 25 and 50 arrive in addCamera as 0.25 and 0.5.
Desc Entry(const char* camera, const char* preview, float x, float y) {
    Desc entry;
    entry.Token("CameraId", camera).Token("PreCameraId", preview).Token("CameraIcon", camera);
    KRUnicodeString name;
    name.AssignNarrow(camera);
    entry->Set(StringToken("UnicodeCameraName"), NewUnicodeStringPropertyValue(name));
    entry.Float("IconPositionX", x).Float("IconPositionY", y);
    return entry;
}

// The icon sizes are percentages too: within 0.05 of an icon the score is 1, and it falls to 0 at
// 0.2. Opening and closing take 0.5 s, the flight to a chosen camera 1 s and the hover blend 2 s.
Desc Engine(std::vector<Desc> entries) {
    Desc engine;
    engine.Float("TransitionTime", 1.0f)
        .Float("PreTransitionTime", 0.5f)
        .Float("ReverseTransitionTime", 0.5f)
        .Float("InterTransitionTime", 2.0f)
        .Float("IconZoneSize", 20.0f)
        .Float("InnerIconSize", 5.0f)
        .List("AlternateCameras", entries);
    return engine;
}

// The stage camera at home plus "Meadow" and "Hut", each a stage camera with a framing
// controller, and the engine over the given description.
struct Panel {
    explicit Panel(const Desc& engine, bool frames = true) : calls(&stage.messages) {
        description.Map("AlternateCameraEngine", engine);
        for (const char* name : {"Meadow", "Hut"}) {
            auto camera = std::make_unique<OtherStageCamera>();
            camera->SetFieldOfView(0.9f);
            camera->LookAt({0.0f, 8.0f, 8.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, true);
            CameraControllerInputs inputs;
            inputs.camera = camera.get();
            auto controller = std::make_unique<FramingController>(inputs, frames);
            // Kept as a raw pointer before ownership moves to the camera and then to the stage's
            // set. Index 0 is Meadow, 1 is Hut.
            controllers.push_back(controller.get());
            camera->SetController(std::move(controller));
            stage.set.AddCamera(name, std::move(camera));
        }
        orbit = std::make_unique<StageOrbit>(*stage.camera, description.Get(), nullptr);
        zoom = std::make_unique<DistanceZoom>(stage.camera->GetFieldOfView());
        // Built last because it is handed the stage, the orbit and the zoom; as the last member it
        // is also destroyed before them.
        engineUnderTest = std::make_unique<AlternateCameraEngine>(
            *stage.camera, &stage.set, &stage.messages, *orbit, *zoom, description.Get());
    }
    // Run(0.5f) makes ten steps. The 1e-4 margin keeps rounding in the summed t from adding an
    // eleventh.
    void Run(float seconds) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += 0.05f) {
            engineUnderTest->Update(0.05f);
        }
    }
    Stage stage;
    PanelCalls calls;
    Desc description;
    std::vector<FramingController*> controllers;
    std::unique_ptr<StageOrbit> orbit;
    std::unique_ptr<DistanceZoom> zoom;
    std::unique_ptr<AlternateCameraEngine> engineUnderTest;
};

} // namespace

TEST(AlternateCameraEngine, OpeningListsUsableCamerasWithTypedCallsInOrder) {
    Desc incomplete = Entry("Hut", "Hut", 50.0f, 50.0f);
    incomplete->Remove(StringToken("IconPositionY"));
    Panel panel(Engine({Entry("Meadow", "Meadow", 25.0f, 50.0f), incomplete,
                        Entry("Gone", "Meadow", 75.0f, 50.0f), Entry("Hut", "Hut", 75.0f, 25.0f)}));
    AlternateCameraEngine& engine = *panel.engineUnderTest;
    // The entry without its icon height is dropped when read.
    ASSERT_EQ(engine.GetEntries().size(), 3u);
    engine.Open();
    EXPECT_EQ(engine.GetState(), AlternateCameraEngine::kOpening);
    // Gone keeps its place in the list although no camera has that name. It isn't announced, and
    // Hut after it still goes out as index 2, so the GUI's indices match those that Press takes.
    EXPECT_EQ(panel.calls.Take(),
              (std::vector<std::string>{
                  "flushCameraData", "addCamera u0 s:Meadow w:Meadow f0.25 f0.5",
                  "addCamera u2 s:Hut w:Hut f0.75 f0.25", "cameraTransitionIn f0.5"}));
    EXPECT_FALSE(engine.GetEntries()[1].enabled);
    // The preview is the preview camera's start view.
    EXPECT_NEAR(engine.GetEntries()[0].preview.GetFieldOfView(), 0.9f, 1e-6f);
    // Closing waits for the opening flight.
    EXPECT_FALSE(engine.Close());
    panel.Run(0.5f);
    EXPECT_EQ(engine.GetState(), AlternateCameraEngine::kSelecting);
    // A missing camera's entry ignores presses; so does an index outside the list.
    for (int32_t index : {1, 3, -1}) {
        engine.Press(index);
        EXPECT_EQ(engine.GetState(), AlternateCameraEngine::kSelecting) << index;
    }
    EXPECT_TRUE(panel.calls.Take().empty());
    EXPECT_TRUE(engine.Close());
    EXPECT_EQ(panel.calls.Take(), std::vector<std::string>{"cameraTransitionOut f0.5"});
    panel.Run(0.55f);
    EXPECT_TRUE(engine.IsIdle());
    // Closing must land on the home pose with no turn left in the orbit.
    const Vector3 home = engine.GetHomePose().GetPosition();
    EXPECT_NEAR(Vector3Length(panel.stage.camera->GetEye() - home), 0.0f, 1e-4f);
    EXPECT_EQ(panel.orbit->GetPitch(), 0.0f);
    EXPECT_EQ(panel.orbit->GetYaw(), 0.0f);
}

TEST(AlternateCameraEngine, ASingleCameraIsChosenAtOnce) {
    Panel panel(Engine({Entry("Hut", "Hut", 50.0f, 50.0f)}));
    // With one usable entry there is nothing to choose, so no icons are announced and the flight
    // starts during Open. The f1 is its length, the TransitionTime of 1 s.
    panel.engineUnderTest->Open();
    EXPECT_EQ(panel.engineUnderTest->GetState(), AlternateCameraEngine::kSwitching);
    EXPECT_EQ(panel.calls.Take(), std::vector<std::string>{"cameraTransitionOut f1"});
}

TEST(AlternateCameraEngine, HoverScoresAndHighlightsOnlyOnChange) {
    // One entry alone would be chosen at once, so hovering needs two. Sharing a position, they tie
    // at every hover.
    Panel panel(
        Engine({Entry("Meadow", "Meadow", 50.0f, 50.0f), Entry("Hut", "Hut", 50.0f, 50.0f)}));
    AlternateCameraEngine& engine = *panel.engineUnderTest;
    engine.Open();
    panel.Run(0.5f);
    panel.calls.Take();
    // Exactly on both icons: full score, the earlier entry wins the tie.
    engine.Hover(0.5f, 0.5f);
    EXPECT_FLOAT_EQ(engine.GetBestScore(), 1.0f);
    EXPECT_EQ(panel.calls.Take(), std::vector<std::string>{"cameraHighlight i0 b1"});
    // 0.02 away is inside the inner radius of 0.05, so the score stays full, and the unchanged
    // highlight isn't sent again.
    engine.Hover(0.52f, 0.5f);
    EXPECT_FLOAT_EQ(engine.GetBestScore(), 1.0f);
    EXPECT_TRUE(panel.calls.Take().empty());
    // Halfway between the inner radius and the zone.
    engine.Hover(0.625f, 0.5f);
    // The distance is 0.125, and (0.2 - 0.125) / (0.2 - 0.05) = 0.5.
    EXPECT_NEAR(engine.GetBestScore(), 0.5f, 1e-5f);
    // At the zone radius nothing attracts.
    engine.Hover(0.7f, 0.5f);
    EXPECT_EQ(engine.GetBestScore(), 0.0f);
    EXPECT_EQ(engine.GetHighlighted(), -1);
    // One call for two hovers: at 0.625 icon 0 was still highlighted, and the move to the zone's
    // edge switched it off.
    EXPECT_EQ(panel.calls.Take(), std::vector<std::string>{"cameraHighlight i0 b0"});
    // Nothing is highlighted at this point, and a NaN position must not change that.
    engine.Hover(NAN, 0.5f);
    EXPECT_TRUE(panel.calls.Take().empty());
}

TEST(AlternateCameraEngine, RestingNearAnIconBlendsTheViewTowardsItAndBack) {
    Panel panel(
        Engine({Entry("Meadow", "Meadow", 50.0f, 50.0f), Entry("Hut", "Hut", 90.0f, 90.0f)}));
    AlternateCameraEngine& engine = *panel.engineUnderTest;
    engine.Open();
    panel.Run(0.5f);
    const float homeY = engine.GetHomePose().GetPosition().y;
    engine.Hover(0.5f, 0.5f);
    // Two seconds is the whole InterTransitionTime, so the home weight has run down to 0. Hut,
    // about 0.57 away, lies outside the zone and takes no share.
    panel.Run(2.0f);
    EXPECT_NEAR(engine.GetHomeWeight(), 0.0f, 1e-3f);
    // The Meadow camera's start view is 8 up.
    EXPECT_NEAR(panel.stage.camera->GetEye().y, 8.0f, 1e-2f);
    engine.Hover(0.0f, 0.0f);
    panel.Run(2.5f);
    EXPECT_NEAR(engine.GetHomeWeight(), 1.0f, 1e-6f);
    EXPECT_NEAR(panel.stage.camera->GetEye().y, homeY, 1e-4f);
}

TEST(AlternateCameraEngine, APressFliesToTheFramedViewThenSwitches) {
    Panel panel(
        Engine({Entry("Meadow", "Meadow", 25.0f, 50.0f), Entry("Hut", "Hut", 75.0f, 50.0f)}));
    AlternateCameraEngine& engine = *panel.engineUnderTest;
    engine.Open();
    panel.Run(0.5f);
    panel.calls.Take();
    engine.Press(1);
    EXPECT_EQ(engine.GetState(), AlternateCameraEngine::kSwitching);
    // The chosen camera's controller is asked to restore when the flight begins, not when it
    // lands.
    EXPECT_EQ(panel.controllers[1]->restores, 1);
    EXPECT_EQ(panel.calls.Take(), std::vector<std::string>{"cameraTransitionOut f1"});
    panel.Run(0.5f);
    // Halfway through the 1 s flight the stage camera is still current; the reset and the switch
    // wait for the end.
    EXPECT_EQ(panel.stage.sent.Count("ResetCameraController"), 0);
    EXPECT_EQ(panel.stage.set.GetCurrentName(), "Stage");
    panel.Run(0.55f);
    EXPECT_TRUE(engine.IsIdle());
    EXPECT_EQ(panel.stage.sent.Count("ResetCameraController"), 1);
    EXPECT_EQ(panel.stage.set.GetCurrentName(), "Hut");
    // The flight's last frame is next to where the chosen camera starts.
    EXPECT_NEAR(Vector3Length(panel.stage.camera->GetEye() - Vector3(10.0f, 4.0f, 0.0f)), 0.0f,
                0.15f);
}

TEST(AlternateCameraEngine, WithoutAFramedViewTheChosenCamerasStartViewIsTheTarget) {
    Panel panel(Engine({Entry("Hut", "Hut", 50.0f, 50.0f)}), false);
    panel.engineUnderTest->Open();
    // Twenty-one steps take the 1 s flight past its end. Height 8 is the start view; the framed
    // one would have given 4.
    panel.Run(1.05f);
    EXPECT_EQ(panel.controllers[1]->restores, 0);
    EXPECT_NEAR(panel.stage.camera->GetEye().y, 8.0f, 0.05f);
}

TEST(AlternateCameraEngine, WeightAccelerationFollowsTheBlendTime) {
    // An acceleration of 0.5 moves a weight of 1 from rest in 2 s, as half of 0.5 times 2 squared
    // is 1. By the same sum 0.01 s would need 20000, yet it shares 1000 with a time of zero: very
    // short times meet a ceiling.
    const std::pair<float, float> cases[] = {{2.0f, 0.5f}, {0.01f, 1000.0f}, {0.0f, 1000.0f}};
    for (const auto& [time, acceleration] : cases) {
        Desc engine = Engine({});
        // Relies on this value replacing the 2 s that Engine wrote. No cameras are needed, since
        // the acceleration is read without opening.
        engine.Float("InterTransitionTime", time);
        Panel panel(engine);
        EXPECT_FLOAT_EQ(panel.engineUnderTest->GetAcceleration(), acceleration) << time;
    }
}

TEST(AlternateCameraEngine, WithoutTheMapTheStageViewHasNoPanel) {
    Stage stage;
    StageViewCameraController& controller = stage.Make();
    EXPECT_FALSE(controller.HasAlternateCameras());
    controller.ToggleAlternateCameras();
    EXPECT_TRUE(stage.sent.Take().empty());
}

TEST(AlternateCameraEngine, TheWheelLeavesAnOpenPanelAlone) {
    Desc description;
    Desc wheel;
    // Without a wheel zoom in the description, an unchanged field of view would prove nothing.
    wheel.Float("ZoomAtMaximumDistance", 10.0f);
    description.Map("ManualZoom", wheel)
        .Map("AlternateCameraEngine",
             Engine({Entry("Meadow", "Meadow", 25.0f, 50.0f), Entry("Hut", "Hut", 75.0f, 50.0f)}));
    Stage stage(800, 600, description);
    for (const char* name : {"Meadow", "Hut"}) {
        auto camera = std::make_unique<OtherStageCamera>();
        camera->LookAt({0.0f, 8.0f, 8.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, true);
        stage.set.AddCamera(name, std::move(camera));
    }
    StageViewCameraController& controller = stage.Make();
    controller.Activate();
    ASSERT_TRUE(controller.HasAlternateCameras());
    controller.ToggleAlternateCameras();
    ASSERT_TRUE(controller.IsInAlternateCameraMode());
    const float fieldOfView = stage.camera->GetFieldOfView();
    // The following update of 0.1 s is shorter than the 0.5 s opening, so the panel is expected to
    // be still opening; the wheel may neither close it nor alter the field of view.
    controller.Zoom(1.0f);
    controller.Update(0.1f);
    EXPECT_TRUE(controller.IsInAlternateCameraMode());
    EXPECT_EQ(controller.GetAlternateCameras().GetState(), AlternateCameraEngine::kOpening);
    EXPECT_FLOAT_EQ(stage.camera->GetFieldOfView(), fieldOfView);
}
