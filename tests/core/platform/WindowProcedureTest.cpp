/*
 * Drives a window under SDL's dummy video driver and checks what its event handling delivers.
 * Events enter either through SDL, which tests the translation as well, or directly through the
 * queue of the os layer; Pump takes them out and dispatches them, and a recording sink turns the
 * resulting calls into texts that are compared with an expected list. Queue, sink and copy-data
 * handler are registered outside the fixture, so each test starts from an empty queue and
 * unregisters what it set. Console requests come from a client thread while the test's own thread
 * pumps.
 */
#include "core/platform/ICopyDataHandler.h"
#include "core/platform/IWindowEventSink.h"
#include "core/platform/InputMethodMessage.h"
#include "core/platform/WALWindowWin32.h"
#include "platform/os/CopyDataChannel.h"
#include "platform/os/Events.h"
#include "platform/os/Window.h"

#include "ConsoleClient.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using amv::os::Event;
using amv::os::EventType;

// Writes each call as a short text, so that one comparison of lists checks the kind, the order and
// the recorded arguments. Calls without recorded arguments, such as sticks, still show up as
// unexpected entries.
class RecordingSink final : public IWindowEventSink {
public:
    std::vector<std::string> calls;

    void OnKey(uint32_t code, bool down, uint32_t scan) override {
        Add("key " + std::to_string(code) + (down ? " down " : " up ") + std::to_string(scan));
    }
    void OnButtonValue(uint32_t, float, uint32_t) override { Add("button"); }
    void OnDoubleClick(uint32_t code) override { Add("dbl " + std::to_string(code)); }
    void OnStick(uint32_t, float, float) override { Add("stick"); }
    void OnMouseMove(int32_t x, int32_t y) override {
        Add("move " + std::to_string(x) + "," + std::to_string(y));
    }
    void OnFocusLost(uint32_t) override { Add("focus lost"); }
    void OnFocusGained(uint32_t) override { Add("focus gained"); }
    void OnDeactivate(bool minimized) override {
        Add(minimized ? "deactivate minimized" : "deactivate");
    }
    void OnActivate() override { Add("activate"); }
    void OnMouseLeave() override { Add("leave"); }
    void OnMouseEnter() override { Add("enter"); }
    void OnChar(uint32_t code) override { Add("char " + std::to_string(code)); }
    // The sink owns the record it is handed: the text is copied first and the record deleted last.
    // Only the kind and the number of UTF-16 units are kept.
    void OnInputMethodMessage(InputMethodMessage* message) override {
        std::u16string text(message->GetText());
        Add("ime " + std::to_string(static_cast<uint32_t>(message->GetKind())) + " " +
            std::to_string(text.size()));
        delete message;
    }
    void OnToggleFullscreen() override { Add("toggle"); }

private:
    void Add(std::string call) { calls.push_back(std::move(call)); }
};

Event Plain(EventType type) {
    Event event;
    event.type = type;
    return event;
}

// The virtual key becomes the code in the recorded call and the scan code the number at its end:
// 65 with 0x1E reads "key 65 down 30".
Event KeyEvent(EventType type, uint8_t virtualKey, uint8_t scan, bool alt) {
    Event event;
    event.type = type;
    event.key.virtualKey = virtualKey;
    event.key.scanCode = scan;
    event.key.alt = alt;
    return event;
}

// leftDown is the state of the left button during the event, while button names the one that
// changed; the moves in these tests set only the former.
Event MouseEvent(EventType type, int32_t x, int32_t y, bool leftDown,
                 amv::os::MouseButton button = amv::os::MouseButton::Left) {
    Event event;
    event.type = type;
    event.mouse.x = x;
    event.mouse.y = y;
    event.mouse.leftDown = leftDown;
    event.mouse.button = button;
    return event;
}

