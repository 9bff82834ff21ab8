// The launcher's start: from nothing to the start window's first presented frame (texts,
// StartPC.cfg, movie, pictures and the first draw), against the floor of a bare SDL2 window of
// the same size presenting one frame. Both run with the SDL video driver the environment names
// (headless by default: SDL's dummy driver, where the launcher draws off-screen). Min and median
// of ten repetitions.
#include "launcher/GatewickDlg.h"
#include "platform/dialog/DialogWindow.h"
#include "platform/os/SpecialFolders.h"

#include <SDL.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

double Min(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

void Headless() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
}

void BM_GatewickFirstFrame(benchmark::State& state) {
    Headless();
    const std::string documents =
        (std::filesystem::temp_directory_path() / "amv-bench-launcher").string();
    std::filesystem::create_directories(documents);
    amv::os::SetDocumentsFolderOverride(documents.c_str());
    LauncherSettings settings;
    settings.dataFolder = std::string(AMV_SOURCE_DIR) + "/data/Launcher";
    settings.workingConfig = std::string(AMV_SOURCE_DIR) + "/data/StartPC.cfg";
    for (auto _ : state) {
        CGatewickDlg dialog(settings);
        std::string error;
        if (!dialog.OnInitDialog(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        dialog.GetWindow()->Redraw();
        benchmark::DoNotOptimize(dialog.GetWindow()->GetPresentCount());
    }
    amv::os::SetDocumentsFolderOverride(nullptr);
    std::filesystem::remove_all(documents);
}
BENCHMARK(BM_GatewickFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ComputeStatistics("min", Min)
    ->ReportAggregatesOnly(true);

void BM_BareSdlWindowFirstFrame(benchmark::State& state) {
    Headless();
    // Presented as the launcher's window presents: the surface copied without OpenGL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    for (auto _ : state) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            state.SkipWithError(SDL_GetError());
            break;
        }
        SDL_Window* window =
            SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             kStartWindowWidth, kStartWindowHeight, SDL_WINDOW_SHOWN);
        SDL_Surface* surface = window != nullptr ? SDL_GetWindowSurface(window) : nullptr;
        if (surface != nullptr) {
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 80, 160, 220));
            SDL_UpdateWindowSurface(window);
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}
BENCHMARK(BM_BareSdlWindowFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ComputeStatistics("min", Min)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
