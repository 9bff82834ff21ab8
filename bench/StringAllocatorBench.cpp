/*
 * Compares the default string allocator with malloc in two patterns: a single buffer taken and
 * returned at once, and a batch of mixed sizes held together and then returned. Each pool
 * benchmark has a malloc twin with the same sizes in the same order, so their rows can be read
 * side by side. The results count only as a pair, so a change to one twin's sizes or loop belongs
 * in the other as well.
 */
#include "core/strings/DefaultStringAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// One buffer taken and given back at once: the free-list pop and push against malloc.
void BM_PoolAllocateFree(benchmark::State& state) {
    IKRStringAllocator* alloc = GetDefaultStringAllocator();
    const auto size = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        // Set afresh on each pass, so nothing done to count in one pass can carry into the next.
        uint32_t count = size;
        void* buffer = alloc->Allocate(count, 1);
        benchmark::DoNotOptimize(buffer);
        alloc->Free(buffer);
    }
}

void BM_MallocFree(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* buffer = std::malloc(size);
        // Without this the compiler may remove the malloc and free pair altogether.
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
    }
}

// Many live buffers of mixed sizes, as when a level's names are loaded and dropped.
constexpr uint32_t kMixedSizes[] = {8, 12, 16, 24, 32, 48, 64, 100, 128};
// Not a multiple of the nine sizes: 1024 is 113 times 9 plus 7, so sizes 8 to 64 come 114 times
// each and 100 and 128 come 113 times.
constexpr size_t kBatch = 1024;

void BM_PoolBatchMixed(benchmark::State& state) {
    IKRStringAllocator* alloc = GetDefaultStringAllocator();
    std::vector<void*> buffers(kBatch);
    for (auto _ : state) {
        for (size_t i = 0; i < kBatch; ++i) {
            uint32_t count = kMixedSizes[i % std::size(kMixedSizes)];
            buffers[i] = alloc->Allocate(count, 1);
        }
        benchmark::DoNotOptimize(buffers.data());
        // Buffers go back in the order they were taken, oldest first, unlike the single-buffer
        // case.
        for (void* buffer : buffers) {
            alloc->Free(buffer);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}

void BM_MallocBatchMixed(benchmark::State& state) {
    std::vector<void*> buffers(kBatch);
    for (auto _ : state) {
        for (size_t i = 0; i < kBatch; ++i) {
            buffers[i] = std::malloc(kMixedSizes[i % std::size(kMixedSizes)]);
        }
        benchmark::DoNotOptimize(buffers.data());
        for (void* buffer : buffers) {
            std::free(buffer);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}

} // namespace

BENCHMARK(BM_PoolAllocateFree)->Arg(8)->Arg(12)->Arg(16)->Arg(32)->Arg(64)->Arg(128);
BENCHMARK(BM_MallocFree)->Arg(8)->Arg(12)->Arg(16)->Arg(32)->Arg(64)->Arg(128);
BENCHMARK(BM_PoolBatchMixed);
BENCHMARK(BM_MallocBatchMixed);

BENCHMARK_MAIN();
