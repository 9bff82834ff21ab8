// Pointer movement cut into strokes, the recognisers built on them and the touch markers.
#include "input/handlers/Gestures.h"
#include "input/PlayerInputDevice.h"
#include "input/PlayerPointer.h"
#include "input/helpers/EntityMarker.h"
#include "input/pointer/PointerHits.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyValueMakers.h"
#include "tests/world/spawn/SpawnDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Drives recognisers with a hand-set clock and device motion, so a stroke's length and duration
// are exact. Time moves on in Frame alone; the recognisers read both sources when they are
// updated.
class GestureTest : public ::testing::Test {
protected:
    // One frame: the clock moves on by the step, the device reports the movement.
    void Frame(int32_t dx, int32_t dy, float step = 1.0f / 30.0f) {
        now += step;
        clock.SetSeconds(now);
        device.SetMotion(dx, dy);
    }
    // Runs one frame and returns the segments that closed in it. The list starts empty, so nothing
    // carries over from an earlier frame.
    std::vector<SwipeSample> Track(SwipeTracker& tracker, int32_t dx, int32_t dy,
                                   float step = 1.0f / 30.0f) {
        Frame(dx, dy, step);
        std::vector<SwipeSample> samples;
        tracker.Update(samples);
        return samples;
    }

    PlayerInputDevice device;
    SpawnTestClock clock;
    float now = 10.0f;
};

TEST_F(GestureTest, ASegmentClosesOnlyWhenTheMovementTurnsPastNinetyDegrees) {
    SwipeTracker tracker(&device, &clock, SwipeTracker::kDefaultThreshold);
    // Around a circle in 10-degree steps: each step keeps a positive dot product with the sum
    // so far until the sum and the step are more than 90 degrees apart.
    int closedAt = -1;
    // The steps before step i add up to a vector at 5(i - 1) degrees, while step i points to 10i,
    // so they are 5i + 5 degrees apart. That passes 90 at about i = 18, well within the bounds
    // below. Comparing with the previous step alone would see 10 degrees each time and not close.
    for (int i = 0; i < 36 && closedAt < 0; ++i) {
        const double angle = i * 10.0 * 3.14159265358979 / 180.0;
        // The device reports whole pixels, so the circle is slightly uneven and the exact closing
        // step is not checked.
        const auto dx = static_cast<int32_t>(std::lround(20.0 * std::cos(angle)));
        const auto dy = static_cast<int32_t>(std::lround(20.0 * std::sin(angle)));
        if (!Track(tracker, dx, dy).empty()) {
            closedAt = i;
        }
    }
    EXPECT_GT(closedAt, 9) << "no segment closes before the turn passes 90 degrees";
    EXPECT_LT(closedAt, 36);

    // A 4-pixel jiggle: squared length 16 never reaches the threshold.
    SwipeTracker jiggle(&device, &clock, SwipeTracker::kDefaultThreshold);
    for (int i = 0; i < 20; ++i) {
        // The direction reverses in each frame, which would close a segment if 4 pixels were
        // enough to open one.
        EXPECT_TRUE(Track(jiggle, i % 2 == 0 ? 4 : -4, 0).empty()) << i;
    }
    SwipeSample open;
    // Finish has no open segment to hand over, so it answers false.
    EXPECT_FALSE(jiggle.Finish(open));
}

