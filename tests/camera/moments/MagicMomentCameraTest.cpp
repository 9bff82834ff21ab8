/*
 * Steps the magic moment camera through hand-fed frame times and checks its states, poses, bars,
 * blur values and messages against numbers worked out by hand. The Moment fixture ties one camera
 * set, message manager and entity collection together; a case engages the moment the way the stage
 * view does, runs frames, sends messages, then reads the controller and the recorded messages.
 * Time passes only through the seconds given to Run. A second fixture builds a small model with
 * named anchors, for views that are placed relative to an anchor, and the blend between two
 * anchors is also checked on its own.
 */
#include "MomentCameraDoubles.h"

#include "../../animation/model/ModelAssetFixtures.h"

#include "animation/model/EntityModelAsset.h"
#include "camera/controllers/MagicMomentCameraController.h"
#include "messages/EntityNameValueMessage.h"
#include "world/IPhysicsComponent.h"
#include "world/NullWorldServices.h"

#include <cmath>
#include <functional>
#include <memory>

using namespace camera_test;

namespace {

using MM = MagicMomentCameraController;

// The stage camera "Stage" (current, a recorder of restores), a plain camera "High", the
// animal "animal" at (5, 0, 5) and both bars resting far below; the moment "Moment" is
// described at (0, 1, -3) looking at (0, 0.5, 0), field of view 0.6.
struct Moment {
    // With bars false only the top bar is left out, and TopOrigin must then not be called; the
    // bottom bar is made either way. A null scene leaves the moment without anchors, and scale
    // applies to the animal alone.
    explicit Moment(const Desc& description, const SceneCameraSource* scene = nullptr,
                    bool bars = true, float scale = 1.0f)
        : sent(&messages), entities(&messages) {
        animal = MakeEntity("animal", At(5, 0, 5), scale);
        entities.Add(animal.Get());
        if (bars) {
            top = MakeEntity("x_LetterboxTop", At(0, -50, 0));
            entities.Add(top.Get());
        }
        bottom = MakeEntity("x_LetterboxBottom", At(0, -60, 0));
        entities.Add(bottom.Get());
        set.SetActive(true);
        // The set takes over the cameras, and each camera its controller, so the raw pointers are
        // picked up before the moves. They stay valid as long as the set keeps the cameras.
        auto ownedStage =
            std::make_unique<GameCamera>(nullptr, View("Stage", {0, 5, -10}, {5, 0, 5}, 0.9f));
        stage = ownedStage.get();
        CameraControllerInputs stageInputs;
        stageInputs.camera = stage;
        auto recorder = std::make_unique<RestoreRecorder>(stageInputs);
        restores = recorder.get();
        stage->SetController(std::move(recorder));
        set.AddCamera("Stage", std::move(ownedStage));
        set.AddCamera(
            "High", std::make_unique<GameCamera>(nullptr, View("High", {0, 4, -2}, {0, 0.5f, 0})));
        auto owned = std::make_unique<MagicMomentCamera>(
            nullptr, View("Moment", {0, 1, -3}, {0, 0.5f, 0}, 0.6f), &messages);
        camera = owned.get();
        CameraControllerInputs inputs = Inputs(camera, description, set, messages);
        // These are plain pointers, so a case that passes a scene source must declare it before
        // its Moment for the source to outlive the controller.
        inputs.scene = scene;
        inputs.entities = &entities;
        inputs.log = &log;
        camera->SetController(MagicMomentControllerMaker().Make(inputs));
        // The cast is unchecked and relies on the maker building exactly this controller type.
        controller = static_cast<MM*>(camera->GetController());
        set.AddCamera("Moment", std::move(owned));
        // The way back is expected to restore this default name as well as the current camera, so
        // both start out as the stage camera.
        set.SetDefaultName("Stage");
        set.SwitchTo("Stage", true);
    }
    // The set is switched off while the entities are still in their collection. They are then
    // removed by hand, because the pointers to them are released before the collection is
    // destroyed. The top bar may be null.
    ~Moment() {
        set.SetActive(false);
        for (Entity* entity : {animal.Get(), top.Get(), bottom.Get()}) {
            if (entity != nullptr) {
                entities.Remove(entity);
            }
        }
    }
    // The stage camera's hand-off, as the stage view makes it.
    void Engage() {
        // Animal, start view and return view must be handed over before the switch, because the
        // switch is what starts the flight: with an empty animal handle the controller stays in
        // kIdle.
        camera->BeginFrom(EntityHandle(animal.Get(), nullptr), *stage);
        camera->SetReturnView(*stage);
        set.SetDefaultName("Moment");
        set.SwitchToDefault(true);
    }
    void Send(int32_t type) {
        KRMessage message(type);
        messages.Send(&message);
    }
    void Request(const char* name, float seconds) {
        // The entity handle stays empty, as the request is matched by the descriptor name; seconds
        // is the flight time to the additional camera.
        EntityNameValueMessage request(EntityHandle(), StringToken(name), seconds);
        messages.Send(&request);
    }
    // The time is the length of one frame, not the total: Run(1.0f, 3) advances three seconds.
    void Run(float seconds, int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            camera->Update(seconds);
        }
    }
    Vector3 TopOrigin() const {
        const Matrix44& m = top->GetWorldMatrix();
        return {m.At(3, 0), m.At(3, 1), m.At(3, 2)};
    }

