// Cold loads of 2,000 small property maps through the resource system: loose files in the SKU
// layout against the same maps from one mounted package, the system calls alone that a loose
// load cannot avoid, and what each of them costs.
#include "core/platform/FileServiceInstaller.h"
#include "core/platform/FileServiceRegistries.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/PropertyMapFactory.h"
#include "properties/xml/CorePropertyRegistrations.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/files/PosixFileServices.h"
#include "resources/package/PackfileArchive.h"
#include "resources/system/CoreResourceFactoryRegistrar.h"
#include "resources/system/ResourceRequests.h"
#include "resources/system/ResourceSystem.h"
#include "tests/support/DeviceTableDouble.h"
#include "tools/pkgwrite/PackageWriter.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kMapCount = 2000;

std::string MapName(int index) {
    char name[64];
    std::snprintf(name, sizeof name, "Maps/Group%02d/Map%04d.pmp", index % 20, index);
    return name;
}

std::string MapText(int index) {
    return "<Property type='propertymap'><Property name='Index' type='int' val='" +
           std::to_string(index) + "'/><Property name='Label' type='unicodestring' val='map " +
           std::to_string(index) + "'/><Property name='Scale' type='float' val='1.5'/></Property>";
}

KRUnicodeString Wide(const std::string& text) {
    KRUnicodeString wide;
    wide.AssignNarrow(text.c_str());
    return wide;
}

// The maps loose in the SKU layout and packed into one package, written once.
struct Corpus {
    Corpus() {
        folder = fs::temp_directory_path() / ("amv_resload_" + std::to_string(::getpid()));
        PackageWriter writer;
        for (int i = 0; i < kMapCount; ++i) {
            const std::string name = MapName(i);
            const std::string text = MapText(i);
            const fs::path loose = folder / "data" / "US" / fs::path(name).parent_path() / "US" /
                                   fs::path(name).filename();
            fs::create_directories(loose.parent_path());
            std::ofstream(loose, std::ios::binary) << text;
            const std::vector<uint8_t> bytes(text.begin(), text.end());
            writer.AddEntry(name.c_str(), bytes, {}, true);
        }
        package = (folder / "Maps.pkg").string();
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

// A fresh resource system: nothing cached, nothing parsed.
struct ColdSystem {
    explicit ColdSystem(bool packaged) {
        ResourceSystemSetup setup;
        setup.skus.push_back(Wide("us"));
        setup.registrar = &registrar;
        setup.propertyLoaders = &registry;
        setup.dataFolder = Wide((GetCorpus().folder / "data").string());
        system = std::make_unique<ResourceSystem>(setup);
        CoreLoaderServices services;
        services.registry = &registry;
        services.mapFactory = &mapFactory;
        services.archetypes = system.get();
        loaders = std::make_unique<CoreLoaderRegistration>(services);
        if (packaged) {
            const KRUnicodeString path = Wide(GetCorpus().package);
            auto* archive =
                new PackfileArchive(GetFileOpener(1), &system->GetDataRoot(), path.CStr(), false);
            int32_t state = archive->Poll(system->GetFileSystem());
            while (state == PackfileArchive::kStatePending) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                state = archive->Poll(system->GetFileSystem());
            }
            if (state != PackfileArchive::kStateReady) {
                delete archive;
            }
        }
    }
    ~ColdSystem() {
        system.reset();
        loaders.reset();
    }

    PropertyMapFactory mapFactory;
    PropertyLoaderRegistry registry{nullptr, nullptr};
    CoreResourceFactoryRegistrar registrar;
    std::unique_ptr<ResourceSystem> system;
    std::unique_ptr<CoreLoaderRegistration> loaders;
};

// entries: kernel entries that do no work (getppid) made after each map is loaded.
void LoadAll(benchmark::State& state, bool packaged, int entries = 0) {
    std::vector<UnicodeStringToken> names;
    for (int i = 0; i < kMapCount; ++i) {
        names.emplace_back(Wide(MapName(i)));
    }
    int64_t loaded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto cold = std::make_unique<ColdSystem>(packaged);
        state.ResumeTiming();
        for (const UnicodeStringToken& name : names) {
            const KRIntrusivePointer<IKRPropertyContainer> map =
                RequestPropertyMapRef(cold->system->GetDatabase(), name, true);
            loaded += map ? 1 : 0;
            for (int entry = 0; entry < entries; ++entry) {
                benchmark::DoNotOptimize(::getppid());
            }
            benchmark::DoNotOptimize(map.Get());
        }
        state.PauseTiming();
        cold.reset();
        state.ResumeTiming();
    }
    if (loaded != static_cast<int64_t>(state.iterations()) * kMapCount) {
        state.SkipWithError("not every map loaded");
    }
    state.SetItemsProcessed(loaded);
}