TEST_F(GestureTest, SamplesMeasureSpeedDirectionAndStrength) {
    struct Case {
        const char* what;
        int32_t dx;
        int32_t dy;
        float duration;
        float speed;
        float strength;
        Vector3 direction;
    };
    // Speed is length over duration, and strength is a quarter of it up to 3000. So 100 pixels in
    // 1 s give 100 and 25, and 2400 pixels in 0.1 s give 24000 but 3000 instead of 6000. The 5 ms
    // stroke would come to 10000 px/s, yet it reports 0 with its direction intact.
    const Case cases[] = {
        {"5 ms is too short to time", 50, 0, 0.005f, 0.0f, 0.0f, {1.0f, 0.0f, 0.0f}},
        {"slow, screen up is positive", 0, -100, 1.0f, 100.0f, 25.0f, {0.0f, 1.0f, 0.0f}},
        {"12000 px/s saturates", 1200, 0, 0.1f, 12000.0f, 3000.0f, {1.0f, 0.0f, 0.0f}},
        {"faster stays at 3000", 2400, 0, 0.1f, 24000.0f, 3000.0f, {1.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SwipeTracker tracker(&device, &clock, SwipeTracker::kDefaultThreshold);
        // A step of 0 puts the whole movement at the start time, so the duration is just the step
        // of the still frame that follows.
        Track(tracker, c.dx, c.dy, 0.0f);
        // The segment ends on a still frame after the duration.
        const std::vector<SwipeSample> samples = Track(tracker, 0, 0, c.duration);
        ASSERT_EQ(samples.size(), 1u) << c.what;
        const SwipeSample& s = samples[0];
        // The relative part of the tolerance suits the large speeds; the fixed part keeps the
        // comparison with 0 usable.
        EXPECT_NEAR(s.speed, c.speed, c.speed * 1e-3f + 1e-3f) << c.what;
        EXPECT_NEAR(s.strength, c.strength, c.strength * 1e-3f + 1e-3f) << c.what;
        EXPECT_NEAR(s.direction.x, c.direction.x, 1e-5f) << c.what;
        EXPECT_NEAR(s.direction.y, c.direction.y, 1e-5f) << c.what;
        EXPECT_NEAR(s.endTime - s.startTime, c.duration, 1e-4f) << c.what;
        EXPECT_NEAR(s.middleTime, s.startTime + c.duration / 2.0f, 1e-4f) << c.what;
        DirectionFilter any(0.0f);
        // With a minimum of 0, a stroke of strength 0 is still refused.
        EXPECT_EQ(any.Accepts(s), c.strength > 0.0f) << c.what << ": strictly above the minimum";
    }
    // Eight 4-byte values: start, end and middle time, speed, strength and the three parts of the
    // direction.
    static_assert(sizeof(SwipeSample) == 32);

    // Huge movements neither wrap the sum nor overflow its square.
    SwipeTracker tracker(&device, &clock, SwipeTracker::kDefaultThreshold);
    for (int i = 0; i < 4; ++i) {
        // Four of these add up to about 8.6e9 per axis, beyond 32 bits, and the square of that is
        // beyond 64-bit integers.
        Track(tracker, INT32_MAX, INT32_MAX, 0.0f);
    }
    // The small move back turns the direction by 180 degrees and so closes the segment.
    const std::vector<SwipeSample> samples = Track(tracker, -1, -1, 1.0f);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_NEAR(samples[0].direction.x, std::sqrt(0.5f), 1e-5f);
    // Negative because the device's y grows downwards while a sample's y grows upwards.
    EXPECT_NEAR(samples[0].direction.y, -std::sqrt(0.5f), 1e-5f);
    EXPECT_EQ(samples[0].strength, 3000.0f);
}

TEST_F(GestureTest, OrientedFiltersNeedTheirAxisAndTheStrength) {
    using Kind = OrientedDirectionFilter::Kind;
    OrientedDirectionFilter horizontal(Kind::Horizontal, 10.0f);
    OrientedDirectionFilter vertical(Kind::Vertical, 10.0f);
    // Wants a vertical stroke whose y is negative, which is down on the screen.
    OrientedDirectionFilter downward(Kind::DownwardVertical, 10.0f);
    const auto sample = [](float x, float y, float strength) {
        SwipeSample s;
        s.direction = {x, y, 0.0f};
        s.strength = strength;
        return s;
    };
    struct Case {
        SwipeSample s;
        bool h, v, d;
    };
    // The fourth case has exactly the minimum strength of 10 and is refused. The last is strong
    // enough but lies at 45 degrees, too far from both axes.
    const Case cases[] = {
        {sample(1.0f, 0.0f, 11.0f), true, false, false},
        {sample(0.0f, 1.0f, 11.0f), false, true, false},
        {sample(0.0f, -1.0f, 11.0f), false, true, true},
        {sample(0.0f, -1.0f, 10.0f), false, false, false},
        {sample(0.7071f, 0.7071f, 50.0f), false, false, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(horizontal.Accepts(cases[i].s), cases[i].h) << i;
        EXPECT_EQ(vertical.Accepts(cases[i].s), cases[i].v) << i;
        EXPECT_EQ(downward.Accepts(cases[i].s), cases[i].d) << i;
    }
}

// The profile's gestures, each asked every frame in order, as the touch handler's runner asks.
class GestureSetTest : public GestureTest {
protected:
    // Only the horizontal chain gets a setting of its own; the other gestures are built without an
    // entry in the map. The gestures are armed once here, before a test first asks them.
    GestureSetTest() : settings(new KRPropertyMap()), parameters(new KRPropertyMap()) {
        KRIntrusivePointer<KRPropertyMap> horizontal(new KRPropertyMap());
        KRPropertyMap::SetFloat(*horizontal, StringToken("MinSwipeStrength"), 20.0f);
        settings->Set(StringToken("HorizontalChainDesc"), MakeRefObjectValue(horizontal.Get()));
        device.SetFlag0(true);
        profile.BuildGestures(&device, &clock, settings.Get(), gestures);
        for (auto& gesture : gestures) {
            gesture.first->Arm();
        }
    }
    // The names that fired this frame.
    std::vector<std::string> Step(int32_t dx, int32_t dy, float step = 0.05f) {
        Frame(dx, dy, step);
        std::vector<std::string> fired;
        for (auto& [gesture, name] : gestures) {
            // Asks the gestures one after another without stopping at the first that fires, since
            // they follow the movement themselves and would miss a frame. They share one parameter
            // map, so a later gesture can overwrite a value.
            if (gesture->Fires(*parameters)) {
                fired.emplace_back(name.CStr());
            }
        }
        return fired;
    }
    static bool Has(const std::vector<std::string>& fired, const char* name) {
        return std::find(fired.begin(), fired.end(), name) != fired.end();
    }

    // Building gestures needs neither the bus nor the builder, so both are null here.
    GestureDetector profile{nullptr, nullptr};
    KRIntrusivePointer<KRPropertyMap> settings;
    KRIntrusivePointer<KRPropertyMap> parameters;
    // The gestures work on the device and clock of the base fixture, which is destroyed after
    // them.
    GestureList gestures;
};

TEST_F(GestureSetTest, TheProfileBuildsItsSixGesturesInOrder) {
    std::vector<std::string> names;
    for (const auto& gesture : gestures) {
        names.emplace_back(gesture.second.CStr());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"PullAwayFromScreen", "HorizontalChain",
                                               "VerticalChain", "HorizontalSwipe",
                                               "DirectionlessChain", "HorizontalChainEnded"}));
    EXPECT_EQ(profile.PrimaryButtonKey(), 256u);
    EXPECT_EQ(profile.SecondaryButtonKey(), 258u);
}

TEST_F(GestureSetTest, TheAttackBuildsOneDirectionlessChainOverItsOwnStrength) {
    KRIntrusivePointer<KRPropertyMap> attack(new KRPropertyMap());
    KRPropertyMap::SetFloat(*attack, StringToken("MinSwipeStrength"), 150.0f);
    // A minimum length of 1 means the chain fires on the second accepted stroke, not on the first.
    KRPropertyMap::SetInt(*attack, StringToken("MinChainLength"), 1);
    GestureList built;
    AttackGestureBuilder(&profile, &device, &clock, attack.Get()).Fill(built);
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].second, StringToken("DirectionlessChain"));
    GestureRecognizer& chain = *built[0].first;
    chain.Arm();
    // Strokes of strength 125 fall short of 150; of 250 they count, the second recognised.
    std::vector<bool> fired;
    // The two strokes closed at frames 1 and 2 have 25 pixels in 0.05 s, so strength 125, and are
    // refused. The next one runs on from 25 into 50: 75 pixels in 0.1 s give 187.5, the first
    // accepted. The -50 stroke has 250 and closes at frame 5, where the chain fires.
    for (const int32_t dx : {25, -25, 25, 50, -50, 50}) {
        Frame(dx, 0, 0.05f);
        fired.push_back(chain.Fires(*parameters));
    }
    EXPECT_EQ(fired, (std::vector<bool>{false, false, false, false, false, true}));
}

