/*
 * Checks that a window opens even though its console channel can't, and that the failure is told
 * in exactly one message box. A recording presenter takes the place of the real box and adds each
 * message to a global list, which the test then reads.
 */
#include "core/platform/KRPlatform.h"
#include "core/platform/WALWindowWin32.h"
#include "platform/os/CopyDataChannel.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Window.h"

#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Global because RecordBox is a plain function with no object to keep it in.
std::vector<std::string> g_boxes;

amv::os::MessageBoxResult RecordBox(const amv::os::MessageBoxRequest& request) {
    g_boxes.push_back(std::string(request.caption) + ": " + request.text);
    return amv::os::MessageBoxResult::Ok;
}

} // namespace

// Without a private folder for its socket the window still opens, but the failure is said.
TEST(WindowChannel, AChannelThatCannotBeOpenedIsReported) {
    const ScopedEnvironment video("SDL_VIDEODRIVER", "dummy");
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", "/nonexistent/amv-runtime");
    // The expected message names this folder and not XDG_RUNTIME_DIR, so both have to be unusable.
    const ScopedEnvironment tmpdir("TMPDIR", "/nonexistent/amv-tmp");
    KRPlatform platform;
    SetPlatform(&platform);
    amv::os::SetMessageBoxPresenter(&RecordBox);
    g_boxes.clear();

    WALWindowWin32* window = CreateWALWindow(320, 240, false, u"WindowChannelTest");
    ASSERT_NE(window, nullptr) << amv::os::GetLastError();
    EXPECT_FALSE(amv::os::IsCopyDataChannelOpen());
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_NE(g_boxes[0].find("The console channel could not be opened: The runtime folder "
                              "\"/nonexistent/amv-tmp/ambervale-"),
              std::string::npos)
        << g_boxes[0];
    delete window;

    amv::os::SetMessageBoxPresenter(nullptr);
    // The platform is a local object, so its registration must end before it is destroyed.
    SetPlatform(nullptr);
}
