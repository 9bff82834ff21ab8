/*
 * Checks how raw axis and button readings of a pad become window-event calls. PadStickValue and
 * PadTriggerValue are tested as plain functions, then Report is fed made-up states, and last
 * CreateGameController and Poll run against a virtual SDL pad. Calls go to RecordingSink, which
 * also stores the values in FakeReader, the reader the controller was given. This state lasts from
 * poll to poll, so the steps of a table can depend on those before them, while the call list is
 * emptied in between to look at one poll at a time.
 */
#include "core/platform/GameController.h"

#include "core/platform/IInputStateReader.h"
#include "core/platform/IWindowEventSink.h"
#include "core/platform/PlatformHandle.h"
#include "platform/pad/Controller.h"

#include "VirtualPad.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

using amv::pad::ControllerState;

// Holds what the sink stored, as the input layer's device does.
class FakeReader final : public IInputStateReader {
public:
    float GetAnalogValue(uint32_t code) const override {
        auto it = analog.find(code);
        // A code that was never stored reads as 0, so a new reader looks like a pad at rest.
        return it != analog.end() ? it->second : 0.0f;
    }
    void SetAnalogValue(uint32_t code, float value) override { analog[code] = value; }
    bool IsKeyDown(uint32_t code) const override {
        auto it = down.find(code);
        return it != down.end() && it->second;
    }
    // Only sticks 0 and 1 exist; another number reads as 0, and SetStick drops it.
    float GetStickX(uint32_t stick) const override { return stick < 2 ? sticks[stick].first : 0; }
    float GetStickY(uint32_t stick) const override { return stick < 2 ? sticks[stick].second : 0; }
    void SetStick(uint32_t stick, float x, float y) override {
        if (stick < 2) {
            sticks[stick] = {x, y};
        }
    }

    std::map<uint32_t, float> analog;
    std::map<uint32_t, bool> down;
    std::pair<float, float> sticks[2] = {};
};

// One sink call in a common form. For Key and Value, code is the button or trigger code and a is
// the value, with 1 or 0 for a key that is down or up. For Stick, code is the stick number and a
// and b are x and y.
struct Call {
    enum Kind { Key, Value, Stick, FocusGained } kind;
    uint32_t code;
    float a;
    float b;
};

class RecordingSink final : public IWindowEventSink {
public:
    explicit RecordingSink(FakeReader& reader) : m_reader(reader) {}

    void OnKey(uint32_t code, bool isDown, uint32_t scanCode) override {
        EXPECT_EQ(scanCode, 0u);
        // Feeds the state back to the reader the controller was given, since a poll is judged
        // against what was reported before it.
        m_reader.down[code] = isDown;
        calls.push_back({Call::Key, code, isDown ? 1.0f : 0.0f, 0});
    }
    void OnButtonValue(uint32_t code, float value, uint32_t reserved) override {
        EXPECT_EQ(reserved, 0u);
        m_reader.SetAnalogValue(code, value);
        calls.push_back({Call::Value, code, value, 0});
    }
    void OnStick(uint32_t stick, float x, float y) override {
        m_reader.SetStick(stick, x, y);
        calls.push_back({Call::Stick, stick, x, y});
    }
    void OnFocusGained(uint32_t) override { calls.push_back({Call::FocusGained, 0, 0, 0}); }
    // None of the events from here on belongs to a pad, so one that arrives fails the test.
    void OnDoubleClick(uint32_t) override { ADD_FAILURE(); }
    void OnMouseMove(int32_t, int32_t) override { ADD_FAILURE(); }
    void OnFocusLost(uint32_t) override { ADD_FAILURE(); }
    void OnDeactivate(bool) override { ADD_FAILURE(); }
    void OnActivate() override { ADD_FAILURE(); }
    void OnMouseLeave() override { ADD_FAILURE(); }
    void OnMouseEnter() override { ADD_FAILURE(); }
    void OnChar(uint32_t) override { ADD_FAILURE(); }
    void OnInputMethodMessage(InputMethodMessage*) override { ADD_FAILURE(); }
    void OnToggleFullscreen() override { ADD_FAILURE(); }