TEST_F(GestureSetTest, ScrubbingChainsOnTheFifthStrokeAndEndsOnceASecondLater) {
    // Each stroke is one 0.05 s frame of 40 pixels, reversing every frame: every frame closes
    // the previous stroke (speed 800 px/s, strength 200).
    std::vector<std::vector<std::string>> frames;
    for (int i = 0; i < 7; ++i) {
        frames.push_back(Step(i % 2 == 0 ? 40 : -40, 0));
    }
    // Frame 0 only starts the first stroke; frame k closes stroke k.
    for (int k = 1; k <= 4; ++k) {
        EXPECT_FALSE(Has(frames[k], "HorizontalChain")) << "stroke " << k;
    }
    EXPECT_TRUE(Has(frames[5], "HorizontalChain")) << "the fifth accepted stroke";
    // Once long enough, the chain fires again for a further accepted stroke.
    EXPECT_TRUE(Has(frames[6], "HorizontalChain"));
    EXPECT_TRUE(Has(frames[5], "DirectionlessChain"));
    EXPECT_TRUE(Has(frames[1], "HorizontalSwipe")) << "the first stroke swipes";
    int swipes = 0;
    for (const auto& fired : frames) {
        swipes += Has(fired, "HorizontalSwipe") ? 1 : 0;
    }
    // The seven frames span 0.35 s, so the later strokes fall into the wait after the first swipe.
    EXPECT_EQ(swipes, 1) << "at most one swipe per second";
    // The reported magnitude is the strength, 800 / 4, and not the speed.
    EXPECT_NEAR(*KRPropertyMap::FindValue<float>(*parameters, StringToken("SwipeMagnitude")),
                200.0f, 0.01f);

    // Still from here on: the chain's end fires once, a full second after the last chain.
    int ended = 0;
    float endedAt = 0.0f;
    float lastChain = now;
    // 60 frames of 0.05 s make 3 s, long enough for the end to come after one second and for a
    // wrong second one to show.
    for (int i = 0; i < 60; ++i) {
        const std::vector<std::string> fired = Step(0, 0);
        if (Has(fired, "HorizontalChain")) {
            // The still frame closes the last stroke.
            lastChain = now;
        }
        if (Has(fired, "HorizontalChainEnded")) {
            ++ended;
            endedAt = now;
        }
    }
    EXPECT_EQ(ended, 1);
    // Time moves in steps of 0.05 s, so the end can be noticed up to a frame late; the extra 0.001
    // covers rounding.
    EXPECT_NEAR(endedAt - lastChain, 1.0f, 0.051f);
}

