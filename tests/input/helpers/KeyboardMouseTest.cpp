// The PC keyboard and mouse: the flying camera's directions, the GUI's action bits and keys,
// and the tools' cursor requests.
#include "input/CursorRequest.h"
#include "input/KeyActionMapping.h"
#include "input/KeyboardMouseDirections.h"
#include "input/PlayerInputDevice.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// A fresh device and a fresh reader per key keep one case's press out of the next. The four
// answers are joined into one string, so a key that set two directions would show up as, say, "FR"
// and fail, just like a key that set none.
TEST(KeyboardMouseDirectionsTest, EachDirectionHasItsKeys) {
    const struct {
        uint32_t key;
        const char* direction; // "F", "B", "R", "L" or "" for none
    } cases[] = {
        {38, "F"},  {'W', "F"}, {40, "B"},  {'S', "B"}, {39, "R"}, {'E', "R"},
        {'D', "R"}, {37, "L"},  {'A', "L"}, {'Q', "L"}, {'Z', ""}, {32, ""},
    };
    for (const auto& c : cases) {
        PlayerInputDevice device;
        KeyboardMouseDirections directions;
        // Asked before a device is attached, the reader has to answer false.
        EXPECT_FALSE(directions.IsForward());
        directions.SetDevice(&device);
        device.SetKeyDown(c.key, true, 0);
        std::string seen;
        seen += directions.IsForward() ? "F" : "";
        seen += directions.IsBackward() ? "B" : "";
        seen += directions.IsRight() ? "R" : "";
        seen += directions.IsLeft() ? "L" : "";
        EXPECT_EQ(seen, c.direction) << c.key;
    }
}

