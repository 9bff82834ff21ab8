/*
 * Checks KRPlatform against a staged environment: events are pushed by hand, message boxes go to a
 * recording function, and names and the video driver are overridden. Input runs from PushEvent
 * through PumpMessages into the shared keyboard state, which KeyToChar then reads. The event
 * queue, the keyboard, the presenter and g_box outlive a single test, so the fixture resets the
 * first three and the message box tests clear g_box themselves.
 */
#include "core/platform/KRPlatform.h"

#include "core/memory/DebugTextSink.h"
#include "core/platform/ForceFeedback.h"
#include "core/platform/GameController.h"
#include "core/platform/IInputStateReader.h"
#include "core/platform/IWindowEventSink.h"
#include "core/platform/KeyToChar.h"
#include "core/platform/LocalTime.h"
#include "core/platform/PlatformHandle.h"
#include "core/platform/TextConversion.h"
#include "platform/os/Display.h"
#include "platform/os/Events.h"
#include "platform/os/MessageBox.h"
#include "platform/os/SystemInfo.h"

#include "ScopedEnvironment.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using amv::os::MessageBoxButtons;
using amv::os::MessageBoxIcon;
using amv::os::MessageBoxRequest;
using amv::os::MessageBoxResult;

namespace {

// Every test starts from an empty event stream and a fresh keyboard, and leaves them so.
class KRPlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        amv::os::ClearEvents();
        GetKeyboardState().Reset();
    }
    void TearDown() override {
        amv::os::SetMessageBoxPresenter(nullptr);
        // The test's own KRPlatform is already destroyed by now, and its destructor posted a quit.
        // This drops that event along with anything the test left unpumped.
        amv::os::ClearEvents();
        GetKeyboardState().Reset();
    }
};

// Holds what the latest request carried, the number of requests since the last reset, and the
// answer RecordBox is to give.
struct SeenBox {
    int calls = 0;
    std::string caption;
    std::string text;
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
    MessageBoxIcon icon = MessageBoxIcon::Error;
    uint32_t parent = 0;
    bool cursorVisible = false;
    MessageBoxResult answer = MessageBoxResult::Ok;
};
// RecordBox receives nothing but the request, so the answer to give and the values seen have to
// pass through a global.
SeenBox g_box;

MessageBoxResult RecordBox(const MessageBoxRequest& request) {
    ++g_box.calls;
    g_box.caption = request.caption;
    g_box.text = request.text;
    g_box.buttons = request.buttons;
    g_box.icon = request.icon;
    g_box.parent = request.parentWindow;
    // Sampled while the box is up, because the cursor counter is back at its old value once
    // MessageBox returns.
    g_box.cursorVisible = amv::os::IsCursorVisible();
    return g_box.answer;
}

// Keeps the argument of each OnFocusGained call in order and ignores the other events, so a test
// can check both how often it was called and with what.
class RecordingSink : public IWindowEventSink {
public:
    void OnKey(uint32_t, bool, uint32_t) override {}
    void OnButtonValue(uint32_t, float, uint32_t) override {}
    void OnDoubleClick(uint32_t) override {}
    void OnStick(uint32_t, float, float) override {}
    void OnMouseMove(int32_t, int32_t) override {}
    void OnFocusLost(uint32_t) override {}
    void OnFocusGained(uint32_t reserved) override { focusGained.push_back(reserved); }
    void OnDeactivate(bool) override {}
    void OnActivate() override {}
    void OnMouseLeave() override {}
    void OnMouseEnter() override {}
    void OnChar(uint32_t) override {}
    void OnInputMethodMessage(InputMethodMessage*) override {}
    void OnToggleFullscreen() override {}

    std::vector<uint32_t> focusGained;
};

// Stands for input at rest: no key down, sticks centred, and written values dropped.
class ZeroReader : public IInputStateReader {
public:
    float GetAnalogValue(uint32_t) const override { return 0.0f; }
    void SetAnalogValue(uint32_t, float) override {}
    bool IsKeyDown(uint32_t) const override { return false; }
    float GetStickX(uint32_t) const override { return 0.0f; }
    float GetStickY(uint32_t) const override { return 0.0f; }
    void SetStick(uint32_t, float, float) override {}
};