TEST_F(GestureSetTest, PullingAwayNeedsTheScalarToRiseAboveItsLowest) {
    KRPropertyMap& result = *parameters;
    PullAwayGesture pull(&device, PullAwayGesture::kDefaultThreshold);
    struct Case {
        float scalar;
        bool pointer;
        bool fires;
    };
    // The lowest value is 0.3, so 0.39 is a rise of 0.09 and fails while 0.41 is 0.11 and fires.
    // The same 0.41 does not fire twice. With the pointer away, 0.9 cannot fire, and the old low
    // is forgotten: 0.95 is far above 0.41 and still fails. Then 1.06 is 0.11 above 0.95 and
    // fires.
    const Case cases[] = {
        {0.5f, true, false},  {0.3f, true, false},  {0.39f, true, false}, {0.41f, true, true},
        {0.41f, true, false}, {0.9f, false, false}, {0.95f, true, false}, {1.06f, true, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        device.SetScalar(cases[i].scalar);
        device.SetFlag0(cases[i].pointer);
        EXPECT_EQ(pull.Evaluate(result), cases[i].fires) << i;
    }
}

// Markers as the touch handler shows them.
class MarkerPointerWindow final : public IPointerWindow {
public:
    void GetClientSize(int32_t& w, int32_t& h) const override {
        w = 640;
        h = 480;
    }
    void SetCursorCapture(bool on) override { captures.push_back(on); }
    void SetCursorInClient(int32_t, int32_t) override {}
    std::vector<bool> captures;
};

class FixedTransform final : public ITransformSource {
public:
    bool GetTransform(Matrix44& out) override {
        // Distinct values per axis, so a mixed-up axis would show in the marker's transform.
        out.Translation(1.0f, 2.0f, 3.0f);
        return true;
    }
};

TEST(TouchMarkerSetTest, RequestsForItsPlayerSwitchTheShownMarker) {
    KRMessageManager bus;
    RecordingBuilder builder(&bus);
    builder.description = KRIntrusivePointer<IKRPropertyContainer>(new KRPropertyMap());
    PlayerInputDevice device;
    device.SetCursorPosition(100, 50);
    MarkerPointerWindow window;
    // The render settings may be null here, as this test sends the pointer no mouse moves.
    PlayerPointer pointer(&window, &device, nullptr);
    FixedTransform transform;
    GestureDetector profile(&bus, &builder);
    TouchMarkerSet set(&bus, &transform, 0, &pointer, &device);
    profile.CreateTouchMarkers(set);
    EXPECT_EQ(set.GetCount(), 2u);

    // The message lives on the stack, so Send has to deliver it before it returns; the checks
    // after a request rely on that too.
    const auto request = [&bus](int32_t player, const char* name) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetInt(*map, StringToken("PlayerID"), player);
        KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(name));
        KRPropertyMapMessage message(MsgType::SetTouchMarkerEntity, map.Get());
        bus.Send(&message);
    };
    request(0, "None");
    EXPECT_TRUE(builder.builtNames.empty()) << "inactive: nothing shows";
    // A request made while inactive is remembered, and Activate then shows this marker without a
    // new one.
    request(0, "Default");
    set.Activate();
    EXPECT_TRUE(pointer.IsCaptured());
    // Stops the test if the list is empty, since the next line reads its first entry.
    ASSERT_EQ(builder.builtNames.size(), 1u);
    EXPECT_EQ(builder.builtNames[0], StringToken("TouchMarker"));
    ASSERT_NE(set.GetShown(), nullptr);
    const Matrix44* at = KRPropertyMap::FindValue<Matrix44>(
        *set.GetShown()->GetEntity().Get()->GetPropertyMap(), StringToken("Transform"));
    ASSERT_NE(at, nullptr);
    // The translation sits in row 3 of the matrix, so column 1 is the y of FixedTransform.
    EXPECT_EQ(at->At(3, 1), 2.0f);

    // -1 is no wildcard for all players: the id has to equal the one the set was built with.
    for (const int32_t other : {1, -1, 7}) {
        request(other, "None");
    }
    EXPECT_NE(set.GetShown(), nullptr) << "other players' requests change nothing";
    request(0, "None");
    EXPECT_EQ(set.GetShown(), nullptr);
    // Hiding the marker deletes its entity; showing it again builds a new one.
    EXPECT_EQ(builder.deleted, (std::vector<uint32_t>{1}));
    // An unknown name shows nothing and does no lasting harm: the next request for a known one
    // works.
    request(0, "NeverRegistered");
    EXPECT_EQ(set.GetShown(), nullptr);
    request(0, "Default");
    EXPECT_NE(set.GetShown(), nullptr);

    set.Deactivate();
    EXPECT_EQ(set.GetShown(), nullptr);
    EXPECT_FALSE(pointer.IsCaptured());
    // Deactivating removes the marker and frees the pointer but keeps the chosen name.
    EXPECT_EQ(set.GetCurrentName(), StringToken("Default"));
    // Captures are counted per pointer, so a release without a matching capture could end one that
    // another user still holds.
    set.Deactivate();
    EXPECT_FALSE(pointer.IsCaptured()) << "a second deactivation releases nothing";
}

} // namespace