    // Returns the calls of one kind but clears the list of all kinds, so Values has to be read
    // before Take.
    std::vector<Call> Take(Call::Kind kind) {
        std::vector<Call> out;
        for (const Call& call : calls) {
            if (call.kind == kind) {
                out.push_back(call);
            }
        }
        calls.clear();
        return out;
    }
    // The value calls for one code, in order.
    std::vector<float> Values(uint32_t code) const {
        std::vector<float> out;
        for (const Call& call : calls) {
            if (call.kind == Call::Value && call.code == code) {
                out.push_back(call.a);
            }
        }
        return out;
    }

    std::vector<Call> calls;

private:
    FakeReader& m_reader;
};

TEST(PadStickValueTest, DeadZoneAndEnds) {
    struct Case {
        int32_t raw;
        float value;
    };
    // Below the dead zone the value is raw / 27853 - 1, above it (raw - 37683) / 27853, and 27853
    // to 37683 gives 0. Raw 0 is exactly -1, while 65535 is 27852 / 27853, just short of 1.
    const Case cases[] = {
        {0, -1.0f},
        {13926, 13926.0f / 27853.0f - 1.0f},
        {27852, 27852.0f / 27853.0f - 1.0f},
        {27853, 0.0f},
        {32768, 0.0f},
        {37683, 0.0f},
        {37684, 1.0f / 27853.0f},
        {65535, 27852.0f / 27853.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(PadStickValue(c.raw), c.value) << c.raw;
    }
    // The last value before the dead zone is not yet 0, and no value reaches 1.
    EXPECT_LT(PadStickValue(27852), 0.0f);
    EXPECT_LT(PadStickValue(65535), 1.0f);
}

TEST(PadTriggerValueTest, HalvesAndDeadZone) {
    struct Case {
        int32_t raw;
        bool active;
        uint32_t code;
        float value;
    };
    // The dead zone runs from 27852 to 37682, one lower at both ends than the stick's. Code 265
    // covers the readings below it with 1 - raw / 27852, and code 263 those above it with (raw -
    // 37682) / 27852, so 65535 gives 27853 / 27852, slightly more than 1.
    const Case cases[] = {
        {0, true, 265, 1.0f},
        {27851, true, 265, 1.0f - 27851.0f / 27852.0f},
        {27852, false, 0, 0.0f},
        {32768, false, 0, 0.0f},
        {37682, false, 0, 0.0f},
        {37683, true, 263, 1.0f / 27852.0f},
        {65535, true, 263, 27853.0f / 27852.0f},
    };
    for (const Case& c : cases) {
        uint32_t code = 0;
        float value = 0.0f;
        ASSERT_EQ(PadTriggerValue(c.raw, code, value), c.active) << c.raw;
        // In the dead zone only the false result counts; code and value are not looked at.
        if (c.active) {
            EXPECT_EQ(code, c.code) << c.raw;
            EXPECT_FLOAT_EQ(value, c.value) << c.raw;
        }
    }
}

// The controller's reporting, fed exact readings of the pad.
class ControllerReportTest : public ::testing::Test {
protected:
    // The pad is null because these tests hand states straight to Report and do not call Poll.
    ControllerReportTest() : m_sink(m_reader), m_controller(nullptr, &m_reader, &m_sink) {}

    // Declaration order matters: the sink binds to the reader and the controller gets pointers to
    // both, so those two are made first and destroyed last.
    FakeReader m_reader;
    RecordingSink m_sink;
    DirectInputController m_controller;
    // Kept between Report calls, so a test changes just the fields it is about. The defaults
    // describe a resting pad.
    ControllerState m_state;
};

TEST_F(ControllerReportTest, HeldButtonGivesOneValueAndAKeyEveryPoll) {
    // Button::X is entry 2, which makes its code 267 + 2 = 269.
    m_state.buttons[static_cast<uint32_t>(amv::pad::Button::X)] = true;
    for (int poll = 0; poll < 3; ++poll) {
        m_controller.Report(m_state);
        // Read before the Take below empties the list. The value goes out on the press alone,
        // whereas all ten keys go out on each poll.
        EXPECT_EQ(m_sink.Values(269), poll == 0 ? std::vector<float>{1.0f} : std::vector<float>{})
            << poll;
        const std::vector<Call> keys = m_sink.Take(Call::Key);
        ASSERT_EQ(keys.size(), 10u);
        for (uint32_t i = 0; i < 10; ++i) {
            EXPECT_EQ(keys[i].code, 267 + i);
            EXPECT_EQ(keys[i].a, i == 2 ? 1.0f : 0.0f);
        }
    }
    // The release gives a single value of 0, and the poll after it gives none.
    m_state.buttons[2] = false;
    m_controller.Report(m_state);
    EXPECT_EQ(m_sink.Values(269), std::vector<float>{0.0f});
    m_sink.calls.clear();
    m_controller.Report(m_state);
    EXPECT_TRUE(m_sink.Values(269).empty());
}

TEST_F(ControllerReportTest, ButtonValueComesBeforeItsKey) {
    // Entry 9 is the last button, with code 267 + 9 = 276.
    m_state.buttons[9] = true;
    m_controller.Report(m_state);
    std::vector<Call> forButton;
    for (const Call& call : m_sink.calls) {
        if (call.code == 276 && call.kind != Call::Stick) {
            forButton.push_back(call);
        }
    }
    ASSERT_EQ(forButton.size(), 2u);
    EXPECT_EQ(forButton[0].kind, Call::Value);
    EXPECT_EQ(forButton[1].kind, Call::Key);
}

TEST_F(ControllerReportTest, StickReportsOnlyChanges) {
    struct Step {
        int32_t x;
        int32_t y;
        bool reported;
        float rx;
        float ry;
    };
    const float left = 0.0f / 27853.0f - 1.0f;
    // Changes are measured from the last reported value. From raw 0, reported as -1, raw 27 is 27
    // / 27853 = 0.00097 away and is held back, while 28 is 0.001005 away and goes out. Measured
    // from the poll before, 28 would be only 0.00004 away, and a slow movement would go
    // unreported.
    const Step steps[] = {
        {32768, 32768, false, 0, 0},                   // resting in the dead zone from the start
        {30000, 36000, false, 0, 0},                   // still inside it
        {0, 32768, true, left, 0},                     // pushed left
        {0, 32768, false, 0, 0},                       // held
        {27, 32768, false, 0, 0},                      // moved less than 0.001
        {28, 32768, true, 28.0f / 27853.0f - 1.0f, 0}, // moved a little more
        {32768, 32768, true, 0, 0},                    // back in the dead zone: reported once
        {33000, 32000, false, 0, 0},                   // resting there
        {32768, 65535, true, 0, 27852.0f / 27853.0f},
    };
    for (const Step& step : steps) {
        m_state.x = step.x;
        m_state.y = step.y;
        m_controller.Report(m_state);
        const std::vector<Call> sticks = m_sink.Take(Call::Stick);
        if (!step.reported) {
            EXPECT_TRUE(sticks.empty()) << step.x << "," << step.y;
            continue;
        }
        ASSERT_EQ(sticks.size(), 1u) << step.x << "," << step.y;
        EXPECT_EQ(sticks[0].code, 0u);
        EXPECT_FLOAT_EQ(sticks[0].a, step.rx);
        EXPECT_FLOAT_EQ(sticks[0].b, step.ry);
    }
}

TEST_F(ControllerReportTest, RightStickIsStickOne) {
    m_state.rx = 65535;
    m_state.ry = 0;
    m_controller.Report(m_state);
    // The left stick rests in its dead zone and adds no call, so the single call found is the
    // right stick's.
    const std::vector<Call> sticks = m_sink.Take(Call::Stick);
    ASSERT_EQ(sticks.size(), 1u);
    EXPECT_EQ(sticks[0].code, 1u);
    EXPECT_FLOAT_EQ(sticks[0].a, 27852.0f / 27853.0f);
    EXPECT_FLOAT_EQ(sticks[0].b, -1.0f);
}

TEST_F(ControllerReportTest, TriggerDeadZoneGivesZeroToBothEveryPoll) {
    // 27852 and 37682 are the first and last readings of the dead zone.
    for (int32_t z : {27852, 30000, 32768, 37682}) {
        for (int poll = 0; poll < 2; ++poll) {
            m_state.z = z;
            m_controller.Report(m_state);
            EXPECT_EQ(m_sink.Values(263), std::vector<float>{0.0f}) << z;
            EXPECT_EQ(m_sink.Values(265), std::vector<float>{0.0f}) << z;
            m_sink.calls.clear();
        }
    }
}

TEST_F(ControllerReportTest, TriggerHalvesAreZeroedThenSetAndChangesRepeated) {
    const float high = 1.0f / 27852.0f;
    // Also comes to 1 / 27852, about 0.00004, because the two halves begin with the same tiny
    // step.
    const float low = 1.0f - 27851.0f / 27852.0f;

    // Just past the upper edge: the value is below the change threshold, so it is not
    // repeated.
    m_state.z = 37683;
    m_controller.Report(m_state);
    EXPECT_EQ(m_sink.Values(263), (std::vector<float>{0.0f, high}));
    EXPECT_EQ(m_sink.Values(265), std::vector<float>{0.0f});
    m_sink.calls.clear();

    // Fully on: set, then repeated because it changed.
    m_state.z = 65535;
    m_controller.Report(m_state);
    const float full = 27853.0f / 27852.0f;
    EXPECT_EQ(m_sink.Values(263), (std::vector<float>{0.0f, full, full}));
    m_sink.calls.clear();

    // Held: zeroed and set again, nothing repeated.
    m_controller.Report(m_state);
    // The comparison is with the value held before the zeroing. Measured against the fresh 0, a
    // held trigger would count as changed on each poll and give a third call.
    EXPECT_EQ(m_sink.Values(263), (std::vector<float>{0.0f, full}));
    EXPECT_EQ(m_sink.Values(265), std::vector<float>{0.0f});
    m_sink.calls.clear();

    // Across to the other half: 263 drops to 0 (a change, so repeated), 265 comes on.
    m_state.z = 27851;
    m_controller.Report(m_state);
    EXPECT_EQ(m_sink.Values(263), (std::vector<float>{0.0f, 0.0f}));
    // 265 goes from 0 to about 0.00004, too small a change to be repeated, hence two calls and not
    // three.
    EXPECT_EQ(m_sink.Values(265), (std::vector<float>{0.0f, low}));
    EXPECT_FLOAT_EQ(m_reader.GetAnalogValue(265), low);
    EXPECT_FLOAT_EQ(m_reader.GetAnalogValue(263), 0.0f);
}

TEST_F(ControllerReportTest, RestingPadReportsOnlyKeysAndTriggerZeroes) {
    m_controller.Report(m_state);
    EXPECT_EQ(m_sink.Take(Call::Stick).size(), 0u);
    // The Take above emptied the list, so the counts below cover this second report alone: ten
    // keys, and one zero each for 263 and 265.
    m_controller.Report(m_state);
    size_t keys = 0;
    size_t values = 0;
    for (const Call& call : m_sink.calls) {
        keys += call.kind == Call::Key ? 1 : 0;
        values += call.kind == Call::Value ? 1 : 0;
    }
    EXPECT_EQ(keys, 10u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(m_sink.calls.size(), 12u);
}

TEST(NullControllerTest, PollDoesNothing) {
    NullController controller;
    controller.Poll();
    // Null has to be accepted, as the TearDown of GameControllerTest passes it when a test stored
    // no controller.
    DeleteGameController(nullptr);
}

// The whole road: a virtual pad, the pad layer, the controller made as the platform object
// makes it.
class GameControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The dummy driver lets SDL run on a machine without a display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // A test window elsewhere in this program must not hold back the pad's input.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // The controller takes the first pad, so an attached one would be used in place of the
        // virtual one. TearDown still runs after a skip.
        if (SDL_NumJoysticks() != 0) {
            GTEST_SKIP() << "a real joystick is attached; these tests need the virtual one first";
        }
    }
    void TearDown() override {
        // The controller goes first since it uses the pad, and both go before the subsystem they
        // depend on is shut down.
        DeleteGameController(m_controller);
        m_pad.reset();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
    }

    void Create() {
        m_controller = CreateGameController(&m_window, {&m_reader}, {&m_sink});
        ASSERT_NE(m_controller, nullptr);
    }
    // The pad is plugged in first, because creation without one gives a NullController, whose Poll
    // does nothing even if a pad turns up later.
    void PlugAndCreate() {
        m_pad = std::make_unique<VirtualPad>();
        ASSERT_TRUE(m_pad->IsReady()) << SDL_GetError();
        Create();
        ASSERT_NE(dynamic_cast<DirectInputController*>(m_controller), nullptr);
        // Drops the focus call made during creation, so that tests count only what Poll sends.
        m_sink.calls.clear();
    }

    PlatformHandle m_window{1};
    FakeReader m_reader;
    RecordingSink m_sink{m_reader};
    std::unique_ptr<VirtualPad> m_pad;
    GameController* m_controller = nullptr;
};

