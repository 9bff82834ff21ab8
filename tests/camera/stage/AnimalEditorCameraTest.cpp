/*
 * Sends messages and drags to the animal editor's camera controller and compares the camera with
 * the designed views. Pen builds those views from constants, while SamplePen loads them from XML
 * through the camera manager, so the last test covers loading as well. A view message picks a
 * state and a target, and a following Update carries the camera there by flight or cut. Snapshots
 * pose the camera at once and hold until a revert brings the earlier view back. Drags count only
 * for the holder, and none can begin during a flight.
 */
#include "StageDoubles.h"

#include "../../properties/xml/XmlLoadSupport.h"

#include "camera/CameraDescriptions.h"
#include "camera/CameraManager.h"
#include "camera/controllers/AnimalEditorCameraController.h"
#include "messages/ValueMessages.h"
#include "world/setting/Backdrop.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

using namespace camera_test;

namespace {

// The direction needn't have unit length, since ExpectAt and CameraAt normalise it; the constants
// can be written as target minus eye.
struct PoseValues {
    Vector3 eye;
    Vector3 direction;
    float fieldOfView;
};

void ExpectAt(const GameCamera& camera, const PoseValues& pose, float tolerance = 1e-4f) {
    EXPECT_NEAR(Vector3Length(camera.GetEye() - pose.eye), 0.0f, tolerance);
    Vector3 direction = pose.direction;
    direction.NormalizeSafe();
    EXPECT_NEAR(Vector3Length(camera.GetDirection() - direction), 0.0f, tolerance);
    EXPECT_NEAR(camera.GetFieldOfView(), pose.fieldOfView, tolerance);
}

const PoseValues kDefault{{0.0f, 2.0f, 6.0f}, {0.0f, -2.0f, -6.0f}, 0.9f};
const PoseValues kHead{{1.0f, 1.5f, 2.0f}, {-1.0f, -0.5f, -2.0f}, 0.6f};
const PoseValues kHeadButton{{0.5f, 1.0f, 1.0f}, {-0.5f, 0.0f, -1.0f}, 0.5f};
// The three thumbnail eyes lie on one line through the origin, at z 2, 4 and 8. For a maximum size
// of 2 that is 4 times the size at 0.5, 1 and 2.
const PoseValues kSmall{{0.0f, 1.0f, 2.0f}, {0.0f, -1.0f, -2.0f}, 0.5f};
const PoseValues kMedium{{0.0f, 2.0f, 4.0f}, {0.0f, -1.0f, -2.0f}, 0.6f};
const PoseValues kBig{{0.0f, 4.0f, 8.0f}, {0.0f, -1.0f, -2.0f}, 0.8f};
const PoseValues kHub{{5.0f, 3.0f, 0.0f}, {-5.0f, -3.0f, 0.0f}, 0.7f};

Vector3 Unit(Vector3 v) {
    v.NormalizeSafe();
    return v;
}

std::unique_ptr<GameCamera> CameraAt(const PoseValues& pose) {
    auto camera = std::make_unique<GameCamera>();
    camera->SetFieldOfView(pose.fieldOfView);
    camera->SetDirection(Unit(pose.direction), false);
    camera->SetEye(pose.eye);
    camera->UpdateView();
    return camera;
}

// An absent optional leaves its key out of the map altogether, which is how a test sends an
// incomplete message.
KRIntrusivePointer<KRMessage> Sizes(int32_t type, std::optional<float> minimum,
                                    std::optional<float> maximum, std::optional<float> current) {
    Desc sizes;
    if (minimum) {
        sizes.Float("MinimumSize", *minimum);
    }
    if (maximum) {
        sizes.Float("MaximumSize", *maximum);
    }
    if (current) {
        sizes.Float("CurrentSize", *current);
    }
    return KRIntrusivePointer<KRMessage>(new KRPropertyMapMessage(type, sizes.Get()));
}

KRIntrusivePointer<KRMessage> Plain(int32_t type) {
    return KRIntrusivePointer<KRMessage>(new KRMessage(type));
}

KRIntrusivePointer<KRMessage> View(const char* part) {
    return KRIntrusivePointer<KRMessage>(
        new StringTokenMessage(MsgType::SwitchCameraView, StringToken(part)));
}

// The pen's editor camera at its default view, with the designed views of the sample pen:
// the head and its button, the thumbnails and the hub (no colour picker, no full-body button).
struct Pen {
    // A width of 0 stands for a screen without a back buffer.
    explicit Pen(uint32_t width = 800) : screen(width, 600) {
        auto owned = std::make_unique<GameCamera>(&screen);
        // The set owns the camera once it is added below; this pointer is good for as long as the
        // set keeps it.
        camera = owned.get();
        camera->SetAspect(4.0f / 3.0f);
        camera->SetFieldOfView(kDefault.fieldOfView);
        camera->SetDirection(Unit(kDefault.direction), false);
        camera->SetEye(kDefault.eye);
        camera->UpdateView();
        set.AddCamera("AnimalEditor", std::move(owned));
        set.AddCamera("GameCam_Head", CameraAt(kHead));
        set.AddCamera("GameCam_Head_Button", CameraAt(kHeadButton));
        set.AddCamera("cam_thumbSmall", CameraAt(kSmall));
        set.AddCamera("cam_thumbMed", CameraAt(kMedium));
        set.AddCamera("cam_thumbBig", CameraAt(kBig));
        set.AddCamera("GameCam_Hub", CameraAt(kHub));
        Desc head;
        head.Token("BodyPartId", "Head")
            .Token("CameraId", "GameCam_Head")
            .Float("MarginLeft", 10.0f)
            .Float("MarginRight", 20.0f);
        // Names a camera that isn't in the set and comes first in the list: an entry that can't be
        // resolved must not keep Head, after it, from being found.
        Desc noCamera;
        noCamera.Token("BodyPartId", "Tail").Token("CameraId", "GameCam_Tail");
        description.Float("TransitionTime", 1.0f).List("BodyPartCameras", {noCamera, head});
        CameraControllerInputs inputs;
        inputs.camera = camera;
        inputs.description = description.Get();
        inputs.cameras = &set;
        inputs.messages = &messages;
        controller = std::make_unique<AnimalEditorCameraController>(inputs);
        // Must follow the AddCamera calls, since activation resolves the views by name.
        controller->Activate();
    }
    void Send(const KRIntrusivePointer<KRMessage>& message) {
        controller->OnMessage(message.Get());
    }
    // One step of 2 s outlasts the TransitionTime of 1 s, so a single call ends a flight; it
    // completes a cut as well.
    void Finish() { controller->Update(2.0f); }
    // Declaration order carries the lifetimes: the camera is given the screen, the set the
    // messages, and the controller the camera, set and messages. The controller comes last and is
    // destroyed first.
    Screen screen;
    KRMessageManager messages;
    CameraSet set{&messages, nullptr};
    GameCamera* camera = nullptr;
    Desc description;
    std::unique_ptr<AnimalEditorCameraController> controller;
};

using State = AnimalEditorCameraController::State;

} // namespace

