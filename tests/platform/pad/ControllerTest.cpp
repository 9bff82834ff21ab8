/*
 * Drives a virtual SDL game controller and checks what the pad layer reports for it. A fixture
 * test plugs the pad in, sets raw button or axis values on it, then reads a fresh ControllerState
 * and compares it with values worked out by hand. The fixture holds both ends, the virtual device
 * and the opened controller, and must release them before SDL's controller subsystem is shut down.
 * The mapping from direction buttons to a point of view is also tested on its own, as a plain
 * function that needs no device.
 */
#include "platform/pad/Controller.h"

#include "VirtualPad.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using amv::pad::ControllerState;
using amv::pad::kPovCentred;

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // SDL counts initialisations of a subsystem, so this one is paired with the quit in
        // TearDown. GoogleTest runs TearDown even when SetUp skips or fails, which keeps the count
        // balanced.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        if (SDL_NumJoysticks() != 0) {
            GTEST_SKIP() << "a real joystick is attached; these tests need the virtual one first";
        }
    }
    void TearDown() override {
        // The controller is closed while its virtual device still exists, and the device goes
        // before the subsystem that hosts it. In a test that never plugged a pad in, both are
        // still null here.
        amv::pad::CloseController(m_controller);
        m_pad.reset();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    // Plugs in a virtual pad and opens it through the pad layer.
    void Plug() {
        m_pad = std::make_unique<VirtualPad>();
        ASSERT_TRUE(m_pad->IsReady()) << SDL_GetError();
        m_controller = amv::pad::OpenFirstController();
        ASSERT_NE(m_controller, nullptr);
    }

    // Takes a new snapshot on each call, so a value set on the virtual pad shows only in a Read
    // made after it.
    ControllerState Read() {
        ControllerState state;
        EXPECT_TRUE(amv::pad::ReadController(m_controller, state));
        return state;
    }

    std::unique_ptr<VirtualPad> m_pad;
    amv::pad::Controller* m_controller = nullptr;
};

TEST_F(ControllerTest, NoPadAttachedOpensNothing) {
    EXPECT_EQ(amv::pad::OpenFirstController(), nullptr);
    ControllerState state;
    EXPECT_FALSE(amv::pad::ReadController(nullptr, state));
    EXPECT_STREQ(amv::pad::GetControllerName(nullptr), "");
}

TEST_F(ControllerTest, RestingPadReadsCentredAndReleased) {
    Plug();
    const ControllerState state = Read();
    // An SDL axis at rest is 0, and the pad layer adds 32768. The z axis rests at the same middle
    // value because both triggers are released.
    EXPECT_EQ(state.x, 32768);
    EXPECT_EQ(state.y, 32768);
    EXPECT_EQ(state.rx, 32768);
    EXPECT_EQ(state.ry, 32768);
    EXPECT_EQ(state.z, 32768);
    EXPECT_EQ(state.pov, kPovCentred);
    for (bool pressed : state.buttons) {
        EXPECT_FALSE(pressed);
    }
    EXPECT_STRNE(amv::pad::GetControllerName(m_controller), "");
}

TEST_F(ControllerTest, ButtonsComeInTheGameOrder) {
    Plug();
    const SDL_GameControllerButton order[amv::pad::kButtonCount] = {
        SDL_CONTROLLER_BUTTON_A,
        SDL_CONTROLLER_BUTTON_B,
        SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y,
        SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
        SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_START,
        SDL_CONTROLLER_BUTTON_LEFTSTICK,
        SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    };
    // One button is held at a time and all ten flags are read, so a swapped pair fails at both
    // positions. Releasing it before the next round keeps exactly one flag expected true.
    for (uint32_t i = 0; i < amv::pad::kButtonCount; ++i) {
        m_pad->SetButton(order[i], true);
        const ControllerState state = Read();
        for (uint32_t j = 0; j < amv::pad::kButtonCount; ++j) {
            EXPECT_EQ(state.buttons[j], i == j) << "pressed " << i << ", read " << j;
        }
        m_pad->SetButton(order[i], false);
    }
    // The guide button has no place among the ten.
    m_pad->SetButton(SDL_CONTROLLER_BUTTON_GUIDE, true);
    // Looping over a data member of the returned state keeps the whole temporary alive until the
    // loop ends. A getter that returned a reference into it would not.
    for (bool pressed : Read().buttons) {
        EXPECT_FALSE(pressed);
    }
}

