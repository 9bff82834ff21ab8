#include "core/refs/EntityHandle.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "world/controllers/ControllerManager.h"
#include "world/controllers/KRController.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kControllers = 5000;

class EmptyController final : public KRController {
public:
    EmptyController() : KRController(nullptr, 0) {}
    void Update() override { benchmark::ClobberMemory(); }
};

class StillClock final : public IFrameTimeSource {
public:
    uint32_t GetMilliseconds() override { return 0; }
};

// A setting with one empty controller per owner, owners 1 to 5000.
struct Setting {
    // Made first, all of them, as the floor makes its own: the walk compares on equal memory.
    Setting() : manager(&messages, nullptr, &clock) {
        std::vector<KRController*> made;
        for (uint32_t owner = 1; owner <= kControllers; ++owner) {
            made.push_back(new EmptyController());
        }
        for (uint32_t owner = 1; owner <= kControllers; ++owner) {
            manager.AddController(made[owner - 1], owner);
        }
        manager.Update();
    }
    KRMessageManager messages;
    StillClock clock;
    ControllerManager manager;
};

void BM_ManagerUpdate(benchmark::State& state) {
    Setting setting;
    for (auto _ : state) {
        setting.manager.Update();
    }
    state.SetItemsProcessed(state.iterations() * kControllers);
}
BENCHMARK(BM_ManagerUpdate);

// The floor: the same virtual calls over a bare vector.
void BM_BareVirtualLoopFloor(benchmark::State& state) {
    std::vector<std::unique_ptr<KRController>> controllers;
    for (uint32_t i = 0; i < kControllers; ++i) {
        controllers.push_back(std::make_unique<EmptyController>());
    }
    for (auto _ : state) {
        for (const auto& controller : controllers) {
            controller->Update();
        }
    }
    state.SetItemsProcessed(state.iterations() * kControllers);
}
BENCHMARK(BM_BareVirtualLoopFloor);

// One owner's deletion, sent through the bus; only the send is timed. The owner gets a new
// controller afterwards, so the setting keeps its size.
void BM_OneDeletion(benchmark::State& state) {
    Setting setting;
    uint32_t owner = 0;
    for (auto _ : state) {
        owner = owner % kControllers + 1;
        EntityHandle handle;
        handle.Assign(owner, nullptr);
        EntityHandleMessage deleting(MsgType::EntityDeleting, handle);
        const auto start = std::chrono::steady_clock::now();
        setting.messages.Send(&deleting);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        setting.manager.AddController(new EmptyController(), owner);
        setting.manager.Update();
    }
}
BENCHMARK(BM_OneDeletion)->UseManualTime();

// The floor: one lookup in a map of the same owners, timed the same way.
void BM_MapLookupFloor(benchmark::State& state) {
    std::map<uint32_t, std::vector<KRController*>> byOwner;
    for (uint32_t owner = 1; owner <= kControllers; ++owner) {
        byOwner[owner].push_back(nullptr);
    }
    uint32_t owner = 0;
    for (auto _ : state) {
        owner = owner % kControllers + 1;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(byOwner.find(owner));
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_MapLookupFloor)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
