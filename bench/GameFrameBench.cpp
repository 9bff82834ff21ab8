// Whole frames of the sample park as the player has it after "New park": the game started the
// player's way (start-up stories, the main menu's first park, the hubs walked, play pressed),
// so the park's play story has run (simulation on, the player's cursor, the tool well open at
// the foot of the view), drawn at 1024 x 768 as the windowed game is.
//
// BM_GameFrame/<raster threads> runs the game's frame (GameBootstrap::RunOneFrame: the clocks,
// the update steps, the scene and the movies drawn and presented) with the rasteriser on 2, 1
// and 4 threads. "main cpu ms" is the main thread's CPU time in the frame call
// (CLOCK_THREAD_CPUTIME_ID), "wall ms" the call's wall time; each as the min and the median of
// the iteration's frames. Much of the main thread's time is the device's: the vertex stage and
// clears it runs itself, and the rasteriser's bands it takes while it waits for its threads.
// "ms <step>" is the mean wall time of each named step of the frame (the dispatcher's own
// timings; "updateandrender" holds the scene's submission, the movies' drawing and the
// present), "allocs" the allocations a frame makes, "primitives" and "pixels" what it drew.
// BM_GameFrameUndrawn/2 is the same frame with the scene and the movies left undrawn: the
// update steps alone. BM_GameLoopPasses runs the main loop's own passes, frame cap included.
// Frames start at most 30 a second, as the game's frame cap has them, so the park's fixed steps
// fall into frames as they do in the game; the time reported is the frame call's alone. Run
// pinned (taskset -c N,M); the park runs on the wall clock, as in the game.
#include "CountingAllocator.h"
#include "SampleParkBoot.h"

#include "app/GameApplication.h"
#include "app/StartupConfig.h"
#include "app/UpdateDispatcher.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/raster/Rasterizer.h"
#include "properties/KRPropertyMap.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/system/RenderSystem.h"
#include "ui/GUILayout.h"
#include "ui/GuiManager.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// Frames after play is pressed before any is timed: the welcome pop-up has come and gone and
// the storm has rolled in, so the frames timed are the park's steady ones.
constexpr int kSettleFrames = 300;
constexpr int kFramesTimed = 120;
constexpr std::chrono::microseconds kFramePeriod(33333);

double MinOf(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double ThreadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

double WallMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// A home of its own, so that no saved zoo is found and "New park" starts a new one.
class FreshHome {
public:
    FreshHome() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "amv-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
            setenv("HOME", m_path.c_str(), 1);
            setenv("XDG_DOCUMENTS_DIR", m_path.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
            unsetenv("XDG_DATA_HOME");
        }
    }
    ~FreshHome() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    FreshHome(const FreshHome&) = delete;
    FreshHome& operator=(const FreshHome&) = delete;

private:
    std::string m_path;
};

// The buttons the player presses on the way from the main menu into the park: the first park,
// and where the game has them, the hubs after it: the sample family with its reward dismissed,
// the family's exhibit, play.
class PlayerPath final : public KRUListener {
public:
    explicit PlayerPath(KRMessageManager* manager) : KRUListener(manager) {
        for (const int32_t type :
             {MsgType::ActivateMainMenu, MsgType::ActivateZooHubScreen,
              MsgType::ActivateFamilyHubScreen, MsgType::ActivateExhibitHubScreen,
              MsgType::SettingFullyLoaded}) {
            manager->Subscribe(type, this);
        }
    }
    // A setting has loaded since the park was chosen.
    bool Loaded() const { return m_loaded; }
    void OnMessage(KRMessage* message) override {
        const int32_t type = message->GetTypeId();
        if (type == MsgType::SettingFullyLoaded) {
            m_loaded = m_loaded || m_chosen;
        } else if (type == MsgType::ActivateMainMenu && !m_chosen) {
            m_chosen = true;
            Press(MsgType::MainMenuGUIAction, "ZooSelected", [](KRPropertyMap& choice) {
                KRPropertyMap::SetInt(choice, StringToken("IntValue"), 0);
            });
        } else if (type == MsgType::ActivateZooHubScreen) {
            Press(MsgType::ZooHubGUIAction, "AnimalFamilySelected", [](KRPropertyMap& choice) {
                KRPropertyMap::SetStringToken(choice, StringToken("AnimalFamily"),
                                              StringToken("SampleFamily"));
            });
            Press(MsgType::ZooHubGUIAction, "RewardDismissed", [](KRPropertyMap&) {});
        } else if (type == MsgType::ActivateFamilyHubScreen) {
            Press(MsgType::FamilyHubGUIAction, "exhibitClicked", [](KRPropertyMap&) {});
        } else if (type == MsgType::ActivateExhibitHubScreen) {
            Press(MsgType::ExhibitHubGUIAction, "playClicked", [](KRPropertyMap&) {});
        }
    }

private:
    template <class Fill>
    void Press(int32_t type, const char* action, Fill fill) {
        KRIntrusivePointer<KRPropertyMap> choice(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*choice, StringToken("UIAction"), StringToken(action));
        fill(*choice);
        KRIntrusivePointer<KRMessage> pressed(new KRPropertyMapMessage(type, choice.Get()));
        GetManager()->Post(pressed.Get());
    }

    bool m_chosen = false;
    bool m_loaded = false;
};