TEST(AnimalEditorCamera, ActivationResolvesTheViewsWithoutMovingTheCamera) {
    Pen pen;
    EXPECT_EQ(pen.controller->GetState(), State::kDefault);
    ExpectAt(*pen.camera, kDefault);
    // Zero seconds would be enough to land a pending cut, so this also shows that activation
    // queued none.
    pen.controller->Update(0.0f);
    ExpectAt(*pen.camera, kDefault);
}

TEST(AnimalEditorCamera, MessagesMoveBetweenStatesAndViews) {
    struct Case {
        const char* name;
        std::vector<KRIntrusivePointer<KRMessage>> messages;
        State state;
        PoseValues pose;
    };
    // Rows that expect a return home send Head first; otherwise the camera would already be there
    // and the message would prove nothing.
    const Case cases[] = {
        {"a body part without a camera flies home",
         {View("Head"), View("Tail")},
         State::kDefault,
         kDefault},
        {"a body part flies to its view", {View("Head")}, State::kBodyPart, kHead},
        {"sizes with a key missing change only the state",
         {View("Head"), Sizes(MsgType::AdjustCameraScaleFactor, 1.0f, std::nullopt, 2.0f)},
         State::kDefault,
         kDefault},
        {"the info screen cuts home",
         {View("Head"), Plain(MsgType::ActivateAnimalInfoScreen)},
         State::kDefault,
         kDefault},
        {"the hub cuts to its view", {Plain(MsgType::ActivateExhibitHubScreen)}, State::kHub, kHub},
        {"without a colour picker the default stays",
         {Plain(MsgType::SwitchToColorPickerCamera)},
         State::kDefault,
         kDefault},
        {"a revert outside a snapshot does nothing",
         {View("Head"), Plain(MsgType::RevertFromSnapshotMode)},
         State::kBodyPart,
         kHead},
        {"a button snapshot and its revert",
         {View("Head"),
          KRIntrusivePointer<KRMessage>(
              new StringTokenMessage(MsgType::SwitchToSnapshotButtonMode, StringToken("Head"))),
          Plain(MsgType::RevertFromSnapshotMode)},
         State::kBodyPart,
         kHead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pen pen;
        for (const auto& message : c.messages) {
            pen.Send(message);
            // Finishing after each message lets flights and cuts land alike, so the table checks
            // where a message leads and not how the camera gets there.
            pen.Finish();
        }
        EXPECT_EQ(pen.controller->GetState(), c.state);
        ExpectAt(*pen.camera, c.pose);
    }
}

TEST(AnimalEditorCamera, ACutEndsOnTheNextUpdateAndAFlightTakesItsTime) {
    Pen pen;
    pen.Send(View("Head"));
    pen.controller->Update(0.5f);
    EXPECT_TRUE(pen.controller->IsTransitionRunning());
    // Halfway round the animal: the distance from it is blended, not cut short.
    const float from = Vector3Length(kDefault.eye);
    const float to = Vector3Length(kHead.eye);
    // The lengths are about 6.32 and 2.69, with a mean of 4.51. The midpoint of a straight line
    // between the eyes would be 4.39 from the animal, well outside the tolerance.
    EXPECT_NEAR(Vector3Length(pen.camera->GetEye()), (from + to) * 0.5f, 1e-3f);
    pen.Finish();
    pen.Send(Plain(MsgType::ActivateAnimalInfoScreen));
    // A cut needs an update but no time, so zero seconds must land it.
    pen.controller->Update(0.0f);
    EXPECT_FALSE(pen.controller->IsTransitionRunning());
    ExpectAt(*pen.camera, kDefault);
}

TEST(AnimalEditorCamera, ScaleFactorScalesTheDefaultViewAndKeepsTheLargeSizeAboveOne) {
    // Maxima of 0.9 and 1 are raised to 1.01, while 3 passes unchanged. This keeps the large size
    // apart from size 1, where the medium view sits.
    const std::pair<float, float> cases[] = {{0.9f, 1.01f}, {1.0f, 1.01f}, {3.0f, 3.0f}};
    for (const auto& [maximum, large] : cases) {
        Pen pen;
        pen.Send(Sizes(MsgType::AdjustCameraScaleFactor, 0.5f, maximum, 1.5f));
        EXPECT_EQ(pen.controller->GetState(), State::kDefault);
        EXPECT_FLOAT_EQ(pen.controller->GetLargeSize(), large) << maximum;
        EXPECT_FLOAT_EQ(pen.controller->GetCurrentSize(), 1.5f);
    }
}

TEST(AnimalEditorCamera, ThumbnailsFollowTheSizeWithoutDividingByZero) {
    struct Case {
        float maximum;
        float current;
        PoseValues pose;
    };
    // Size 0.5 gives the small view and 1 the medium one for each maximum tried here; a current
    // size equal to the maximum of 2 gives the big one. With a maximum of 1, medium and big would
    // fall on the same size, and medium is expected.
    const Case cases[] = {{2.0f, 1.0f, kMedium}, {2.0f, 0.5f, kSmall}, {2.0f, 2.0f, kBig},
                          {1.0f, 1.0f, kMedium}, {1.0f, 0.5f, kSmall}, {0.8f, 0.5f, kSmall}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maximum << " " << c.current);
        Pen pen;
        pen.Send(Sizes(MsgType::SwitchToSnapshotThumbnailMode, 1.0f, c.maximum, c.current));
        EXPECT_EQ(pen.controller->GetState(), State::kSnapshot);
        // No Update comes before these checks: the snapshot poses the camera and makes it square
        // while the message is handled.
        EXPECT_FLOAT_EQ(pen.camera->GetAspect(), 1.0f);
        ExpectAt(*pen.camera, c.pose, 1e-3f);
    }
    // Just above 1 the parabola would explode; the line through small and medium holds.
    Pen pen;
    pen.Send(Sizes(MsgType::SwitchToSnapshotThumbnailMode, 1.0f, 1.001f, 0.75f));
    // Small at 0.5 has z 2 and medium at 1 has z 4, so 0.75 gives 3. A parabola that also met z 8
    // at 1.001 would dip to about -495.
    EXPECT_NEAR(pen.camera->GetEye().z, 3.0f, 1e-3f);
}

