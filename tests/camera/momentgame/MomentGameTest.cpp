// The sample park's cinematic cameras in the booted game: the animal's magic moment flies the
// camera to its close-up framed by the letterbox bars, drawn sharp before the blurred park, and
// back to the stage view; the arrival flight lands on the stage view and tells the play story;
// effects triggered in a direction aim as the camera looks.
#include "GoldenImage.h"
#include "SampleGameTest.h"

#include "camera/CameraSet.h"
#include "camera/GameCamera.h"
#include "camera/controllers/MagicMomentCameraController.h"
#include "camera/controllers/TransitionCameraController.h"
#include "core/math/Angles.h"
#include "core/math/Ray.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/ValueMessages.h"
#include "platform/gpu/Device.h"
#include "properties/PropertyValueMakers.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/scene/MagicMomentEffect.h"
#include "render/scene/SceneRenderer.h"
#include "render/system/RenderSystem.h"
#include "world/Entity.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using MM = MagicMomentCameraController;

// What the cinematic cameras tell the game.
class Heard final : public KRUListener {
public:
    explicit Heard(KRMessageManager* messages) : KRUListener(messages) {
        for (int32_t type : {MsgType::UpdateMagicMomentBlur, MsgType::MagicMomentCameraFinished,
                             MsgType::GoToStoryState}) {
            messages->Subscribe(type, this);
        }
    }
    ~Heard() override {
        for (int32_t type : {MsgType::UpdateMagicMomentBlur, MsgType::MagicMomentCameraFinished,
                             MsgType::GoToStoryState}) {
            GetManager()->Unsubscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        if (message->GetTypeId() == MsgType::UpdateMagicMomentBlur) {
            blur.push_back(static_cast<FloatMessage*>(message)->GetValue());
        } else if (message->GetTypeId() == MsgType::MagicMomentCameraFinished) {
            ++finished;
        } else {
            const KRPropertyMap* payload =
                static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            StringToken action;
            KRPropertyMap::GetStringToken(*payload, StringToken("StoryStateAction"), action);
            actions.emplace_back(action.CStr());
        }
    }
    std::vector<float> blur;
    int finished = 0;
    std::vector<std::string> actions;
};

Vector3 Origin(const Entity& entity) {
    const Matrix44& m = entity.GetWorldMatrix();
    return {m.At(3, 0), m.At(3, 1), m.At(3, 2)};
}

// The mid-moment frame is looked at in the window the park frame is: 320 x 240.
[[maybe_unused]] const bool g_frameSize = [] {
    SampleGameFrame() = SampleGameFrameSize{320, 240};
    return true;
}();

class MomentGame : public SampleGameSuite {
protected:
    // The GUIDs of the magic moment's sharp foreground.
    static std::vector<uint32_t> Foreground() {
        std::vector<uint32_t> guids;
        SceneRenderer* scene = Game()->GetSceneRenderer();
        if (scene != nullptr && scene->GetMagicMoment() != nullptr) {
            for (const EntityHandle& entity : scene->GetMagicMoment()->GetForegroundList()) {
                guids.push_back(static_cast<uint32_t>(entity.GetId()));
            }
        }
        return guids;
    }
    static CameraSet* Set() { return Game()->GetCurrentCameraSet(); }
    static KRMessageManager* Bus() { return Game()->GetMessageManager(); }
    static Entity* Named(const char* name) {
        return Entities()->FindEntityByName(StringToken(name)).Get();
    }
    static void Send(KRMessage& message) {
        Bus()->Send(&message);
        Game()->RunOneFrame();
    }
    static void SendMap(int32_t type, const char* key, KRPropertyValueRef* value) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        payload->Set(StringToken(key), value);
        KRIntrusivePointer<KRPropertyMapMessage> message(
            new KRPropertyMapMessage(type, payload.Get()));
        Send(*message);
    }
};

