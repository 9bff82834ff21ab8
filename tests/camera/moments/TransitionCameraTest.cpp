/*
 * Checks a timed flight from one camera's view to another's, with a real camera set and message
 * bus. A switch to the flight camera arms its controller, a start message sets it going, and
 * camera updates then advance it until it finishes and sends one story message. That order
 * matters: a start sent before the switch has no effect, and updates before the start do not
 * count. Each test builds its own fixture, so no flight state passes between cases.
 */
#include "MomentCameraDoubles.h"

#include "camera/controllers/TransitionCameraController.h"
#include "tests/support/MessageTypesEnvironment.h"

#include <cmath>
#include <memory>

using namespace camera_test;

namespace {

// The program's own message types, for every case of the program.
[[maybe_unused]] ::testing::Environment* const g_messageTypes =
    ::testing::AddGlobalTestEnvironment(new MessageTypesEnvironment());

// A transition camera "Flight" at (0, 2, 0) with field of view 0.8 and a plain camera
// "Target" ten units to its side with 0.4, both looking along z; a plain "Stage" is current.
struct Flight {
    explicit Flight(const Desc& description) : sent(&messages) {
        set.SetActive(true);
        set.AddCamera("Stage",
                      std::make_unique<GameCamera>(nullptr, View("Stage", {0, 5, -5}, {0, 0, 0})));
        set.AddCamera("Target", std::make_unique<GameCamera>(
                                    nullptr, View("Target", {10, 2, 0}, {10, 2, 10}, 0.4f)));
        // The raw pointer is taken before ownership moves into the set. The camera stays at the
        // same heap address, so camera and controller remain usable for as long as the set keeps
        // it.
        auto owned = std::make_unique<TransitionViewCamera>(
            nullptr, View("Flight", {0, 2, 0}, {0, 2, 10}), &messages);
        camera = owned.get();
        camera->SetController(
            TransitionControllerMaker().Make(Inputs(camera, description, set, messages)));
        controller = static_cast<TransitionCameraController*>(camera->GetController());
        set.AddCamera("Flight", std::move(owned));
        // Another camera is made current, so the flight camera is not yet armed and each test
        // chooses when to switch to it.
        set.SwitchTo("Stage", true);
    }
    void Start() {
        KRMessage start(MsgType::StartCameraTransition);
        messages.Send(&start);
    }
    // Members are constructed in declaration order: the bus comes before the recorder that
    // subscribes to it, and bus and holder come before the set that takes their addresses.
    KRMessageManager messages;
    FlightMessages sent;
    ActiveCameraHolder holder{nullptr};
    CameraSet set{&messages, &holder};
    TransitionViewCamera* camera = nullptr;
    TransitionCameraController* controller = nullptr;
};

// The nested map is the payload of the message sent at the end, so its StoryStateAction, "Landed",
// is what the recorder stores in actions.
Desc TwoSeconds(const char* target = "Target") {
    Desc ended;
    ended.Token("StoryID", "PlayStory").Token("StoryStateAction", "Landed");
    Desc desc;
    desc.Token("TransitionCamera", target)
        .Float("TransitionTime", 2.0f)
        .Map("TransitionEndedMessage", ended);
    return desc;
}

} // namespace