// Gives each test its own window, runtime folder and sink. gtest builds a new fixture object for
// each test, so the list of calls starts out empty.
class WindowProcedureTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // A folder of its own, so that test programs running side by side never share a
        // console channel.
        char folder[] = "/tmp/amv-window-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable array rather than a literal.
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_runtimeFolder = folder;
        setenv("XDG_RUNTIME_DIR", folder, 1);
        // Creating the window opens the console channel too, so both variables have to be set by
        // now.
        m_window = CreateWALWindow(640, 480, false, u"WindowProcedureTest");
        ASSERT_NE(m_window, nullptr) << amv::os::GetLastError();
        // Opening the window may itself queue events; they are dropped before the sink is
        // installed, so that a test sees just its own.
        amv::os::ClearEvents();
        SetWindowEventSink(&m_sink);
    }
    void TearDown() override {
        // The sink is a member of this fixture and must not stay registered after it. Taking it
        // out first also keeps events sent while the window closes out of the list.
        ResetWindowEventSink();
        delete m_window;
        amv::os::ClearEvents();
        // rmdir takes only an empty folder, so a socket still inside would keep it in place.
        rmdir(m_runtimeFolder.c_str());
    }

    // Runs the pump as the platform object does; answers false when the quit message came.
    bool Pump() {
        Event event;
        while (amv::os::NextEvent(event)) {
            if (event.type == EventType::Quit) {
                return false;
            }
            // Only events ahead of the quit message get here; later ones stay queued, which is why
            // the table test clears the queue after each case.
            DispatchWindowEvent(event);
        }
        return true;
    }

    // Goes in through SDL's queue, so the translation of buttons is tested as well. SDL counts
    // quick presses in clicks, with 2 for the second press of a double click. A failed ASSERT_EQ
    // leaves only this helper, not the calling test.
    void PushSdlButton(uint32_t type, uint8_t button, uint8_t clicks) {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = m_window->GetOsWindow().GetId();
        event.button.button = button;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = clicks;
        event.button.x = 10;
        event.button.y = 10;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    // Stays null when SetUp fails before the window is made; TearDown still runs then, and
    // deleting null does nothing.
    WALWindowWin32* m_window = nullptr;
    RecordingSink m_sink;
    std::string m_runtimeFolder;
};

struct PushedCase {
    const char* name;
    std::vector<Event> events;
    std::vector<std::string> calls;
    // True when the quit message is expected, in which case Pump answers false.
    bool pumpEnds;
};

TEST_F(WindowProcedureTest, PushedEventsBecomeSinkCalls) {
    // With Alt held, F4 (115) ends the pump and Enter (13) toggles fullscreen, and neither reaches
    // the sink as a key; F4 without Alt is an ordinary key. Scan codes go in as hex and come out
    // in decimal, so 0x3E reads 62. Restored and AppActivated each give an "activate", so the sink
    // hears two. The point 640,480 is one past the last pixel and still counts as inside.
    const std::vector<PushedCase> cases = {
        {"Alt+F4 quits", {KeyEvent(EventType::KeyDown, 115, 0x3E, true)}, {}, true},
        {"close box quits", {Plain(EventType::Close)}, {}, true},
        {"Alt+Enter toggles only",
         {KeyEvent(EventType::KeyDown, 13, 0x1C, true)},
         {"toggle"},
         false},
        {"plain keys",
         {KeyEvent(EventType::KeyDown, 65, 0x1E, false),
          KeyEvent(EventType::KeyUp, 65, 0x1E, false),
          KeyEvent(EventType::KeyDown, 115, 0x3E, false)},
         {"key 65 down 30", "key 65 up 30", "key 115 down 62"},
         false},
        {"buttons",
         {MouseEvent(EventType::MouseDown, 1, 1, false, amv::os::MouseButton::Middle),
          MouseEvent(EventType::MouseUp, 1, 1, false, amv::os::MouseButton::Middle)},
         {"key 257 down 0", "key 257 up 0"},
         false},
        {"focus and minimise",
         {Plain(EventType::AppDeactivated), Plain(EventType::FocusLost),
          Plain(EventType::Minimized), Plain(EventType::Restored), Plain(EventType::AppActivated),
          Plain(EventType::FocusGained)},
         {"deactivate", "focus lost", "deactivate minimized", "activate", "activate",
          "focus gained"},
         false},
        {"moves inside, edges included",
         {MouseEvent(EventType::MouseMove, 0, 0, false),
          MouseEvent(EventType::MouseMove, 640, 480, false)},
         {"enter", "move 0,0", "enter", "move 640,480"},
         false},
    };
    for (const PushedCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        m_sink.calls.clear();
        // All events of a case are queued before the first is handled, so their order in the queue
        // is checked too.
        for (const Event& event : testCase.events) {
            amv::os::PushEvent(event);
        }
        EXPECT_EQ(Pump(), !testCase.pumpEnds);
        EXPECT_EQ(m_sink.calls, testCase.calls);
        amv::os::ClearEvents();
    }
}

