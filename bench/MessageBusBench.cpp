#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kType = 4242;
constexpr int kBatch = 10000;

// Does as little as a listener can while still being observed.
class CountingListener final : public KRUListener {
public:
    CountingListener(KRMessageManager* manager, int32_t priority)
        : KRUListener(priority, manager) {}
    void OnMessage(KRMessage* message) override {
        m_sum += message->GetTypeId();
        benchmark::DoNotOptimize(m_sum);
    }

private:
    int64_t m_sum = 0;
};

// Listeners of mixed priorities under one type id, and a few other ids beside it so the
// lookup is a real search.
struct Subscribed {
    explicit Subscribed(int count) {
        for (int i = 0; i < count; ++i) {
            listeners.push_back(std::make_unique<CountingListener>(&manager, i % 3));
            manager.Subscribe(kType, listeners.back().get());
        }
        for (int32_t id = 1; id <= 64; ++id) {
            others.push_back(std::make_unique<CountingListener>(&manager, 0));
            manager.Subscribe(kType + id * 97, others.back().get());
        }
    }
    KRMessageManager manager;
    std::vector<std::unique_ptr<CountingListener>> listeners;
    std::vector<std::unique_ptr<CountingListener>> others;
};

void BM_Send(benchmark::State& state) {
    Subscribed bus(static_cast<int>(state.range(0)));
    KRMessage message(kType);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bus.manager.Send(&message));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Send)->Arg(1)->Arg(10)->Arg(100);

// The floor: the same calls through a plain vector of callbacks, no lookup, no bookkeeping.
void BM_CallbackVectorFloor(benchmark::State& state) {
    int64_t sum = 0;
    std::vector<std::function<void(const KRMessage&)>> callbacks;
    for (int64_t i = 0; i < state.range(0); ++i) {
        callbacks.emplace_back([&sum](const KRMessage& message) {
            sum += message.GetTypeId();
            benchmark::DoNotOptimize(sum);
        });
    }
    KRMessage message(kType);
    for (auto _ : state) {
        for (const auto& callback : callbacks) {
            callback(message);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CallbackVectorFloor)->Arg(1)->Arg(10)->Arg(100);

// Heap messages posted, then one frame's Update delivering and releasing them all.
void BM_PostUpdate(benchmark::State& state) {
    Subscribed bus(1);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            bus.manager.Post(new KRMessage(kType));
        }
        bus.manager.Update();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PostUpdate);

// The floor for the same frame: messages queued in a vector, then called back and deleted.
void BM_PostUpdateFloor(benchmark::State& state) {
    int64_t sum = 0;
    const std::function<void(const KRMessage&)> callback = [&sum](const KRMessage& message) {
        sum += message.GetTypeId();
        benchmark::DoNotOptimize(sum);
    };
    std::vector<KRMessage*> queue;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            queue.push_back(new KRMessage(kType));
        }
        for (KRMessage* message : queue) {
            callback(*message);
        }
        for (KRMessage* message : queue) {
            delete message;
        }
        queue.clear();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PostUpdateFloor);

} // namespace

BENCHMARK_MAIN();