TEST(AnimalEditorCamera, TwoSnapshotsKeepTheFirstSavedView) {
    Pen pen;
    pen.Send(KRIntrusivePointer<KRMessage>(
        new StringTokenMessage(MsgType::SwitchToSnapshotButtonMode, StringToken("Head"))));
    ExpectAt(*pen.camera, kHeadButton);
    // Sent while the button view is showing. Saving the view again here would make the revert
    // return to the button instead of the default.
    pen.Send(Sizes(MsgType::SwitchToSnapshotThumbnailMode, 1.0f, 2.0f, 1.0f));
    ExpectAt(*pen.camera, kMedium, 1e-3f);
    pen.Send(Plain(MsgType::RevertFromSnapshotMode));
    EXPECT_EQ(pen.controller->GetState(), State::kDefault);
    // The square aspect has to be undone along with the pose.
    EXPECT_FLOAT_EQ(pen.camera->GetAspect(), 4.0f / 3.0f);
    ExpectAt(*pen.camera, kDefault);
    // The button view also comes from a map's "CameraViewName".
    Desc view;
    view.Token("CameraViewName", "Head");
    pen.Send(KRIntrusivePointer<KRMessage>(
        new KRPropertyMapMessage(MsgType::SwitchToSnapshotButtonMode, view.Get())));
    ExpectAt(*pen.camera, kHeadButton);
}

