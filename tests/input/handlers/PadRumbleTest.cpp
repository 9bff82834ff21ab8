// Named rumbles reach the pad's motors through SDL, with the durations the names give.
#include "core/memory/IMemoryReportSink.h"
#include "core/platform/GameController.h"
#include "core/platform/IWindowEventSink.h"
#include "input/PadRumbleService.h"
#include "input/PlayerInputDevice.h"
#include "input/PlayerInputSink.h"
#include "platform/pad/Controller.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Remembers every motor request of the pad as "low high milliseconds".
class RecordingPad final : public GameController {
public:
    void Poll() override {}
    // Reports success and only notes the request, so the tests read the exact motor values and
    // duration that the service asked for.
    bool Rumble(uint16_t low, uint16_t high, uint32_t milliseconds) override {
        lines.push_back(std::to_string(low) + " " + std::to_string(high) + " " +
                        std::to_string(milliseconds));
        return true;
    }
    Lines lines;
};

// Keeps each Write as a line of its own and ignores EndLine, so a report compares as one line only
// if it is written in one call.
class LineLog final : public IMemoryReportSink {
public:
    void Write(const char* text) override { lines.push_back(text); }
    void EndLine() override {}
    Lines lines;
};

TEST(PadRumble, EachNameRunsItsMotorsForItsTimeOnPlayerZerosPadOnly) {
    RecordingPad pad;
    LineLog log;
    // The service gets the pad through a function and not as a fixed pointer, so it can be told at
    // any time that there is none. The flag after it, when true, turns all rumbles off.
    PadRumbleService rumble([&pad] { return &pad; }, false, &log);
    const struct {
        const char* name;
        const char* motors;
    } table[] = {
        {"ShortRumbleSoft", "22937 0 150"},
        {"ShortRumbleHard", "52428 52428 150"},
        {"MediumRumbleSoft", "22937 0 400"},
        {"MediumRumbleHard", "52428 52428 400"},
        {"BeginContinuousRumbleHard", "52428 52428 60000"},
        {"EndContinuousRumbleHard", "0 0 0"},
    };
    // Soft names run only the low motor, at 22937 of at most 65535, about 35 percent; hard names
    // run both at 52428, which is 80 percent. A continuous rumble is asked for as 60000
    // milliseconds, and its end as zero strength for zero time.
    for (const auto& row : table) {
        rumble.PlayRumble(StringToken(row.name), 0);
        // Exactly one request per name. The list is cleared at the end of each round, so a stray
        // second request would show here.
        ASSERT_EQ(pad.lines.size(), 1u) << row.name;
        EXPECT_EQ(pad.lines.back(), row.motors) << row.name;
        pad.lines.clear();
    }
    rumble.PlayRumble(StringToken("ShortRumbleSoft"), 1);
    // The unknown name is played twice but reported once, and it sends nothing to the pad.
    rumble.PlayRumble(StringToken("Wobble"), 0);
    rumble.PlayRumble(StringToken("Wobble"), 0);
    EXPECT_TRUE(pad.lines.empty());
    EXPECT_EQ(log.lines, (Lines{"rumble: unknown \"Wobble\""}));
}

TEST(PadRumble, AContinuousRumbleIsRenewedUntilItEnds) {
    RecordingPad pad;
    PadRumbleService rumble([&pad] { return &pad; }, false, nullptr);
    rumble.Update(10.0f);
    rumble.PlayRumble(StringToken("BeginContinuousRumbleSoft"), 0);
    rumble.Update(20.0f);
    // The update with 20 repeats nothing yet; the one with 40 sends the same 60000 millisecond
    // request again, so the rumble can outlast a single request.
    EXPECT_EQ(pad.lines.size(), 1u);
    rumble.Update(40.0f);
    EXPECT_EQ(pad.lines, (Lines{"22937 0 60000", "22937 0 60000"}));
    rumble.PlayRumble(StringToken("EndContinuousRumbleSoft"), 0);
    // After the end, a late update must not renew the rumble: the stop stays the last request.
    rumble.Update(100.0f);
    EXPECT_EQ(pad.lines.back(), "0 0 0");
    EXPECT_FALSE(rumble.IsContinuous());
}

TEST(PadRumble, NothingPlaysWithoutForceFeedbackOrWithoutAPad) {
    RecordingPad pad;
    PadRumbleService silent([&pad] { return &pad; }, true, nullptr);
    silent.PlayRumble(StringToken("ShortRumbleHard"), 0);
    EXPECT_TRUE(pad.lines.empty());
    // The function may return null, so the service has to check the pad before it asks for a
    // rumble.
    PadRumbleService none([] { return static_cast<GameController*>(nullptr); }, false, nullptr);
    none.PlayRumble(StringToken("ShortRumbleHard"), 0);
    NullController null;
    EXPECT_FALSE(null.Rumble(1, 1, 1));
}

// A virtual SDL pad whose motors the test hears.
struct Motors {
    Lines calls;
};

// SDL hands back the desc.userdata pointer, here the Motors. The callback gets no duration, so its
// lines hold two numbers where RecordingPad's hold three. Returning 0 tells SDL that the call
// succeeded.
int SDLCALL RecordMotors(void* userdata, Uint16 low, Uint16 high) {
    static_cast<Motors*>(userdata)->calls.push_back(std::to_string(low) + " " +
                                                    std::to_string(high));
    return 0;
}

TEST(PadRumble, AVirtualPadsMotorsRunThroughTheGameController) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    Motors motors;
    SDL_VirtualJoystickDesc desc{};
    // SDL checks the version before it reads the rest of the description, so it must be set; the
    // braces above leave the unused callbacks null.
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.userdata = &motors;
    desc.Rumble = &RecordMotors;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    {
        // The inner block ends the controller and the rumble service before the virtual pad they
        // use is detached and SDL's subsystem is shut down.
        PlayerInputDevice device;
        NullInputSink sink;
        amv::pad::Controller* opened = amv::pad::OpenFirstController();
        ASSERT_NE(opened, nullptr);
        DirectInputController controller(opened, &device, &sink);
        PadRumbleService rumble([&controller] { return &controller; }, false, nullptr);
        rumble.PlayRumble(StringToken("MediumRumbleSoft"), 0);
        rumble.PlayRumble(StringToken("ShortRumbleHard"), 0);
        EXPECT_EQ(motors.calls, (Lines{"22937 0", "52428 52428"}));
    }
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

} // namespace
