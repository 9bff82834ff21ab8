// The input step with every mode built and player 0 in the general mode, against the same
// active handlers' updates called directly (the floor); and a switch between the general mode
// and the brush after the first, which should allocate nothing.
#include "CountingAllocator.h"
#include "GameMessageTypesMain.h"

#include "core/strings/StringToken.h"
#include "input/ActiveHandlerList.h"
#include "input/InputConfiguration.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/input/InputHandler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

double Smallest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

// The configuration is given the bus by address, so the callers declare the bus first and it is
// destroyed last.
std::unique_ptr<InputConfiguration> MakeInput(KRMessageManager& bus) {
    InputConfigurationServices services;
    services.messages = &bus;
    return std::make_unique<InputConfiguration>(services);
}

void RequestMode(KRMessageManager& bus, KRPropertyMap& request, int32_t mode) {
    // Overwrites the mode in the caller's map and leaves the other entries, so the PlayerID set
    // once serves every request.
    KRPropertyMap::SetInt(request, StringToken("InputMode"), mode);
    KRPropertyMapMessage message(MsgType::SetInputMode, &request);
    // The message lives on the stack. The extra reference keeps the count above zero when
    // receivers take and drop theirs, so nobody tries to delete it.
    message.AddRef();
    bus.Send(&message);
}

void BM_InputStepGeneralMode(benchmark::State& state) {
    KRMessageManager bus;
    auto input = MakeInput(bus);
    input->SetInputMode(0, 2);
    // Runs one step ahead of the loop, so the first step after the mode change is neither timed
    // nor counted.
    input->Update();
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = g_allocations.load();
        input->Update();
        // The difference is taken round Update alone, and the counter below divides the sum by the
        // iterations: 0 means that no step allocated.
        allocations += g_allocations.load() - before;
    }
    state.counters["handlers"] = static_cast<double>(input->GetActiveHandlers().GetActive().size());
    state.counters["allocs/frame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_InputStepGeneralMode)->ComputeStatistics("min", Smallest);

// The floor: the general mode's active handlers updated straight from a vector.
void BM_GeneralModeHandlersFloor(benchmark::State& state) {
    KRMessageManager bus;
    auto input = MakeInput(bus);
    input->SetInputMode(0, 2);
    input->Update();
    // A copy of the list, taken after the mode change and one step, so the loop walks a plain
    // vector without going through the configuration.
    const std::vector<InputHandler*> handlers = input->GetActiveHandlers().GetActive();
    for (auto _ : state) {
        for (InputHandler* handler : handlers) {
            handler->Update();
        }
        // Makes the compiler treat the handlers' writes to memory as observed, so they are not
        // optimised away.
        benchmark::ClobberMemory();
    }
    state.counters["handlers"] = static_cast<double>(handlers.size());
}
BENCHMARK(BM_GeneralModeHandlersFloor)->ComputeStatistics("min", Smallest);

// One "SetInputMode" and the commit that follows, back and forth between 2 and 5.
void BM_SwitchGeneralAndBrush(benchmark::State& state) {
    KRMessageManager bus;
    auto input = MakeInput(bus);
    KRIntrusivePointer<KRPropertyMap> request(new KRPropertyMap());
    KRPropertyMap::SetInt(*request, StringToken("PlayerID"), 0);
    int32_t mode = 2;
    // Each mode is requested and committed once before counting starts, which leaves first-time
    // set-up out of the average.
    RequestMode(bus, *request, 2);
    input->GetActiveHandlers().Commit();
    RequestMode(bus, *request, 5);
    input->GetActiveHandlers().Commit();
    int64_t allocations = 0;
    for (auto _ : state) {
        mode = mode == 2 ? 5 : 2;
        const int64_t before = g_allocations.load();
        // The count spans both the request and the commit, so an allocation in either shows in the
        // average.
        RequestMode(bus, *request, mode);
        input->GetActiveHandlers().Commit();
        allocations += g_allocations.load() - before;
    }
    state.counters["allocs/switch"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SwitchGeneralAndBrush)->ComputeStatistics("min", Smallest);

} // namespace

int main(int argc, char** argv) {
    return RunWithGameMessageTypes(argc, argv);
}