TEST(AnimalEditorCamera, DraggingTurnsForTheHolderOnly) {
    Pen pen;
    // Not during a flight.
    pen.Send(View("Head"));
    // The flight to the head has only just been requested, so the drag is refused and the holder
    // stays -1, meaning nobody.
    pen.controller->BeginDrag(0);
    EXPECT_EQ(pen.controller->GetHolder(), -1);
    pen.Finish();
    pen.controller->BeginDrag(0);
    // Holder 0 keeps the camera against a second BeginDrag, and the drags by 1 below leave the yaw
    // at 0.
    pen.controller->BeginDrag(1);
    EXPECT_EQ(pen.controller->GetHolder(), 0);
    pen.controller->Drag(1, 0, true);
    pen.controller->Drag(1, 400, true);
    EXPECT_EQ(pen.controller->GetYaw(), 0.0f);
    // A body part's view turns only within its margins (10 degrees left, 20 right).
    pen.controller->Drag(0, 400, true);
    // The first Drag after BeginDrag only sets the reference position. From 400 to 300 is 100 of
    // 800 pixels, which at 4 radians per screen width is 0.5 radians, about 29 degrees, cut to 20.
    pen.controller->Drag(0, 300, true);
    EXPECT_NEAR(pen.controller->GetYaw(), 20.0f * kDegrees, 1e-5f);
    // 200 pixels the other way are a full radian, far past the left margin, so the yaw stops at
    // -10 degrees.
    pen.controller->Drag(0, 500, true);
    EXPECT_NEAR(pen.controller->GetYaw(), -10.0f * kDegrees, 1e-5f);
    pen.controller->Update(0.0f);
    const Vector3 pivot(0.0f, 0.0f, 0.0f);
    // Turning carries the eye round the origin, so its distance from there must stay that of the
    // head view.
    EXPECT_NEAR(Vector3Length(pen.camera->GetEye() - pivot), Vector3Length(kHead.eye), 1e-4f);
    EXPECT_EQ(pen.controller->EndDrag(0), 0);
    EXPECT_EQ(pen.controller->GetHolder(), -1);
    // The default view turns freely: a drag across the screen is 4 radians.
    pen.Send(Plain(MsgType::ActivateAnimalInfoScreen));
    pen.Finish();
    pen.controller->BeginDrag(0);
    pen.controller->Drag(0, 800, true);
    pen.controller->Drag(0, 0, true);
    // An exact 4 also shows that the -10 degrees left from the head view didn't carry over.
    EXPECT_NEAR(pen.controller->GetYaw(), 4.0f, 1e-5f);
}

