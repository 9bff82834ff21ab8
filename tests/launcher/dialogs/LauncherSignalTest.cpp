#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string ReadLog(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The launcher program itself, as a player (or the session) runs it: the start window under the
// dummy video driver, running until it is ended.
class LauncherProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string data =
            std::filesystem::path(std::string(AMV_TEST_FIXTURES) + "/../../../../data/Launcher")
                .lexically_normal()
                .string();
        std::filesystem::create_directory_symlink(data, m_folder / "Launcher");
        std::ofstream(m_folder / "StartPC.cfg")
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config>\n"
               "  <Language locale=\"US\"/>\n</Config>\n";
    }

    pid_t Start(const std::string& log) {
        // The player's folders lie in the test's; no display is used.
        std::vector<std::string> variables = {
            "HOME=" + m_folder.Path(),
            "XDG_DOCUMENTS_DIR=" + (m_folder / "docs"),
            "XDG_CONFIG_HOME=" + (m_folder / "config"),
            "XDG_DATA_HOME=" + (m_folder / "share"),
            "SDL_VIDEODRIVER=dummy",
        };
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string variable = *entry;
            const std::string name = variable.substr(0, variable.find('='));
            if (name != "HOME" && name.rfind("XDG_", 0) != 0 && name != "SDL_VIDEODRIVER" &&
                name != "DISPLAY" && name != "WAYLAND_DISPLAY") {
                variables.push_back(variable);
            }
        }
        std::vector<char*> environment;
        for (std::string& variable : variables) {
            environment.push_back(variable.data());
        }
        environment.push_back(nullptr);
        std::string program = AMV_GATEWICK_PROGRAM;
        char ticks[] = "--ticks";
        char endless[] = "0";
        char* argv[] = {program.data(), ticks, endless, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, m_folder.Path().c_str());
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // The quit signals at their defaults even when this test runs as a background job:
        // a program started with SIGINT ignored rightly keeps it ignored.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&defaults, number);
        }
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        EXPECT_EQ(
            posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environment.data()), 0);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    TempFolder m_folder;
};

bool WaitForText(const std::string& path, const std::string& text) {
    for (int i = 0; i < 3000; ++i) {
        if (ReadLog(path).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The exit status, or -1 when the program was still running after a while (it is then killed).
int WaitForEnd(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

TEST_F(LauncherProgram, EachQuitSignalClosesTheStartWindowInOrder) {
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        const std::string log = m_folder / ("log" + std::to_string(signalNumber));
        const pid_t pid = Start(log);
        ASSERT_GT(pid, 0);
        // It has read its settings: its loop is about to run, or runs.
        if (!WaitForText(log, ", language ")) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            FAIL() << "the launcher did not start: " << ReadLog(log);
        }
        ASSERT_EQ(kill(pid, signalNumber), 0);
        const int status = WaitForEnd(pid);
        ASSERT_NE(status, -1) << "the launcher went on after the signal: " << ReadLog(log);
        // Ended by its own way out (the sanitizers' leak check ran), not by the signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "killed by the signal" : "exit status") << " " << status
            << "\n"
            << ReadLog(log);
        EXPECT_NE(ReadLog(log).find("Gatewick: closed on a quit signal (" +
                                    std::to_string(signalNumber) + ")"),
                  std::string::npos)
            << ReadLog(log);
    }
}

} // namespace
