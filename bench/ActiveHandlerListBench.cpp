// The active handler list's frame over 64 trivial handlers against a bare loop of the same
// virtual updates (the floor), and the allocations of a steady input step.
#include "CountingAllocator.h"

#include "core/refs/KRIntrusivePointer.h"
#include "input/ActiveHandlerList.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "properties/input/InputHandler.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kHandlers = 64;

class CountingHandler final : public InputHandler {
public:
    explicit CountingHandler(float value) : m_value(value) {}
    void Update() override { benchmark::DoNotOptimize(++m_updates); }
    float GetValue() const override { return m_value; }

private:
    float m_value;
    int64_t m_updates = 0;
};

std::vector<KRIntrusivePointer<InputHandler>> MakeHandlers() {
    std::vector<KRIntrusivePointer<InputHandler>> handlers;
    for (int i = 0; i < kHandlers; ++i) {
        handlers.emplace_back(new CountingHandler(static_cast<float>(i % 5) - 2.0f));
    }
    return handlers;
}

void BM_ActiveHandlerListUpdate(benchmark::State& state) {
    const auto handlers = MakeHandlers();
    ActiveHandlerList list;
    for (const auto& handler : handlers) {
        list.Add(handler.Get());
    }
    list.Commit();
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = g_allocations.load();
        list.Update();
        allocations += g_allocations.load() - before;
    }
    state.counters["allocs/frame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kHandlers);
}
BENCHMARK(BM_ActiveHandlerListUpdate);

// The floor: the same virtual updates over a bare vector.
void BM_BareVirtualLoopFloor(benchmark::State& state) {
    const auto handlers = MakeHandlers();
    std::vector<InputHandler*> list;
    for (const auto& handler : handlers) {
        list.push_back(handler.Get());
    }
    for (auto _ : state) {
        for (size_t i = 0; i < list.size(); ++i) {
            list[i]->Update();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kHandlers);
}
BENCHMARK(BM_BareVirtualLoopFloor);

// A frame of the input step with a click, a key and a move on player 0, its handlers running
// and its action button asked: the configuration with its window, pad and GUI left out.
void BM_SteadyInputStep(benchmark::State& state) {
    const auto handlers = MakeHandlers();
    InputConfigurationServices services;
    InputConfiguration input(services);
    for (const auto& handler : handlers) {
        input.GetHandlerSet(0)->Add(2, handler.Get(), 0);
    }
    input.SetInputMode(0, 2);
    input.Update();
    PlayerInputDevice& device = *input.GetDevice(0);
    bool down = false;
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = g_allocations.load();
        down = !down;
        device.SetKeyDown(256, down, 0);
        device.SetKeyDown(65, down, 0);
        device.SetCursorPosition(down ? 10 : 20, 30);
        benchmark::DoNotOptimize(
            input.GetActionButtons().WasPressed(InputConfiguration::kActionButton, device));
        input.Update();
        allocations += g_allocations.load() - before;
    }
    state.counters["allocs/frame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SteadyInputStep);

} // namespace

BENCHMARK_MAIN();