TEST(AnimalEditorCamera, WithoutABackBufferNothingTurns) {
    Pen pen(0);
    pen.controller->BeginDrag(0);
    pen.controller->Drag(0, 0, true);
    // A drag is measured against the screen width, which is 0 here, so 300 pixels must give no
    // turn instead of an infinite one.
    pen.controller->Drag(0, 300, true);
    EXPECT_EQ(pen.controller->GetYaw(), 0.0f);
}

TEST(AnimalEditorCamera, FreeViewTurnsTheDefaultViewToThePresentHeading) {
    Pen pen;
    // In the default state the toggle changes nothing; the free view is entered from the head view
    // below.
    pen.controller->ToggleFreeView();
    EXPECT_EQ(pen.controller->GetState(), State::kDefault);
    pen.Send(View("Head"));
    pen.Finish();
    pen.controller->ToggleFreeView();
    EXPECT_EQ(pen.controller->GetState(), State::kFree);
    pen.Finish();
    // Facing the way the head view faced, at the default view's distance and height.
    Vector3 heading = pen.camera->GetDirection();
    // Flattened because the head and default views look down at different angles; only the heading
    // is meant to match.
    heading.y = 0.0f;
    heading.NormalizeSafe();
    Vector3 head = kHead.direction;
    head.y = 0.0f;
    head.NormalizeSafe();
    EXPECT_NEAR(Vector3Length(heading - head), 0.0f, 1e-4f);
    EXPECT_NEAR(pen.camera->GetEye().y, kDefault.eye.y, 1e-4f);
    // Leaving the free view returns to the state it was entered from, not to the default.
    pen.controller->ToggleFreeView();
    EXPECT_EQ(pen.controller->GetState(), State::kBodyPart);
}

