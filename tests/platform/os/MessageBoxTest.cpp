#include "platform/os/MessageBox.h"

#include <gtest/gtest.h>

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