TEST(TransitionCamera, EasesInOverItsTimeAndTellsTheStoryOnceAtTheEnd) {
    Flight flight(TwoSeconds());
    flight.Start();
    EXPECT_EQ(flight.controller->GetState(), TransitionCameraController::kCreated);
    flight.set.SwitchTo("Flight", true);
    EXPECT_EQ(flight.controller->GetState(), TransitionCameraController::kArmed);
    // Armed but not started: the camera stays on its own view.
    flight.camera->Update(0.5f);
    ExpectVector(flight.camera->GetEye(), {0, 2, 0});
    EXPECT_FLOAT_EQ(flight.controller->GetElapsed(), 0.0f);

    flight.Start();
    // The weight is the square of the elapsed share: 0.5 s of 2 s is 0.25, giving 0.0625. At 1 s
    // it is 0.25, so the field of view is 0.8 * 0.75 + 0.4 * 0.25 = 0.7 and the eye is at x = 2.5.
    for (float w : {0.0625f, 0.25f, 0.5625f}) {
        flight.camera->Update(0.5f);
        EXPECT_NEAR(flight.controller->TargetWeight(), w, 1e-6f);
        EXPECT_NEAR(flight.camera->GetFieldOfView(), 0.8f * (1.0f - w) + 0.4f * w, 1e-5f);
        ExpectVector(flight.camera->GetEye(), {10.0f * w, 2.0f, 0.0f});
        EXPECT_NEAR(Vector3Length(flight.camera->GetDirection()), 1.0f, 1e-3f);
    }
    EXPECT_TRUE(flight.sent.names.empty());
    flight.camera->Update(0.5f);
    EXPECT_EQ(flight.controller->GetState(), TransitionCameraController::kFinished);
    // ASSERT rather than EXPECT, since actions[0] below exists only if the message arrived.
    ASSERT_EQ(flight.sent.names, std::vector<std::string>{"GoToStoryState"});
    EXPECT_EQ(flight.sent.actions[0], "Landed");
    // The last frame does not move the camera.
    ExpectVector(flight.camera->GetEye(), {5.625f, 2.0f, 0.0f});
    flight.camera->Update(0.5f);
    EXPECT_EQ(flight.sent.Count("GoToStoryState"), 1);
}

TEST(TransitionCamera, ArmedAgainAfterTheEndFinishesOnTheFirstUpdate) {
    Flight flight(TwoSeconds());
    flight.set.SwitchTo("Flight", true);
    flight.Start();
    // Four updates of 0.5 s use up exactly the 2 s.
    for (int i = 0; i < 4; ++i) {
        flight.camera->Update(0.5f);
    }
    const Vector3 eye = flight.camera->GetEye();
    flight.set.SwitchTo("Stage", true);
    flight.set.SwitchTo("Flight", true);
    // Armed again but not started, so this update must not send a second message.
    flight.camera->Update(0.5f);
    EXPECT_EQ(flight.sent.Count("GoToStoryState"), 1);
    flight.Start();
    // 0.1 s is far short of 2 s, so finishing here shows that the second flight did not count its
    // time from zero.
    flight.camera->Update(0.1f);
    EXPECT_EQ(flight.sent.Count("GoToStoryState"), 2);
    ExpectVector(flight.camera->GetEye(), eye);
}

TEST(TransitionCamera, AMissingTargetOrNoTimeStandsStillAndStillEnds) {
    struct Case {
        const char* target;
        float time;
        int updates;
    };
    for (const Case& c :
         {Case{"Nowhere", 1.0f, 5}, Case{"Target", 0.0f, 1}, Case{"Target", -1.0f, 1}}) {
        Desc desc;
        desc.Token("TransitionCamera", c.target).Float("TransitionTime", c.time);
        Flight flight(desc);
        flight.set.SwitchTo("Flight", true);
        flight.Start();
        for (int i = 0; i < c.updates; ++i) {
            // The first update passes 0 s, which must already end a flight with zero or negative
            // time without a division by zero reaching the eye. For "Nowhere" the five updates add
            // up to 0, 0.3, 0.6, 0.9 and 1.2 s, passing its 1 s only on the last.
            flight.camera->Update(i == 0 ? 0.0f : 0.3f);
            EXPECT_TRUE(std::isfinite(flight.camera->GetEye().x)) << c.target;
            ExpectVector(flight.camera->GetEye(), {0, 2, 0});
        }
        EXPECT_EQ(flight.controller->GetState(), TransitionCameraController::kFinished)
            << c.target << " " << c.time;
        // Without an end map the message still goes, with an empty payload.
        EXPECT_EQ(flight.sent.Count("GoToStoryState"), 1);
    }
}
