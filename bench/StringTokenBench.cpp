/*
 * Measures interned string tokens and the CRC-32 routine against library counterparts:
 * std::unordered_map for the lookup and zlib for the checksum. The lookups share one set of
 * generated keys, built once on first use, and the checksums run over the same generated bytes.
 * The project's checksum is compared with zlib's before it is timed, so a wrong result ends that
 * run with an error instead of a figure.
 */
#include "core/strings/Crc32.h"
#include "core/strings/StringToken.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Keys shaped like property keys and message names: 10 to 30 bytes.
std::vector<std::string> MakeKeys() {
    static const char* const stems[] = {"Animal",   "Property", "Message", "Resource",
                                        "Behavior", "Entity",   "Camera",  "Exhibit"};
    std::vector<std::string> keys;
    for (int i = 0; i < 1024; ++i) {
        std::string key = std::string(stems[i % 8]) + "Key_" + std::to_string(i * 7919);
        // Cuts or pads to 10 to 30 characters. Key 20 has 18 characters and gains twelve x's,
        // while key 0 is cut to "AnimalKey_". Cutting can make keys equal: key 168 ends up the
        // same as key 0.
        key.resize(10 + static_cast<size_t>(i % 21), 'x');
        keys.push_back(key);
    }
    return keys;
}

const std::vector<std::string>& Keys() {
    static const std::vector<std::string> keys = MakeKeys();
    return keys;
}

void BM_TokenAssignExisting(benchmark::State& state) {
    const auto& keys = Keys();
    // Keep every entry alive so each Assign is a pure lookup.
    std::vector<StringToken> held;
    held.reserve(keys.size());
    for (const std::string& key : keys) {
        held.emplace_back(key.c_str());
    }
    StringToken token;
    size_t i = 0;
    for (auto _ : state) {
        token.Assign(keys[i].c_str());
        benchmark::DoNotOptimize(token.GetEntry());
        // The mask wraps the index only because there are exactly 1024 keys, a power of two;
        // another key count needs another wrap.
        i = (i + 1) & 1023;
    }
    // Every token of the program shares the table: its size decides how much of the index the
    // lookups touch.
    state.counters["entries"] = static_cast<double>(StringTokenTable::EntryCount());
}
BENCHMARK(BM_TokenAssignExisting);

void BM_TokenCopyRelease(benchmark::State& state) {
    // Stays alive through the loop, so releasing a copy does not give up the last reference to the
    // entry.
    const StringToken source(Keys()[17].c_str());
    for (auto _ : state) {
        StringToken copy(source);
        benchmark::DoNotOptimize(copy.GetEntry());
        copy.Release();
    }
}
BENCHMARK(BM_TokenCopyRelease);

void BM_UnorderedMapFind(benchmark::State& state) {
    const auto& keys = Keys();
    std::unordered_map<std::string, int> map;
    for (size_t k = 0; k < keys.size(); ++k) {
        // For a repeated key emplace keeps the first index, so the map may hold fewer than 1024
        // entries, yet each find still succeeds.
        map.emplace(keys[k], static_cast<int>(k));
    }
    size_t i = 0;
    for (auto _ : state) {
        auto it = map.find(keys[i]);
        benchmark::DoNotOptimize(it);
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_UnorderedMapFind);

std::vector<unsigned char> MakeBytes(size_t size) {
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // Since 131 is odd, 256 bytes in a row take every value once; the run begins 7, 138, 13.
        bytes[i] = static_cast<unsigned char>((i * 131 + 7) & 0xFF);
    }
    return bytes;
}

void BM_Crc32(benchmark::State& state) {
    const auto bytes = MakeBytes(static_cast<size_t>(state.range(0)));
    // In zlib a checksum starts from 0, so this one call covers the whole buffer.
    const uLong expected = crc32(0L, bytes.data(), static_cast<uInt>(bytes.size()));
    if (Crc32(bytes.data(), bytes.size()) != expected) {
        state.SkipWithError("Crc32 differs from zlib");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(Crc32(bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(16)->Arg(256)->Arg(4096);

void BM_ZlibCrc32(benchmark::State& state) {
    const auto bytes = MakeBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
    }
    // Bytes and not passes are counted, so the three sizes can be compared as throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ZlibCrc32)->Arg(16)->Arg(256)->Arg(4096);

} // namespace

BENCHMARK_MAIN();
