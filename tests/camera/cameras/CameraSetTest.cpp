/*
 * Tests a CameraSet on its own and inside a Backdrop that CameraManager fills from property
 * descriptions. The fixture wires up the services the manager needs, with a maker of recording
 * controllers and a screen of fixed size. A test loads a description, activates the backdrop or
 * the set, switches cameras, and then reads what that left behind: the shared event list, the
 * holder's active camera and camera count, and the lists caught by HiddenMeshes. Loading only
 * selects a camera, so the holder stays empty until activation.
 */
#include "camera/CameraSet.h"
#include "CameraTestDoubles.h"
#include "camera/CameraDescriptions.h"
#include "camera/CameraManager.h"
#include "properties/util/IdGenerator.h"
#include "render/scene/ActiveCameraHolder.h"
#include "world/setting/Backdrop.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace camera_test;

namespace {

// Makes recording controllers for every kind, numbered in the order made.
class RecordingMaker final : public ICameraControllerMaker {
public:
    explicit RecordingMaker(std::vector<std::string>& events) : m_events(events) {}
    std::unique_ptr<GameCameraController> Make(const CameraControllerInputs& inputs) override {
        // The id is kept before the controller is made, so a test can check which numbers the
        // generator gave. Id 1 gives the controller name "c1", which starts its events.
        ids.push_back(inputs.id);
        return std::make_unique<RecordingController>(inputs, m_events,
                                                     ("c" + std::to_string(inputs.id)).c_str());
    }
    std::vector<int32_t> ids;

private:
    // Held by reference and passed on to each controller, so the list must outlive both the maker
    // and the controllers.
    std::vector<std::string>& m_events;
};

class CameraSetTest : public ::testing::Test {
protected:
    CameraSetTest()
        : holder(nullptr), factory(&messages, 1.6f), ids(0), maker(events), screen(1280, 720),
          hidden(&messages) {
        // Both kinds share one maker, so their controllers draw on one list of ids and write to
        // one list of events.
        makers[kCameraKindStageView] = &maker;
        makers[kCameraKindMagicMoment] = &maker;
        // The services are pointers to fixture fields, and the manager is made last, once the
        // controller map is filled.
        CameraManager::Services services;
        services.messages = &messages;
        services.factory = &factory;
        services.holder = &holder;
        services.ids = &ids;
        services.screen = &screen;
        services.log = &log;
        services.controllers = &makers;
        manager = std::make_unique<CameraManager>(services);
    }

    // A backdrop loaded from the description, as the backdrop loader does it.
    std::unique_ptr<Backdrop> Load(const Desc& description, bool& loaded, bool& chosen) {
        auto backdrop = std::make_unique<Backdrop>(StringToken("Park"),
                                                   UnicodeStringToken(u"Park.xml"), 0, nullptr);
        // The cameras must exist before a default can be chosen among them. The two results are
        // reported apart because either can fail while the other succeeds.
        loaded = manager->LoadCameras(*backdrop, *description, nullptr, 0);
        chosen = manager->ChooseDefaultCamera(*backdrop, *description);
        return backdrop;
    }
    // For descriptions expected to load completely. EXPECT reports a failure but does not stop, so
    // the backdrop is returned either way.
    std::unique_ptr<Backdrop> Load(const Desc& description) {
        bool loaded = false;
        bool chosen = false;
        auto backdrop = Load(description, loaded, chosen);
        EXPECT_TRUE(loaded);
        EXPECT_TRUE(chosen);
        return backdrop;
    }
    // Call this only with a backdrop that came from Load: the pointer is cast and dereferenced
    // without a check.
    static CameraSet& Set(Backdrop& backdrop) {
        return *static_cast<CameraSet*>(backdrop.GetCameraManager());
    }

    // The field order matters. Later fields take pointers or references to earlier ones, and
    // destruction runs backwards, so the manager goes first and the message manager last.
    KRMessageManager messages;
    ActiveCameraHolder holder;
    CameraControllerFactory factory;
    IdGenerator ids;
    std::vector<std::string> events;
    RecordingMaker maker;
    std::map<int32_t, ICameraControllerMaker*> makers;
    Screen screen;
    Lines log;
    HiddenMeshes hidden;
    std::unique_ptr<CameraManager> manager;
};

// The focus box is given by its full size {24, 6, 20}, while the holder reports half extents, so
// the first test expects {12, 3, 10}. HideTypes is written as floats but reaches HiddenMeshes as
// the integer 2.
Desc Stage(const char* id) {
    Desc desc;
    desc.Token("CameraType", "CameraDesc")
        .Token("Type", "StageView")
        .Text("GameCameraID", id)
        .Vec("Position", {0, 9, -17})
        .Vec("LookAtPosition", {0, 0.5f, 3})
        .Floats("HideTypes", {2})
        .Box({0, 2, 2}, {24, 6, 20});
    return desc;
}

Desc Backdrop3(const char* defaultName) {
    Desc defaults;
    defaults.Token("Default", defaultName).Token("Debug", "Debug");
    Desc desc;
    // Plain already wrote a Type, and the second Token call replaces it with "FirstPerson". The
    // copies placed in the list still share the maps built here.
    desc.List("Cameras", {Stage("Default"), Plain("Overview", {0, 30, -30}, {0, 0, 0}),
                          Plain("Debug", {0, 2, -10}, {0, 2, 0}).Token("Type", "FirstPerson"),
                          Desc().Token("CameraType", "CameraDesc").Token("Type", "ZooOverview")})
        .Map("DefaultCamera", defaults);
    return desc;
}

} // namespace

