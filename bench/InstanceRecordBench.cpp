// The instance record table's save section (2,000 records of 1 KiB written and read back into
// a fresh table) beside copying the same bytes once (floor), and a material request's walk
// through 50 redirection tables of 100 pairs beside one hash-map look-up of the name (peer).
#include "core/strings/KRUnicodeString.h"
#include "core/util/StreamFactory.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/ResourceUsageTracker.h"
#include "resources/database/SkuPathResolver.h"
#include "resources/files/CompositeFileSystem.h"
#include "resources/registry/MaterialRemapTable.h"
#include "world/setting/InstanceRecordTable.h"
#include "world/setting/SaveStream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Measures the record table's save section and the material remap walk, each next to bare
// standard-library code doing comparable work. The save case fills one table ahead of timing, then
// sends it through an in-memory stream into a second table on every pass; its floor moves the same
// amount of payload. The remap case and its hash-map peer draw their pairs from the same name
// generator and ask for the same name. Set-up stays outside the timed loops, and each pass begins
// with its own stream, table or path, so nothing carries over from the pass before.
constexpr uint32_t kRecords = 2000;
constexpr uint32_t kRecordBytes = 1024;

// Keys are the multiples of seven from 7 to 14,000, so they are distinct, leave gaps and never
// include zero.
void FillTable(InstanceRecordTable& table) {
    for (uint32_t guid = 1; guid <= kRecords; ++guid) {
        auto buffer = std::make_unique<RecordByteBuffer>(kRecordBytes);
        // The fill is the guid's low byte, so neighbouring records differ: record 255 is all 0xff,
        // 256 all zero and 257 all ones.
        std::memset(buffer->Data(), static_cast<int>(guid & 0xff), kRecordBytes);
        table.SetBuffer(guid * 7, std::move(buffer), false);
    }
}

void InstanceRecordsSaveAndLoad(benchmark::State& state) {
    NullPropertyMapSerializer serializer;
    InstanceRecordTable table(&serializer, nullptr);
    FillTable(table);
    for (auto _ : state) {
        // The stream and the second table are made and destroyed inside the loop, so their
        // allocations and clean-up are part of the time. Save has to come first, as Load reads
        // what it left in the stream.
        MemorySaveStream stream;
        table.Save(stream);
        InstanceRecordTable loaded(&serializer, nullptr);
        loaded.Load(stream, InstanceRecordTable::kSectionTag);
        benchmark::DoNotOptimize(loaded.Count());
    }
    // One pass counts 2,000 x 1,024 = 2,048,000 bytes. The payload is counted once although it is
    // both written and read, which keeps the rate comparable with the floor's.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecords * kRecordBytes);
}
BENCHMARK(InstanceRecordsSaveAndLoad);

// Floor: the records' bytes copied once, into a block made for them.
void CopyTheSameBytes(benchmark::State& state) {
    // One vector per record puts the sources in separate heap blocks, as the table's records have
    // a buffer each.
    std::vector<std::vector<uint8_t>> records(kRecords, std::vector<uint8_t>(kRecordBytes, 1));
    for (auto _ : state) {
        // The vector zeroes its storage before the copy, so the floor holds an allocation, a fill
        // and the copy.
        std::vector<uint8_t> copy(static_cast<size_t>(kRecords) * kRecordBytes);
        for (uint32_t i = 0; i < kRecords; ++i) {
            std::memcpy(copy.data() + static_cast<size_t>(i) * kRecordBytes, records[i].data(),
                        kRecordBytes);
        }
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecords * kRecordBytes);
}
BENCHMARK(CopyTheSameBytes);

constexpr int kTables = 50;
constexpr int kPairs = 100;

// Widens char by char without decoding, which is right for ASCII only; the names built below are
// plain ASCII.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Name(49, 50, "m") gives "Materials/t49_m50"; with "r" it gives the name that pair is redirected
// to.
std::string Name(int table, int pair, const char* kind) {
    return "Materials/t" + std::to_string(table) + "_" + kind + std::to_string(pair);
}

// The request's stem is redirected by the last table, so every table is asked.
void MaterialRequestThrough50Tables(benchmark::State& state) {
    StreamFactory streams;
    CompositeFileSystem fileSystem(streams);
    ResourceUsageTracker tracker(nullptr, false);
    SkuPathResolver resolver(u"en", {u"en"});
    ResourceDatabaseSetup setup;
    setup.fileSystem = &fileSystem;
    setup.usageTracker = &tracker;
    setup.skuResolver = &resolver;
    ResourceDatabase database(setup);
    for (int t = 0; t < kTables; ++t) {
        KRIntrusivePointer<IKRPropertyContainer> map(new KRPropertyMap());
        KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        for (int p = 0; p < kPairs; ++p) {
            auto* pair = new KRPropertyMap();
            KRPropertyMap::SetUnicodeString(*pair, StringToken("From"),
                                            KRUnicodeString(Wide(Name(t, p, "m")).c_str()));
            KRPropertyMap::SetUnicodeString(*pair, StringToken("To"),
                                            KRUnicodeString(Wide(Name(t, p, "r")).c_str()));
            list->AppendValue(16, MakeRefObjectValue(pair));
        }
        KRPropertyMap::SetObject(*map, StringToken("Redirection"), list.Get());
        database.AppendMaterialRemaps(
            KRIntrusivePointer<MaterialRemapTable>(new MaterialRemapTable(map.Get())));
    }
    // The pairs are stored without an extension but the request ends in ".krmat", so the look-up
    // has to work on the stem.
    const KRUnicodeString request(Wide(Name(kTables - 1, kPairs / 2, "m") + ".krmat").c_str());
    for (auto _ : state) {
        // ApplyMaterialRemaps works on the path in place, so each pass needs a fresh copy of the
        // request. The peer copies its string too, which keeps the two loops alike.
        KRUnicodeString path(request);
        database.ApplyMaterialRemaps(path);
        benchmark::DoNotOptimize(path.CStr());
    }
}
BENCHMARK(MaterialRequestThrough50Tables);

// Peer: one look-up of the whole name in a hash map of every pair.
void OneHashMapLookup(benchmark::State& state) {
    std::unordered_map<std::u16string, std::u16string> pairs;
    for (int t = 0; t < kTables; ++t) {
        for (int p = 0; p < kPairs; ++p) {
            // A hash map matches whole keys only, so the extension is part of both names here. The
            // map ends with 50 x 100 = 5,000 entries.
            pairs.emplace(Wide(Name(t, p, "m") + ".krmat"), Wide(Name(t, p, "r") + ".krmat"));
        }
    }
    const std::u16string request = Wide(Name(kTables - 1, kPairs / 2, "m") + ".krmat");
    for (auto _ : state) {
        std::u16string path(request);
        const auto found = pairs.find(path);
        if (found != pairs.end()) {
            path = found->second;
        }
        benchmark::DoNotOptimize(path.data());
    }
}
BENCHMARK(OneHashMapLookup);

} // namespace

BENCHMARK_MAIN();