// The game at play in the sample park with its tool well open.
class PlayedPark {
    FreshHome m_home;
    // Boots the game and loads the sample setting once; the player's way then loads it again
    // as the family's setting and as the exhibit, as the game does.
    SampleParkBoot m_boot;

public:
    PlayedPark() : m_boot(kWidth, kHeight) {
        if (!m_boot.IsLoaded()) {
            return;
        }
        GameBootstrap& game = m_boot.Game();
        m_boot.DrawFrames(false);
        PlayerPath path(game.GetMessageManager());
        StartupConfig config;
        config.Load();
        config.fastIntro = true;
        config.width = kWidth;
        config.height = kHeight;
        game.GetApplication()->Start(config);
        // The park is at play once its story has opened the tool well.
        const auto atPlay = [&path, &game] {
            const GUILayout* well = game.GetGuiManager()->FindMovie(StringToken("ToolWellPanel"));
            return path.Loaded() && well != nullptr && well->IsOpen();
        };
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (!atPlay() && std::chrono::steady_clock::now() < giveUp) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
            game.RunOneFrame();
            std::this_thread::sleep_until(until);
        }
        m_boot.DrawFrames(true);
        if (!atPlay()) {
            return;
        }
        for (int frame = 0; frame < kSettleFrames; ++frame) {
            game.RunOneFrame();
        }
        ready = atPlay();
    }

    GameBootstrap& Game() { return m_boot.Game(); }
    void DrawFrames(bool on) { m_boot.DrawFrames(on); }
    amv::gpu::Rasterizer& Raster() {
        auto* device = dynamic_cast<RALDeviceD3D*>(RenderSystem::GetInstance()->GetDevice());
        return device->GetNativeDevice()->GetRasterizer();
    }

    bool ready = false;
};

PlayedPark* ReadyPark(benchmark::State& state) {
    static PlayedPark park;
    if (!park.ready) {
        state.SkipWithError("the sample park did not open with its tool well");
        return nullptr;
    }
    return &park;
}

void RunGameFrames(benchmark::State& state, bool drawn) {
    PlayedPark* park = ReadyPark(state);
    if (park == nullptr) {
        return;
    }
    park->Raster().SetThreadCount(static_cast<int>(state.range(0)));
    park->DrawFrames(drawn);
    GameBootstrap& game = park->Game();
    UpdateDispatcher& dispatcher = *game.GetUpdateDispatcher();
    // A frame at the new thread count before the timing.
    game.RunOneFrame();
    dispatcher.ResetTimings();
    std::vector<double> cpu;
    std::vector<double> wall;
    park->Raster().ResetStats();
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        const auto frameStart = std::chrono::steady_clock::now();
        const double wallStart = WallMilliseconds();
        const double cpuStart = ThreadCpuMilliseconds();
        game.RunOneFrame();
        cpu.push_back(ThreadCpuMilliseconds() - cpuStart);
        wall.push_back(WallMilliseconds() - wallStart);
        state.SetIterationTime(wall.back() * 1e-3);
        std::this_thread::sleep_until(frameStart + kFramePeriod);
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before) / frames);
    // What the frames drew, so that runs which drew different pictures show it.
    const amv::gpu::RasterStats& stats = park->Raster().GetStats();
    state.counters["primitives"] = static_cast<double>(stats.primitivesIn) / frames;
    state.counters["pixels"] = static_cast<double>(stats.pixelsTested) / frames;
    state.counters["main cpu ms min"] = MinOf(cpu);
    state.counters["main cpu ms med"] = Median(cpu);
    state.counters["wall ms min"] = MinOf(wall);
    state.counters["wall ms med"] = Median(wall);
    for (const UpdateStepTiming& step : dispatcher.GetTimings()) {
        state.counters[std::string("ms ") + step.name.CStr()] =
            static_cast<double>(step.totalNanoseconds) * 1e-6 / frames;
    }
    park->DrawFrames(true);
}

void BM_GameFrame(benchmark::State& state) {
    RunGameFrames(state, true);
}
BENCHMARK(BM_GameFrame)
    ->Arg(2)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(kFramesTimed)
    ->Repetitions(3)
    ->ComputeStatistics("min", MinOf)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_GameFrameUndrawn(benchmark::State& state) {
    RunGameFrames(state, false);
}
BENCHMARK(BM_GameFrameUndrawn)
    ->Arg(2)
    ->Iterations(kFramesTimed)
    ->Repetitions(3)
    ->ComputeStatistics("min", MinOf)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The main loop's own passes in the park reached the player's way (the window pump, the frame
// and the frame cap's wait), drawn (1) or undrawn (0): "frames/s" is what the loop runs a
// second, at most 30 with the cap on; "cap on" the share of passes that ended with the cap on.
void BM_GameLoopPasses(benchmark::State& state) {
    PlayedPark* park = ReadyPark(state);
    if (park == nullptr) {
        return;
    }
    park->Raster().SetThreadCount(2);
    park->DrawFrames(state.range(0) != 0);
    GameApplication& application = *park->Game().GetApplication();
    int64_t capped = 0;
    const double wallStart = WallMilliseconds();
    for (auto _ : state) {
        application.RunPass();
        capped += application.IsFrameCapOn() ? 1 : 0;
    }
    const double seconds = (WallMilliseconds() - wallStart) * 1e-3;
    const double passes = static_cast<double>(state.iterations());
    state.counters["frames/s"] = seconds > 0.0 ? passes / seconds : 0.0;
    state.counters["cap on"] = static_cast<double>(capped) / passes;
    park->DrawFrames(true);
}
BENCHMARK(BM_GameLoopPasses)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(kFramesTimed)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