TEST_F(MomentGame, TheAnimalsMagicMomentFliesToItsCloseUpBetweenTheBarsAndBack) {
    CameraSet* set = Set();
    ASSERT_NE(set, nullptr);
    GameCamera* stage = set->FindByName("Default");
    ASSERT_EQ(set->GetCurrentCamera(), stage);
    auto* moment = dynamic_cast<MagicMomentCamera*>(set->FindByName("MagicMomentSample"));
    ASSERT_NE(moment, nullptr);
    auto* controller = dynamic_cast<MM*>(moment->GetController());
    ASSERT_NE(controller, nullptr);
    // The plate anchor of the backdrop's model was found.
    EXPECT_NEAR(controller->GetPlateDistance(), 1.2f, 0.05f);
    EXPECT_NEAR(controller->GetBars().GetCutOff(), 0.12f, 1e-6f);
    Entity* animal = Named("SampleAnimal");
    Entity* top = Named("x_LetterboxTop");
    Entity* bottom = Named("x_LetterboxBottom");
    ASSERT_TRUE(animal != nullptr && top != nullptr && bottom != nullptr);
    const Vector3 topRest = Origin(*top);
    const Vector3 bottomRest = Origin(*bottom);
    const Vector3 stageEye = stage->GetEye();
    const float stageFieldOfView = stage->GetFieldOfView();

    Heard heard(Bus());
    EXPECT_TRUE(Foreground().empty());
    StringTokenMessage request(MsgType::SetMagicMomentCamera, StringToken("MagicMomentSample"));
    Bus()->SendToTarget(static_cast<int32_t>(animal->GetGUID()), &request);
    ASSERT_EQ(set->GetCurrentCamera(), moment);
    // The animal and both bars are drawn sharp over the blurred park.
    EXPECT_EQ(Foreground(),
              (std::vector<uint32_t>{animal->GetGUID(), top->GetGUID(), bottom->GetGUID()}));
    EXPECT_EQ(controller->GetState(), MM::kEngaging);
    RunGameSeconds(3.0f, [&] { return controller->GetLetterboxPhase() == MM::kFull; });
    EXPECT_EQ(controller->GetState(), MM::kHolding);
    ASSERT_EQ(controller->GetLetterboxPhase(), MM::kFull);
    // The close-up: a few units from the animal, looking at it.
    Vector3 toAnimal = Origin(*animal) + Vector3(0, 1, 0) - moment->GetEye();
    EXPECT_LT(Vector3Length(toAnimal), 5.0f);
    toAnimal.NormalizeSafe();
    EXPECT_GT(Vector3::Dot(toAnimal, moment->GetDirection()), 0.9f);
    // Both bars before the eye, above and below its line of sight.
    for (Entity* bar : {top, bottom}) {
        EXPECT_LT(Vector3Length(Origin(*bar) - moment->GetEye()), 2.0f);
    }
    EXPECT_GT(Vector3::Dot(Origin(*top) - Origin(*bottom), moment->GetUp()), 0.0f);
    ASSERT_FALSE(heard.blur.empty());
    for (size_t i = 1; i < heard.blur.size(); ++i) {
        EXPECT_GE(heard.blur[i], heard.blur[i - 1]) << i;
    }
    EXPECT_FLOAT_EQ(heard.blur.back(), 1.0f);

    // The one drawn frame, mid-moment.
    ASSERT_TRUE(ShowLoadedPark(*Game()));
    DrawFrames(*Game(), false);
    RenderSystem* renderSystem = RenderSystem::GetInstance();
    auto* device =
        renderSystem != nullptr ? dynamic_cast<RALDeviceD3D*>(renderSystem->GetDevice()) : nullptr;
    ASSERT_NE(device, nullptr);
    amv::gpu::Device* native = device->GetNativeDevice();
    const std::vector<uint8_t>& frame = native->GetPresentedFrame();
    const uint32_t width = native->GetSwapSettings().width;
    const uint32_t height = native->GetSwapSettings().height;
    ASSERT_EQ(frame.size(), size_t{width} * height * 4);
    // The animal walks on its own time, so only the rows the bars cover are the same on every
    // run: at 320 x 240 the top bar's 19 rows and the bottom bar's 18, down to the last row
    // before the park. The bars are drawn sharp over the blurred park, so their edge rows hold
    // no park colour; blurred with it, they would.
    ASSERT_EQ(height, 240u);
    const uint32_t topRows = 19;
    const uint32_t bottomRows = 18;
    std::vector<uint8_t> bars;
    const size_t rowBytes = size_t{width} * 4;
    bars.insert(bars.end(), frame.begin(), frame.begin() + topRows * rowBytes);
    bars.insert(bars.end(), frame.end() - bottomRows * rowBytes, frame.end());
    amv_test::ExpectNearGolden(bars, width, topRows + bottomRows,
                               std::string(AMV_TEST_FIXTURES) + "/magic_moment_bars.png");
    double middle = 0.0;
    for (size_t i = rowBytes * (height / 4); i < rowBytes * (3 * height / 4); ++i) {
        middle += (i % 4) != 3 ? frame[i] : 0;
    }
    EXPECT_GT(middle / (rowBytes * (height / 2) * 3 / 4), 40.0) << "the close-up shows the park";
    amv_test::WriteBgraPng(ProgramFolderPath("magic_moment.png"), frame, width, height);

    KRMessage back(MsgType::SwitchToStageViewCamera);
    Send(back);
    EXPECT_EQ(controller->GetState(), MM::kReturning);
    RunGameSeconds(3.0f, [&] { return set->GetCurrentCamera() == stage; });
    ASSERT_EQ(set->GetCurrentCamera(), stage);
    EXPECT_EQ(controller->GetState(), MM::kIdle);
    EXPECT_EQ(set->GetDefaultName(), "Default");
    EXPECT_NEAR(stage->GetFieldOfView(), stageFieldOfView, 1e-5f);
    EXPECT_LT(Vector3Length(stage->GetEye() - stageEye), 1e-3f);
    EXPECT_LT(Vector3Length(Origin(*top) - topRest), 1e-5f);
    EXPECT_LT(Vector3Length(Origin(*bottom) - bottomRest), 1e-5f);
    EXPECT_EQ(heard.finished, 1);
    EXPECT_TRUE(Foreground().empty()) << "all of them blur again";
}