    // Declared first, so that it is constructed before and destroyed after the members that are
    // given its address.
    KRMessageManager messages;
    FlightMessages sent;
    Lines log;
    EntityCollection entities;
    KRIntrusivePointer<Entity> animal;
    KRIntrusivePointer<Entity> top;
    KRIntrusivePointer<Entity> bottom;
    ActiveCameraHolder holder{nullptr};
    CameraSet set{&messages, &holder};
    GameCamera* stage = nullptr;
    RestoreRecorder* restores = nullptr;
    MagicMomentCamera* camera = nullptr;
    MM* controller = nullptr;
};

// Three entries of different quality: one lacks its descriptor and is dropped, one names a camera
// the set does not have and is kept as invalid, and only the last can be flown to. They are listed
// bad ones first, so a good entry must still be found behind them. The delay is in seconds.
Desc WithHigh(float delay = 0.0f) {
    Desc high;
    high.Token("CameraId", "High").Token("Descriptor", "High");
    Desc unnamed;
    unnamed.Token("CameraId", "High");
    Desc missing;
    missing.Token("CameraId", "Nowhere").Token("Descriptor", "Low");
    Desc desc;
    desc.Float("DisengageDelay", delay).List("AdditionalCameras", {unnamed, missing, high});
    return desc;
}

} // namespace

