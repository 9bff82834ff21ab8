// The sample park's cameras in the booted game: the backdrop's set shows its default camera,
// data switch it by name, and the debug state flies the free camera.
#include "SampleGameTest.h"

#include "camera/CameraSet.h"
#include "camera/GameCamera.h"
#include "camera/controllers/StageViewCameraController.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/ValueMessages.h"
#include "properties/PropertyValueMakers.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/scene/ICameraRenderTarget.h"

namespace {

class SampleCameras : public SampleGameSuite {
protected:
    static ActiveCameraHolder& Holder() { return *Game()->GetCameraHolder(); }
    static CameraSet* Set() { return Game()->GetCurrentCameraSet(); }
    static void Send(KRMessage& message) {
        Game()->GetMessageManager()->Send(&message);
        Game()->RunOneFrame();
    }
    static void SwitchCamera(const char* name) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        payload->Set(StringToken("CameraName"), NewStringPropertyValue(KRString(name)));
        KRIntrusivePointer<KRPropertyMapMessage> message(
            new KRPropertyMapMessage(MsgType::SwitchCamera, payload.Get()));
        Send(*message);
    }
    static void DebugState(bool on) {
        BoolMessage message(MsgType::SetDebugGameState, on);
        Send(message);
    }
    static void ExpectHalfExtents(const Vector3& expected) {
        const Vector3& half = Holder().GetFocusBox()->GetHalfExtents();
        EXPECT_FLOAT_EQ(half.x, expected.x);
        EXPECT_FLOAT_EQ(half.y, expected.y);
        EXPECT_FLOAT_EQ(half.z, expected.z);
    }
};

TEST_F(SampleCameras, TheParkIsSeenFromItsBackdropsDefaultCamera) {
    ASSERT_NE(Set(), nullptr);
    EXPECT_TRUE(Set()->IsActive());
    EXPECT_EQ(Set()->GetCameraCount(), 7u);
    EXPECT_EQ(Set()->GetCurrentName(), "Default");
    auto* camera = dynamic_cast<GameCamera*>(Holder().GetActiveCamera());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera, Set()->FindByName("Default"));
    EXPECT_EQ(camera->GetKind(), kCameraKindStageView);
    EXPECT_NE(dynamic_cast<StageViewCameraController*>(camera->GetController()), nullptr);
    EXPECT_EQ(Holder().GetCameraCount(), 1u);
    ExpectHalfExtents({12, 3, 10});
}

TEST_F(SampleCameras, SwitchCameraShowsTheNamedCameraWithItsFocusBox) {
    ASSERT_NE(Set(), nullptr);
    SwitchCamera("Overview");
    EXPECT_EQ(Holder().GetActiveCamera(), Set()->FindByName("Overview"));
    ExpectHalfExtents({20, 7.5f, 20});
    EXPECT_EQ(Holder().GetCameraCount(), 1u);

    SwitchCamera("Default");
    EXPECT_EQ(Holder().GetActiveCamera(), Set()->FindByName("Default"));
    ExpectHalfExtents({12, 3, 10});
}

TEST_F(SampleCameras, TheDebugStateFliesTheFreeCameraUntilItEnds) {
    ASSERT_NE(Set(), nullptr);
    DebugState(true);
    auto* camera = dynamic_cast<GameCamera*>(Holder().GetActiveCamera());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera, Set()->FindByName("Debug"));
    EXPECT_EQ(camera->GetKind(), kCameraKindFirstPerson);

    DebugState(false);
    EXPECT_EQ(Holder().GetActiveCamera(), Set()->FindByName("Default"));
    EXPECT_EQ(Holder().GetCameraCount(), 1u);
}

// "CameraZoomedIn" and "CameraZoomedOut" as heard, in order.
class ZoomMessages final : public KRUListener {
public:
    explicit ZoomMessages(KRMessageManager* messages) : KRUListener(messages) {
        messages->Subscribe(MsgType::CameraZoomedIn, this);
        messages->Subscribe(MsgType::CameraZoomedOut, this);
    }
    ~ZoomMessages() override {
        GetManager()->Unsubscribe(MsgType::CameraZoomedIn, this);
        GetManager()->Unsubscribe(MsgType::CameraZoomedOut, this);
    }
    void OnMessage(KRMessage* message) override {
        heard.emplace_back(message->GetTypeId() == MsgType::CameraZoomedIn ? "in" : "out");
    }
    std::vector<std::string> heard;
};

TEST_F(SampleCameras, TheStageViewTurnsAtTheLeftEdgeAndZoomsOnAClick) {
    ASSERT_NE(Set(), nullptr);
    auto* camera = dynamic_cast<GameCamera*>(Holder().GetActiveCamera());
    ASSERT_NE(camera, nullptr);
    auto* stage = dynamic_cast<StageViewCameraController*>(camera->GetController());
    ASSERT_NE(stage, nullptr);
    uint32_t width = 0;
    uint32_t height = 0;
    camera->GetRenderTarget()->GetBackBufferSize(width, height);
    ASSERT_GT(width, 0u);
    const auto y = static_cast<int32_t>(height / 2);
    const float yaw = stage->GetOrbit().GetYaw();
    float last = yaw;
    bool monotonic = true;
    // The cursor rests at the left edge, as the camera input handlers report it each frame.
    RunGameSeconds(6.0f, [&] {
        monotonic = monotonic && stage->GetOrbit().GetYaw() >= last;
        last = stage->GetOrbit().GetYaw();
        stage->UpdateCursor(1, y, true);
        return false;
    });
    EXPECT_TRUE(monotonic);
    const float fov = camera->GetFieldOfView();
    const float hh = camera->ScaleFieldOfView(fov, camera->GetAspect()) * 0.5f;
    EXPECT_GT(stage->GetOrbit().GetYaw(), yaw);
    EXPECT_NEAR(stage->GetOrbit().GetYaw(), stage->GetOrbit().GetYawMax() - hh, 1e-3f);

    stage->StopSpin();
    const auto x = static_cast<int32_t>(width / 2);
    ZoomMessages zooms(Game()->GetMessageManager());
    stage->ToggleZoomAt(x, y);
    RunGameSeconds(1.0f, [&] {
        stage->UpdateCursor(x, y, true);
        return false;
    });
    EXPECT_LT(camera->GetFieldOfView(), fov);
    stage->ToggleZoomAt(x, y);
    RunGameSeconds(1.0f, [&] {
        stage->UpdateCursor(x, y, true);
        return false;
    });
    EXPECT_NEAR(camera->GetFieldOfView(), fov, 1e-5f);
    EXPECT_EQ(zooms.heard, (std::vector<std::string>{"in", "out"}));
}

} // namespace
