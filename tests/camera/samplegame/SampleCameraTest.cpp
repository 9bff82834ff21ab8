// The sample park's cameras in the booted game: the backdrop's set shows its default camera,
// data switch it by name, and the debug state flies the free camera.
#include "SampleGameTest.h"

#include "camera/CameraSet.h"
#include "camera/GameCamera.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ValueMessages.h"
#include "properties/PropertyValueMakers.h"
#include "render/scene/ActiveCameraHolder.h"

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
    EXPECT_EQ(Set()->GetCameraCount(), 3u);
    EXPECT_EQ(Set()->GetCurrentName(), "Default");
    auto* camera = dynamic_cast<GameCamera*>(Holder().GetActiveCamera());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera, Set()->FindByName("Default"));
    EXPECT_EQ(camera->GetKind(), kCameraKindStageView);
    EXPECT_NE(camera->GetController(), nullptr) << "an idle one until stage views are built";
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

} // namespace
