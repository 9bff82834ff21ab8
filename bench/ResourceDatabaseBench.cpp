// The resource database's hot paths: a request answered from the cache, and the time-sliced
// release of a large cache within the load queue's 85 ms budget.
#include "core/platform/PlatformClock.h"
#include "core/refs/KRUResource.h"
#include "core/util/IKRStream.h"
#include "core/util/MemoryStream.h"
#include "core/util/StreamFactory.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/KRUResourceLoader.h"
#include "resources/database/ResourceCache.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/ResourceUsageTracker.h"
#include "resources/database/SkuPathResolver.h"
#include "resources/files/CompositeFileSystem.h"
#include "resources/files/FileSource.h"
#include "resources/package/ResourceKey.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

// One file, "config/game.xml", held in memory as a package would hold it.
class OneFileSource final : public FileSource {
public:
    explicit OneFileSource(StreamFactory& factory) : m_factory(factory) {}
    bool Exists(const char16_t* name) override {
        // The match is exact, so a request for "/Config/Game.xml" succeeds only if the leading
        // slash is gone and the letters are lower case by the time the name gets here.
        return std::u16string_view(name) == u"config/game.xml";
    }
    IKRStream* Open(const char16_t* name, int32_t, int32_t, int32_t label) override {
        if (!Exists(name)) {
            return m_factory.CreateFileStream(nullptr);
        }
        MemoryStream* stream = m_factory.CreateMemoryStream(4, label, 1);
        stream->Write("data", 4);
        // Back to the start after the write, so that a reader gets the four bytes instead of
        // beginning behind them.
        stream->Seek(0, 0);
        return stream;
    }
    bool IsWritable() override { return false; }
    bool FindVariant(KRUnicodeString& name, IFileCandidateEnumerator&, int32_t mode) override {
        // Folder searches are refused. Otherwise the name itself is the only variant, so it is
        // left as it came and the enumerator goes unused.
        return mode != kFindVariantFolders && Exists(name.CStr());
    }
    bool IsPackage() const override { return true; }

private:
    // Held by reference, so the factory has to outlive this source.
    StreamFactory& m_factory;
};

class BlobResource final : public KRUResource {
public:
    explicit BlobResource(const UnicodeStringToken& name) : KRUResource(name, 1) {}
    // Releasing a real resource frees device memory and more; a few microseconds each.
    ~BlobResource() override {
        // Spinning keeps the thread busy throughout, where a sleep this short could overshoot many
        // times over. At 4 microseconds each, 50,000 resources take at least 200 ms to destroy,
        // well over one 85 ms budget.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(4);
        while (std::chrono::steady_clock::now() < until) {
        }
    }
};

class BlobLoader final : public KRUResourceLoader {
public:
    BlobLoader() : KRUResourceLoader(69, {"xml"}) {}
    int32_t GetOpenKind() const override { return 2; }
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name, IKRStream&,
                          IKRUResourceFactory& factory, ResourceDatabase&, int32_t) override {
        // The stream is not read: the resource is made from its name alone.
        ResourceFactory::CreateRef(factory, out, name, 0);
    }
};

void CachedHitLookup(benchmark::State& state) {
    StreamFactory streams;
    CompositeFileSystem fileSystem(streams);
    fileSystem.AddSource(new OneFileSource(streams));
    ResourceUsageTracker tracker(nullptr, false);
    SkuPathResolver resolver(u"en", {u"en"});
    ResourceDatabaseSetup setup;
    // The setup holds plain addresses, so these objects are declared before the database and
    // destroyed after it.
    setup.fileSystem = &fileSystem;
    setup.usageTracker = &tracker;
    setup.skuResolver = &resolver;
    ResourceDatabase database(setup);
    database.RegisterLoader(1, new BlobLoader, new KRUTemplatedResourceFactory<BlobResource>);
    const UnicodeStringToken name(u"/Config/Game.xml");
    ResourceHandle out;
    // This lookup pays for finding and creating the resource, so that the timed loop measures only
    // repeats of it.
    database.Lookup(out, name, true, 1, nullptr);
    if (!out) {
        state.SkipWithError("the file was not found");
        return;
    }
    for (auto _ : state) {
        database.Lookup(out, name, true, 1, nullptr);
        benchmark::DoNotOptimize(out.Get());
    }
}
BENCHMARK(CachedHitLookup);

// 50,000 resources only the cache holds; each iteration is one frame's release with 85 ms.
void TimedReleaseOf50000(benchmark::State& state) {
    const PlatformClock clock;
    double worstMs = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResourceCache cache(nullptr, nullptr);
        for (int i = 0; i < 50000; ++i) {
            std::u16string key = u"r/";
            for (const char digit : std::to_string(i)) {
                key += static_cast<char16_t>(digit);
            }
            // The handle is a temporary that ends with the statement. One kept alive here would
            // leave the resource referenced and out of reach of the release.
            cache.Insert(MakeResourceKey(key.c_str(), 1),
                         ResourceHandle(new BlobResource(UnicodeStringToken(key.c_str()))));
        }
        state.ResumeTiming();
        bool done = false;
        while (!done) {
            const uint64_t start = clock.GetMilliseconds();
            done = cache.ReleaseUnreferencedTimed(85);
            // The clock counts whole milliseconds, so a single reading can be off by almost one.
            worstMs = std::max(worstMs, static_cast<double>(clock.GetMilliseconds() - start));
            ++frames;
        }
    }
    state.counters["worst_frame_ms"] = worstMs;
    // Shown per iteration: 9 calls over 3 iterations appear as 3.
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
// A fixed count bounds the untimed filling, here 150,000 resources in all.
BENCHMARK(TimedReleaseOf50000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
BENCHMARK_MAIN();