TEST_F(GameControllerTest, WithoutAPadTheNullControllerStandsIn) {
    Create();
    EXPECT_NE(dynamic_cast<NullController*>(m_controller), nullptr);
    // The sink still hears that the game has the focus.
    ASSERT_EQ(m_sink.calls.size(), 1u);
    EXPECT_EQ(m_sink.calls[0].kind, Call::FocusGained);
    m_controller->Poll();
    EXPECT_EQ(m_sink.calls.size(), 1u);
}

TEST_F(GameControllerTest, MissingWindowOrListsGiveTheNullController) {
    // With a pad present, the null controllers below can come only from the bad arguments.
    m_pad = std::make_unique<VirtualPad>();
    ASSERT_TRUE(m_pad->IsReady());
    struct Case {
        const PlatformHandle* window;
        std::vector<IInputStateReader*> readers;
        std::vector<IWindowEventSink*> sinks;
    };
    // An empty list and a list whose entry is null are treated alike.
    const Case cases[] = {
        {nullptr, {&m_reader}, {&m_sink}},   {&m_window, {}, {&m_sink}},
        {&m_window, {&m_reader}, {}},        {&m_window, {nullptr}, {&m_sink}},
        {&m_window, {&m_reader}, {nullptr}},
    };
    for (const Case& c : cases) {
        GameController* controller = CreateGameController(c.window, c.readers, c.sinks);
        EXPECT_NE(dynamic_cast<NullController*>(controller), nullptr);
        DeleteGameController(controller);
    }
    // Unlike the case of a missing pad, not even the focus call is sent here.
    EXPECT_TRUE(m_sink.calls.empty());
}