TEST(MagicMomentCamera, StatesFollowTheFlightTheRequestsAndTheWayBack) {
    struct Row {
        const char* name;
        float delay;
        std::function<void(Moment&)> before;
        std::function<void(Moment&)> event;
        int state;
        int phase;
        std::vector<std::string> messages;
    };
    const auto engaged = [](Moment& m) { m.Engage(); };
    // Two of the three frames cover the default flight of 2 seconds; the third is needed because
    // the bars still count as opening on the frame that lands.
    const auto holding = [](Moment& m) {
        m.Engage();
        m.Run(1.0f, 3);
    };
    const auto back = [](Moment& m) { m.Send(MsgType::SwitchToStageViewCamera); };
    const auto sentBack = [](Moment& m) {
        m.Engage();
        m.Run(1.0f, 3);
        m.Send(MsgType::SwitchToStageViewCamera);
    };
    // Each row gives the state and bar phase after its event and the messages that event caused.
    // The delay of 1.5 is tried from both sides: 1.4 seconds still wait with full bars, 1.6 start
    // the return. Low is the descriptor of the entry without a camera, so requesting it changes
    // nothing.
    const std::vector<Row> rows = {
        {"engage", 0.0f, [](Moment&) {}, engaged, MM::kEngaging, MM::kOpening, {}},
        {"duration reached",
         0.0f,
         engaged,
         [](Moment& m) { m.Run(1.0f, 2); },
         MM::kHolding,
         MM::kOpening,
         {}},
        {"bars full after the flight",
         0.0f,
         engaged,
         [](Moment& m) { m.Run(1.0f, 3); },
         MM::kHolding,
         MM::kFull,
         {}},
        {"request matching",
         0.0f,
         holding,
         [](Moment& m) { m.Request("High", 1.0f); },
         MM::kEngaging,
         MM::kFull,
         {}},
        {"request matching none",
         0.0f,
         holding,
         [](Moment& m) { m.Request("Low", 1.0f); },
         MM::kHolding,
         MM::kFull,
         {}},
        {"back, no delay", 0.0f, holding, back, MM::kReturning, MM::kClosing, {}},
        {"back, delay 1.5", 1.5f, holding, back, MM::kWaiting, MM::kFull, {}},
        {"delay not over",
         1.5f,
         sentBack,
         [](Moment& m) { m.Run(1.4f); },
         MM::kWaiting,
         MM::kFull,
         {}},
        {"delay over",
         1.5f,
         sentBack,
         [](Moment& m) { m.Run(1.6f); },
         MM::kReturning,
         MM::kClosing,
         {"MagicMomentCameraFinished"}},
        {"way back over",
         0.0f,
         sentBack,
         [](Moment& m) { m.Run(1.0f, 2); },
         MM::kIdle,
         MM::kNone,
         {"MagicMomentCameraFinished", "ResetCameraController"}},
        {"back before the moment", 0.0f, [](Moment&) {}, back, MM::kIdle, MM::kNone, {}},
    };
    // Every row gets a fresh moment, so no state leaks between rows. The recorder is cleared after
    // the preparation, which leaves only the messages of the event itself to compare.
    for (const Row& row : rows) {
        Moment moment(WithHigh(row.delay));
        row.before(moment);
        moment.sent.Clear();
        row.event(moment);
        EXPECT_EQ(moment.controller->GetState(), row.state) << row.name;
        EXPECT_EQ(moment.controller->GetLetterboxPhase(), row.phase) << row.name;
        EXPECT_EQ(moment.sent.names, row.messages) << row.name;
    }
}

// The described eye (0, 1, -3) is carried over to the animal at (5, 0, 5), giving the close-up eye
// (5, 1, 2). The midpoint between it and the stage eye (0, 5, -10) is (2.5, 3, -4).
TEST(MagicMomentCamera, FliesToTheAnimalAndHandsTheStageCameraBack) {
    Moment moment(WithHigh());
    moment.Engage();
    ASSERT_EQ(moment.set.GetCurrentCamera(), moment.camera);
    // The flight starts at the stage view.
    ExpectVector(moment.camera->GetEye(), {0, 5, -10});
    moment.Run(1.0f);
    // Halfway the smoothstep weight is one half.
    ExpectVector(moment.camera->GetEye(), {2.5f, 3.0f, -4.0f}, 1e-4f);
    // Field of view blends with the same weight: halfway between 0.9 and 0.6 is 0.75.
    EXPECT_NEAR(moment.camera->GetFieldOfView(), 0.75f, 1e-5f);
    moment.Run(1.0f);
    // The close-up re-placed on the animal.
    ExpectVector(moment.camera->GetEye(), {5, 1, 2}, 1e-4f);
    EXPECT_NEAR(moment.camera->GetFieldOfView(), 0.6f, 1e-6f);
    // The animal walks on; the held view does not.
    moment.animal->SetWorldMatrix(At(7, 1, 5), false);
    moment.Run(1.0f);
    ExpectVector(moment.camera->GetEye(), {5, 1, 2}, 1e-4f);

    moment.Send(MsgType::SwitchToStageViewCamera);
    // The return leaves from the held view, so its midpoint equals that of the flight in. Starting
    // from the animal's new place (7, 1, 5) would give (3.5, 3.5, -4) instead.
    moment.Run(1.0f);
    ExpectVector(moment.camera->GetEye(), {2.5f, 3.0f, -4.0f}, 1e-4f);
    moment.Run(1.0f);
    // Landing has to undo everything the moment took over: current camera, default name, the stage
    // controller's state, restored exactly once, and the place of the bars.
    EXPECT_EQ(moment.set.GetCurrentCamera(), moment.stage);
    EXPECT_EQ(moment.set.GetDefaultName(), "Stage");
    EXPECT_EQ(moment.restores->restores, 1);
    ExpectVector(moment.TopOrigin(), {0, -50, 0});
}

