/*
 * Measures what the attachment manager and its deferred update list cost, using records whose own
 * update does almost nothing. One pair of benchmarks sets the manager's frame against a plain loop
 * over the same number of records. The other pair sets flushing 5,000 additions against a vector
 * with a hash set. The records are owned by the benchmark and the lists hold raw pointers to them,
 * so the records have to outlive the lists.
 */
#include "core/strings/StringToken.h"
#include "world/attach/AttachmentManager.h"
#include "world/attach/AttachmentUpdateList.h"
#include "world/attach/IAttachment.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace {

constexpr int32_t kRecords = 5000;

// The cheapest record: its update only touches memory.
class EmptyRecord final : public IAttachment {
public:
    void Update() override {
        // The counter gives the call a real write, and the clobber stops the compiler from merging
        // the writes of successive updates.
        ++m_updates;
        benchmark::ClobberMemory();
    }
    int32_t GetKind() const override { return kKindParticle; }
    const StringToken& GetName() const override { return m_name; }
    void Enable() override {}
    void Disable() override {}

private:
    StringToken m_name;
    uint64_t m_updates = 0;
};

// Each record is allocated by itself, so its address stays the same when the vector grows and the
// lists can keep plain pointers.
std::vector<std::unique_ptr<EmptyRecord>> MakeRecords(int32_t count) {
    std::vector<std::unique_ptr<EmptyRecord>> records;
    for (int32_t i = 0; i < count; ++i) {
        records.push_back(std::make_unique<EmptyRecord>());
    }
    return records;
}

// The manager's frame: flush, update each active record, flush.
void BM_ManagerUpdate(benchmark::State& state) {
    auto records = MakeRecords(kRecords);
    // Declared after the records, so the manager is destroyed while the records it points to still
    // exist.
    AttachmentManager manager(nullptr);
    for (auto& record : records) {
        manager.GetUpdateList()->AddDeferred(record.get());
    }
    // Takes the 5,000 waiting records into the active list before timing, so the timed frames find
    // nothing to add.
    manager.Update();
    for (auto _ : state) {
        manager.Update();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ManagerUpdate);

// Floor: a loop calling the same updates over a vector of the same records.
void BM_UpdateLoopFloor(benchmark::State& state) {
    auto records = MakeRecords(kRecords);
    // Calls go through the interface pointer, as they must in a list of mixed attachments.
    std::vector<IAttachment*> active;
    for (auto& record : records) {
        active.push_back(record.get());
    }
    for (auto _ : state) {
        for (IAttachment* record : active) {
            record->Update();
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_UpdateLoopFloor);

// 5,000 new records flushed into a list already holding 5,000.
void BM_FlushAdditions(benchmark::State& state) {
    auto held = MakeRecords(kRecords);
    auto added = MakeRecords(kRecords);
    for (auto _ : state) {
        state.PauseTiming();
        // Flushing changes the list, so each iteration needs a new one. It is filled and flushed
        // once with the held records while the timer stands still.
        auto list = std::make_unique<AttachmentUpdateList>();
        for (auto& record : held) {
            list->AddDeferred(record.get());
        }
        list->Flush();
        for (auto& record : added) {
            list->AddDeferred(record.get());
        }
        state.ResumeTiming();
        // The part that is timed: merging 5,000 waiting records into 5,000 active ones.
        list->Flush();
        benchmark::DoNotOptimize(list->GetActiveList().data());
        state.PauseTiming();
        // The list is freed with the timer paused, so its teardown does not count towards the
        // flush.
        list.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_FlushAdditions);

// Peer: the same flush as a vector whose duplicates a hash set finds.
void BM_FlushAdditionsHashSetPeer(benchmark::State& state) {
    auto held = MakeRecords(kRecords);
    auto added = MakeRecords(kRecords);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<IAttachment*> active;
        // Mirrors active, so membership is one hash lookup. Both have to be filled together for
        // that to hold.
        std::unordered_set<const IAttachment*> members;
        for (auto& record : held) {
            active.push_back(record.get());
            members.insert(record.get());
        }
        std::vector<IAttachment*> pending;
        for (auto& record : added) {
            pending.push_back(record.get());
        }
        state.ResumeTiming();
        for (IAttachment* record : pending) {
            // The second part of the result is false for a record already present, which is then
            // skipped. Here held and added share no record, so all 5,000 are appended and active
            // ends with 10,000.
            if (members.insert(record).second) {
                active.push_back(record);
            }
        }
        pending.clear();
        benchmark::DoNotOptimize(active.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_FlushAdditionsHashSetPeer);

} // namespace

BENCHMARK_MAIN();
