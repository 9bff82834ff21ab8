// Start-up as the player feels it: from program entry (single-instance lock, command line,
// StartPC.cfg) through every bootstrap step to the first frame, on the sample data, and back
// down again.
//
// BM_StartToFirstPresentedFrame is the figure that counts: it starts fresh processes of this
// program, in turn the game (program entry and its real run, as AmvRetail does) and a bare SDL
// program (video up, a window of the same size, one filled frame presented), and times each
// from the spawn to its first presented frame and to its exit. Both children are this same
// executable, so both pay the same loading. The ratios game / bare SDL are given for the
// minimum and the median. With DISPLAY or WAYLAND_DISPLAY set the children open real windows;
// otherwise SDL's dummy drivers stand in.
//
// BM_EntryToFirstFrame repeats entry to first frame inside this process (warm caches, no
// process start), for profiling the bootstrap; BM_SpawnEmptyProcess is the floor of any start.
#include "boot/GameBootstrap.h"
#include "boot/ProgramEntry.h"
#include "core/strings/KRString.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The sample StartPC.cfg's window.
constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 768;

// In a child: where the first presented frame is announced, -1 elsewhere.
int g_announceFd = -1;
bool g_announced = false;
// The game child then quits in order, as a player's SIGTERM makes it.
bool g_quitAfterAnnouncing = false;

} // namespace

// Every frame the game or the bare program presents passes here on its way to SDL, so that a
// child can say when its first frame is on screen.
extern "C" int SDL_UpdateWindowSurface(SDL_Window* window) {
    using Update = int (*)(SDL_Window*);
    static const Update real =
        reinterpret_cast<Update>(dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface"));
    const int result = real != nullptr ? real(window) : -1;
    if (g_announceFd >= 0 && !g_announced) {
        g_announced = true;
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(g_announceFd, &byte, 1);
        close(g_announceFd);
        g_announceFd = -1;
        if (g_quitAfterAnnouncing) {
            raise(SIGTERM);
        }
    }
    return result;
}

namespace {

int RunGameChild() {
    g_quitAfterAnnouncing = true;
    return RunProgramEntry(KRString(""), &RunBootstrappedGame);
}

int RunBareSdlChild() {
    // Presented as the game presents, straight from the window surface.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("Startup", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          kWindowWidth, kWindowHeight, 0);
    int status = 1;
    if (window != nullptr) {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (surface != nullptr && SDL_FillRect(surface, nullptr, 0) == 0 &&
            SDL_UpdateWindowSurface(window) == 0) {
            status = 0;
        }
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
    return status;
}

struct ChildTimes {
    double firstFrameMs = 0.0;
    double exitMs = 0.0;
    bool ok = false;
};

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

ChildTimes TimeChild(const char* self, const char* mode) {
    ChildTimes times;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return times;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child announces on descriptor 3; its log would only time the terminal.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string modeArgument = std::string("--startup-child=") + mode;
    char* argv[] = {const_cast<char*>(self), modeArgument.data(), nullptr};
    pid_t child = 0;
    const Clock::time_point start = Clock::now();
    const int spawned = posix_spawn(&child, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return times;
    }
    char byte = 0;
    const bool presented = read(fds[0], &byte, 1) == 1;
    times.firstFrameMs = MillisecondsSince(start);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    times.exitMs = MillisecondsSince(start);
    times.ok = presented && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return times;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double Min(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

std::string g_self;

void BM_StartToFirstPresentedFrame(benchmark::State& state) {
    std::vector<double> gameFirst;
    std::vector<double> gameExit;
    std::vector<double> sdlFirst;
    std::vector<double> sdlExit;
    bool gameFirstInRound = true;
    for (auto _ : state) {
        // Turn about, so that neither always follows the other's teardown.
        ChildTimes game;
        ChildTimes sdl;
        if (gameFirstInRound) {
            game = TimeChild(g_self.c_str(), "game");
            sdl = TimeChild(g_self.c_str(), "sdl");
        } else {
            sdl = TimeChild(g_self.c_str(), "sdl");
            game = TimeChild(g_self.c_str(), "game");
        }
        gameFirstInRound = !gameFirstInRound;
        if (!game.ok || !sdl.ok) {
            state.SkipWithError(!game.ok ? "the game child presented no frame or failed"
                                         : "the bare SDL child presented no frame or failed");
            return;
        }
        state.SetIterationTime(game.firstFrameMs / 1000.0);
        gameFirst.push_back(game.firstFrameMs);
        gameExit.push_back(game.exitMs);
        sdlFirst.push_back(sdl.firstFrameMs);
        sdlExit.push_back(sdl.exitMs);
    }
    state.counters["game_min_ms"] = Min(gameFirst);
    state.counters["game_median_ms"] = Median(gameFirst);
    state.counters["sdl_min_ms"] = Min(sdlFirst);
    state.counters["sdl_median_ms"] = Median(sdlFirst);
    state.counters["ratio_min"] = Min(gameFirst) / std::max(Min(sdlFirst), 1e-9);
    state.counters["ratio_median"] = Median(gameFirst) / std::max(Median(sdlFirst), 1e-9);
    // Start to exit: the teardown as well.
    state.counters["game_exit_median_ms"] = Median(gameExit);
    state.counters["sdl_exit_median_ms"] = Median(sdlExit);
    const char* display = std::getenv("SDL_VIDEODRIVER");
    state.SetLabel(display != nullptr && std::strcmp(display, "dummy") == 0 ? "headless"
                                                                            : "window");
}
BENCHMARK(BM_StartToFirstPresentedFrame)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

double g_firstFrameSeconds = 0.0;
Clock::time_point g_entry;

int BootToFirstFrame(const CommandLine& commandLine, StartupConfig& config) {
    GameBootstrap bootstrap(commandLine, config, nullptr);
    bootstrap.RunOneFrame();
    g_firstFrameSeconds = std::chrono::duration<double>(Clock::now() - g_entry).count();
    return 0;
}

void BM_EntryToFirstFrame(benchmark::State& state) {
    double firstFrame = 0.0;
    for (auto _ : state) {
        g_entry = Clock::now();
        benchmark::DoNotOptimize(RunProgramEntry(KRString(""), &BootToFirstFrame));
        firstFrame += g_firstFrameSeconds;
    }
    // The part before the teardown: what the player waits for.
    state.counters["first_frame_ms"] =
        benchmark::Counter(firstFrame * 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EntryToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_SpawnEmptyProcess(benchmark::State& state) {
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    for (auto _ : state) {
        pid_t child = 0;
        if (posix_spawn(&child, program, nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot spawn /bin/true");
            break;
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
}
BENCHMARK(BM_SpawnEmptyProcess)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The game starts in the data folder, where StartPC.cfg is.
    if (chdir(AMV_SAMPLE_DATA_DIR) != 0) {
        return 1;
    }
    const char* childPrefix = "--startup-child=";
    if (argc == 2 && std::strncmp(argv[1], childPrefix, std::strlen(childPrefix)) == 0) {
        const char* mode = argv[1] + std::strlen(childPrefix);
        g_announceFd = 3;
        return std::strcmp(mode, "game") == 0  ? RunGameChild()
               : std::strcmp(mode, "sdl") == 0 ? RunBareSdlChild()
                                               : 2;
    }
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || display[0] == 0) && (wayland == nullptr || wayland[0] == 0)) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        return 1;
    }
    g_self.assign(self, static_cast<size_t>(length));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