TEST(MagicMomentCamera, AnEngagingFlightFollowsTheAnimalsHeightAndLandsOnItsTarget) {
    Moment moment(Desc().Float("TransitionTime", 1.0f));
    moment.Engage();
    moment.Run(0.5f);
    // The animal climbs two units: the target rises with it.
    moment.animal->SetWorldMatrix(At(5, 2, 5), false);
    moment.Run(0.25f);
    // The animal's height of 2 plus the described eye height of 1 gives 3.
    EXPECT_NEAR(moment.controller->GetFlightTarget().GetPosition().y, 3.0f, 1e-5f);
    // The frame past the end takes the animal where it was at t = 1: it climbed two more units
    // over the half frame, so one of them counts.
    moment.animal->SetWorldMatrix(At(5, 4, 5), false);
    moment.Run(0.5f);
    EXPECT_EQ(moment.controller->GetState(), MM::kHolding);
    // That frame runs from t = 0.75 to 1.25, so the end lies in its middle: the animal counts at
    // height (2 + 4) / 2 = 3, and the eye sits 1 above. Using the latest height would give 5.
    EXPECT_NEAR(moment.camera->GetEye().y, 4.0f, 1e-4f);
}

// The cut-off is described in percent and kept as a fraction, 12 becoming 0.12. Zero and negative
// times both mean no flight, and without a scene the plate distance falls back to 1.
TEST(MagicMomentCamera, SettingsAndBadInput) {
    Desc desc;
    desc.Float("LetterBoxCutOff", 12.0f)
        .Float("TransitionTime", 0.0f)
        .Float("ReverseTransitionTime", -1.0f)
        .Float("LetterBoxTransitionTime", 0.0f);
    Moment moment(desc);
    EXPECT_NEAR(moment.controller->GetBars().GetCutOff(), 0.12f, 1e-7f);
    EXPECT_FLOAT_EQ(moment.controller->GetPlateDistance(), 1.0f);
    // No flight time: the close-up at once, the bars straight to full.
    moment.Engage();
    ExpectVector(moment.camera->GetEye(), {5, 1, 2}, 1e-4f);
    EXPECT_EQ(moment.controller->GetState(), MM::kHolding);
    // The pose is already final after engaging, but the bars reach full only with an update.
    moment.Run(0.1f);
    EXPECT_EQ(moment.controller->GetLetterboxPhase(), MM::kFull);
    EXPECT_GT(moment.TopOrigin().y, 0.0f);
    moment.Send(MsgType::SwitchToStageViewCamera);
    // A frame of no length is enough to finish a return that takes no time.
    moment.Run(0.0f);
    EXPECT_EQ(moment.set.GetCurrentCamera(), moment.stage);
    ExpectVector(moment.TopOrigin(), {0, -50, 0});
    // Dividing elapsed time by a zero duration would give a NaN that spreads into the restored
    // view.
    EXPECT_TRUE(std::isfinite(moment.stage->GetEye().x));

    // Defaults, and the end pose kept while a moment runs.
    Moment plain{Desc()};
    EXPECT_FLOAT_EQ(plain.controller->GetBars().GetCutOff(), 0.1f);
    EXPECT_FLOAT_EQ(plain.controller->GetTransitionTime(), 2.0f);
    EXPECT_FLOAT_EQ(plain.controller->GetReverseTransitionTime(), 2.0f);
    EXPECT_FLOAT_EQ(plain.controller->GetBars().GetTransitionTime(), 0.3f);
    EXPECT_FLOAT_EQ(plain.controller->GetDisengageDelay(), 0.0f);
    plain.Engage();
    CameraPose elsewhere;
    elsewhere.SetPosition({9, 9, 9});
    // The call is ignored while the moment runs; the end pose remains the stage eye that Engage
    // handed over.
    plain.controller->SetEndPose(elsewhere);
    ExpectVector(plain.controller->GetEndPose()->GetPosition(), {0, 5, -10});

    // A moment without its animal does not start.
    Moment gone{Desc()};
    gone.camera->BeginFrom(EntityHandle(), *gone.stage);
    gone.set.SetDefaultName("Moment");
    gone.set.SwitchToDefault(true);
    EXPECT_EQ(gone.controller->GetState(), MM::kIdle);
}