TEST_F(WindowProcedureTest, DoubleClicksAreRebuiltFromClickCounts) {
    // SDL goes on counting quick presses, so the double click must come at exactly 2 and not at 3.
    PushSdlButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1);
    PushSdlButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1);
    PushSdlButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2);
    PushSdlButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 2);
    // A third quick press is a plain press again.
    PushSdlButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 3);
    EXPECT_TRUE(Pump());
    // The second press is a press as well as a double click.
    EXPECT_EQ(m_sink.calls,
              (std::vector<std::string>{"key 256 down 0", "key 256 up 0", "key 256 down 0",
                                        "dbl 256", "key 256 up 0", "key 256 down 0"}));

    // The right button has no double click: a count of 2 gives just another press and release of
    // 258, where the left button added "dbl 256".
    m_sink.calls.clear();
    PushSdlButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1);
    PushSdlButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 1);
    PushSdlButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 2);
    PushSdlButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 2);
    EXPECT_TRUE(Pump());
    EXPECT_EQ(m_sink.calls, (std::vector<std::string>{"key 258 down 0", "key 258 up 0",
                                                      "key 258 down 0", "key 258 up 0"}));
}

// The move at the point the game put the cursor is its echo; a driver that makes none must not
// cost the player's next move.
TEST_F(WindowProcedureTest, CursorMovedByTheGameSwallowsOnlyItsEcho) {
    // The game puts the cursor on the screen; its echo comes in client coordinates.
    const amv::os::WindowRect client = m_window->GetOsWindow().GetClientRect();
    // Adding the client origin makes the echo 100,90 wherever the window stands.
    const int32_t x = client.x + 100;
    const int32_t y = client.y + 90;
    m_window->SetCursorPosition(x, y);
    amv::os::ClearEvents(); // whatever echo the video driver made of the warp
    // The echo is pushed by hand, so the outcome doesn't depend on whether the driver makes one.
    amv::os::PushEvent(MouseEvent(EventType::MouseMove, 100, 90, false));
    amv::os::PushEvent(MouseEvent(EventType::MouseMove, 6, 6, false));
    EXPECT_TRUE(Pump());
    // The echo gives an "enter" but no move, and the move after it is reported in full.
    EXPECT_EQ(m_sink.calls, (std::vector<std::string>{"enter", "enter", "move 6,6"}));

    m_sink.calls.clear();
    m_window->SetCursorPosition(x, y);
    amv::os::ClearEvents();
    // No echo comes this time. The first move is elsewhere, so it is reported and also ends the
    // wait for the echo; the later move to 100,90 therefore counts as the player's own.
    amv::os::PushEvent(MouseEvent(EventType::MouseMove, 5, 5, false));
    amv::os::PushEvent(MouseEvent(EventType::MouseMove, 100, 90, false));
    EXPECT_TRUE(Pump());
    EXPECT_EQ(m_sink.calls,
              (std::vector<std::string>{"enter", "move 5,5", "enter", "move 100,90"}));
}

