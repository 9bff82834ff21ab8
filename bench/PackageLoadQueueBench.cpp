// One package of 5,000 entries brought in through the package queue and the load queue, with
// entry loads that take 0.1 to 5 ms each. The loads run on a simulated millisecond clock (the
// queue's budget reads it), so the figures are the frame-time distribution the 85 ms budget
// gives: frames to completion, the longest frame (at most 85 ms plus one entry), the median
// and the 99th percentile. The measured time is the queue's own work per run.
#include "core/platform/FileServiceInstaller.h"
#include "core/platform/FileServiceRegistries.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/IFrameTimeSource.h"
#include "core/util/RandomGenerator.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/ResourceHandle.h"
#include "resources/files/PosixFileServices.h"
#include "resources/loading/PackageQueue.h"
#include "resources/loading/ResourceBundle.h"
#include "resources/loading/ResourceLoadQueue.h"
#include "resources/package/IPackageEntryLoader.h"
#include "resources/system/ResourceSystem.h"
#include "tests/support/DeviceTableDouble.h"
#include "tools/pkgwrite/PackageWriter.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 5000;

KRUnicodeString Wide(const std::string& text) {
    KRUnicodeString wide;
    wide.AssignNarrow(text.c_str());
    return wide;
}

// Microseconds kept, milliseconds read, as the platform clock reads.
class SimulatedClock final : public IFrameTimeSource {
public:
    uint32_t GetMilliseconds() override { return static_cast<uint32_t>(micros / 1000); }
    uint64_t micros = 0;
};

// Every load takes its drawn time on the simulated clock and yields nothing.
class TimedLoader final : public IPackageEntryLoader {
public:
    explicit TimedLoader(SimulatedClock& clock) : m_clock(clock) {}
    void Lookup(ResourceHandle& out, const UnicodeStringToken&, bool, int32_t,
                FileSource*) override {
        out.Reset();
        m_clock.micros += static_cast<uint64_t>(m_random.RandomInt(100, 5001));
    }

private:
    SimulatedClock& m_clock;
    RandomGenerator m_random;
};

struct Corpus {
    Corpus() {
        char pattern[] = "/tmp/amv-loadqueue-XXXXXX";
        folder = ::mkdtemp(pattern);
        PackageWriter writer;
        const std::vector<KRString> tags = {KRString("xml")};
        const std::string text = "<Property type='propertymap'/>";
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        for (int i = 0; i < kEntries; ++i) {
            const std::string name = "maps/entry" + std::to_string(i) + ".xml";
            writer.AddEntry(name.c_str(), bytes, tags, true);
        }
        package = (folder / "big.pak").string();
        writer.WriteFile(package.c_str());
        amv::os::InstallPosixFileServices(table);
    }
    ~Corpus() {
        UninstallFileServices();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    DeviceTableDouble table{2, {{0, 0}, {1, 1}}};
    fs::path folder;
    std::string package;
};

Corpus& GetCorpus() {
    static Corpus corpus;
    return corpus;
}

void BM_PackageOf5000Entries(benchmark::State& state) {
    Corpus& corpus = GetCorpus();
    PropertyLoaderRegistry registry{nullptr, nullptr};
    ResourceSystemSetup setup;
    setup.propertyLoaders = &registry;
    setup.dataFolder = Wide((corpus.folder / "data").string());
    ResourceSystem system(setup);

    std::vector<double> frames;
    int64_t frameCount = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RandomGenerator::Seed(7);
        SimulatedClock clock;
        TimedLoader loader(clock);
        PackageQueue packages(system.GetFileSystem(), system.GetDataRoot(), GetFileOpener(1), false,
                              nullptr);
        ResourceLoadQueueSetup queueSetup;
        queueSetup.packageQueue = &packages;
        queueSetup.database = &system.GetDatabase();
        queueSetup.entryLoader = &loader;
        queueSetup.clock = &clock;
        ResourceLoadQueue queue(queueSetup);
        queue.AddBundle(Wide("big.pak"), Wide(corpus.package));
        ResourceBundle* bundle = queue.GetBundles()[0];
        frames.clear();
        state.ResumeTiming();

        while (bundle->GetState() != ResourceBundle::kStateLoaded) {
            const uint64_t start = clock.micros;
            queue.Update();
            if (clock.micros != start) {
                frames.push_back(static_cast<double>(clock.micros - start) / 1000.0);
            } else if (bundle->GetState() == ResourceBundle::kStateQueued) {
                // The whole-file read runs beside the frames.
                state.PauseTiming();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                state.ResumeTiming();
            }
        }
        frameCount = static_cast<int64_t>(frames.size());
    }
    std::sort(frames.begin(), frames.end());
    if (!frames.empty()) {
        state.counters["frames"] = static_cast<double>(frameCount);
        state.counters["frame_max_ms"] = frames.back();
        state.counters["frame_median_ms"] = frames[frames.size() / 2];
        state.counters["frame_p99_ms"] = frames[frames.size() * 99 / 100];
        state.counters["frame_min_ms"] = frames.front();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEntries);
}
BENCHMARK(BM_PackageOf5000Entries)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