// Sets just the type and the virtual key; the other fields keep the defaults of Event.
amv::os::Event KeyEvent(amv::os::EventType type, uint8_t virtualKey) {
    amv::os::Event event;
    event.type = type;
    event.key.virtualKey = virtualKey;
    return event;
}

} // namespace

TEST_F(KRPlatformTest, MessageBoxKindsAndAnswers) {
    KRPlatform platform;
    amv::os::SetMessageBoxPresenter(&RecordBox);
    // Numbers are mapped in both directions. Buttons 1, 2 and 3 mean Ok, OkCancel and YesNo; icons
    // 0 and 1 mean Question and Error, while 2 and 3 both show Warning. The answers Ok, Cancel,
    // Yes and No come back as 1 to 4, and None as 0.
    const struct {
        int32_t buttons;
        int32_t icon;
        MessageBoxResult answer;
        int32_t expected;
        MessageBoxButtons shownButtons;
        MessageBoxIcon shownIcon;
    } cases[] = {
        {1, 0, MessageBoxResult::Ok, 1, MessageBoxButtons::Ok, MessageBoxIcon::Question},
        {2, 1, MessageBoxResult::Cancel, 2, MessageBoxButtons::OkCancel, MessageBoxIcon::Error},
        {3, 2, MessageBoxResult::Yes, 3, MessageBoxButtons::YesNo, MessageBoxIcon::Warning},
        {3, 3, MessageBoxResult::No, 4, MessageBoxButtons::YesNo, MessageBoxIcon::Warning},
        {2, 3, MessageBoxResult::None, 0, MessageBoxButtons::OkCancel, MessageBoxIcon::Warning},
    };
    for (const auto& c : cases) {
        // A fresh record for each row lets the call count be checked as exactly 1.
        g_box = SeenBox{};
        g_box.answer = c.answer;
        EXPECT_EQ(platform.MessageBox(u"Caption", u"Text", c.buttons, c.icon), c.expected)
            << c.buttons << "/" << c.icon;
        ASSERT_EQ(g_box.calls, 1);
        EXPECT_EQ(g_box.buttons, c.shownButtons);
        EXPECT_EQ(g_box.icon, c.shownIcon);
    }

    // Unknown kinds and missing texts show nothing and answer 0.
    g_box = SeenBox{};
    // Each pair holds buttons, then icon, and breaks one range: buttons 0, 4 and -1 lie outside 1
    // to 3, icons 4 and -1 outside 0 to 3.
    for (const auto& kinds :
         {std::pair{0, 0}, std::pair{4, 0}, std::pair{-1, 1}, std::pair{1, 4}, std::pair{2, -1}}) {
        EXPECT_EQ(platform.MessageBox(u"c", u"t", kinds.first, kinds.second), 0);
    }
    EXPECT_EQ(platform.MessageBox(nullptr, u"t", 1, 1), 0);
    EXPECT_EQ(platform.MessageBox(u"c", nullptr, 1, 1), 0);
    // The default answer Ok would have come back as 1, so the zeros above can't stem from the
    // presenter, and the count confirms it.
    EXPECT_EQ(g_box.calls, 0);

    // Disabled: nothing is shown and the answer is OK, whatever was asked.
    platform.SetMessageBoxesEnabled(false);
    EXPECT_FALSE(platform.AreMessageBoxesEnabled());
    EXPECT_EQ(platform.MessageBox(u"c", u"t", 3, 0), 1);
    // The switch is looked at before the arguments: null texts gave 0 while boxes were enabled and
    // give 1 here.
    EXPECT_EQ(platform.MessageBox(nullptr, nullptr, 9, 9), 1);
    EXPECT_EQ(g_box.calls, 0);
}