TEST_F(WindowProcedureTest, LeavingKeepsTheCaptureOnlyWhileTheLeftButtonIsDown) {
    amv::os::Window& window = m_window->GetOsWindow();
    amv::os::PushEvent(MouseEvent(EventType::MouseMove, 5, 5, true));
    // 641 is one beyond the right edge, which itself counts as inside. The held left button keeps
    // the capture, but the sink hears "leave" and gets no move.
    amv::os::PushEvent(MouseEvent(EventType::MouseMove, 641, 5, true));
    EXPECT_TRUE(Pump());
    EXPECT_TRUE(window.HasMouseCapture());
    EXPECT_EQ(m_sink.calls, (std::vector<std::string>{"enter", "move 5,5", "leave"}));

    m_sink.calls.clear();
    // With the button up, a move outside lets the capture go. "leave" is reported again, although
    // the previous move was already outside.
    amv::os::PushEvent(MouseEvent(EventType::MouseMove, -1, 5, false));
    EXPECT_TRUE(Pump());
    EXPECT_FALSE(window.HasMouseCapture());
    EXPECT_EQ(m_sink.calls, std::vector<std::string>{"leave"});
}

TEST_F(WindowProcedureTest, HeldMouseReportsMovesOutside) {
    // Capture set by the game suspends the bounds check: -20,900 lies outside 640 by 480 and is
    // still reported as a move, and the MouseLeave event gives no call.
    m_window->SetMouseCapture(true);
    amv::os::PushEvent(MouseEvent(EventType::MouseMove, -20, 900, false));
    amv::os::PushEvent(Plain(EventType::MouseLeave));
    EXPECT_TRUE(Pump());
    EXPECT_TRUE(m_window->GetOsWindow().HasMouseCapture());
    EXPECT_EQ(m_sink.calls, (std::vector<std::string>{"enter", "move -20,900"}));

    m_sink.calls.clear();
    m_window->SetMouseCapture(false);
    // The same move as before now counts as leaving, so the capture alone made the difference.
    amv::os::PushEvent(MouseEvent(EventType::MouseMove, -20, 900, false));
    EXPECT_TRUE(Pump());
    EXPECT_EQ(m_sink.calls, std::vector<std::string>{"leave"});
}

