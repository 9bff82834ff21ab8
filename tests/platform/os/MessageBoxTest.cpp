#include "platform/os/MessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using amv::os::MessageBoxButtons;
using amv::os::MessageBoxIcon;
using amv::os::MessageBoxRequest;
using amv::os::MessageBoxResult;

namespace {

// Keeps the environment of the process as the test found it.
class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        Save("SDL_VIDEODRIVER", m_driver, m_hadDriver);
        Save("DISPLAY", m_display, m_hadDisplay);
        Save("WAYLAND_DISPLAY", m_wayland, m_hadWayland);
    }
    void TearDown() override {
        amv::os::SetMessageBoxPresenter(nullptr);
        Restore("SDL_VIDEODRIVER", m_driver, m_hadDriver);
        Restore("DISPLAY", m_display, m_hadDisplay);
        Restore("WAYLAND_DISPLAY", m_wayland, m_hadWayland);
    }

    static void Save(const char* name, std::string& value, bool& had) {
        const char* current = std::getenv(name);
        had = current != nullptr;
        value = had ? current : "";
    }
    static void Restore(const char* name, const std::string& value, bool had) {
        if (had) {
            setenv(name, value.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

    std::string m_driver, m_display, m_wayland;
    bool m_hadDriver = false, m_hadDisplay = false, m_hadWayland = false;
};

MessageBoxRequest g_seen;
int g_calls = 0;

MessageBoxResult AnswerNo(const MessageBoxRequest& request) {
    g_seen = request;
    ++g_calls;
    return MessageBoxResult::No;
}

} // namespace

TEST_F(MessageBoxTest, HeadlessTheTextGoesToStderrAndTheBoxAnswersOk) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("DISPLAY", ":0", 1);
    EXPECT_FALSE(amv::os::IsMessageBoxDisplayAvailable());

    MessageBoxRequest request;
    request.caption = "ERROR!";
    request.text = "Can't Create A Device Context.";
    request.buttons = MessageBoxButtons::YesNo;
    testing::internal::CaptureStderr();
    const MessageBoxResult result = amv::os::ShowMessageBox(request);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR!: Can't Create A Device Context.\n");
    EXPECT_EQ(result, MessageBoxResult::Ok);
}

TEST_F(MessageBoxTest, TheDisplayIsToldByTheVideoDriverAndTheEnvironment) {
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(amv::os::IsMessageBoxDisplayAvailable());
    setenv("WAYLAND_DISPLAY", "", 1);
    EXPECT_FALSE(amv::os::IsMessageBoxDisplayAvailable());
    setenv("DISPLAY", ":99", 1);
    EXPECT_TRUE(amv::os::IsMessageBoxDisplayAvailable());
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    EXPECT_FALSE(amv::os::IsMessageBoxDisplayAvailable());

    // A box with nothing to say still reaches stderr.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(amv::os::ShowMessageBox(MessageBoxRequest{}), MessageBoxResult::Ok);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ": \n");
}

TEST_F(MessageBoxTest, APresenterAnswersInPlaceOfTheScreen) {
    amv::os::SetMessageBoxPresenter(&AnswerNo);
    MessageBoxRequest request;
    request.caption = "c";
    request.text = "t";
    request.buttons = MessageBoxButtons::YesNo;
    request.icon = MessageBoxIcon::Warning;
    request.parentWindow = 7;
    g_calls = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(amv::os::ShowMessageBox(request), MessageBoxResult::No);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_calls, 1);
    EXPECT_STREQ(g_seen.caption, "c");
    EXPECT_EQ(g_seen.icon, MessageBoxIcon::Warning);
    EXPECT_EQ(g_seen.parentWindow, 7u);
}

// SDL draws a box's text on one line per line of text: a long reason would run off the screen.
TEST(MessageBoxText, LongLinesAreWrappedAtBlanksAndNeverInsideACharacter) {
    struct Case {
        const char* text;
        size_t columns;
        const char* wrapped;
    };
    const Case cases[] = {
        {"short enough", 12, "short enough"},
        {"one two three four", 9, "one two\nthree\nfour"},
        // A blank right at the limit ends the line there.
        {"abcd efgh", 4, "abcd\nefgh"},
        // The text's own breaks stay, and each line is wrapped on its own.
        {"first line\nsecond one is long", 10, "first line\nsecond one\nis long"},
        {"\n\nx\n", 3, "\n\nx\n"},
        // A word longer than a line is cut; a path has no blanks to wait for.
        {"/a/very/long/path here", 8, "/a/very/\nlong/pat\nh here"},
        // Characters, not bytes: "é" and "—" count one each and are never split.
        {"été — déjà vu", 5, "été —\ndéjà\nvu"},
        {"ééééé", 2, "éé\néé\né"},
        {"", 10, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(amv::os::WrapMessageBoxText(c.text, c.columns), c.wrapped) << c.text;
    }
    EXPECT_EQ(amv::os::WrapMessageBoxText(nullptr, 10), "");
}

// The runtime folder's reason, the longest text a box shows before the game runs, fits.
TEST(MessageBoxText, EveryWrappedLineFitsTheBox) {
    const std::string reason =
        "The runtime folder \"/tmp/ambervale-1000\" cannot be created (Permission denied); set "
        "TMPDIR to a folder you may write to, or XDG_RUNTIME_DIR to a folder of your own with "
        "mode 0700.";
    const std::string wrapped = amv::os::WrapMessageBoxText(reason.c_str(), 72);
    size_t start = 0;
    size_t lines = 0;
    while (start <= wrapped.size()) {
        const size_t end = std::min(wrapped.find('\n', start), wrapped.size());
        EXPECT_LE(end - start, 72u) << wrapped;
        ++lines;
        start = end + 1;
    }
    EXPECT_EQ(lines, 3u) << wrapped;
    // Only blanks became breaks: nothing was lost.
    std::string joined = wrapped;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_EQ(joined, reason);
}