TEST_F(ControllerTest, SticksAreOffsetIntoTheClassicRange) {
    Plug();
    struct Case {
        int16_t value;
        int32_t expected;
    };
    // Expected is value + 32768: -32768 gives 0, -1 gives 32767 and 32767 gives 65535. The top
    // half does not fit in int16_t, hence the wider type. The vertical axes follow the same rule,
    // so they are not inverted.
    const Case cases[] = {{-32768, 0}, {-1, 32767}, {0, 32768}, {1, 32769}, {32767, 65535}};
    for (const Case& c : cases) {
        m_pad->SetAxis(SDL_CONTROLLER_AXIS_LEFTX, c.value);
        m_pad->SetAxis(SDL_CONTROLLER_AXIS_LEFTY, c.value);
        m_pad->SetAxis(SDL_CONTROLLER_AXIS_RIGHTX, c.value);
        m_pad->SetAxis(SDL_CONTROLLER_AXIS_RIGHTY, c.value);
        const ControllerState state = Read();
        EXPECT_EQ(state.x, c.expected) << c.value;
        EXPECT_EQ(state.y, c.expected) << c.value;
        EXPECT_EQ(state.rx, c.expected) << c.value;
        EXPECT_EQ(state.ry, c.expected) << c.value;
    }
}

// A virtual trigger axis runs over the joystick's full range; this is the raw value that
// SDL reads back as the trigger value t (0 to 32767).
int16_t RawTrigger(int32_t t) {
    // Worked in 32 bits, since 2 * t + 1 reaches 65535 before the subtraction. t = 0 gives -32767,
    // t = 4915 gives -22937 and t = 32767 gives 32767.
    return static_cast<int16_t>(2 * t + 1 - 32768);
}

TEST_F(ControllerTest, TriggersShareOneAxis) {
    Plug();
    struct Case {
        int32_t left;
        int32_t right;
        int32_t z;
    };
    // Here z is 32768 + left - right: 4915 on the left gives 37683, 4917 on the right gives 27851.
    // Equal pulls cancel, so 20000 on both reads the same as none. A full right pull ends at 1,
    // not 0, because a trigger stops at 32767.
    const Case cases[] = {
        {0, 0, 32768},    {32767, 0, 65535}, {0, 32767, 1},
        {4915, 0, 37683}, {0, 4917, 27851},  {20000, 20000, 32768},
    };
    for (const Case& c : cases) {
        m_pad->SetAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, RawTrigger(c.left));
        m_pad->SetAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, RawTrigger(c.right));
        EXPECT_EQ(Read().z, c.z) << c.left << " " << c.right;
    }
}

TEST_F(ControllerTest, DirectionButtonsMakeThePointOfView) {
    Plug();
    m_pad->SetButton(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    EXPECT_EQ(Read().pov, 0u);
    m_pad->SetButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    EXPECT_EQ(Read().pov, 4500u);
    // Right is still held from the step before, so left and right now cancel and the result is
    // centred, not 27000.
    m_pad->SetButton(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    m_pad->SetButton(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    EXPECT_EQ(Read().pov, kPovCentred);
}

TEST_F(ControllerTest, ReadingLeavesNoPadEventsQueued) {
    Plug();
    for (int16_t value = -32000; value < 32000; value += 1000) {
        m_pad->SetAxis(SDL_CONTROLLER_AXIS_LEFTX, value);
        m_pad->SetButton(SDL_CONTROLLER_BUTTON_A, value > 0);
        Read();
    }
    // Pumping first brings in whatever the devices still have pending, so that it is counted too.
    // With a null array SDL_PeepEvents only counts the matching events and leaves them in the
    // queue.
    SDL_PumpEvents();
    EXPECT_EQ(
        SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_JOYAXISMOTION, SDL_CONTROLLERSENSORUPDATE),
        0);
}

TEST(PovFromDirectionsTest, EveryCombination) {
    using amv::pad::PovFromDirections;
    struct Case {
        bool up, down, left, right;
        uint32_t pov;
    };
    // Angles are hundredths of a degree, clockwise from up. Opposite directions cancel and the
    // rest decides: up, down and right together give 9000, and all four give the centred value.
    const Case cases[] = {
        {false, false, false, false, kPovCentred}, {true, false, false, false, 0},
        {true, false, false, true, 4500},          {false, false, false, true, 9000},
        {false, true, false, true, 13500},         {false, true, false, false, 18000},
        {false, true, true, false, 22500},         {false, false, true, false, 27000},
        {true, false, true, false, 31500},         {true, true, false, false, kPovCentred},
        {true, true, false, true, 9000},           {true, true, true, true, kPovCentred},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PovFromDirections(c.up, c.down, c.left, c.right), c.pov)
            << c.up << c.down << c.left << c.right;
    }
}

TEST_F(ControllerTest, UnpluggedPadFailsUntilOneIsBack) {
    Plug();
    m_pad->SetButton(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_TRUE(Read().buttons[0]);

    m_pad->Unplug();
    ControllerState state;
    state.x = 123;
    // A failed read leaves the caller's state as it was, so x keeps its 123. The second call shows
    // that the failure lasts while no pad is there.
    EXPECT_FALSE(amv::pad::ReadController(m_controller, state));
    EXPECT_FALSE(amv::pad::ReadController(m_controller, state));
    EXPECT_EQ(state.x, 123);

    // The controller is not opened again: the next read through the same pointer has to find the
    // new pad by itself.
    m_pad = std::make_unique<VirtualPad>();
    ASSERT_TRUE(m_pad->IsReady());
    m_pad->SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    EXPECT_EQ(Read().x, 65535);
}

} // namespace
