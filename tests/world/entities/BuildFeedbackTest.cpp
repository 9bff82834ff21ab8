/*
 * Drives build feedback and build selection marks over a real message bus and checks what comes
 * out. Recording doubles write sound and rumble calls down as text, so a test compares whole call
 * sequences, order included. In the first fixture, build messages pile up a size and players until
 * Update turns them into at most one sound and the rumbles. In the second, request messages add
 * marks to a list, and each render message moves the marks that are not held still.
 */
#include "../../render/selection/SelectionDoubles.h"

#include "core/math/Vector3.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/selection/SelectionEffectList.h"
#include "world/build/BuildFeedback.h"
#include "world/build/BuildFeedbackServices.h"
#include "world/build/BuildSelectionGraphicsListener.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace {

class RecordingSound final : public ISoundSystem {
public:
    void SetGlobalGameParameter(const StringToken& name, float value) override {
        // std::to_string writes a float with six decimals, so 50 is recorded as "param Build_Size
        // 50.000000"; the expected strings below depend on that form.
        calls.push_back(std::string("param ") + name.CStr() + " " + std::to_string(value));
    }
    void PostEvent(const StringToken& name, const Vector3& position,
                   const Vector3& orientation) override {
        calls.push_back(std::string("event ") + name.CStr());
        // Only the last event's place is kept, and clearing calls does not reset it, so it means
        // something only after an event has been recorded.
        lastPosition = position;
        lastOrientation = orientation;
    }
    std::vector<std::string> calls;
    Vector3 lastPosition;
    Vector3 lastOrientation;
};

class RecordingRumble final : public IRumbleService {
public:
    void PlayRumble(const StringToken& name, int32_t player) override {
        calls.push_back(std::string(name.CStr()) + " " + std::to_string(player));
    }
    std::vector<std::string> calls;
};

class BuildFeedbackTest : public ::testing::Test {
protected:
    // One "PlayCumulativeEntitySizeSound"; the player and the size only when given.
    void Built(std::optional<float> size, std::optional<int32_t> player = std::nullopt,
               const char* soundName = "Play_Build_Object", float x = 0.0f) {
        auto map = view_test::NewMap();
        KRPropertyMap::SetStringToken(*map, StringToken("SoundName"), StringToken(soundName));
        if (size) {
            KRPropertyMap::SetFloat(*map, StringToken("CumulativeEntitySoundSize"), *size);
        }
        if (player) {
            KRPropertyMap::SetInt(*map, StringToken("PlayerID"), *player);
        }
        Matrix44 transform;
        // Only x varies, so callers can number their builds by x and later tell from the posted
        // position which message supplied it.
        transform.Translation(x, 2.0f, 3.0f);
        KRPropertyMap::SetTransform(*map, StringToken("Transform"), transform);
        KRIntrusivePointer<KRMessage> message(
            new KRPropertyMapMessage(MsgType::PlayCumulativeEntitySizeSound, map.Get()));
        bus.Send(message.Get());
    }

    KRMessageManager bus;
    RecordingSound sound;
    RecordingRumble rumble;
    // Sizes from 0 to 900 map onto 0 to 100 of the parameter: a total of 450 gives 50. The
    // feedback holds pointers to the three members above, so it must stay declared after them and
    // be destroyed before them.
    BuildFeedback feedback{&bus,
                           &sound,
                           &rumble,
                           0.0f,
                           900.0f,
                           StringToken("Play_Build_Object"),
                           StringToken("Build_Size"),
                           1};
};

// The cases share one feedback object, so each also shows that the Update before it left nothing
// behind. 100 + 200 + 150 is 450 of 900, hence 50; 1800 is held at 100; -50 + 10 is -40, which is
// held at 0 and still sounds, whereas a total of exactly 0 stays silent.
TEST_F(BuildFeedbackTest, OneSoundPerFrameSizedByTheTotal) {
    struct Case {
        const char* what;
        std::vector<float> sizes;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"100 + 200 + 150",
         {100, 200, 150},
         {"param Build_Size 50.000000", "event Play_Build_Object"}},
        {"above the maximum", {1800}, {"param Build_Size 100.000000", "event Play_Build_Object"}},
        {"below the minimum", {-50, 10}, {"param Build_Size 0.000000", "event Play_Build_Object"}},
        {"a size of 0", {0}, {}},
        {"nothing built", {}, {}},
    };
    for (const Case& c : cases) {
        sound.calls.clear();
        float x = 1.0f;
        for (float size : c.sizes) {
            // With three sizes the builds stand at x 1, 2 and 3, and the sound must come from 1.
            Built(size, std::nullopt, "Play_Build_Object", x);
            x += 1.0f;
        }
        feedback.Update();
        EXPECT_EQ(sound.calls, c.expected) << c.what;
        if (!c.expected.empty()) {
            EXPECT_EQ(sound.lastPosition.x, 1.0f) << c.what << ": the first message's place";
        }
        EXPECT_EQ(feedback.GetAccumulatedSize(), 0.0f) << c.what;
    }
    EXPECT_TRUE(rumble.calls.empty()) << "no PlayerID: no rumble";
}

