#pragma once

#include <cstdint>
#include <vector>

class IInputStateReader;
class IWindowEventSink;
class PlatformHandle;

namespace amv::pad {
struct Controller;
struct ControllerState;
} // namespace amv::pad

// Key codes of the pad: buttons 1 to 10, and the halves of the combined trigger axis.
constexpr uint32_t kPadFirstButtonCode = 267;
constexpr uint32_t kPadButtonCount = 10;
constexpr uint32_t kPadTriggerHighCode = 263; // the axis above its centre
constexpr uint32_t kPadTriggerLowCode = 265;  // the axis below its centre
// Sticks as the sink receives them.
constexpr uint32_t kPadLeftStick = 0;
constexpr uint32_t kPadRightStick = 1;

// The game pad, polled once a frame by the main loop. When no pad is attached a controller
// that does nothing stands in, so callers never test for one.
class GameController {
public:
    GameController() = default;
    GameController(const GameController&) = delete;
    GameController& operator=(const GameController&) = delete;
    virtual ~GameController() = default;

    virtual void Poll() = 0;
    // The pad's name as the system reports it; "" when there is none.
    virtual const char* GetName() const { return ""; }
    // Runs the low- and high-frequency motors (0 to 65535) for the time given; both 0 stop
    // them. False when there are no motors to run.
    virtual bool Rumble(uint16_t /*low*/, uint16_t /*high*/, uint32_t /*milliseconds*/) {
        return false;
    }
};

class NullController final : public GameController {
public:
    void Poll() override {}
};

// The working controller: turns the pad into the key codes and sink calls the window uses for
// keyboard and mouse, so the input layer maps them all alike. It tells the sink only what
// differs from what the state reader holds, except the buttons, whose OnKey comes every poll.
class DirectInputController final : public GameController {
public:
    // Owns the pad; reader and sink must outlive the controller.
    DirectInputController(amv::pad::Controller* pad, IInputStateReader* reader,
                          IWindowEventSink* sink);
    ~DirectInputController() override;

    // Reads the pad and reports it; an unplugged pad reports nothing until it is back.
    void Poll() override;
    const char* GetName() const override;
    bool Rumble(uint16_t low, uint16_t high, uint32_t milliseconds) override;
    // The reporting half of Poll, for one reading of the pad.
    void Report(const amv::pad::ControllerState& state);

private:
    void ReportStick(uint32_t stick, int32_t rawX, int32_t rawY);
    void ReportTriggers(int32_t rawZ);

    amv::pad::Controller* m_pad;
    IInputStateReader* m_reader;
    IWindowEventSink* m_sink;
};

// A stick axis (0 to 65535) as -1 to 1, 0 inside the dead zone 27853 to 37683; the answer
// never reaches 1.
float PadStickValue(int32_t raw);
// The combined trigger axis (0 to 65535) as the code of the active half and its value;
// false inside the trigger dead zone 27852 to 37682.
bool PadTriggerValue(int32_t raw, uint32_t& code, float& value);

// The first attached pad reporting to sink, with reader's values; a NullController when
// there is no pad. Null only when memory runs out. The window handle is the game window the
// pad belongs to.
GameController* CreateDirectInputController(const PlatformHandle* window, IInputStateReader* reader,
                                            IWindowEventSink* sink);

// What the platform object keeps as its controller: a NullController without a window, or
// when either list is empty or starts with null; otherwise the controller for the first
// reader and the first sink, which then hears OnFocusGained (0). The caller owns the answer.
GameController* CreateGameController(const PlatformHandle* window,
                                     const std::vector<IInputStateReader*>& readers,
                                     const std::vector<IWindowEventSink*>& sinks);
// Null is accepted.
void DeleteGameController(GameController* controller);