TEST_F(CameraSetTest, ABackdropShowsItsDefaultCameraWhileActiveAndGivesItBackAfter) {
    std::unique_ptr<Backdrop> backdrop = Load(Backdrop3("Default"));
    CameraSet& set = Set(*backdrop);
    EXPECT_EQ(set.GetCameraCount(), 3u) << "the zoo overview makes no camera";
    EXPECT_EQ(set.GetCurrentName(), "Default");
    EXPECT_EQ(holder.GetActiveCamera(), nullptr) << "nothing shows before activation";
    EXPECT_TRUE(hidden.lists.empty());
    // Three cameras were made but only one controller: the stage view is the only kind in this
    // description that has a maker in the map.
    ASSERT_EQ(maker.ids, (std::vector<int32_t>{1})) << "controller numbers from the generator";

    backdrop->Activate(true);
    GameCamera* stage = set.FindByName("Default");
    EXPECT_EQ(holder.GetActiveCamera(), stage);
    EXPECT_EQ(holder.GetCameraCount(), 1u);
    ExpectVector(holder.GetFocusBox()->GetHalfExtents(), {12, 3, 10});
    // Activation also brings one update of zero seconds, which std::to_string prints with six
    // decimals.
    EXPECT_EQ(events, (std::vector<std::string>{"c1 activate", "c1 update 0.000000"}));
    EXPECT_EQ(set.GetCurrentCamera(), stage);
    EXPECT_FLOAT_EQ(stage->GetReach(), 0.0f);
    ExpectVector(stage->GetPushDirection(), stage->GetDirection());

    backdrop->Activate(false);
    EXPECT_EQ(holder.GetActiveCamera(), nullptr);
    EXPECT_EQ(holder.GetCameraCount(), 0u);
    EXPECT_EQ(events.back(), "c1 deactivate");
    // The stage camera's box does not outlast it: with no camera active the holder is back to {20,
    // 7.5, 20} in place of {12, 3, 10}.
    ExpectVector(holder.GetFocusBox()->GetHalfExtents(), {20, 7.5f, 20});
}

TEST_F(CameraSetTest, TheDefaultIsTheCandidateNearestTheConfiguredShape) {
    CameraSet set(&messages, &holder);
    auto camera = [&](float aspect) {
        auto made = std::make_unique<GameCamera>();
        made->SetAspect(aspect);
        return made;
    };
    set.AddCamera("Wide", camera(1.78f));
    set.AddCamera("Narrow", camera(1.33f));
    // This candidate has no camera and stands first, so the test would fail if the first name were
    // taken without looking it up.
    set.AddDefaultCandidate("Missing");
    set.AddDefaultCandidate("Narrow");
    set.AddDefaultCandidate("Wide");
    // The figures in the message are how far camera aspect divided by target lies from one: 1.78 /
    // 1.6 = 1.1125 and 1.33 / 1.6 = 0.83125, so "Wide" is nearer.
    set.ChooseDefaultByAspect(1.6f);
    EXPECT_EQ(set.GetDefaultName(), "Wide") << "0.1125 against 0.16875";
    // Choosing again replaces the earlier choice: 1.33 / 1.3 is about 1.02 and 1.78 / 1.3 about
    // 1.37, so "Narrow" now wins.
    set.ChooseDefaultByAspect(1.3f);
    EXPECT_EQ(set.GetDefaultName(), "Narrow");

    CameraSet empty(&messages, &holder);
    // A default set by hand must survive a choice that finds no usable candidate.
    empty.SetDefaultName("Kept");
    empty.AddDefaultCandidate("Wide");
    empty.ChooseDefaultByAspect(1.6f);
    EXPECT_EQ(empty.GetDefaultName(), "Kept") << "no candidate has a camera";
}