// A sum that once takes in a NaN stays NaN, so a single bad size would spoil the total for the
// builds after it.
TEST_F(BuildFeedbackTest, ASizeThatIsNoNumberLeavesLaterBuildsSounding) {
    Built(std::numeric_limits<float>::quiet_NaN(), 0);
    feedback.Update();
    EXPECT_TRUE(sound.calls.empty());
    EXPECT_EQ(rumble.calls, (std::vector<std::string>{"MediumRumbleHard 0"}))
        << "the build itself still rumbles";
    // NaN compares unequal to everything, itself included, so this also proves that the total is a
    // number again.
    EXPECT_EQ(feedback.GetAccumulatedSize(), 0.0f);

    // Endless sizes of both signs would add up to no number as well.
    Built(std::numeric_limits<float>::infinity(), std::nullopt, "Play_Build_Object", 1.0f);
    Built(-std::numeric_limits<float>::infinity(), std::nullopt, "Play_Build_Object", 2.0f);
    // The one size that counts: 450 of 900 gives 50. The two before it must not claim the place at
    // x 1 or 2 either.
    Built(450.0f, std::nullopt, "Play_Build_Object", 3.0f);
    feedback.Update();
    EXPECT_EQ(sound.calls,
              (std::vector<std::string>{"param Build_Size 50.000000", "event Play_Build_Object"}));
    EXPECT_EQ(sound.lastPosition.x, 3.0f) << "the place of the first size that counts";
}

TEST_F(BuildFeedbackTest, OtherSoundsAreIgnoredAndPlayersRumbleOnce) {
    // A foreign sound name drops the whole message: player 0 gets no rumble although the payload
    // names it.
    Built(500.0f, 0, "Play_Something_Else");
    feedback.Update();
    EXPECT_TRUE(sound.calls.empty());
    EXPECT_TRUE(rumble.calls.empty());

    Built(90.0f, 0);
    Built(90.0f, 0);
    Built(90.0f, 5);
    // Three sizes of 90 make 270 of 900, hence 30. Player 0 built twice but rumbles once.
    feedback.Update();
    EXPECT_EQ(rumble.calls, (std::vector<std::string>{"MediumRumbleHard 0"}))
        << "player 5 is not on this platform: no rumble for it";
    EXPECT_EQ(sound.calls.front(), "param Build_Size 30.000000") << "its size still counts";
    // The entry is back at 0 after Update, which is why the second Update below rumbles for
    // nobody.
    EXPECT_EQ(feedback.GetPlayerCounts(), (std::vector<int32_t>{0}));
    rumble.calls.clear();
    feedback.Update();
    EXPECT_TRUE(rumble.calls.empty());
}

// The build listener over the selection test world's entity 42.
class BuildSelectionTest : public ::testing::Test, public selection_test::SelectionWorld {
protected:
    BuildSelectionTest()
        : holder(&clock), highlight(services),
          listener(&bus, nullptr, &highlight, nullptr, &holder, &entities, &list) {
        auto* marker = new selection_test::ScriptedModel();
        marker->shared = model->shared;
        resources.models["Objects/Marker"] = KRIntrusivePointer<RenderModel>(marker);
        AddMesh();
    }
    void AddMesh() {
        // Three vertices are the fewest that leave room for the indices 1 and 2 checked below.
        std::vector<Vector3> points(3);
        model->meshes.emplace_back(new selection_test::ScriptedMesh(points, points));
    }
    void Request(int32_t type, uint32_t guid, const char* selectionType) {
        auto map = Map(selectionType);
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        // With the random pattern off the vertex index goes up one by one, so tests can name exact
        // values.
        KRPropertyMap::SetBool(*map, StringToken("IXBSparkleUseRandomPattern"), false);
        KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(type, map.Get()));
        bus.Send(message.Get());
    }
    void Render() {
        // The list holds the address of this counter, so it goes up first and the message finds a
        // new frame number.
        ++frame;
        KRIntrusivePointer<KRMessage> render(new KRMessage(MsgType::RenderSelectionGraphics));
        bus.Send(render.Get());
    }

    // The listener takes the addresses of these three. Members are built in declaration order,
    // whatever the constructor's list says, so the listener has to stay last.
    ActiveCameraHolder holder;
    SelectionHighlight highlight;
    DualSelectionEffectList list{&frame};
    BuildSelectionGraphicsListener listener;
};

TEST_F(BuildSelectionTest, UnselectedMarksStandStillWhileAnyItemIsSelected) {
    Request(MsgType::AddBuildEntitySelectedGraphic, 7, "Sparkle");
    EXPECT_EQ(list.SelectedCount(), 0u) << "no entity 7: nothing happens";

    Request(MsgType::AddBuildEntityUnselectedGraphic, 42, "Sparkle");
    ASSERT_EQ(list.GetPlain().GetCount(), 1u);
    // A cast to a reference throws when the effect has another type, so the test fails here
    // instead of going on with a wrong object.
    auto& plain = dynamic_cast<SparkleEffect&>(*list.GetPlain().GetEffect(0));
    Render();
    EXPECT_EQ(plain.GetVertexIndex(), 1);

    Request(MsgType::AddBuildEntitySelectedGraphic, 42, "Sparkle");
    ASSERT_EQ(list.SelectedCount(), 1u);
    auto& selected = dynamic_cast<SparkleEffect&>(*list.GetSelected(0));
    Render();
    Render();
    EXPECT_EQ(plain.GetVertexIndex(), 1) << "frozen while an item is selected";
    EXPECT_EQ(selected.GetVertexIndex(), 2);

    // A non-forced clear takes the selected mark; the plain one moves again.
    auto clear = Map(nullptr);
    KRPropertyMap::SetBool(*clear, StringToken("ForceClear"), false);
    KRIntrusivePointer<KRMessage> message(
        new KRPropertyMapMessage(MsgType::ClearSelectionGraphics, clear.Get()));
    // After this the reference named selected must not be used: its mark has left the list.
    bus.Send(message.Get());
    EXPECT_EQ(list.SelectedCount(), 0u);
    Render();
    EXPECT_EQ(plain.GetVertexIndex(), 2);
    EXPECT_EQ(plain.GetHoldCount(), 2);
}

} // namespace
