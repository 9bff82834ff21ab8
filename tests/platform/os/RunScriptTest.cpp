// scripts/run as a player meets it: a signal during the build ends the whole build, and the
// game it starts is the script's own process, so that signals reach the game directly. cmake,
// dpkg-query and the game are stand-ins on PATH and in the build folder; nothing is built.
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

namespace {

const std::string& RepositoryRoot() {
    static const std::string root =
        std::filesystem::path(std::string(AMV_TEST_FIXTURES) + "/../../../..")
            .lexically_normal()
            .string();
    return root;
}

void WriteScript(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The number a stand-in wrote, or 0 while it has not yet.
pid_t ReadPid(const std::string& path) {
    std::ifstream file(path);
    long pid = 0;
    return file >> pid ? static_cast<pid_t>(pid) : 0;
}

pid_t WaitForPid(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        if (const pid_t pid = ReadPid(path); pid > 0) {
            return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Gone, or ended and waiting only for its parent to collect it.
bool HasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool EndsSoon(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        if (HasEnded(pid)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Whether a process of the group still runs (one ended and not yet collected does not count).
bool GroupRuns(pid_t group) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // After the name: state, parent, group.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string state;
        long parent = 0;
        long its = 0;
        if (fields >> state >> parent >> its && its == group && state != "Z") {
            return true;
        }
    }
    return false;
}

// How the signalled script ended. One that ignored the signal would wait for its build: it is
// stopped after a while.
int StatusSoon(pid_t script) {
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 500 && ended == 0; ++i) {
        ended = waitpid(script, &status, WNOHANG);
        if (ended == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (ended == 0) {
        kill(script, SIGKILL);
        waitpid(script, &status, 0);
        ADD_FAILURE() << "the script went on after the signal";
    }
    return status;
}

class RunScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string bin = m_folder / "bin";
        // Every package counts as installed, so the script never reaches apt-get.
        WriteScript(bin + "/dpkg-query", "#!/bin/sh\nprintf 'install ok installed'\n");
        // Configuring returns at once; a build with "hang" in the environment starts a
        // compiler that runs until it is stopped.
        WriteScript(bin + "/cmake", "#!/bin/sh\n"
                                    "[ \"$1\" = --build ] || exit 0\n"
                                    "[ -n \"$AMV_FAKE_HANG\" ] || exit 0\n"
                                    "sleep 300 &\n"
                                    "echo $! > \"$AMV_FAKE_DIR/compiler.pid\"\n"
                                    "echo $$ > \"$AMV_FAKE_DIR/cmake.pid\"\n"
                                    "wait\n");
        WriteScript(m_folder / "build/boot/AmvRetail",
                    "#!/bin/sh\necho $$ > \"$AMV_FAKE_DIR/game.pid\"\n");
    }

    pid_t Start(bool hang, const std::string& extra = std::string()) {
        std::vector<std::string> variables = {
            "PATH=" + (m_folder / "bin") + ":/usr/bin:/bin",
            "AMV_RUN_BUILD_DIR=" + (m_folder / "build"),
            "AMV_FAKE_DIR=" + m_folder.Path(),
            "CCACHE_DIR=" + (m_folder / "ccache"),
            "SDL_VIDEODRIVER=dummy",
        };
        if (hang) {
            variables.push_back("AMV_FAKE_HANG=1");
        }
        if (!extra.empty()) {
            variables.push_back(extra);
        }
        std::vector<char*> environment;
        for (std::string& variable : variables) {
            environment.push_back(variable.data());
        }
        environment.push_back(nullptr);
        std::string script = RepositoryRoot() + "/scripts/run";
        char bash[] = "/bin/bash";
        char* argv[] = {bash, script.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // The script starts with the quit signals at their defaults even when this test was
        // started with them ignored (a background job), since ignored ones cannot be trapped.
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
        EXPECT_EQ(posix_spawn(&pid, bash, &actions, &attributes, argv, environment.data()), 0);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    TempFolder m_folder;
};

TEST_F(RunScriptTest, ASignalDuringTheBuildEndsTheBuildWithTheScript) {
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signalNumber));
        std::filesystem::remove(m_folder / "compiler.pid");
        std::filesystem::remove(m_folder / "cmake.pid");
        const pid_t script = Start(true);
        ASSERT_GT(script, 0);
        const pid_t compiler = WaitForPid(m_folder / "compiler.pid");
        const pid_t cmake = WaitForPid(m_folder / "cmake.pid");
        ASSERT_GT(compiler, 0);
        ASSERT_GT(cmake, 0);

        ASSERT_EQ(kill(script, signalNumber), 0);
        const int status = StatusSoon(script);
        // The script ends as the signal asked, so its own caller sees why.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        EXPECT_TRUE(EndsSoon(cmake));
        EXPECT_TRUE(EndsSoon(compiler));
        if (!HasEnded(compiler)) {
            kill(compiler, SIGKILL);
        }
        if (!HasEnded(cmake)) {
            kill(cmake, SIGKILL);
        }
    }
}

// The signal lands the moment the build has started, before the script has kept its number:
// the script's own tracing (bash reads BASH_ENV first), just before the statement that keeps
// the build's number, notes the build and signals the script.
TEST_F(RunScriptTest, ASignalAsTheBuildStartsEndsTheBuildToo) {
    const std::string tracer = m_folder / "tracer";
    WriteScript(tracer, "set -T\n"
                        "trap 'case \"$BASH_COMMAND\" in *=\\$!) [ \"${2:-}\" != --build ] || "
                        "{ echo $! > \"$AMV_FAKE_DIR/build.group\"; kill -TERM $$; } ;; esac' "
                        "DEBUG\n");
    const pid_t script = Start(true, "BASH_ENV=" + tracer);
    ASSERT_GT(script, 0);
    const int status = StatusSoon(script);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const pid_t group = ReadPid(m_folder / "build.group");
    ASSERT_GT(group, 0) << "the build never started";
    bool runs = true;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (runs && std::chrono::steady_clock::now() < giveUp) {
        runs = GroupRuns(group);
        if (runs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_FALSE(runs) << "the build outlived the script";
    if (runs) {
        kill(-group, SIGKILL);
    }
}

// Ctrl-C pressed twice: the second signal lands as the script sets out to end the build. The
// script's own kill (bash reads BASH_ENV first) sends it, just before the build is told.
TEST_F(RunScriptTest, ASecondSignalWhileTheBuildIsBeingEndedStillEndsIt) {
    WriteScript(m_folder / "twice",
                "kill() {\n"
                "  if [ \"${1:-}\" = -TERM ] && [ ! -e \"$AMV_FAKE_DIR/second\" ]; then\n"
                "    : > \"$AMV_FAKE_DIR/second\"\n"
                "    builtin kill -INT $$\n"
                "  fi\n"
                "  builtin kill \"$@\"\n"
                "}\n");
    const pid_t script = Start(true, "BASH_ENV=" + (m_folder / "twice"));
    ASSERT_GT(script, 0);
    const pid_t compiler = WaitForPid(m_folder / "compiler.pid");
    ASSERT_GT(compiler, 0);
    ASSERT_EQ(kill(script, SIGTERM), 0);
    const int status = StatusSoon(script);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_TRUE(std::filesystem::exists(m_folder / "second"));
    EXPECT_TRUE(EndsSoon(compiler)) << "the build outlived the script";
    if (!HasEnded(compiler)) {
        kill(compiler, SIGKILL);
    }
}

TEST_F(RunScriptTest, TheGameRunsInTheScriptsOwnProcess) {
    const pid_t script = Start(false);
    ASSERT_GT(script, 0);
    int status = 0;
    ASSERT_EQ(waitpid(script, &status, 0), script);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadPid(m_folder / "game.pid"), script);
}

} // namespace
