// The sample park's cameras in the booted game: the backdrop's set shows its default camera,
// data switch it by name, and the debug state flies the free camera.
#include "GraphLedWalk.h"
#include "MovieInput.h"
#include "SampleGameTest.h"
#include "SampleMouse.h"

#include "app/GameClock.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "app/services/PlayTime.h"
#include "boot/GameBootstrap.h"
#include "boot/progression/PhotoBoot.h"
#include "camera/CameraSet.h"
#include "camera/GameCamera.h"
#include "camera/PhotoCapture.h"
#include "camera/SettingPhotoCaptureListener.h"
#include "camera/controllers/StageViewCameraController.h"
#include "core/math/Matrix44.h"
#include "input/ActiveHandlerList.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "input/handlers/CameraHandlers.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/ValueMessages.h"
#include "platform/flash/MovieView.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/RuleDescription.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/scene/ICameraRenderTarget.h"
#include "render/scene/ITextureResource.h"
#include "render/scene/ProceduralTexture.h"
#include "resources/images/JpegDecoder.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"
#include "world/Entity.h"
#include "world/EntityComponents.h"
#include "world/EntityManager.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

namespace {

class SampleCameras : public SampleGameSuite {
protected:
    // Whatever the cases before left: the backdrop's default camera, its stage view as designed,
    // and the game's clock running (a photograph's freeze pauses it for a second).
    void SetUp() override {
        SampleGameSuite::SetUp();
        if (Game() != nullptr) {
            WaitForTheFreezeToEnd();
            // The player's pointer out of the park and no input mode, as before any case
            // brought the mouse in or chose a mode: the hand and the camera handlers would act
            // on wherever a case left the pointer. A case that wants a mode chooses it.
            InputConfiguration* input = Game()->GetInputConfiguration();
            input->GetHandlerSet(0)->SetMode(-1, 0);
            PlayerInputDevice* device = input->GetDevice(0);
            device->SetFlag0(false);
            device->SetCursorPosition(0, 0);
            SwitchCamera("Default");
            KRMessage reset(MsgType::ResetStageViewCamera);
            Send(reset);
        }
    }
    // The photograph's freeze ends on the game's timer, never while frames are not run.
    static void WaitForTheFreezeToEnd() {
        RunGameSeconds(3.0f, [] { return !Game()->GetGameClock()->IsPaused(); });
        ASSERT_FALSE(Game()->GetGameClock()->IsPaused()) << "the game stays paused";
    }
    static ActiveCameraHolder& Holder() { return *Game()->GetCameraHolder(); }
    static CameraSet* Set() { return Game()->GetCurrentCameraSet(); }
    static void Send(KRMessage& message) {
        Game()->GetMessageManager()->Send(&message);
        Game()->RunOneFrame();
    }
    // Frames of a fixed length while one is held, for cases whose camera moves with the
    // game's time: on the wall clock a quick machine's frame may last no millisecond and move
    // nothing.
    struct SteppedFrames {
        SteppedFrames() { HoldClock(); }
        ~SteppedFrames() { ReleaseClock(); }
        SteppedFrames(const SteppedFrames&) = delete;
        SteppedFrames& operator=(const SteppedFrames&) = delete;
        void Run() const { RunSteppedFrame(33); }
    };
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
    // The active camera and its stage view; false when it is none.
    static bool ActiveStageView(GameCamera*& camera, StageViewCameraController*& stage) {
        camera = Set() != nullptr ? dynamic_cast<GameCamera*>(Holder().GetActiveCamera()) : nullptr;
        stage = camera != nullptr
                    ? dynamic_cast<StageViewCameraController*>(camera->GetController())
                    : nullptr;
        return stage != nullptr;
    }
    static void ExpectHalfExtents(const Vector3& expected) {
        const Vector3& half = Holder().GetFocusBox()->GetHalfExtents();
        EXPECT_FLOAT_EQ(half.x, expected.x);
        EXPECT_FLOAT_EQ(half.y, expected.y);
        EXPECT_FLOAT_EQ(half.z, expected.z);
    }
};

// "AutoTrackingStarted" and "AutoTrackingEnded" as heard.
class TrackingMessages final : public KRUListener {
public:
    explicit TrackingMessages(KRMessageManager* messages) : KRUListener(messages) {
        messages->Subscribe(MsgType::AutoTrackingStarted, this);
        messages->Subscribe(MsgType::AutoTrackingEnded, this);
    }
    ~TrackingMessages() override {
        GetManager()->Unsubscribe(MsgType::AutoTrackingStarted, this);
        GetManager()->Unsubscribe(MsgType::AutoTrackingEnded, this);
    }
    void OnMessage(KRMessage* message) override {
        const bool started = message->GetTypeId() == MsgType::AutoTrackingStarted;
        heard.emplace_back(started ? "started" : "ended");
        if (started) {
            entity = TrackedEntityOf(message).Get();
        }
    }
    std::vector<std::string> heard;
    Entity* entity = nullptr;
};

// The animal's walk times as the park gives them, back when the case ends: a graph-led walk
// makes every later walk endless, and the animal would roam through the other cases.
class KeptWalkTimes {
public:
    explicit KeptWalkTimes(Entity& animal) {
        if (animal.GetMapOr(m_table, StringToken("VariableTable"), nullptr)) {
            KRPropertyMap::GetFloat(*m_table, StringToken("walkMinTime"), m_min);
            KRPropertyMap::GetFloat(*m_table, StringToken("walkMaxTime"), m_max);
        }
    }
    ~KeptWalkTimes() {
        if (m_table) {
            KRPropertyMap::SetFloat(*m_table, StringToken("walkMinTime"), m_min);
            KRPropertyMap::SetFloat(*m_table, StringToken("walkMaxTime"), m_max);
        }
    }
    KeptWalkTimes(const KeptWalkTimes&) = delete;
    KeptWalkTimes& operator=(const KeptWalkTimes&) = delete;

private:
    KRIntrusivePointer<IKRPropertyContainer> m_table;
    float m_min = 0.0f;
    float m_max = 0.0f;
};

// The animal back where the park places it (its own walks may have led it anywhere), facing the
// camera.
TEST_F(SampleCameras, TheStageViewKeepsAWalkingAnimalsHeadInItsDeadZone) {
    GameCamera* camera = nullptr;
    StageViewCameraController* stage = nullptr;
    ASSERT_TRUE(ActiveStageView(camera, stage));
    ASSERT_EQ(stage->GetState(), StageViewCameraController::kFree);
    Entity* animal = Entities()->FindEntityByName(StringToken("SampleAnimal")).Get();
    ASSERT_NE(animal, nullptr);
    IBehaviorBones* bones = FindBehaviorBones(*animal);
    ASSERT_NE(bones, nullptr);
    KRMessageManager* bus = Game()->GetMessageManager();
    TrackingMessages tracking(bus);
    const KeptWalkTimes walkTimes(*animal);
    {
        Matrix44 facing = animal->GetWorldMatrix();
        facing.At(3, 0) = 0.0f;
        facing.At(3, 2) = -5.0f;
        float fx = camera->GetEye().x - facing.At(3, 0);
        float fz = camera->GetEye().z - facing.At(3, 2);
        const float length = std::hypot(fx, fz);
        ASSERT_GT(length, 0.0f);
        fx /= length;
        fz /= length;
        const float rows[3][3] = {{fz, 0.0f, -fx}, {0.0f, 1.0f, 0.0f}, {fx, 0.0f, fz}};
        for (int32_t row = 0; row < 3; ++row) {
            for (int32_t column = 0; column < 3; ++column) {
                facing.At(row, column) = rows[row][column];
            }
        }
        animal->SetWorldMatrix(facing, true);
    }
    const Matrix44 facing = animal->GetWorldMatrix();
    const GraphLedWalk ahead(*animal, bus, facing.At(3, 0) + facing.At(2, 0) * 1000.0f,
                             facing.At(3, 2) + facing.At(2, 2) * 1000.0f);
    ASSERT_TRUE(ahead.Ready());
    // The animal stands where the case put it until the walk below: an errand of its own (the
    // longer the park has run, the likelier) would start it toward the camera early.
    StringTokenMessage settle(MsgType::SendBehaviorEvent, StringToken("StopWalk"));
    const auto stand = [&] {
        ahead.HoldHeading();
        if (!ahead.Idle()) {
            bus->SendToTarget(static_cast<int32_t>(animal->GetGUID()), &settle);
        }
    };
    // A turn on the spot toward its errand runs its course first.
    RunGameSeconds(5.0f, [&] {
        stand();
        return ahead.Idle();
    });
    ASSERT_TRUE(ahead.Idle()) << "the animal walks on";
    animal->SetWorldMatrix(facing, true);

    KRIntrusivePointer<KRPropertyMap> request(new KRPropertyMap());
    KRPropertyMap::SetEntityHandle(*request, StringToken("Entity"), EntityHandle(animal, nullptr));
    KRIntrusivePointer<KRPropertyMapMessage> start(
        new KRPropertyMapMessage(MsgType::StartAutoTracking, request.Get()));
    Send(*start);
    EXPECT_EQ(tracking.heard, (std::vector<std::string>{"started"}));
    EXPECT_EQ(tracking.entity, animal);
    RunGameSeconds(1.5f, [&] {
        stand();
        return false;
    });
    EXPECT_EQ(stage->GetState(), StageViewCameraController::kTracking);

    // Where the head shows, the screen's edges at +-0.5.
    const auto headOnScreen = [&](float& sx, float& sy) {
        Matrix44 head;
        if (!bones->GetBoneWorldTransformByName(StringToken("Head"), head)) {
            return false;
        }
        const Vector3 v = Vector3(head.At(3, 0), head.At(3, 1), head.At(3, 2)) - camera->GetEye();
        const float z = Vector3::Dot(v, camera->GetDirection());
        const float t = std::tan(camera->GetFieldOfView() * 0.5f);
        sx = Vector3::Dot(v, camera->GetRight()) / z * 0.5f / (t * camera->GetAspect());
        sy = Vector3::Dot(v, camera->GetUp()) / z * 0.5f / t;
        return true;
    };
    const Matrix44 from = animal->GetWorldMatrix();
    const float pitch = stage->GetOrbit().GetPitch();
    const int32_t target = static_cast<int32_t>(animal->GetGUID());
    StringTokenMessage walk(MsgType::SendBehaviorEvent, StringToken("StartWalk"));
    bus->SendToTarget(target, &walk);
    float worst = 0.0f;
    RunGameSeconds(3.0f, [&] {
        ahead.FollowGraph();
        float sx = 0.0f;
        float sy = 0.0f;
        if (headOnScreen(sx, sy)) {
            worst = std::max({worst, std::fabs(sx), std::fabs(sy)});
        }
        return false;
    });
    const Matrix44& to = animal->GetWorldMatrix();
    EXPECT_GT(std::hypot(to.At(3, 0) - from.At(3, 0), to.At(3, 2) - from.At(3, 2)), 0.5f);
    // Past the inner box's border (0.075) the view follows softly, the more the further out:
    // the head of an animal walking toward the camera settles between the border and the outer
    // box (0.2), while the view tilts by far more than the box.
    EXPECT_LT(worst, 0.2f);
    EXPECT_GT(std::fabs(stage->GetOrbit().GetPitch() - pitch), 0.5f * camera->GetFieldOfView());

    // The stop request ends tracking and zooms out to the designed field of view.
    KRIntrusivePointer<KRMessage> stop(new KRMessage(MsgType::StopAutoTracking));
    Send(*stop);
    RunGameSeconds(1.0f, [] { return false; });
    EXPECT_EQ(stage->GetState(), StageViewCameraController::kFree);
    EXPECT_EQ(tracking.heard, (std::vector<std::string>{"started", "ended"}));
    // The walk ends here, not in the cases after.
    StringTokenMessage halt(MsgType::SendBehaviorEvent, StringToken("StopWalk"));
    bus->SendToTarget(target, &halt);
    Game()->RunOneFrame();
}

TEST_F(SampleCameras, TheParkIsSeenFromItsBackdropsDefaultCamera) {
    ASSERT_NE(Set(), nullptr);
    EXPECT_TRUE(Set()->IsActive());
    EXPECT_EQ(Set()->GetCameraCount(), 8u);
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
    GameCamera* camera = nullptr;
    StageViewCameraController* stage = nullptr;
    ASSERT_TRUE(ActiveStageView(camera, stage));
    uint32_t width = 0;
    uint32_t height = 0;
    camera->GetRenderTarget()->GetBackBufferSize(width, height);
    ASSERT_GT(width, 0u);
    const auto y = static_cast<int32_t>(height / 2);
    const float yaw = stage->GetOrbit().GetYaw();
    float last = yaw;
    bool monotonic = true;
    // The cursor rests at the left edge, as the camera input handlers report it each frame. The
    // player's pointer rests there too: once a case has brought the mouse into the window, the
    // rotation handler reports the pointer's place every frame, wherever an earlier case left it.
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    PlayerInputDevice* device = input->GetDevice(0);
    ASSERT_NE(device, nullptr);
    const auto rest = [&](int32_t x) {
        device->SetFlag0(true);
        device->SetCursorPosition(x, y);
        stage->UpdateCursor(x, y, true);
    };
    RunGameSeconds(6.0f, [&] {
        monotonic = monotonic && stage->GetOrbit().GetYaw() >= last;
        last = stage->GetOrbit().GetYaw();
        rest(1);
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
        rest(x);
        return false;
    });
    EXPECT_LT(camera->GetFieldOfView(), fov);
    stage->ToggleZoomAt(x, y);
    RunGameSeconds(1.0f, [&] {
        rest(x);
        return false;
    });
    EXPECT_NEAR(camera->GetFieldOfView(), fov, 1e-5f);
    EXPECT_EQ(zooms.heard, (std::vector<std::string>{"in", "out"}));
}

// The arrow key locks the stage view onto an animal walking across the meadow beside the
// pivot, where the orbit's turn hardly moves it on screen and soon meets the orbit's limits: its
// head stays in view while it walks, the view widening where no turn keeps it.
TEST_F(SampleCameras, TheArrowKeysFollowKeepsAWalkingAnimalInView) {
    GameCamera* camera = nullptr;
    StageViewCameraController* stage = nullptr;
    ASSERT_TRUE(ActiveStageView(camera, stage));
    ASSERT_EQ(stage->GetState(), StageViewCameraController::kFree);
    KRMessageManager* bus = Game()->GetMessageManager();
    TrackingMessages tracking(bus);
    InputConfiguration* input = Game()->GetInputConfiguration();
    PlayerInputDevice* device = input->GetDevice(0);
    // The park's hand, whose handlers hold the lock-on keys.
    input->GetHandlerSet(0)->SetMode(2, 0);
    Game()->RunOneFrame();
    device->SetKeyDown(39, true, 0);
    Game()->RunOneFrame();
    device->SetKeyDown(39, false, 0);
    Game()->RunOneFrame();
    ASSERT_EQ(tracking.heard, (std::vector<std::string>{"started"}));
    Entity* animal = tracking.entity;
    ASSERT_NE(animal, nullptr);
    IBehaviorBones* bones = FindBehaviorBones(*animal);
    ASSERT_NE(bones, nullptr);
    const KeptWalkTimes walkTimes(*animal);
    // Beside the pivot, facing along the meadow's width.
    Matrix44 start = animal->GetWorldMatrix();
    const float rows[3][3] = {{0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    for (int32_t row = 0; row < 3; ++row) {
        for (int32_t column = 0; column < 3; ++column) {
            start.At(row, column) = rows[row][column];
        }
    }
    start.At(3, 0) = 1.5f;
    start.At(3, 2) = 0.5f;
    animal->SetWorldMatrix(start, true);
    const GraphLedWalk across(*animal, bus, 1000.0f, 0.5f);
    ASSERT_TRUE(across.Ready());

    // Where the head shows, the screen's edges at +-0.5.
    const auto headOnScreen = [&](float& sx, float& sy) {
        Matrix44 head;
        if (!bones->GetBoneWorldTransformByName(StringToken("Head"), head)) {
            return false;
        }
        const Vector3 v = Vector3(head.At(3, 0), head.At(3, 1), head.At(3, 2)) - camera->GetEye();
        const float z = Vector3::Dot(v, camera->GetDirection());
        const float t = std::tan(camera->GetFieldOfView() * 0.5f);
        if (!(z > 0.0f)) {
            sx = sy = 1.0f;
            return true;
        }
        sx = Vector3::Dot(v, camera->GetRight()) / z * 0.5f / (t * camera->GetAspect());
        sy = Vector3::Dot(v, camera->GetUp()) / z * 0.5f / t;
        return true;
    };
    float worst = 0.0f;
    int32_t seen = 0;
    float elapsed = 0.0f;
    const Matrix44 from = animal->GetWorldMatrix();
    RunGameSeconds(5.0f, [&] {
        across.FollowGraph();
        elapsed += 0.1f;
        float sx = 0.0f;
        float sy = 0.0f;
        // A moment for the view to turn onto the animal first.
        if (elapsed > 1.0f && headOnScreen(sx, sy)) {
            worst = std::max({worst, std::fabs(sx), std::fabs(sy)});
            ++seen;
        }
        return false;
    });
    const Matrix44& to = animal->GetWorldMatrix();
    EXPECT_GT(std::hypot(to.At(3, 0) - from.At(3, 0), to.At(3, 2) - from.At(3, 2)), 1.0f);
    EXPECT_GT(seen, 30);
    EXPECT_LT(worst, 0.45f) << "the followed animal's head leaves the view";
    EXPECT_EQ(stage->GetState(), StageViewCameraController::kTracking);

    KRIntrusivePointer<KRMessage> stop(new KRMessage(MsgType::StopAutoTracking));
    Send(*stop);
    RunGameSeconds(1.0f, [] { return false; });
    StringTokenMessage halt(MsgType::SendBehaviorEvent, StringToken("StopWalk"));
    bus->SendToTarget(static_cast<int32_t>(animal->GetGUID()), &halt);
    Game()->RunOneFrame();
}

// The stage view turns about the backdrop's pivot locator, over the middle of the meadow.
TEST_F(SampleCameras, TheStageViewTurnsAboutTheBackdropsPivot) {
    ASSERT_NE(Set(), nullptr);
    auto* camera = dynamic_cast<GameCamera*>(Set()->FindByName("Default"));
    ASSERT_NE(camera, nullptr);
    auto* stage = dynamic_cast<StageViewCameraController*>(camera->GetController());
    ASSERT_NE(stage, nullptr);
    const Vector3 pivot = stage->GetOrbit().GetPivot();
    EXPECT_FLOAT_EQ(pivot.x, 0.0f);
    EXPECT_FLOAT_EQ(pivot.y, 0.0f);
    EXPECT_FLOAT_EQ(pivot.z, 3.0f);
}

} // namespace

namespace {

// The photo messages heard, by name.
class PhotoAnswers final : public KRUListener {
public:
    explicit PhotoAnswers(KRMessageManager* messages) : KRUListener(messages) {
        messages->Subscribe(MsgType::PhotoTaken, this);
        messages->Subscribe(MsgType::PhotoFailed, this);
    }
    void OnMessage(KRMessage* message) override {
        heard.emplace_back(message->GetTypeId() == MsgType::PhotoTaken ? "PhotoTaken"
                                                                       : "PhotoFailed");
    }
    std::vector<std::string> heard;
};

} // namespace

// Decoded pixels, for the photograph's check.
class DecodedPicture final : public IJpegTargetImage {
public:
    DecodedPicture(uint32_t width, uint32_t height)
        : m_width(width), m_height(height), pixels(width * height * 3) {}
    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    void SetPixel(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t) override {
        if (x < m_width && y < m_height) {
            uint8_t* p = &pixels[(y * m_width + x) * 3];
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    }

private:
    uint32_t m_width;
    uint32_t m_height;

public:
    std::vector<uint8_t> pixels;
};

TEST_F(SampleCameras, TheCameraToolPhotographsTheViewOrFailsPlainly) {
    PhotoCapture* capture = Game()->GetPhotoCapture();
    ASSERT_NE(capture, nullptr);
    PhotoAnswers answers(Game()->GetMessageManager());
    IntMessage take(MsgType::TakePhoto, 0);
    // Only the photograph's own view is drawn, off screen.
    DrawFrames(*Game(), true);
    Game()->GetMessageManager()->Send(&take);
    DrawFrames(*Game(), false);
    if (!capture->CanEncode()) {
        // Until the player's album supplies its encoder nothing is stored.
        EXPECT_EQ(answers.heard, std::vector<std::string>{"PhotoFailed"});
        EXPECT_EQ(capture->GetImageStore().Count(), 0);
        EXPECT_EQ(capture->GetPendingPhoto(), nullptr);
        EXPECT_TRUE(capture->IsReady());
        return;
    }
    EXPECT_EQ(answers.heard, std::vector<std::string>{"PhotoTaken"});
    ASSERT_EQ(capture->GetImageStore().Count(), 1);
    ASSERT_NE(capture->GetPendingPhoto(), nullptr);
    const KRIntrusivePointer<ByteBuffer> bytes = capture->GetPendingPhoto()->GetData();
    ASSERT_NE(bytes.Get(), nullptr);
    EXPECT_LE(bytes->GetSize(), 20480u);
    JpegDecoder decoder;
    JpegMemorySource header(bytes->GetData(), static_cast<uint32_t>(bytes->GetSize()));
    JpegImageInfo info;
    ASSERT_TRUE(decoder.ReadHeader(header, info));
    EXPECT_EQ(info.width, 320u);
    EXPECT_EQ(info.height, 240u);
    DecodedPicture picture(320, 240);
    JpegMemorySource data(bytes->GetData(), static_cast<uint32_t>(bytes->GetSize()));
    ASSERT_GT(decoder.Decode(data, picture), 0u);
    EXPECT_NE(std::adjacent_find(picture.pixels.begin(), picture.pixels.end(),
                                 std::not_equal_to<uint8_t>()),
              picture.pixels.end())
        << "a uniform picture";
    // The photo gallery lists the photograph against the album's places and exports it.
    const int32_t id = capture->GetImageStore().At(0)->GetId();
    KRMessage gallery(MsgType::ActivatePhotoGallery);
    Game()->GetMessageManager()->Send(&gallery);
    Game()->RunOneFrame();
    auto* browser =
        dynamic_cast<GUIMovie*>(Game()->GetGuiManager()->FindMovie(StringToken("PhotoBrowser")));
    ASSERT_NE(browser, nullptr);
    ASSERT_NE(browser->GetView(), nullptr);
    EXPECT_EQ(browser->GetView()->GetVariable("_root.slots.text"),
              amv::flash::Value::WideString(u"{id:UI_PHOTOS_ALBUM} 1 / 44  "));
    // The browser shows the photograph itself: its half-size picture decodes into a texture.
    KRIntrusivePointer<ITextureResource> half;
    capture->GetImageStore().At(0)->GetHalfImage(half);
    auto* halfTexture = dynamic_cast<ProceduralTexture*>(half.Get());
    ASSERT_NE(halfTexture, nullptr);
    EXPECT_EQ(halfTexture->GetDesc().width, 160u);
    EXPECT_TRUE(browser->GetView()->GetVariable("_root.shot1.visible").GetBool());
    for (const int32_t photo : {id + 1, id}) {
        KRIntrusivePointer<KRPropertyMapMessage> exported(
            new KRPropertyMapMessage(MsgType::PhotoAction));
        KRPropertyMap::SetStringToken(*exported->GetPayload(), StringToken("UIAction"),
                                      StringToken("Export"));
        KRPropertyMap::SetInt(*exported->GetPayload(), StringToken("PhotoID"), photo);
        Game()->GetMessageManager()->Send(exported.Get());
        // A photograph the album lacks writes nothing and says so.
        EXPECT_EQ(browser->GetView()->GetVariable("result").GetString(),
                  photo == id ? "{id:UI_PHOTOS_EXPORTED}" : "{id:UI_PHOTOS_NOT_SAVED}");
    }
    PhotoExporter& exporter = Game()->GetUserExports()->photos;
    const std::string file = exporter.GetFolder().GetPath() + exporter.GetLastName();
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    std::filesystem::remove(file);
    // Its Back closes it, as a click on the movie's button.
    EXPECT_TRUE(movie_input::Click(Game()->GetGuiManager(), "PhotoBrowser", 320.0f, 430.0f));
    Game()->RunOneFrame();
    Game()->RunOneFrame();
    EXPECT_FALSE(browser->IsOpen());
    KRGUIMessage close(MsgType::CloseGUI, StringToken("PhotoBrowser"));
    Game()->GetMessageManager()->Send(&close);
    Game()->RunOneFrame();
    // The next photograph waits for the photo screen's freeze frame.
    KRMessage ended(MsgType::PhotoFreezeEnded);
    Game()->GetMessageManager()->Send(&ended);
    capture->ClearPending();
    capture->GetImageStore().Clear();
    WaitForTheFreezeToEnd();
}

// The park's content made its own photo listener, which answers with the exhibit's facts.
TEST_F(SampleCameras, TheParksOwnPhotoListenerAnswersWithTheExhibitsFacts) {
    SettingManager* settings = Game()->GetSettingManager();
    ASSERT_NE(settings, nullptr);
    SettingContent* content = settings->GetSettingContent();
    ASSERT_NE(content, nullptr);
    auto* own = dynamic_cast<SettingPhotoCaptureListener*>(content->GetSettingData());
    ASSERT_NE(own, nullptr);
    const PhotoCaptureListener& facts = own->GetListener();
    EXPECT_EQ(facts.GetCurrentExhibit(), content->GetSettingMap());
    // The park's name is its instance's, under which the game loads it.
    EXPECT_STREQ(facts.GetCurrentSettingName().CStr(), "SampleMeadow_Exhibit");
    EXPECT_EQ(std::u16string(facts.GetDisplayName().GetData()), u"{id:UI_SAMPLE_MEADOW}");
    EXPECT_FALSE(facts.IsNursery());
    const KRIntrusivePointer<IKRPropertyContainer> inventory =
        facts.RequestResource(StringToken("InventoryResource"));
    ASSERT_NE(inventory.Get(), nullptr);
    EXPECT_NE(inventory->Get(StringToken("PlayerInventoryFood")), nullptr);
}

// The bootstrap's photo listener is the setting data the play-time tracker reads: the park's
// family gets its own play-time record.
TEST_F(SampleCameras, PlayTimeIsCountedForTheParksFamily) {
    PlayTimeTracker* playTime = Game()->GetPlayTime();
    ASSERT_NE(playTime, nullptr);
    KRIntrusivePointer<KRPropertyMap> saved(new KRPropertyMap());
    playTime->SaveTo(*saved);
    KRIntrusivePointer<KRPropertyVector> families;
    saved->GetVectorOr(families, StringToken("FamilyPlayTimes"), nullptr);
    ASSERT_TRUE(families);
    std::vector<std::string> names;
    for (int32_t i = 0; i < families->Count(); ++i) {
        if (const IKRPropertyContainer* entry = rule_description::HeldMap(families->HolderAt(i))) {
            const StringToken none;
            names.emplace_back(
                entry->GetValueOrDefault<StringToken>(StringToken("AnimalFamily"), &none)->CStr());
        }
    }
    EXPECT_EQ(names, std::vector<std::string>{"SampleFamily"});
}

// The camera tool's shutter and the pause menu's call, as heard.
class ShutterAndPause final : public KRUListener {
public:
    explicit ShutterAndPause(KRMessageManager* messages) : KRUListener(messages) {
        messages->Subscribe(MsgType::TakePhoto, this);
        messages->Subscribe(MsgType::ActivateExhibitPauseScreen, this);
    }
    ~ShutterAndPause() override {
        GetManager()->Unsubscribe(MsgType::TakePhoto, this);
        GetManager()->Unsubscribe(MsgType::ActivateExhibitPauseScreen, this);
    }
    void OnMessage(KRMessage* message) override {
        heard.emplace_back(message->GetTypeId() == MsgType::TakePhoto
                               ? "TakePhoto"
                               : "ActivateExhibitPauseScreen");
    }
    std::vector<std::string> heard;
};

// With the camera tool held, a click on the tool well's pause button only pauses; the same
// click over the park takes a photograph.
TEST_F(SampleCameras, AClickOnTheWellsPauseButtonPausesWithoutAPhotograph) {
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    KRIntrusivePointer<KRPropertyMapMessage> open(
        new KRPropertyMapMessage(MsgType::ActivateToolWellScreen));
    Send(*open);
    auto* well =
        dynamic_cast<GUIMovie*>(Game()->GetGuiManager()->FindMovie(StringToken("ToolWellPanel")));
    ASSERT_NE(well, nullptr);
    ASSERT_TRUE(well->IsOpen());
    ASSERT_NE(well->GetView(), nullptr);
    const int32_t parkMode = input->GetHandlerSet(0)->GetMode(0);
    input->GetHandlerSet(0)->SetMode(26, 0);
    Game()->RunOneFrame();
    // The middle of the pause button, from the movie's stage to the back buffer.
    const amv::flash::Viewport& port = well->GetView()->GetViewport();
    const amv::flash::MovieDef& movie = well->GetView()->GetDef();
    ASSERT_GT(movie.Width(), 0u);
    const float perX = static_cast<float>(port.width) / static_cast<float>(movie.Width());
    const float perY = static_cast<float>(port.height) / static_cast<float>(movie.Height());
    const float pauseX = static_cast<float>(port.left) + (564.0f + 33.0f) * perX;
    const float pauseY = static_cast<float>(port.top) + (416.0f + 12.0f) * perY;

    ShutterAndPause calls(Game()->GetMessageManager());
    SampleMouse mouse(*input);
    mouse.Refocus();
    const auto click = [&](float x, float y) {
        mouse.MoveTo(x, y);
        Game()->RunOneFrame();
        mouse.Press();
        Game()->RunOneFrame();
        mouse.Release();
        for (int frame = 0; frame < 3; ++frame) {
            Game()->RunOneFrame();
        }
    };
    click(pauseX, pauseY);
    EXPECT_EQ(calls.heard, std::vector<std::string>{"ActivateExhibitPauseScreen"});
    EXPECT_TRUE(Game()->GetGameClock()->IsPaused());
    KRGUIMessage close(MsgType::CloseGUI, StringToken("ExhibitPauseScreen"));
    Send(close);
    RunGameSeconds(3.0f, [] { return !Game()->GetGameClock()->IsPaused(); });
    ASSERT_FALSE(Game()->GetGameClock()->IsPaused());

    calls.heard.clear();
    click(static_cast<float>(port.left) + static_cast<float>(port.width) * 0.5f,
          static_cast<float>(port.top) + static_cast<float>(port.height) * 0.3f);
    EXPECT_EQ(calls.heard, std::vector<std::string>{"TakePhoto"});
    // Ready for the other cases: the photograph's freeze ends, the well closes, and the park's
    // mode again.
    KRMessage ended(MsgType::PhotoFreezeEnded);
    Send(ended);
    Game()->GetPhotoCapture()->ClearPending();
    Game()->GetPhotoCapture()->GetImageStore().Clear();
    KRGUIMessage closeWell(MsgType::CloseGUI, StringToken("ToolWellPanel"));
    Send(closeWell);
    input->GetHandlerSet(0)->SetMode(parkMode, 0);
    Game()->RunOneFrame();
    WaitForTheFreezeToEnd();
}

TEST_F(SampleCameras, TheCameraPanelFliesToTheChosenCamera) {
    GameCamera* camera = nullptr;
    StageViewCameraController* stage = nullptr;
    const SteppedFrames frames;
    SwitchCamera("Default");
    ASSERT_TRUE(ActiveStageView(camera, stage));
    ASSERT_TRUE(stage->HasAlternateCameras());
    stage->ToggleAlternateCameras();
    ASSERT_TRUE(stage->IsInAlternateCameraMode());
    for (int frame = 0; frame < 2000 && stage->GetAlternateCameras().IsInTransition(); ++frame) {
        frames.Run();
    }
    ASSERT_EQ(stage->GetAlternateCameras().GetState(), AlternateCameraEngine::kSelecting);
    ASSERT_EQ(stage->GetAlternateCameras().GetEntries().size(), 2u);
    EXPECT_TRUE(stage->GetAlternateCameras().GetEntries()[1].enabled);
    IntMessage press(MsgType::CameraButtonPressed, 1);
    Send(press);
    EXPECT_EQ(stage->GetAlternateCameras().GetState(), AlternateCameraEngine::kSwitching);
    for (int frame = 0; frame < 2000 && Set()->GetCurrentName() != "HutView"; ++frame) {
        frames.Run();
    }
    EXPECT_EQ(stage->GetAlternateCameras().GetState(), AlternateCameraEngine::kIdle);
    EXPECT_EQ(Set()->GetDefaultName(), "HutView");
    EXPECT_EQ(Set()->GetCurrentName(), "HutView");
    EXPECT_EQ(Holder().GetActiveCamera(), Set()->FindByName("HutView"));
    // Back to the park's own view for the other cases.
    Set()->SetDefaultName("Default");
    SwitchCamera("Default");
}

TEST_F(SampleCameras, AWheelNotchNarrowsTheStageView) {
    GameCamera* camera = nullptr;
    StageViewCameraController* stage = nullptr;
    const SteppedFrames frames;
    ASSERT_TRUE(ActiveStageView(camera, stage));
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    // The park's hand: an in-world mode, with the camera buttons.
    input->GetHandlerSet(0)->SetMode(2, 0);
    frames.Run();
    PlayerInputDevice* device = input->GetDevice(0);
    ASSERT_NE(device, nullptr);
    const float before = camera->GetFieldOfView();
    // A notch of the real wheel, through the window's events.
    SampleMouse mouse(*input);
    mouse.Refocus();
    mouse.Wheel(1.0f);
    EXPECT_EQ(device->GetWheel(), 1.0f);
    frames.Run();
    frames.Run();
    // A notch narrows the view so that a player sees it.
    EXPECT_LT(camera->GetFieldOfView(), before * 0.95f);
    // The wheel's turn counts for its frame only.
    EXPECT_EQ(device->GetWheel(), 0.0f);
    SwitchCamera("Default");
}