TEST_F(GameControllerTest, FirstPadReportsToTheFirstSink) {
    m_pad = std::make_unique<VirtualPad>();
    ASSERT_TRUE(m_pad->IsReady());
    FakeReader otherReader;
    RecordingSink otherSink(otherReader);
    m_controller =
        CreateGameController(&m_window, {&m_reader, &otherReader}, {&m_sink, &otherSink});
    ASSERT_NE(dynamic_cast<DirectInputController*>(m_controller), nullptr);
    ASSERT_EQ(m_sink.calls.size(), 1u);
    EXPECT_EQ(m_sink.calls[0].kind, Call::FocusGained);
    m_controller->Poll();
    EXPECT_EQ(m_sink.Take(Call::Key).size(), 10u);
    EXPECT_TRUE(otherSink.calls.empty());
}

TEST_F(GameControllerTest, HeldButtonOnAVirtualPad) {
    PlugAndCreate();
    // The start button is entry 7, with code 267 + 7 = 274.
    m_pad->SetButton(SDL_CONTROLLER_BUTTON_START, true);
    for (int poll = 0; poll < 3; ++poll) {
        m_controller->Poll();
        EXPECT_EQ(m_sink.Values(274).size(), poll == 0 ? 1u : 0u) << poll;
        EXPECT_TRUE(m_reader.IsKeyDown(274));
        m_sink.calls.clear();
    }
    m_pad->SetButton(SDL_CONTROLLER_BUTTON_START, false);
    m_controller->Poll();
    EXPECT_EQ(m_sink.Values(274), std::vector<float>{0.0f});
    EXPECT_FALSE(m_reader.IsKeyDown(274));
}