TEST(MagicMomentCamera, AdditionalCamerasNeedBothKeysAndACameraOfTheSet) {
    Moment moment(WithHigh());
    // Three entries were described, but the one without a descriptor is not stored, so index 0 is
    // the missing camera and index 1 is High.
    ASSERT_EQ(moment.controller->GetAdditionalCameras().size(), 2u);
    moment.Engage();
    const auto& extras = moment.controller->GetAdditionalCameras();
    EXPECT_FALSE(extras[0].valid);
    EXPECT_TRUE(extras[1].valid);
    moment.Run(1.0f, 3);
    // A request whose time is no time lands at once on the re-placed camera.
    moment.Request("High", 0.0f);
    moment.Run(0.0f);
    // High is described at (0, 4, -2), which the animal's place (5, 0, 5) moves to (5, 4, 3).
    ExpectVector(moment.camera->GetEye(), {5, 4, 3}, 1e-4f);
    EXPECT_TRUE(moment.controller->IsAdditionalCameraActive());
}

TEST(MagicMomentCamera, BlurFadesInAndOutAndTheFinishIsToldOnce) {
    Moment moment(Desc().Float("TransitionTime", 1.0f));
    moment.Engage();
    moment.sent.Clear();
    moment.Run(0.125f, 5);
    // Each frame of 0.125 seconds adds 0.25, so the blur is full after half a second; the full
    // value is still sent on the frames after that.
    const std::vector<float> opening = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    ASSERT_EQ(moment.sent.blur.size(), opening.size());
    for (size_t i = 0; i < opening.size(); ++i) {
        EXPECT_NEAR(moment.sent.blur[i], opening[i], 1e-6f) << i;
    }
    moment.Run(0.5f, 2);
    EXPECT_EQ(moment.controller->GetLetterboxPhase(), MM::kFull);
    moment.sent.Clear();
    moment.Send(MsgType::SwitchToStageViewCamera);
    moment.Run(0.125f, 5);
    // Zero is never sent as a blur value: the fourth frame brings the finish message in its place,
    // and the fifth adds nothing.
    const std::vector<float> closing = {0.75f, 0.5f, 0.25f};
    ASSERT_EQ(moment.sent.blur.size(), closing.size());
    for (size_t i = 0; i < closing.size(); ++i) {
        EXPECT_NEAR(moment.sent.blur[i], closing[i], 1e-6f) << i;
    }
    EXPECT_EQ(moment.sent.names, std::vector<std::string>{"MagicMomentCameraFinished"});
    // Together with the five short frames this makes 2.125 seconds, enough to complete the return.
    // The reset comes with its end, and the finish must not be repeated there.
    moment.Run(0.5f, 3);
    EXPECT_EQ(moment.sent.Count("MagicMomentCameraFinished"), 1);
    EXPECT_EQ(moment.sent.Count("ResetCameraController"), 1);

    // Switched away mid-moment, the blur is ended too.
    Moment away{Desc()};
    away.Engage();
    away.Run(0.1f);
    away.sent.Clear();
    away.set.SwitchTo("Stage", true);
    // Switching away tells the finish but sends no reset, unlike a completed return.
    EXPECT_EQ(away.sent.names, std::vector<std::string>{"MagicMomentCameraFinished"});
    ExpectVector(away.TopOrigin(), {0, -50, 0});
}

