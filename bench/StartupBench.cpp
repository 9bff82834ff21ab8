// Start-up as the player feels it: from program entry (single-instance lock, command line,
// StartPC.cfg) through every bootstrap step to the end of the first frame, on the sample
// data, and back down again. The yardstick is the floor of any start: spawning a process
// that does nothing.
#include "app/boot/GameBootstrap.h"
#include "app/boot/ProgramEntry.h"
#include "core/strings/KRString.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

extern char** environ;

namespace {

double g_firstFrameSeconds = 0.0;
std::chrono::steady_clock::time_point g_entry;

int BootToFirstFrame(const CommandLine& commandLine, const StartupConfig& config) {
    GameBootstrap bootstrap(commandLine, config, nullptr);
    bootstrap.RunOneFrame();
    g_firstFrameSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - g_entry).count();
    return 0;
}

void BM_EntryToFirstFrame(benchmark::State& state) {
    double firstFrame = 0.0;
    for (auto _ : state) {
        g_entry = std::chrono::steady_clock::now();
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
    // The game starts in the data folder, where StartPC.cfg is, and headless here.
    if (chdir(AMV_SAMPLE_DATA_DIR) != 0) {
        return 1;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
