/*
 * Checks the basic camera pieces in isolation: controller defaults, pose copying, the calls a
 * camera makes on its controller, the typed setting readers and the steps of the first-person
 * camera. The readers share one contract: the returned bool says whether a value was read, and on
 * false the caller's variable keeps what it held. Callers can therefore load their default first
 * and ignore the result.
 */
#include "CameraTestDoubles.h"
#include "camera/controllers/CameraSettingReaders.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/PropertyValueMakers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace camera_test;

namespace {

// Overrides two functions with empty bodies, so the answers tested below come from the base class.
class DefaultController final : public CameraController {
public:
    void OnMessage(KRMessage*) override {}
    void Activate() override {}
};

} // namespace

TEST(CameraControllerTest, TheDefaultsAnswerNothing) {
    DefaultController controller;
    EXPECT_EQ(controller.GetStartPose(), nullptr);
    EXPECT_EQ(controller.GetEndPose(), nullptr);
    ExpectVector(controller.GetFocusPoint(), {0, 0, 0});
    EXPECT_EQ(controller.ComputeViewOfPoint({1, 2, 3}, nullptr), nullptr);
    EXPECT_FALSE(controller.IsIdle());

    CameraPose pose;
    pose.SetPosition({1, 2, 3});
    // Copying from null leaves the pose as it was instead of resetting it.
    pose.CopyFrom(nullptr);
    ExpectVector(pose.GetPosition(), {1, 2, 3});
    CameraPose copy;
    copy.CopyFrom(&pose);
    ExpectVector(copy.GetPosition(), {1, 2, 3});
}

// The first Activate and Update run with no controller and leave no event. After the controller is
// set, Activate produces two events, the activation and an update with time 0, and Update(0.5)
// adds the third.
TEST(CameraControllerTest, ACameraTellsItsControllerFirstThenUpdatesItWithNoTime) {
    std::vector<std::string> events;
    GameCamera camera;
    camera.Activate();
    camera.Update(0.5f);
    CameraControllerInputs inputs;
    inputs.camera = &camera;
    inputs.id = 7;
    // The camera takes ownership of the controller, so it is reached through GetController from
    // here on.
    camera.SetController(std::make_unique<RecordingController>(inputs, events, "c"));
    camera.Activate();
    camera.Update(0.5f);
    EXPECT_EQ(events,
              (std::vector<std::string>{"c activate", "c update 0.000000", "c update 0.500000"}));
    EXPECT_EQ(camera.GetController()->GetId(), 7);
}

TEST(CameraSettingReadersTest, MissingOrMistypedSettingsLeaveTheDefault) {
    Desc desc;
    desc.Float("Angle", 180.0f).Float("Share", 50.0f).Text("Name", "x").Bool("On", true);
    // A key that is present with a null value is a different case from a key that is absent; the
    // loop below covers both.
    desc->Set(StringToken("Null"), nullptr);
    float angle = -1.0f;
    EXPECT_TRUE(
        camera_settings::ReadScaled(*desc, StringToken("Angle"), camera_settings::kDegrees, angle));
    EXPECT_FLOAT_EQ(angle, 180.0f * 0.0174533f);
    // 180 * 0.0174533 is about 3.141594, while pi is about 3.141593. A float can tell these apart,
    // so replacing the factor with a more exact one fails here.
    EXPECT_NE(angle, static_cast<float>(M_PI)) << "the data's factor, not pi / 180";
    float share = -1.0f;
    EXPECT_TRUE(
        camera_settings::ReadScaled(*desc, StringToken("Share"), camera_settings::kPercent, share));
    EXPECT_FLOAT_EQ(share, 0.5f);

    float kept = 3.0f;
    int32_t count = 4;
    bool flag = false;
    StringToken token("kept");
    KRUnicodeString text(u"kept");
    // The keys stand for a wrong type, an absent key and a null value. "Name" holds text, which
    // even the unicode reader turns down.
    for (const char* key : {"Name", "Missing", "Null"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(camera_settings::ReadFloat(*desc, StringToken(key), kept));
        EXPECT_FALSE(camera_settings::ReadInt(*desc, StringToken(key), count));
        EXPECT_FALSE(camera_settings::ReadBool(*desc, StringToken(key), flag));
        EXPECT_FALSE(camera_settings::ReadUnicode(*desc, StringToken(key), text));
    }
    EXPECT_FALSE(camera_settings::ReadToken(*desc, StringToken("Angle"), token));
    EXPECT_FLOAT_EQ(kept, 3.0f);
    EXPECT_EQ(count, 4);
    EXPECT_FALSE(flag);
    EXPECT_EQ(token, StringToken("kept"));
    EXPECT_TRUE(camera_settings::ReadBool(*desc, StringToken("On"), flag));
    EXPECT_TRUE(flag);
}

// Camera and bone names are read in every text type data may write them in.
TEST(CameraSettingReadersTest, NamesAreReadInEveryTextForm) {
    // All five values spell the same name. The wide forms hold the last letter as one unit,
    // U+00E9, and the reader has to turn it into the two UTF-8 bytes C3 A9 to equal the narrow
    // token.
    const struct {
        const char* form;
        KRPropertyValueRef* value;
    } forms[] = {
        {"token", MakeTokenValue(StringToken("Cam\xC3\xA9"))},
        {"property key", MakePropertyKeyValue(StringToken("Cam\xC3\xA9"))},
        {"text", NewStringPropertyValue(KRString("Cam\xC3\xA9"))},
        {"unicode text", NewUnicodeStringPropertyValue(KRUnicodeString(u"Cam\u00e9"))},
        {"unicode token", MakeHeldObjectValue(UnicodeStringToken(KRUnicodeString(u"Cam\u00e9")))},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.form);
        Desc desc;
        desc->Set(StringToken("CameraId"), form.value);
        StringToken name;
        EXPECT_TRUE(camera_settings::ReadToken(*desc, StringToken("CameraId"), name));
        EXPECT_EQ(name, StringToken("Cam\xC3\xA9"));
    }
}

TEST(FirstPersonCameraTest, MovesAndTurnsAreFixedStepsThatNeverLoseTheHeading) {
    KRMessageManager messages;
    FirstPersonCamera camera(&messages);
    camera.LookAt({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false);
    // The argument is scaled by one fifth: 10 moves the eye by 2, and 5 to the left moves it by 1.
    // Facing +x with +y up, left is -z.
    camera.MoveForward(10.0f);
    ExpectVector(camera.GetEye(), {2, 0, 0});
    camera.MoveLeft(5.0f);
    ExpectVector(camera.GetEye(), {2, 0, -1});

    // The argument picks the side, not the size: 1 turns 0.025 radians to the left and 0 turns the
    // same amount back.
    camera.TurnStep(1);
    ExpectVector(camera.GetDirection(), {std::cos(0.025f), 0, -std::sin(0.025f)});
    camera.TurnStep(0);
    ExpectVector(camera.GetDirection(), {1, 0, 0});

    // Straight up has no heading of its own: the old one is kept before normalising.
    camera.SetDirection({0.6f, 0.0f, 0.8f}, false);
    // The huge pitch ends 45 degrees above the horizon. The heading (0.6, 0, 0.8) has length 1 and
    // gains an upward part of 1; dividing by the square root of 2 gives about (0.424, 0.707,
    // 0.566), so the heading survives.
    camera.Turn(0.0f, 1e9f);
    const float half = 1.0f / std::sqrt(2.0f);
    ExpectVector(camera.GetDirection(), {0.6f * half, half, 0.8f * half});
}