TEST_F(CameraSetTest, SwitchesSendHiddenMeshesOnceAndOnlyForcedSwitchesRepeat) {
    std::unique_ptr<Backdrop> backdrop = Load(Backdrop3("Default"));
    CameraSet& set = Set(*backdrop);
    backdrop->Activate(true);
    // Drops the events of the activation, so the comparison below sees only those of the forced
    // switch.
    events.clear();

    // The hidden lists were not cleared above, so the check after this also shows that activation
    // itself sent none.
    set.SwitchTo("Default", false);
    EXPECT_TRUE(hidden.lists.empty()) << "already current";
    // Force does not help an unknown name: nothing is sent and the current camera stays.
    set.SwitchTo("Unknown", true);
    EXPECT_TRUE(hidden.lists.empty());
    set.SwitchTo("Default", true);
    ASSERT_EQ(hidden.lists.size(), 1u);
    EXPECT_EQ(hidden.lists[0], (std::vector<int32_t>{2}));
    // HiddenMeshes stores -1 when a message carries no layer, so 0 shows that one was really sent.
    EXPECT_EQ(hidden.layers[0], 0);
    EXPECT_EQ(events,
              (std::vector<std::string>{"c1 deactivate", "c1 activate", "c1 update 0.000000"}));
    // The forced switch takes the camera out before putting it back, so it is not counted twice.
    EXPECT_EQ(holder.GetCameraCount(), 1u);

    set.SwitchTo("Overview", false);
    EXPECT_EQ(holder.GetActiveCamera(), set.FindByName("Overview"));
    EXPECT_EQ(holder.GetCameraCount(), 1u);
    // "Overview" has no HideTypes, yet switching to it still sends a message, which makes two in
    // all.
    EXPECT_EQ(hidden.lists.size(), 2u);
    EXPECT_TRUE(set.SwitchToKind(kCameraKindStageView));
    EXPECT_EQ(set.GetCurrentName(), "Default");
    EXPECT_FALSE(set.SwitchToKind(kCameraKindTransition));
    EXPECT_EQ(set.GetCurrentName(), "Default") << "no such kind changes nothing";
}

TEST_F(CameraSetTest, FreeCamerasKeepTheirPlaceUnlessTheSwitchIsForced) {
    std::unique_ptr<Backdrop> backdrop = Load(Backdrop3("Default"));
    CameraSet& set = Set(*backdrop);
    backdrop->Activate(true);
    auto* debug = static_cast<FirstPersonCamera*>(set.FindByName("Debug"));
    // Goes to the camera that the "Debug" entry of DefaultCamera names.
    set.SwitchToDebug();
    // Taken as a copy, because the camera moves on the next line and the old place is needed at
    // the end.
    const Vector3 home = debug->GetEye();
    debug->MoveForward(10.0f);
    const Vector3 flown = debug->GetEye();
    // Leaving and coming back without force must not reset the camera, so the eye is still at the
    // flown place.
    set.SwitchTo("Default", false);
    set.SwitchTo("Debug", false);
    ExpectVector(debug->GetEye(), flown);
    // "Debug" is already current here, but force runs the switch anyway and sends the camera home.
    set.SwitchTo("Debug", true);
    ExpectVector(debug->GetEye(), home);
}

TEST_F(CameraSetTest, ACameraAddedUnderTheCurrentNameTakesOverAtOnce) {
    CameraSet set(&messages, &holder);
    set.AddCamera("Main", std::make_unique<GameCamera>());
    set.SetDefaultName("Main");
    // The set is still inactive, so this only makes "Main" current; SetActive then hands it to the
    // holder.
    set.SwitchToDefault(false);
    set.SetActive(true);
    ASSERT_EQ(holder.GetCameraCount(), 1u);

    auto replacement = std::make_unique<GameCamera>();
    // Ownership moves into the set on the next line, so the plain pointer is kept for the
    // comparisons.
    GameCamera* added = replacement.get();
    set.AddCamera("Main", std::move(replacement));
    EXPECT_EQ(set.GetCurrentCamera(), added);
    EXPECT_EQ(holder.GetActiveCamera(), added);
    EXPECT_EQ(holder.GetCameraCount(), 1u) << "the old camera was given back before it went";

    // A second activation only makes the camera active again.
    set.Activate();
    set.Activate();
    EXPECT_EQ(holder.GetCameraCount(), 1u);
    set.Deactivate();
    EXPECT_EQ(holder.GetCameraCount(), 0u);
    // Activate and SetActive(true) must share one state: using both still counts the camera once.
    set.Activate();
    set.SetActive(true);
    EXPECT_EQ(holder.GetCameraCount(), 1u);
}