void BM_ColdLoadLoose(benchmark::State& state) {
    LoadAll(state, false);
}
BENCHMARK(BM_ColdLoadLoose)->Unit(benchmark::kMillisecond);

void BM_ColdLoadPackaged(benchmark::State& state) {
    LoadAll(state, true);
}
BENCHMARK(BM_ColdLoadPackaged)->Unit(benchmark::kMillisecond);
// The packaged load with as many kernel entries per map as a loose load makes system calls (open,
// read, close), each doing no work: the least those calls can cost, counting what entering the
// kernel does to the caches and address translations the load's own work then misses.
void BM_ColdLoadPackagedWithKernelEntries(benchmark::State& state) {
    LoadAll(state, true, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ColdLoadPackagedWithKernelEntries)->Arg(3)->Unit(benchmark::kMillisecond);

std::vector<std::string> LoosePaths() {
    std::vector<std::string> paths;
    for (int i = 0; i < kMapCount; ++i) {
        const fs::path name = MapName(i);
        paths.push_back(
            (GetCorpus().folder / "data" / "US" / name.parent_path() / "US" / name.filename())
                .string());
    }
    return paths;
}

// The floor of a loose load: the system calls that no loose read can avoid (open, one read that
// stops short of its buffer, close) on paths already spelt as on disk, without finding, parsing
// or caching.
void BM_LooseSystemCallFloor(benchmark::State& state) {
    const std::vector<std::string> paths = LoosePaths();
    std::vector<char> buffer(4096);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& path : paths) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            const ssize_t got = fd < 0 ? -1 : ::read(fd, buffer.data(), buffer.size());
            if (got <= 0 || static_cast<size_t>(got) == buffer.size()) {
                state.SkipWithError("map not read");
                return;
            }
            bytes += got;
            ::close(fd);
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMapCount);
}
BENCHMARK(BM_LooseSystemCallFloor)->Unit(benchmark::kMillisecond);

// What one system call of a loose load costs here, alone, over the same 2,000 files: none (the
// cost of entering the kernel), open by full path, open by name in an open folder, fstat, a read
// of a whole map, close, and a look for news on an empty inotify queue.
enum SystemCall { kNone, kOpen, kOpenAt, kFstat, kRead, kClose, kNoNews };

void BM_LooseSystemCall(benchmark::State& state) {
    const auto call = static_cast<SystemCall>(state.range(0));
    static const char* const kLabels[] = {"none (getppid)", "open",  "openat in folder", "fstat",
                                          "read",           "close", "inotify, no news"};
    state.SetLabel(kLabels[call]);
    const std::vector<std::string> paths = LoosePaths();
    std::vector<int> folders;
    std::vector<std::string> leaves;
    for (const std::string& path : paths) {
        const fs::path full(path);
        folders.push_back(::open(full.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        leaves.push_back(full.filename().string());
    }
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::vector<int> files(paths.size(), -1);
    const auto openAll = [&] {
        for (size_t i = 0; i < paths.size(); ++i) {
            files[i] = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        }
    };
    const auto closeAll = [&] {
        for (int& fd : files) {
            if (fd >= 0) {
                ::close(fd);
            }
            fd = -1;
        }
    };
    alignas(inotify_event) char buffer[4096];
    int64_t sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (call == kFstat || call == kRead || call == kClose) {
            openAll();
        }
        state.ResumeTiming();
        for (size_t i = 0; i < paths.size(); ++i) {
            struct stat info {};
            switch (call) {
            case kNone:
                sum += ::getppid();
                break;
            case kOpen:
                files[i] = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
                break;
            case kOpenAt:
                files[i] =
                    ::openat(folders[i], leaves[i].c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
                break;
            case kFstat:
                sum += ::fstat(files[i], &info) == 0 ? info.st_size : -1;
                break;
            case kRead:
                sum += ::read(files[i], buffer, sizeof buffer);
                break;
            case kClose:
                ::close(files[i]);
                files[i] = -1;
                break;
            case kNoNews:
                sum += ::read(events, buffer, sizeof buffer);
                break;
            }
        }
        state.PauseTiming();
        closeAll();
        state.ResumeTiming();
    }
    for (const int fd : folders) {
        ::close(fd);
    }
    ::close(events);
    benchmark::DoNotOptimize(sum);
    state.counters["per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kMapCount,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LooseSystemCall)->DenseRange(kNone, kNoNews)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