// Turning comes from the motion and not from the cursor's place: a motion of (10, 5) gives a yaw
// of 0.01 and a pitch of -0.02, which works out at 0.001 per unit of x and -0.004 per unit of y,
// the sign reversed. The cursor position (30, 40) comes back unscaled through its own call.
TEST(KeyboardMouseDirectionsTest, TheMouseTurnsTheLook) {
    PlayerInputDevice device;
    KeyboardMouseDirections directions;
    directions.SetDevice(&device);
    // An attached device that has reported no motion does not count as moving.
    EXPECT_FALSE(directions.IsMoving());
    device.SetMotion(10, 5);
    device.SetCursorPosition(30, 40);
    EXPECT_TRUE(directions.IsMoving());
    float yaw = 0.0f;
    float pitch = 0.0f;
    directions.GetTurn(yaw, pitch);
    EXPECT_FLOAT_EQ(yaw, 0.01f);
    EXPECT_FLOAT_EQ(pitch, -0.02f);
    int32_t x = 0;
    int32_t y = 0;
    directions.GetCursorPosition(x, y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
}

// Writes "a<player>:<action>=<0|1>", "m<player>:<mask>=<0|1>", "k<key>=<0|1>" and
// "c<code>".
class SinkLog final : public IGUIInputSink {
public:
    void SetAction(int32_t player, uint32_t action, bool down) override {
        lines.push_back("a" + std::to_string(player) + ":" + std::to_string(action) + "=" +
                        (down ? "1" : "0"));
    }
    void SetMouseButton(int32_t player, uint32_t mask, bool down) override {
        lines.push_back("m" + std::to_string(player) + ":" + std::to_string(mask) + "=" +
                        (down ? "1" : "0"));
    }
    // Cursor moves and device flags leave no line, so the expected lists hold buttons, keys and
    // characters alone.
    void SetCursor(int32_t, int32_t, int32_t) override {}
    void SetDeviceFlag(int32_t, uint8_t) override {}
    void OnGuiKey(uint32_t key, int32_t, bool pressed) override {
        lines.push_back("k" + std::to_string(key) + "=" + (pressed ? "1" : "0"));
    }
    // A character sent for a player other than 0 gets a "?" at its end, which makes the comparison
    // with the expected line fail.
    void OnGuiCharacter(uint32_t code, int32_t player) override {
        lines.push_back("c" + std::to_string(code) + (player != 0 ? "?" : ""));
    }
    // Hands over the lines and leaves the log empty, so the next expectation sees just what was
    // sent since this one.
    std::vector<std::string> TakeLines() { return std::exchange(lines, {}); }
    std::vector<std::string> lines;
};

using Lines = std::vector<std::string>;

// The order within a case counts: the action bit comes before the GUI's line. The three mouse
// buttons send a mask (1, 2 or 4) in place of a key, and 257 and 258 are crosswise to their bits:
// 258 has action 1, 257 has action 2. Code 300 sends nothing at all, unlike an unmapped letter.
TEST(KeyActionMappingTest, KeysSetTheirActionBitsAndReachTheGuiKeyHandler) {
    const struct {
        uint32_t key;
        Lines lines;
    } cases[] = {
        {256, {"a0:0=1", "m0:1=1"}},
        {258, {"a0:1=1", "m0:2=1"}},
        {257, {"a0:2=1", "m0:4=1"}},
        {38, {"a0:3=1", "k38=1"}},
        {40, {"a0:4=1", "k40=1"}},
        {37, {"a0:5=1", "k37=1"}},
        {39, {"a0:6=1", "k39=1"}},
        {32, {"a0:7=1", "k32=1"}},
        {27, {"a0:8=1", "k27=1"}},
        {16, {"a0:9=1", "k16=1"}},
        // An unmapped letter sets no bit but still reaches the GUI.
        {'K', {"k75=1"}},
        {300, {}},
    };
    for (const auto& c : cases) {
        SinkLog sink;
        KeyActionMapping mapping(&sink);
        mapping.OnKey(c.key, 0, true);
        EXPECT_EQ(sink.lines, c.lines) << c.key;
    }
}

// If a button goes down and up before one poll, sending both at once would hide the click from a
// GUI that looks at the state once per frame. The mapping therefore sends the press now and owes
// the release, which the following poll delivers.
TEST(KeyActionMappingTest, AClickWithinOneFrameIsReleasedAtTheNextPoll) {
    SinkLog sink;
    KeyActionMapping mapping(&sink);
    PlayerInputDevice device;
    // Each frame runs in this order: Update, then the key changes, then Poll. A change made after
    // the Poll would be seen one frame late.
    device.Update(0.0f);
    device.SetKeyDown(kInputKeyLeftMouse, true, 0);
    device.SetKeyDown(kInputKeyLeftMouse, false, 0);
    // W is held over the frame, so its release comes from the real key change in the next frame
    // and not from an owed one. It has no action bit, hence the single line k87.
    device.SetKeyDown('W', true, 0);
    mapping.Poll(device);
    EXPECT_EQ(sink.TakeLines(), (Lines{"a0:0=1", "m0:1=1", "k87=1"}));
    device.Update(0.1f);
    device.SetKeyDown('W', false, 0);
    mapping.Poll(device);
    EXPECT_EQ(sink.TakeLines(), (Lines{"a0:0=0", "m0:1=0", "k87=0"}));
    // With no key change and nothing owed, a poll is silent: the release of the click is not sent
    // a second time.
    device.Update(0.2f);
    mapping.Poll(device);
    EXPECT_TRUE(sink.lines.empty());

    // A reset forgets a release still owed and resets the keyboard with the key count.
    struct Keyboard final : IKeyboardReset {
        void ResetKeyStates(uint32_t count) override { calls.push_back(count); }
        void ResetKeyEvents(uint32_t count) override { calls.push_back(count); }
        std::vector<uint32_t> calls;
    } keyboard;
    device.SetKeyDown(32, true, 0);
    device.SetKeyDown(32, false, 0);
    // This poll sends the press of key 32 and leaves its release owed, which is the state that
    // Reset has to drop.
    mapping.Poll(device);
    mapping.Reset(&keyboard);
    EXPECT_EQ(keyboard.calls, (std::vector<uint32_t>{256, 256}));
    // Clears the press lines of the poll before the reset, so that the last check sees the final
    // poll alone.
    sink.lines.clear();
    device.Update(0.3f);
    mapping.Poll(device);
    EXPECT_TRUE(sink.lines.empty());
}

// Within a poll the key presses come first and then the characters in the order they were typed.
// Several characters may arrive in one frame, and each is kept, not just the last.
TEST(KeyActionMappingTest, TypedCharactersReachTheGuiBetweenThePressesAndTheReleases) {
    SinkLog sink;
    KeyActionMapping mapping(&sink);
    PlayerInputDevice device;
    device.Update(0.0f);
    // Shift and "a" give "A"; a held backspace repeats without a new press; composed text
    // comes as characters alone, a supplementary one as a pair of units.
    device.SetKeyDown(16, true, 0);
    device.SetKeyDown('A', true, 0);
    device.SetLastPressValue('A');
    device.SetKeyDown(8, true, 0);
    device.SetLastPressValue(8);
    device.SetLastPressValue(8);
    device.SetLastPressValue(0x4F60);
    // The two units join into one code: (0xD83D - 0xD800) * 1024 + (0xDC3E - 0xDC00) + 65536 =
    // 62464 + 62 + 65536 = 128062.
    device.SetLastPressValue(0xD83D);
    device.SetLastPressValue(0xDC3E);
    mapping.Poll(device);
    EXPECT_EQ(sink.TakeLines(),
              (Lines{"a0:9=1", "k16=1", "k65=1", "k8=1", "c65", "c8", "c8", "c20320", "c128062"}));
    // The next frame's release types nothing more.
    device.Update(0.1f);
    device.SetKeyDown(16, false, 0);
    // A and the backspace are still down here, but a key that is merely held sends no line.
    mapping.Poll(device);
    EXPECT_EQ(sink.TakeLines(), (Lines{"a0:9=0", "k16=0"}));
    // A unit without its partner still reaches the GUI as it came.
    device.Update(0.2f);
    device.SetKeyDown('B', true, 0);
    // 0xDC3E is 56382, the second half of a pair. The first half from the earlier frame was
    // already used up, so nothing is left to join it with.
    device.SetLastPressValue(0xDC3E);
    mapping.Poll(device);
    EXPECT_EQ(sink.TakeLines(), (Lines{"k66=1", "c56382"}));
}

// The GUI's message types are not this program's: the cursor cases give them ids of their own.
class GuiCursorTypes {
public:
    // Sets the three ids for the lifetime of the object and puts the old ones back at its end, so
    // other tests find them unchanged. Both the log and the requests need the ids in place, so a
    // test creates this object before them.
    GuiCursorTypes() : m_saved{MsgType::PushCursor, MsgType::PopCursor, MsgType::SetCursorOpacity} {
        MsgType::PushCursor = 9101;
        MsgType::PopCursor = 9102;
        MsgType::SetCursorOpacity = 9103;
    }
    ~GuiCursorTypes() {
        // The indices follow the order of the initializer above: push, pop, opacity.
        MsgType::PushCursor = m_saved[0];
        MsgType::PopCursor = m_saved[1];
        MsgType::SetCursorOpacity = m_saved[2];
    }
    // A copy would write the saved ids back a second time, at the end of its own lifetime.
    GuiCursorTypes(const GuiCursorTypes&) = delete;
    GuiCursorTypes& operator=(const GuiCursorTypes&) = delete;

private:
    int32_t m_saved[3];
};

class CursorLog final : public KRUListener {
public:
    // Subscribes with the ids as they stand at this moment; ids changed later would not be heard.
    explicit CursorLog(KRMessageManager* bus) : KRUListener(bus) {
        for (int32_t type : {MsgType::PushCursor, MsgType::PopCursor, MsgType::SetCursorOpacity}) {
            bus->Subscribe(type, this);
        }
    }
    // Turns each message into one line, with the player last. A push must carry CursorName, an
    // opacity must carry IntValue, and all of them PlayerID, since the values are read without a
    // fallback.
    void OnMessage(KRMessage* message) override {
        const KRPropertyMap* map = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        const int32_t type = message->GetTypeId();
        std::string line = type == MsgType::PushCursor  ? "PushCursor"
                           : type == MsgType::PopCursor ? "PopCursor"
                                                        : "SetCursorOpacity";
        if (message->GetTypeId() == MsgType::SetCursorOpacity) {
            line += " " + std::to_string(*map->GetValueOrDefault<int32_t>("IntValue", nullptr));
        } else if (message->GetTypeId() == MsgType::PushCursor) {
            line += std::string(" ") +
                    map->GetValueOrDefault<StringToken>("CursorName", nullptr)->CStr();
        }
        line += " p" + std::to_string(*map->GetValueOrDefault<int32_t>("PlayerID", nullptr));
        lines.push_back(line);
    }
    std::vector<std::string> lines;
};

// A request made without an opacity sends just the push and the pop. One made with 40 sends 40
// after its push, and 100 before its pop, so the faintness does not outlast the request.
TEST(CursorRequestTest, OpacityIsSetAfterThePushAndResetBeforeThePop) {
    GuiCursorTypes types;
    KRMessageManager bus;
    CursorLog heard(&bus);
    KRPropertyMapPointer tool(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*tool, "IdleCursor", StringToken("Brush"));
    CursorRequest opaque(&bus, tool.Get(), 1);
    opaque.Push();
    opaque.Pop();
    EXPECT_EQ(heard.lines, (Lines{"PushCursor Brush p1", "PopCursor p1"}));
    heard.lines.clear();

    CursorRequest faint(&bus, tool.Get(), 0, 40);
    // The tool's cursor is read at each push.
    KRPropertyMap::SetStringToken(*tool, "IdleCursor", StringToken("Hose"));
    faint.Push();
    faint.Pop();
    EXPECT_EQ(heard.lines, (Lines{"PushCursor Hose p0", "SetCursorOpacity 40 p0",
                                  "SetCursorOpacity 100 p0", "PopCursor p0"}));
}

} // namespace
