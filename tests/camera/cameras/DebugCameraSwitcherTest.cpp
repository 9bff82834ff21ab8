/*
 * Tests how SwitchCamera and SetDebugGameState messages change the active camera, and what
 * CameraQueries answers about it. The fixture builds one active set by hand and offers it to the
 * switcher and the queries through OneSet. Tests send messages through the shared manager, then
 * compare the set's default name, the holder's camera and the number of hidden-mesh lists.
 */
#include "camera/DebugCameraSwitcher.h"
#include "CameraTestDoubles.h"
#include "camera/CameraQueries.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/ValueMessages.h"
#include "properties/PropertyValueMakers.h"
#include "render/scene/ActiveCameraHolder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace camera_test;

namespace {

class OneSet final : public ICurrentCameraSet {
public:
    CameraSet* GetCurrentCameraSet() override { return set; }
    // Null until the end of the fixture's constructor. The switcher and the queries are given this
    // object earlier, before the set is filled in.
    CameraSet* set = nullptr;
};

// An active set with a plain default "Main", a plain "Other" and a free camera "Debug".
class DebugCameraSwitcherTest : public ::testing::Test {
protected:
    DebugCameraSwitcherTest()
        : holder(nullptr), set(&messages, &holder), hidden(&messages),
          switcher(&messages, &holder, &current), queries(&holder, &current) {
        set.AddCamera("Main", std::make_unique<GameCamera>());
        set.AddCamera("Other", std::make_unique<GameCamera>());
        auto debug = std::make_unique<FirstPersonCamera>(&messages);
        // The home is the place a forced switch would return the camera to; here the eye starts at
        // the origin.
        debug->StoreHome({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
        set.AddCamera("Debug", std::move(debug));
        // The default must be named before SwitchToDefault can find it. Activation comes last, so
        // "Main" is the first camera the holder gets. HiddenMeshes is already listening, and the
        // first test counts on this setup sending nothing.
        set.SetDefaultName("Main");
        set.SetDebugName("Debug");
        set.SwitchToDefault(false);
        set.SetActive(true);
        current.set = &set;
    }

    void SwitchCamera(const char* name) {
        Desc payload;
        payload.Text("CameraName", name);
        KRIntrusivePointer<KRPropertyMapMessage> message(
            new KRPropertyMapMessage(MsgType::SwitchCamera, payload.Get()));
        // The tests compare right after this call, so they rely on Send delivering before it
        // returns.
        messages.Send(message.Get());
    }
    void DebugState(bool on) {
        BoolMessage message(MsgType::SetDebugGameState, on);
        messages.Send(&message);
    }

    // The message manager and the holder come first because the set, the listener, the switcher
    // and the queries are built with their addresses and must be destroyed before them.
    KRMessageManager messages;
    ActiveCameraHolder holder;
    CameraSet set;
    HiddenMeshes hidden;
    OneSet current;
    DebugCameraSwitcher switcher;
    CameraQueries queries;
};

} // namespace

TEST_F(DebugCameraSwitcherTest, SwitchCameraSetsTheDefaultForKnownNamesAndAlwaysForcesIt) {
    SwitchCamera("Other");
    EXPECT_EQ(set.GetDefaultName(), "Other");
    EXPECT_EQ(holder.GetActiveCamera(), set.FindByName("Other"));
    EXPECT_EQ(hidden.lists.size(), 1u);
    EXPECT_TRUE(queries.IsDefaultCameraActive());

    // An unknown name keeps "Other" as the default. That camera is already current, so only a
    // forced switch explains the second list.
    SwitchCamera("Nobody");
    EXPECT_EQ(set.GetDefaultName(), "Other");
    EXPECT_EQ(hidden.lists.size(), 2u) << "the default camera is forced again";
    EXPECT_EQ(holder.GetCameraCount(), 1u);
}

// A story or a screen may name the camera in any text type; each names the same camera.
TEST_F(DebugCameraSwitcherTest, SwitchCameraReadsTheNameInEveryTextForm) {
    const struct {
        const char* form;
        KRPropertyValueRef* value;
    } forms[] = {
        {"token", MakeTokenValue(StringToken("Other"))},
        {"property key", MakePropertyKeyValue(StringToken("Other"))},
        {"unicode text", NewUnicodeStringPropertyValue(KRUnicodeString(u"Other"))},
        {"unicode token", MakeHeldObjectValue(UnicodeStringToken(KRUnicodeString(u"Other")))},
    };
    for (const auto& form : forms) {
        // Names the text form in a failure message, since the checks are the same on each pass.
        SCOPED_TRACE(form.form);
        // Set back on each pass, so a form that could not be read would leave "Main" and fail,
        // rather than pass on the result of the pass before.
        set.SetDefaultName("Main");
        // Desc has no method for these kinds of value, so the map under it is set directly.
        Desc payload;
        (*payload).Set(StringToken("CameraName"), form.value);
        KRIntrusivePointer<KRPropertyMapMessage> message(
            new KRPropertyMapMessage(MsgType::SwitchCamera, payload.Get()));
        messages.Send(message.Get());
        EXPECT_EQ(set.GetDefaultName(), "Other");
        EXPECT_EQ(holder.GetActiveCamera(), set.FindByName("Other"));
    }
}

TEST_F(DebugCameraSwitcherTest, TheDebugStateShowsTheDebugCameraAndLeavingItTheDefault) {
    DebugState(true);
    EXPECT_TRUE(switcher.IsDebugState());
    auto* debug = static_cast<FirstPersonCamera*>(set.FindByName("Debug"));
    EXPECT_EQ(holder.GetActiveCamera(), debug);
    EXPECT_FALSE(queries.IsDefaultCameraActive());

    // While debugging, a name changes the default only; the free camera keeps its place.
    debug->MoveForward(5.0f);
    // A copy of the moved place. It differs from home, so a forced switch to the debug camera
    // would show.
    const Vector3 flown = debug->GetEye();
    SwitchCamera("Other");
    // Entering the debug state a second time must not force the camera again, or the eye would be
    // back home.
    DebugState(true);
    EXPECT_EQ(set.GetDefaultName(), "Other");
    EXPECT_EQ(holder.GetActiveCamera(), debug);
    ExpectVector(debug->GetEye(), flown);

    // Leaving shows the default as it is now, which is the "Other" named while debugging, not the
    // "Main" from before.
    DebugState(false);
    EXPECT_EQ(holder.GetActiveCamera(), set.FindByName("Other"));
    EXPECT_EQ(holder.GetCameraCount(), 1u);
}

TEST_F(DebugCameraSwitcherTest, RulesAndControllersAskTheActiveCamera) {
    EXPECT_TRUE(queries.HasActiveCamera());
    EXPECT_TRUE(queries.IsDefaultCameraActive());
    EXPECT_FALSE(queries.HasActiveController()) << "plain cameras have none";
    EXPECT_FALSE(queries.IsSuitableForMagicMoment());
    EXPECT_FALSE(queries.IsCurrentCameraReady());
    Vector3 position;
    EXPECT_TRUE(queries.GetCurrentPosition(position));

    std::vector<std::string> events;
    CameraControllerInputs inputs;
    // The plain pointer is kept to set the idle flag; ownership passes to the camera below.
    auto* idle = new RecordingController(inputs, events, "idle");
    idle->idle = true;
    set.FindByName("Main")->SetController(std::unique_ptr<GameCameraController>(idle));
    // The three controller queries that were false before now turn true, with nothing changed but
    // the idle controller on the active camera.
    EXPECT_TRUE(queries.HasActiveController());
    EXPECT_TRUE(queries.IsSuitableForMagicMoment());
    EXPECT_TRUE(queries.IsCurrentCameraReady());

    // OneSet still returns the set, so the answers below must depend on the active camera and not
    // on the set alone.
    set.SetActive(false);
    EXPECT_FALSE(queries.HasActiveCamera());
    EXPECT_FALSE(queries.GetCurrentPosition(position)) << "only while a set's camera is active";
    EXPECT_FLOAT_EQ(queries.GetToolPlaneDistance(), 0.0f);
}