TEST_F(MomentGame, TheArrivalFlightComesDownToTheStageViewAndTellsThePlayStory) {
    CameraSet* set = Set();
    ASSERT_NE(set, nullptr);
    GameCamera* stage = set->FindByName("Default");
    auto* flight = dynamic_cast<TransitionViewCamera*>(set->FindByName("ArrivalFlight"));
    ASSERT_NE(flight, nullptr);
    auto* controller = dynamic_cast<TransitionCameraController*>(flight->GetController());
    ASSERT_NE(controller, nullptr);
    const Vector3 start = flight->GetEye();
    const float away = Vector3Length(start - stage->GetEye());
    SendMap(MsgType::SwitchCamera, "CameraName", NewStringPropertyValue(KRString("ArrivalFlight")));
    ASSERT_EQ(set->GetCurrentCamera(), flight);
    Heard heard(Bus());
    KRMessage go(MsgType::StartCameraTransition);
    Send(go);
    EXPECT_EQ(controller->GetState(), TransitionCameraController::kRunning);
    RunGameSeconds(3.0f, [&] { return !heard.actions.empty(); });
    EXPECT_EQ(heard.actions, std::vector<std::string>{"ArrivedFromAbove"});
    EXPECT_EQ(controller->GetState(), TransitionCameraController::kFinished);
    // The last frame of the flight is the one before the end: nearly on the stage view.
    EXPECT_LT(Vector3Length(flight->GetEye() - stage->GetEye()), 0.15f * away);
    EXPECT_GT(Vector3::Dot(flight->GetDirection(), stage->GetDirection()), 0.99f);
    // The play story answers the landing with the stage view; the suite's park runs without
    // the start-up stories, so the case switches back itself.
    SendMap(MsgType::SwitchCamera, "CameraName", NewStringPropertyValue(KRString("Default")));
    EXPECT_EQ(set->GetCurrentCamera(), stage);
}

// An effect triggered in a direction is aimed along the ray of the camera the game looks
// through: the camera's turn of the direction comes first, the direction's own (+z onto it)
// last.
TEST_F(MomentGame, AnEffectTriggeredInADirectionIsAimedAsTheCameraLooks) {
    ActiveCameraHolder* cameras = Game()->GetCameraHolder();
    ASSERT_NE(cameras, nullptr);
    RenderCamera* camera = cameras->GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    Ray ray;
    ASSERT_TRUE(camera->ScreenPointToRay(0.0f, 0.0f, ray, 1.0f));
    Vector3 heading(ray.direction.x, 0.0f, ray.direction.z);
    heading.NormalizeSafe();

    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    Matrix44 place;
    place.Translation(4.0f, 0.5f, -2.0f);
    KRPropertyMap::SetTransform(*payload, "Transform", place);
    KRPropertyMap::SetVector3(*payload, "DirectionVector", Vector3(0.0f, 1.0f, 0.0f));
    KRPropertyMapMessage trigger(MsgType::ParticleTriggerInDirection, payload.Get());
    Bus()->Send(&trigger);
    const Matrix44* aim = KRPropertyMap::FindValue<Matrix44>(*payload, StringToken("Transform"));
    ASSERT_NE(aim, nullptr);
    EXPECT_NEAR(aim->At(3, 0), 4.0f, 1e-5f) << "the place is kept";
    EXPECT_NEAR(aim->At(3, 2), -2.0f, 1e-5f);
    Matrix44 turn = *aim;
    turn.At(3, 0) = turn.At(3, 1) = turn.At(3, 2) = 0.0f;
    // Without the direction's own turn, what was ahead (-z) now lies along the ray's heading.
    Vector3 axis;
    float angle = 0.0f;
    RotationBetweenVectors(Vector3(0.0f, 0.0f, 1.0f), Vector3(0.0f, 1.0f, 0.0f), axis, angle);
    Matrix44 own;
    own.RotationAxis(-angle, axis);
    Vector3 ahead;
    (turn * own).RotateVector(Vector3(0.0f, 0.0f, -1.0f), ahead);
    EXPECT_NEAR(ahead.x, heading.x, 1e-3f);
    EXPECT_NEAR(ahead.y, 0.0f, 1e-3f);
    EXPECT_NEAR(ahead.z, heading.z, 1e-3f);
    EXPECT_GT(Vector3Length(heading - Vector3(0.0f, 0.0f, -1.0f)), 0.05f)
        << "the view does not look along -z, where no turn would aim alike";
}

} // namespace