TEST_F(GameControllerTest, StickBackInTheDeadZoneIsReportedOnce) {
    PlugAndCreate();
    struct Step {
        int16_t y;
        size_t reports;
        float value;
    };
    // Pushed up, let go, then a wobble that stays inside the dead zone.
    const Step steps[] = {
        {-32768, 1, -1.0f}, {0, 1, 0.0f}, {0, 0, 0.0f}, {3000, 0, 0.0f}, {-3000, 0, 0.0f}};
    // The signed SDL axis is shifted by 32768 into the raw range: -32768 becomes 0, hence -1, and
    // 3000 and -3000 become 35768 and 29768, both inside the dead zone of 27853 to 37683.
    for (const Step& step : steps) {
        m_pad->SetAxis(SDL_CONTROLLER_AXIS_LEFTY, step.y);
        m_controller->Poll();
        const std::vector<Call> sticks = m_sink.Take(Call::Stick);
        ASSERT_EQ(sticks.size(), step.reports) << step.y;
        if (step.reports != 0) {
            EXPECT_EQ(sticks[0].code, 0u);
            EXPECT_FLOAT_EQ(sticks[0].a, 0.0f);
            EXPECT_FLOAT_EQ(sticks[0].b, step.value);
        }
    }
}

TEST_F(GameControllerTest, TriggerBoundariesOnAVirtualPad) {
    PlugAndCreate();
    struct Case {
        int32_t left;  // pushes the axis above its centre
        int32_t right; // pushes it below
        float high;
        float low;
        // Calls for 263 and 265: the zeroing, the active half, a repeated change.
        size_t highCalls;
        size_t lowCalls;
    };
    // z = 32768 + left - right; the steps run in order, each starting from the one before.
    const Case cases[] = {
        {4914, 0, 0.0f, 0.0f, 1, 1},                       // z 37682: dead zone
        {4915, 0, 1.0f / 27852.0f, 0.0f, 2, 1},            // z 37683: upper half, a tiny value
        {0, 4916, 0.0f, 0.0f, 1, 1},                       // z 27852: dead zone
        {0, 4917, 0.0f, 1.0f - 27851.0f / 27852.0f, 1, 2}, // z 27851: lower half
        {32767, 0, 27853.0f / 27852.0f, 0.0f, 3, 1},       // z 65535: a real change, repeated
        {20000, 20000, 0.0f, 0.0f, 2, 1},                  // both pressed: centre, 263 drops
    };
    // In the fifth case 263 is zeroed, set and repeated, three calls, while the fall of 265 from 1
    // / 27852 to 0 is too small to repeat and leaves just the zeroing. In the last case the two
    // triggers cancel out at z 32768, and 263 falling from full to 0 adds a repeated zero.
    for (const Case& c : cases) {
        m_pad->SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, c.left);
        m_pad->SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, c.right);
        m_controller->Poll();
        EXPECT_FLOAT_EQ(m_reader.GetAnalogValue(263), c.high) << c.left << " " << c.right;
        EXPECT_FLOAT_EQ(m_reader.GetAnalogValue(265), c.low) << c.left << " " << c.right;
        const std::vector<float> high = m_sink.Values(263);
        const std::vector<float> low = m_sink.Values(265);
        EXPECT_EQ(high.size(), c.highCalls) << c.left << " " << c.right;
        EXPECT_EQ(low.size(), c.lowCalls) << c.left << " " << c.right;
        // Both codes are zeroed before a half is set, so the first call for each is a zero.
        EXPECT_EQ(high.front(), 0.0f);
        EXPECT_EQ(low.front(), 0.0f);
        m_sink.calls.clear();
    }
}

TEST_F(GameControllerTest, UnpluggedPadReportsNothingUntilBack) {
    PlugAndCreate();
    m_pad->Unplug();
    // With the pad gone, Poll is silent altogether; even the keys and trigger zeroes of a resting
    // pad are not sent.
    m_controller->Poll();
    m_controller->Poll();
    EXPECT_TRUE(m_sink.calls.empty());

    m_pad = std::make_unique<VirtualPad>();
    ASSERT_TRUE(m_pad->IsReady());
    m_pad->SetButton(SDL_CONTROLLER_BUTTON_A, true);
    // The controller made with the old pad is still in use, so it has to pick up the new one by
    // itself, here within a single Poll.
    m_controller->Poll();
    EXPECT_EQ(m_sink.Values(267), std::vector<float>{1.0f});
}

} // namespace