TEST_F(WindowProcedureTest, SdlKeysAndTextArriveAsVirtualKeysAndUtf16Units) {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = m_window->GetOsWindow().GetId();
    // Only the scan code is set and not keysym.sym, so the virtual key must come from the physical
    // key. Backspace arrives twice, as key 8 and as char 8, because SDL sends no text event for
    // it.
    key.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    // The same record can be changed and pushed again because SDL_PushEvent copies it.
    key.key.keysym.scancode = SDL_SCANCODE_F4;
    key.key.keysym.mod = KMOD_LALT;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = key.key.windowID;
    // Characters of one, two, three and four bytes, 10 bytes in all. The sink gets one call per
    // UTF-16 unit, so the last, U+1F600, arrives as the pair 55357 (0xD83D) and 56832 (0xDE00).
    std::strcpy(text.text.text, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    ASSERT_EQ(SDL_PushEvent(&text), 1);
    // The quit message waits behind what was already queued, as the system's does.
    EXPECT_FALSE(Pump());
    EXPECT_EQ(m_sink.calls,
              (std::vector<std::string>{"key 8 down 14", "char 8", "char 97", "char 233",
                                        "char 8364", "char 55357", "char 56832"}));
}

TEST_F(WindowProcedureTest, CompositionGoesToTheSinkAndTheBuiltInSinkLetsItGo) {
    SDL_Event edit{};
    edit.type = SDL_TEXTEDITING;
    edit.edit.windowID = m_window->GetOsWindow().GetId();
    // Three bytes make one UTF-16 unit, hence "ime 1 1"; the empty text pushed next gives kind 2
    // with size 0.
    std::strcpy(edit.edit.text, "\xE3\x81\x8B");
    ASSERT_EQ(SDL_PushEvent(&edit), 1);
    edit.edit.text[0] = 0;
    ASSERT_EQ(SDL_PushEvent(&edit), 1);
    EXPECT_TRUE(Pump());
    EXPECT_EQ(m_sink.calls, (std::vector<std::string>{"ime 1 1", "ime 2 0"}));

    // The built-in sink must free the record (the leak checker watches).
    ResetWindowEventSink();
    ASSERT_EQ(SDL_PushEvent(&edit), 1);
    EXPECT_TRUE(Pump());
}

TEST_F(WindowProcedureTest, CreateCentresTheClientAreaAndKeepsTheTitle) {
    EXPECT_EQ(std::u16string(GetWindowTitle()), u"WindowProcedureTest");
    int32_t width = 0;
    int32_t height = 0;
    // Null may be passed for values that aren't wanted, so size and position can be asked for
    // separately.
    m_window->GetClientArea(nullptr, nullptr, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    // The arguments are the size of the screen: the client area lands at (1000 - 640) / 2 = 180
    // and (800 - 480) / 2 = 160.
    m_window->CenterOnScreen(1000, 800);
    int32_t x = 0;
    int32_t y = 0;
    m_window->GetClientArea(&x, &y, nullptr, nullptr);
    EXPECT_EQ(x, 180);
    EXPECT_EQ(y, 160);

    // This size differs from the window's, so the change shows in the client area.
    m_window->SetFullscreen(true, 800, 600);
    m_window->GetClientArea(nullptr, nullptr, &width, &height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_TRUE(m_window->GetOsWindow().IsFullscreen());
    m_window->SetFullscreen(false, 640, 480);
    EXPECT_FALSE(m_window->GetOsWindow().IsFullscreen());
}

// Copies the request into the reply, so the client's answer shows what got through in both
// directions.
class EchoHandler final : public ICopyDataHandler {
public:
    // 0 means that no request has been handled yet. The wait loop polls it, so it is cleared after
    // each case, and a request of length 0 would go unnoticed.
    uint32_t lastLength = 0;
    void Handle(const char16_t* request, uint32_t length, char16_t* reply,
                uint32_t capacity) override {
        lastLength = length;
        uint32_t i = 0;
        // Stops at the request's length, at a null or one place before the end of the reply, so
        // that the terminator after the loop fits: a capacity of 512 leaves 511 units. The
        // capacity must be at least 1.
        for (; i < length && i + 1 < capacity && request[i] != 0; ++i) {
            reply[i] = request[i];
        }
        reply[i] = 0;
    }
};

TEST_F(WindowProcedureTest, ConsoleRequestsAreBoundedAndAnsweredWithTheirOwnLength) {
    ASSERT_TRUE(amv::os::IsCopyDataChannelOpen());
    const std::string path = amv::os::GetCopyDataChannelPath();
    EchoHandler handler;
    SetCopyDataHandler(&handler);

    struct Case {
        std::u16string request;
        uint32_t expectedLength;
        std::u16string expectedReply;
    };
    const std::u16string longRequest(900, u'x');
    // Lengths are in 16-bit units: "help opengui" is 24 bytes but 12 units, and the 1024 bytes
    // that are read make 512.
    const std::vector<Case> cases = {
        {u"help opengui", 12, u"help opengui"},
        // 1800 bytes sent: only the first 1024 are read, and the reply buffer holds 511 units.
        {longRequest, 512, std::u16string(511, u'x')},
    };
    for (const Case& testCase : cases) {
        const std::vector<uint8_t> payload = Utf16Bytes(testCase.request);
        std::u16string reply;
        // The client waits for its answer, so it needs a thread of its own while this one pumps.
        // It writes reply by reference, which is why reply is read only after the join.
        std::thread client([&] {
            reply = SendConsoleRequest(path, payload, static_cast<uint32_t>(payload.size()));
        });
        // Gives up after 2000 rounds with a sleep of 1 ms each, so the request has at least two
        // seconds to arrive.
        for (int i = 0; i < 2000 && handler.lastLength == 0; ++i) {
            Pump();
            usleep(1000);
        }
        client.join();
        EXPECT_EQ(handler.lastLength, testCase.expectedLength);
        EXPECT_EQ(reply, testCase.expectedReply);
        handler.lastLength = 0;
    }
    // The handler is a local object, so it is unregistered before the test ends.
    ResetCopyDataHandler();
}

TEST_F(WindowProcedureTest, ConsoleSocketIsPrivate) {
    struct stat info {};
    ASSERT_EQ(stat(amv::os::GetCopyDataChannelPath(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // st_mode holds the file type as well, so the mask keeps just the permission bits; 0600 is
    // read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A second game of the same name cannot take over the live channel.
    EXPECT_FALSE(amv::os::OpenCopyDataChannel("WindowProcedureTest"));
}

} // namespace