namespace {

// The sample viewing pen's cameras, made as a backdrop's are.
struct SamplePen {
    SamplePen() : factory(&messages, 4.0f / 3.0f) {
        // The fixtures folder need not exist: the path is resolved by name.
        const std::filesystem::path path =
            (std::filesystem::path(AMV_TEST_FIXTURES) /
             "../../../../data/data/Retail/Backdrops/Sample/Retail/SampleViewingPen.xml")
                .lexically_normal();
        std::ifstream in(path);
        // The extra parentheses round the first iterator keep this from being read as a function
        // declaration. A file that can't be opened simply yields an empty text here.
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        description = loader.Load(text);
        // The map holds a plain pointer, so the maker is a member declared before the manager and
        // outlives it.
        makers[kCameraKindAnimalEditor] = &editorMaker;
        CameraManager::Services services;
        services.messages = &messages;
        services.factory = &factory;
        services.log = &log;
        services.controllers = &makers;
        manager = std::make_unique<CameraManager>(services);
    }
    KRMessageManager messages;
    CameraControllerFactory factory;
    Lines log;
    LoaderWorld loader;
    KRIntrusivePointer<IKRPropertyContainer> description;
    AnimalEditorControllerMaker editorMaker;
    std::map<int32_t, ICameraControllerMaker*> makers;
    std::unique_ptr<CameraManager> manager;
    // Declared last and so destroyed first: after loading it gives access to the camera set, which
    // was built with the services above.
    Backdrop backdrop{StringToken("Pen"), UnicodeStringToken(u"SampleViewingPen.xml"), 0, nullptr};
};

} // namespace

TEST(AnimalEditorCamera, TheSampleViewingPenFramesItsAnimal) {
    SamplePen pen;
    ASSERT_NE(pen.description, nullptr);
    ASSERT_TRUE(pen.manager->LoadCameras(pen.backdrop, *pen.description, nullptr, 0));
    auto* cameras = dynamic_cast<CameraSet*>(pen.backdrop.GetCameraManager());
    ASSERT_NE(cameras, nullptr);
    EXPECT_EQ(cameras->GetCameraCount(), 9u);
    GameCamera* camera = cameras->FindByName("AnimalEditor");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetKind(), kCameraKindAnimalEditor);
    auto* editor = dynamic_cast<AnimalEditorCameraController*>(camera->GetController());
    ASSERT_NE(editor, nullptr);
    // The controller must also be reachable through the input interface, not just as its concrete
    // class.
    EXPECT_NE(dynamic_cast<AnimalEditorCameraInput*>(camera->GetController()), nullptr);
    editor->Activate();
    // A pointer from Sizes(...).Get() or Plain(...).Get() is valid until the calling statement
    // ends, which covers both the message and the update. The sample's flights must fit into the 2
    // s for the expectations to hold.
    const auto send = [&](KRMessage* message) {
        editor->OnMessage(message);
        editor->Update(2.0f);
    };
    // Expected eyes are read from the loaded cameras, so a designed view can move in the XML
    // without a change here. A failed ASSERT leaves just this lambda, and the test goes on.
    const auto expectAt = [&](const char* name) {
        const GameCamera* view = cameras->FindByName(name);
        ASSERT_NE(view, nullptr) << name;
        EXPECT_NEAR(Vector3Length(camera->GetEye() - view->GetEye()), 0.0f, 1e-3f) << name;
    };
    StringTokenMessage head(MsgType::SwitchCameraView, StringToken("Head"));
    send(&head);
    EXPECT_EQ(editor->GetState(), State::kBodyPart);
    expectAt("GameCam_Head");
    send(Sizes(MsgType::SwitchToSnapshotThumbnailMode, 1.0f, 2.0f, 1.0f).Get());
    expectAt("cam_thumbMed");
    send(Plain(MsgType::SwitchToSnapshotFullBodyMode).Get());
    expectAt("GameCam_FullBody_Button");
    // Two snapshots came in a row, so the revert goes back to the view before the first of them.
    send(Plain(MsgType::RevertFromSnapshotMode).Get());
    expectAt("GameCam_Head");
    // Unlike Pen, the sample has a colour picker camera, so here the state does change.
    send(Plain(MsgType::SwitchToColorPickerCamera).Get());
    EXPECT_EQ(editor->GetState(), State::kColorPicker);
    expectAt("GameCam_ColorPicker");
    send(Plain(MsgType::ActivateExhibitHubScreen).Get());
    EXPECT_EQ(editor->GetState(), State::kHub);
    expectAt("GameCam_Hub");
}