TEST_F(KRPlatformTest, MessageBoxShowsTheCursorOverTheOwnerWindowWithTheTextsInUtf8) {
    KRPlatform platform;
    amv::os::SetMessageBoxPresenter(&RecordBox);
    g_box = SeenBox{};
    const PlatformHandle owner(5);
    platform.SetOwnerWindow(&owner);
    // The value returned is the counter after the change. Comparing it with the counter after the
    // box proves that the platform undoes exactly the showing it did.
    const int32_t before = amv::os::ShowCursor(false); // the game hides it over its window

    EXPECT_EQ(platform.MessageBox(u"ERROR!", u"Caf\u00e9 \U0001F600", 1, 3), 1);
    EXPECT_EQ(g_box.caption, "ERROR!");
    // U+00E9 takes two bytes in UTF-8. U+1F600 is a surrogate pair in UTF-16 and must become one
    // four-byte sequence, not two halves converted separately.
    EXPECT_EQ(g_box.text, "Caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(g_box.parent, 5u);
    EXPECT_TRUE(g_box.cursorVisible);
    EXPECT_EQ(amv::os::GetCursorCounter(), before);
    // Balances the hide above, since the counter lives on after this test.
    amv::os::ShowCursor(true);

    platform.SetOwnerWindow(nullptr);
    EXPECT_EQ(platform.GetOwnerWindow(), 0u);
}

TEST_F(KRPlatformTest, HeadlessMessageBoxWritesToStderrAndAnswersOk) {
    const ScopedEnvironment driver("SDL_VIDEODRIVER", "dummy");
    KRPlatform platform;
    testing::internal::CaptureStderr();
    // A yes/no box would normally answer 3 or 4. With the dummy video driver nobody can choose, so
    // the result is 1 whichever buttons were asked for.
    const int32_t result = platform.MessageBox(u"WALWindowWin32::ctor", u"Window creation FAILED",
                                               kMessageBoxYesNo, kMessageBoxIconError);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WALWindowWin32::ctor: Window creation FAILED\n");
    EXPECT_EQ(result, 1);
}

TEST_F(KRPlatformTest, PumpEndsOnTheQuitMessageOnly) {
    KRPlatform platform;
    EXPECT_TRUE(platform.PumpMessages());

    platform.Quit();
    // The pump that meets the quit event consumes it, which is why the next call returns true
    // again.
    EXPECT_FALSE(platform.PumpMessages());
    EXPECT_TRUE(platform.PumpMessages());

    // Events before the quit are handled; those after it wait for the next pump.
    amv::os::PushEvent(KeyEvent(amv::os::EventType::KeyDown, 0x10));
    amv::os::PostQuit(0);
    amv::os::PushEvent(KeyEvent(amv::os::EventType::KeyUp, 0x10));
    EXPECT_FALSE(platform.PumpMessages());
    EXPECT_TRUE(GetKeyboardState().IsDown(0x10));
    EXPECT_TRUE(platform.PumpMessages());
    EXPECT_FALSE(GetKeyboardState().IsDown(0x10));

    // Closing the window only posts the quit message; the pump then ends.
    amv::os::Event close;
    close.type = amv::os::EventType::Close;
    amv::os::PushEvent(close);
    EXPECT_FALSE(platform.PumpMessages());
}

TEST_F(KRPlatformTest, DestroyingThePlatformPostsQuit) {
    { KRPlatform gone; }
    // The quit posted by the destroyed platform sits in the shared event queue, so a different
    // instance finds it on its first pump.
    KRPlatform platform;
    EXPECT_FALSE(platform.PumpMessages());
}

TEST_F(KRPlatformTest, KeyToCharReadsTheKeyboardThePumpKeeps) {
    KRPlatform platform;
    // The marker shows that a refused key leaves the output as it was.
    char out = '#';
    // Codes from 256 up lie beyond the keyboard's virtual keys, so mouse and pad inputs have no
    // character.
    const uint32_t mouse = 256;
    EXPECT_FALSE(platform.KeyToChar(out, mouse, 0));
    const uint32_t pad = 267;
    EXPECT_FALSE(platform.KeyToChar(out, pad, 0));
    EXPECT_EQ(out, '#');

    const uint32_t a = 'A';
    EXPECT_TRUE(platform.KeyToChar(out, a, 0x1E));
    EXPECT_EQ(out, 'a');

    // Pushing the event isn't enough: the Shift state changes when the pump handles it, so the
    // pump has to run before KeyToChar.
    amv::os::PushEvent(KeyEvent(amv::os::EventType::KeyDown, 0x10));
    ASSERT_TRUE(platform.PumpMessages());
    EXPECT_TRUE(platform.KeyToChar(out, a, 0x1E));
    EXPECT_EQ(out, 'A');
    // Shift is still held from the step above, so the key that gives '=' alone gives '+'.
    const uint32_t equals = 187;
    EXPECT_TRUE(platform.KeyToChar(out, equals, 0x0D));
    EXPECT_EQ(out, '+');

    amv::os::PushEvent(KeyEvent(amv::os::EventType::KeyUp, 0x10));
    // Caps Lock toggles on the press and stays on after the release, so 'A' comes out with no key
    // held down.
    amv::os::PushEvent(KeyEvent(amv::os::EventType::KeyDown, 0x14));
    amv::os::PushEvent(KeyEvent(amv::os::EventType::KeyUp, 0x14));
    ASSERT_TRUE(platform.PumpMessages());
    EXPECT_TRUE(platform.KeyToChar(out, a, 0x1E));
    EXPECT_EQ(out, 'A');
    const uint32_t f1 = 112;
    EXPECT_FALSE(platform.KeyToChar(out, f1, 0x3B));
}

TEST_F(KRPlatformTest, OneInstanceAtATime) {
    // The lock goes into a runtime folder of the test's own, never a running game's.
    const TempFolder runtime;
    const ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", runtime.Path().c_str());
    {
        KRPlatform first;
        KRPlatform second;
        EXPECT_TRUE(first.AcquireSingleInstance("Global\\Ambervale"));
        // Even the holder is refused a second time: this lock doesn't count its acquisitions as
        // KRMutex does.
        EXPECT_FALSE(first.AcquireSingleInstance("Global\\Ambervale"));
        EXPECT_FALSE(second.AcquireSingleInstance("Global\\Ambervale"));
        EXPECT_FALSE(second.AcquireSingleInstance(nullptr));
        first.ReleaseSingleInstance();
        // Releasing with nothing held does no harm, and the lock can still be taken afterwards.
        first.ReleaseSingleInstance();
        EXPECT_TRUE(second.AcquireSingleInstance("Global\\Ambervale"));
        // The destructor lets go of it.
    }
    {
        KRPlatform third;
        // Succeeds because the second platform's destructor ran at the end of the block above.
        EXPECT_TRUE(third.AcquireSingleInstance("Global\\Ambervale"));
    }
}

TEST_F(KRPlatformTest, GameControllerIsAlwaysThereOnceCreated) {
    KRPlatform platform;
    platform.PollGameController(); // nothing created yet
    EXPECT_EQ(platform.GetGameController(), nullptr);

    // Without a window the platform keeps a controller that does nothing.
    platform.CreateGameController(nullptr, {}, {});
    ASSERT_NE(platform.GetGameController(), nullptr);
    EXPECT_NE(dynamic_cast<NullController*>(platform.GetGameController()), nullptr);
    platform.PollGameController();

    // With a window, the first sink hears of the focus; a second creation replaces the first.
    RecordingSink sink;
    ZeroReader reader;
    const PlatformHandle window(3);
    platform.CreateGameController(&window, {&reader}, {&sink});
    ASSERT_NE(platform.GetGameController(), nullptr);
    // Creation itself reports the focus, once and with 0, so the sink has to be ready to take
    // calls before it is passed in.
    EXPECT_EQ(sink.focusGained, std::vector<uint32_t>{0});
    platform.PollGameController();

    // Reader and sink are declared after the platform and are destroyed before it, so the
    // controller is removed while both still exist.
    platform.DeleteGameController();
    EXPECT_EQ(platform.GetGameController(), nullptr);
    platform.DeleteGameController();
    platform.PollGameController();
}

TEST_F(KRPlatformTest, FixedAnswersAndFlags) {
    KRPlatform platform;
    int32_t width = 0;
    int32_t height = 0;
    platform.GetDefaultScreenSize(width, height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_EQ(platform.Reserved21(), 1);
    EXPECT_TRUE(platform.BeginFrameWork());
    EXPECT_TRUE(platform.EndFrameWork());
    EXPECT_FALSE(platform.Reserved37());

    // The starting state: message boxes on, debug strings off, and focus handling not disabled.
    EXPECT_TRUE(platform.AreMessageBoxesEnabled());
    EXPECT_FALSE(platform.AreDebugStringsAllowed());
    EXPECT_FALSE(platform.IsAppFocusDisabled());
    platform.SetDebugStringsAllowed(true);
    platform.SetAppFocusDisabled(true);
    EXPECT_TRUE(platform.AreDebugStringsAllowed());
    EXPECT_TRUE(platform.IsAppFocusDisabled());
    platform.SetAppFocusDisabled(false);
    EXPECT_FALSE(platform.IsAppFocusDisabled());

    // Even a null argument yields an object, and the caller owns it. Play is called just to show
    // that it can be.
    std::unique_ptr<ForceFeedback> rumble(platform.CreateForceFeedback(nullptr));
    ASSERT_NE(rumble, nullptr);
    rumble->Play(1, 2);

    // Reports sent through the platform go nowhere, and the sink over it takes them.
    DebugTextSink sink(platform);
    sink.Write("report");
    sink.EndLine();

    // Counters without a name are refused, whatever the counter code.
    EXPECT_FALSE(platform.InstallPerfCounters(nullptr, "folder"));
    EXPECT_FALSE(platform.UninstallPerfCounters(nullptr));
}

TEST_F(KRPlatformTest, ServicesAreThoseOfTheCore) {
    KRPlatform platform;
    const uint64_t first = platform.GetMilliseconds();
    // Two calls may fall within the same millisecond, so equal values are accepted.
    EXPECT_GE(platform.GetMilliseconds(), first);

    // Lengths include the terminator: 'h', U+00E9 and the zero make 3 UTF-16 units, but 4 bytes in
    // UTF-8, where U+00E9 takes two.
    EXPECT_EQ(platform.Utf8ToUtf16Length("h\xC3\xA9"), 3u);
    char16_t wide[3] = {};
    EXPECT_EQ(platform.Utf8ToUtf16("h\xC3\xA9", 3, wide), 3u);
    EXPECT_EQ(std::u16string(wide), u"h\u00e9");
    EXPECT_EQ(platform.Utf16ToUtf8Length(u"h\u00e9"), 4u);
    char narrow[4] = {};
    EXPECT_EQ(platform.Utf16ToUtf8(u"h\u00e9", 4, narrow), 4u);
    EXPECT_STREQ(narrow, "h\xC3\xA9");
    // One byte too few gives 0, not a shortened text.
    EXPECT_EQ(platform.Utf16ToUtf8(u"h\u00e9", 3, narrow), 0u);

    amv::os::SetLoginNameOverride("keeper");
    amv::os::SetHostNameOverride("ambervale-host");
    amv::os::SetKernelReleaseOverride("6.1.0-18-amd64");
    EXPECT_STREQ(platform.GetUserName(), "keeper");
    EXPECT_STREQ(platform.GetComputerName(), "ambervale-host");
    // The release text is cut down to its first three numbers: 6.1.0-18-amd64 gives "6.1" and "0",
    // and the part from the dash on is dropped.
    EXPECT_STREQ(platform.GetOSVersionText(), "Win: 6.1 - 0");
    amv::os::SetLoginNameOverride(nullptr);
    amv::os::SetHostNameOverride(nullptr);
    amv::os::SetKernelReleaseOverride(nullptr);

    // The weekday starts at 9, outside 0 to 6, so a call that left it unset would fail the check
    // below.
    uint16_t month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0, dayOfWeek = 9;
    platform.GetLocalTime(month, day, year, hour, minute, second, dayOfWeek);
    EXPECT_GE(year, 2020);
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    EXPECT_LE(dayOfWeek, 6);
    uint16_t date = 0;
    uint16_t time = 0;
    platform.GetDosDateTime(date, time);
    // The top seven bits of the date count years from 1980, so 2024 is stored as 44.
    EXPECT_EQ(date >> 9, year - 1980);
}

TEST_F(KRPlatformTest, GetPlatformAnswersWhatWasPublished) {
    EXPECT_EQ(GetPlatform(), nullptr);
    // Constructing a platform doesn't publish it; GetPlatform answers null until SetPlatform is
    // called.
    KRPlatform platform;
    SetPlatform(&platform);
    EXPECT_EQ(GetPlatform(), &platform);
    // The published pointer isn't owned, so it is withdrawn before the local platform goes out of
    // scope.
    SetPlatform(nullptr);
    EXPECT_EQ(GetPlatform(), nullptr);
}

TEST_F(KRPlatformTest, DebugStringsReachStderrOnlyWhileAllowed) {
    KRPlatform platform;
    ::testing::internal::CaptureStderr();
    // Text sent while the flag is off is dropped, not kept: it doesn't appear after the flag is
    // turned on.
    platform.DebugString("hidden\n");
    platform.SetDebugStringsAllowed(true);
    platform.DebugString("shown\n");
    platform.DebugString(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "shown\n");
}