TEST_F(CameraSetTest, ASetDestroyedWhileActiveLeavesTheHolderNothingToDelete) {
    {
        // Leaving this block destroys the backdrop and its set while the camera is still active,
        // without a Deactivate. The holder belongs to the fixture and lives on, so it must be left
        // without a pointer to the dead camera.
        std::unique_ptr<Backdrop> backdrop = Load(Backdrop3("Default"));
        backdrop->Activate(true);
        Set(*backdrop).Activate();
        ASSERT_EQ(holder.GetCameraCount(), 1u);
    }
    EXPECT_EQ(holder.GetCameraCount(), 0u);
    EXPECT_EQ(holder.GetActiveCamera(), nullptr);
}

TEST_F(CameraSetTest, LoadingFailsWithoutCamerasOrDefaultButKeepsWhatItMade) {
    bool loaded = true;
    bool chosen = true;
    Desc defaults;
    // Only the debug camera is named, so choosing a default reports failure although the debug
    // name is still taken over.
    defaults.Token("Debug", "Debug");
    Desc noDefault;
    noDefault.List("Cameras", {Plain("Default", {1, 0, 0}, {0, 0, 0})})
        .Map("DefaultCamera", defaults);
    std::unique_ptr<Backdrop> backdrop = Load(noDefault, loaded, chosen);
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(chosen) << "no \"Default\"";
    EXPECT_EQ(Set(*backdrop).GetCurrentName(), "Default") << "the camera named so is still chosen";
    EXPECT_EQ(Set(*backdrop).GetDebugName(), "Debug");

    Desc empty;
    // With neither cameras nor a DefaultCamera map, both steps fail.
    empty.List("Cameras", {});
    backdrop = Load(empty, loaded, chosen);
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(chosen);

    Desc partly;
    Desc bad = Plain("Bad", {1, 0, 0}, {0, 0, 0});
    // An entry without a Type makes no camera and turns the result of the load to false, but the
    // entry after it is still read.
    bad->Remove(StringToken("Type"));
    partly.List("Cameras", {bad, Plain("Default", {1, 0, 0}, {0, 0, 0})})
        .Map("DefaultCamera", Desc().Token("Default", "Default"));
    backdrop = Load(partly, loaded, chosen);
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(Set(*backdrop).GetCameraCount(), 1u) << "the others still load";
}

TEST_F(CameraSetTest, KindCamerasHearTheirMessagesOnlyOnceTheyHaveAController) {
    SceneCameraSource none(*Desc(), nullptr);
    GameCameraDescription description(*Desc().Vec("Position", {1, 2, 3}), none);
    MagicMomentCamera moment(nullptr, description, &messages);
    KRMessage request(MsgType::CameraRequest);
    // Without a controller there is nobody to pass the request to, so no event appears.
    messages.Send(&request);
    EXPECT_TRUE(events.empty());

    CameraControllerInputs inputs;
    inputs.camera = &moment;
    moment.SetController(std::make_unique<RecordingController>(inputs, events, "m"));
    messages.Send(&request);
    KRMessage other(MsgType::StartCameraTransition);
    // This type is not passed on, so the list below holds only the camera request.
    messages.Send(&other);
    EXPECT_EQ(events,
              (std::vector<std::string>{"m message " + std::to_string(MsgType::CameraRequest)}));

    // The return camera is known by name: a camera replacing it is the one returned to.
    GameCamera stage;
    stage.SetName(StringToken("Stage"));
    stage.LookAt({0, 5, 0}, {0, 0, 10}, {0, 1, 0}, false);
    // Beginning from a camera hands its pose to the controller as the start and remembers the
    // camera by name, not by pointer.
    EXPECT_TRUE(moment.BeginFrom(EntityHandle(), stage));
    EXPECT_EQ(moment.GetReturnCameraName(), StringToken("Stage"));
    auto& controller = static_cast<RecordingController&>(*moment.GetController());
    ExpectVector(controller.start.GetPosition(), {0, 5, 0});
    moment.SetReturnView(stage);
    ExpectVector(controller.end.GetDirection(), stage.GetDirection());
    CameraSet set(&messages, &holder);
    set.AddCamera("Stage", std::make_unique<GameCamera>());
    auto replacement = std::make_unique<GameCamera>();
    GameCamera* returnTo = replacement.get();
    // The second camera of the same name replaces the first. A stored pointer would now be stale,
    // while the stored name finds the new camera.
    set.AddCamera("Stage", std::move(replacement));
    EXPECT_EQ(set.FindByName(moment.GetReturnCameraName().CStr()), returnTo);

    StageViewCamera view(nullptr, description, &messages);
    view.SetController(std::make_unique<RecordingController>(inputs, events, "s"));
    ExpectVector(view.GetPosition(), {1, 2, 3});
    // Until now the controller's focus was as constructed and the view gave the described position
    // {1, 2, 3}. Once a focus is set, the view reports that instead, with no update in between.
    static_cast<RecordingController&>(*view.GetController()).focus = Vector3(4, 5, 6);
    ExpectVector(view.GetPosition(), {4, 5, 6});
}