TEST(MagicMomentCamera, SmoothstepWeights) {
    // The weight is 3t² - 2t³: at 0.25 that is 0.1875 - 0.03125 = 0.15625.
    EXPECT_FLOAT_EQ(MM::Smoothstep(0.25f), 0.15625f);
    EXPECT_FLOAT_EQ(MM::Smoothstep(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(MM::Smoothstep(1.0f), 1.0f);
}

TEST(AnchorBlend, TakesTheShorterWayRoundAndEndsOnTheFinalAnchor) {
    AnchorBlend blend;
    EXPECT_NEAR(AnchorBlend::YawOf(At(0, 0, 0, 0.7f)), 0.7f, 1e-5f);
    // The headings differ by 3.9, more than half a turn, so the final one is raised by a full turn
    // to about 3.78 and the blend covers only about 2.38.
    blend.Set(At(0, 0, 0, 1.4f), At(4, 0, 0, -2.5f));
    EXPECT_NEAR(blend.GetFinalYaw(), -2.5f + 2.0f * 3.14159265f, 1e-4f);
    blend.Evaluate(0.5f);
    Vector3 origin;
    // The blended matrix leads from the space around the anchor into the anchor's own, so the
    // anchor's position, here the midpoint (2, 0, 0), must map to the origin.
    blend.GetCurrent().TransformPoint(origin, {2, 0, 0});
    ExpectVector(origin, {0, 0, 0}, 1e-4f);
    // Halfway between the headings through the back, not through the front.
    const float yaw = (1.4f - 2.5f + 2.0f * 3.14159265f) * 0.5f;
    Vector3 axis;
    // The middle heading is about 2.59; without the added turn it would be -0.55. Mapping that
    // direction onto +z proves which way round was taken.
    blend.GetCurrent().RotateVector({std::sin(yaw), 0, std::cos(yaw)}, axis);
    ExpectVector(axis, {0, 0, 1}, 1e-4f);
    // A weight above 1 is held at the final anchor and does not overshoot.
    blend.Evaluate(1.2f);
    blend.GetCurrent().TransformPoint(origin, {4, 0, 0});
    ExpectVector(origin, {0, 0, 0}, 1e-4f);
}

namespace {

// The entity "rock" whose model holds the anchors "Spot" at (2, 0, 0), "Later" at (2, 0, 1),
// "Plate" at (0, 1, -1) and the flat "Squashed".
struct AnchorScene {
    AnchorScene() : entities(nullptr) {
        // A node with a single key at time 0 stands still; the last four of the sixteen numbers
        // hold its position.
        auto locator = [](const char* name, const char* transform) {
            return std::string("<node name=\"") + name + "\"><keys><key time=\"0\" transform=\"" +
                   transform + "\"/></keys></node>";
        };
        // Squashed has an all-zero y row, so its matrix cannot be inverted and cannot serve as a
        // frame of reference.
        const std::string xml =
            "<scene name=\"s\"><nodes>" + locator("Spot", "1 0 0 0 0 1 0 0 0 0 1 0 2 0 0 1") +
            locator("Later", "1 0 0 0 0 1 0 0 0 0 1 0 2 0 1 1") +
            locator("Plate", "1 0 0 0 0 1 0 0 0 0 1 0 0 1 -1 1") +
            locator("Squashed", "1 0 0 0 0 0 0 0 0 0 1 0 0 0 0 1") + "</nodes></scene>";
        KRIntrusivePointer<HkxContainerResource> container = LoadModelXml(xml);
        asset = container != nullptr ? BuildEntityModelAsset(*container) : nullptr;
        physics = KRIntrusivePointer<Physics>(new Physics(asset));
        KRIntrusivePointer<KRPropertyMap> map = NewMap();
        KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken("rock"));
        // The model reaches the entity through its physics component, whose body container is the
        // asset holding the anchors.
        map->Set(kKeyPhysicsComponent, PhysicsComponentValue::MakeHandle(physics.Get()));
        entity = KRIntrusivePointer<Entity>(new Entity(map.Get()));
        entities.Add(entity.Get());
    }
    ~AnchorScene() { entities.Remove(entity.Get()); }

    class Physics final : public NullPhysicsComponent {
    public:
        explicit Physics(KRIntrusivePointer<EntityModelAsset> model) : m_model(std::move(model)) {}
        IPhysicsBodyContainer* GetBodyContainer() const override { return m_model.Get(); }

    private:
        KRIntrusivePointer<EntityModelAsset> m_model;
    };

    KRIntrusivePointer<EntityModelAsset> asset;
    KRIntrusivePointer<Physics> physics;
    KRIntrusivePointer<Entity> entity;
    EntityCollection entities;
};

} // namespace

TEST(MagicMomentCamera, AnchorsPlaceTheViewAndThePlate) {
    AnchorScene scene;
    Desc desc;
    desc.Token("EntityName", "rock").Token("AnimalAnchor", "Spot").Token("PlateAnchor", "Plate");
    const SceneCameraSource source(*desc, &scene.entities);
    ASSERT_TRUE(source.HasEntity());
    Moment moment(desc, &source, true, 2.0f);
    // The plate is two units' diagonal from the described eye (0, 1, -3).
    EXPECT_NEAR(moment.controller->GetPlateDistance(), 2.0f, 1e-5f);
    // The animal's scale of 2 still doubles the offset after it is given this new matrix.
    moment.animal->SetWorldMatrix(At(5, 0, 5, 1.5707964f), false);
    moment.Engage();
    moment.Run(1.0f, 2);
    // Relative to the anchor the eye is (-2, 1, -3); twice that, turned a quarter about y.
    Vector3 expected;
    // The quarter turn takes +z to +x and +x to -z, so the offset (-4, 2, -6) becomes (-6, 2, 4)
    // and the eye ends at (-1, 2, 9).
    At(5, 0, 5, 1.5707964f).TransformPoint(expected, {-4, 2, -6});
    ExpectVector(moment.camera->GetEye(), expected, 1e-4f);
    EXPECT_EQ(moment.controller->GetFlightDuration(), 2.0f);

    desc.Token("FinalAnimalAnchor", "Later");
    const SceneCameraSource later(*desc, &scene.entities);
    Moment blended(desc, &later);
    blended.Engage();
    // With a final anchor the flight lasts 0.05 seconds longer, hence the two frames of 1.025 that
    // follow.
    EXPECT_NEAR(blended.controller->GetFlightDuration(), 2.05f, 1e-6f);
    blended.Run(1.025f, 2);
    // At the end the final anchor holds: the eye relative to it is (-2, 1, -4).
    ExpectVector(blended.camera->GetEye(), {3, 1, 1}, 1e-4f);

    Desc flat;
    flat.Token("EntityName", "rock").Token("AnimalAnchor", "Squashed");
    const SceneCameraSource squashed(*flat, &scene.entities);
    Moment identity(flat, &squashed);
    // An anchor that cannot be inverted is reported once and replaced by the identity, so the view
    // lands where it would without any anchor.
    EXPECT_EQ(identity.log.lines.size(), 1u);
    identity.Engage();
    identity.Run(1.0f, 2);
    ExpectVector(identity.camera->GetEye(), {5, 1, 2}, 1e-4f);
}
