// The 33 ms frame cap: how far past the frame end each way of waiting returns, and how much
// of a core the wait burns.
#include "app/FramePacer.h"
#include "core/platform/KRPlatform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace {

// Counts the CPU time of the whole process, all threads together, and stands still while they
// sleep.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void PaceFrames(benchmark::State& state, FramePacing pacing) {
    KRPlatform platform;
    FramePacer pacer(platform, pacing);
    const bool capOn = true;
    double overshootSum = 0.0;
    double overshootMax = 0.0;
    int64_t frames = 0;
    const double cpuStart = CpuSeconds();
    for (auto _ : state) {
        // Whole milliseconds, so the overshoot is too: with a 33 ms period, a start at 1000 and a
        // return at 1034 give 1. An early return would lower the mean but leave the maximum at 0
        // or above.
        const uint64_t start = platform.GetMilliseconds();
        pacer.WaitForFrameEnd(start, capOn);
        const auto overshoot = static_cast<double>(platform.GetMilliseconds() - start) -
                               FramePacer::kFramePeriodMilliseconds;
        overshootSum += overshoot;
        overshootMax = std::max(overshootMax, overshoot);
        ++frames;
    }
    // Divided below by the nominal period, not the time really waited: 0.297 s of CPU over 90
    // frames of 33 ms (2.97 s) is a share of 0.1. A wait that spins past the period can come out
    // slightly above 1.
    const double cpu = CpuSeconds() - cpuStart;
    state.counters["overshoot_mean_ms"] = overshootSum / static_cast<double>(frames);
    state.counters["overshoot_max_ms"] = overshootMax;
    // Share of one core used while waiting.
    state.counters["cpu_share"] =
        cpu / (static_cast<double>(frames) * FramePacer::kFramePeriodMilliseconds * 1e-3);
}

void BM_BusyWait(benchmark::State& state) {
    PaceFrames(state, FramePacing::BusyWait);
}

void BM_SleepThenSpin(benchmark::State& state) {
    PaceFrames(state, FramePacing::SleepThenSpin);
}

// A fixed count gives both ways the same number of waits, about 3 seconds each.
BENCHMARK(BM_BusyWait)->Iterations(90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SleepThenSpin)->Iterations(90)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
