// Package extraction against zlib's own uncompress of the same bytes (the floor) and against
// the same files read loose; and the registration walk of a large package.
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/util/IKRStream.h"
#include "core/util/StreamFactory.h"
#include "resources/database/ResourceHandle.h"
#include "resources/files/CompositeFileSystem.h"
#include "resources/files/FileCacheFilter.h"
#include "resources/files/LooseFileSource.h"
#include "resources/files/PosixFileOpener.h"
#include "resources/files/PosixFileQuery.h"
#include "resources/package/IPackageEntryLoader.h"
#include "resources/package/PackageReader.h"
#include "resources/package/PackfileArchive.h"
#include "tools/pkgwrite/PackageWriter.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kEntryCount = 4000;
constexpr uint32_t kEntrySize = 16384;
constexpr uint32_t kRegisterCount = 20000;

// Text-like content that deflates about 3:1, the same on every run.
std::vector<uint8_t> Content(uint32_t index) {
    std::vector<uint8_t> bytes(kEntrySize);
    uint32_t state = index * 2654435761u + 7u;
    for (uint32_t i = 0; i < kEntrySize; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<uint8_t>(i % 4 == 0 ? state >> 24 : 'a' + (state >> 28));
    }
    return bytes;
}

std::string EntryName(uint32_t index) {
    char name[64];
    std::snprintf(name, sizeof name, "data/folder%02u/entry%05u.bin", index % 50, index);
    return name;
}

std::u16string Widen(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// The 64 MB package on disk, its entries loose beside it, and its records in memory.
struct Corpus {
    fs::path folder;
    std::u16string packagePath;
    std::vector<std::u16string> wideNames;
    std::vector<PackageWriter::Entry> entries;
    uint64_t totalBytes = 0;

    Corpus() {
        folder = fs::temp_directory_path() / ("amv_pkgbench_" + std::to_string(::getpid()));
        fs::create_directories(folder / "loose");
        PackageWriter writer;
        for (uint32_t i = 0; i < kEntryCount; ++i) {
            const std::string name = EntryName(i);
            const std::vector<uint8_t> bytes = Content(i);
            writer.AddEntry(name.c_str(), bytes, {}, i % 2 == 1);
            const fs::path loose = folder / "loose" / name;
            fs::create_directories(loose.parent_path());
            std::FILE* file = std::fopen(loose.c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
            wideNames.push_back(Widen(name));
            totalBytes += bytes.size();
        }
        const std::string path = (folder / "big.pkg").string();
        writer.WriteFile(path.c_str());
        packagePath = Widen(path);
        entries = writer.GetEntries();
    }
    ~Corpus() {
        std::error_code error;
        fs::remove_all(folder, error);
    }
};

Corpus& GetCorpus() {
    static Corpus corpus;
    return corpus;
}

bool ReadPackage(PackageReader& reader, const std::u16string& path) {
    if (!reader.Open(path.c_str())) {
        return false;
    }
    int32_t state = reader.PollRead();
    while (state == 2) {
        state = reader.PollRead();
    }
    return state == 1 && reader.ReadDirectory();
}

void BM_PackageExtract(benchmark::State& state) {
    Corpus& corpus = GetCorpus();
    amv::os::PosixFileOpener opener;
    PackageReader reader(&opener);
    if (!ReadPackage(reader, corpus.packagePath)) {
        state.SkipWithError("package not read");
        return;
    }
    std::vector<uint8_t> out(kEntrySize);
    // One pass first, untimed: the floor's input was touched when the corpus was built, and on
    // a guest whose hypervisor shadows page tables the first touch of each page of a freshly
    // read package costs a fault of its own (about 6 us a page here), which is no cost of
    // extraction. BM_PackageReadAndExtract keeps that cost.
    for (const std::u16string& name : corpus.wideNames) {
        reader.Extract(name.c_str(), 1, 0, out.data(), kEntrySize);
    }
    uint64_t extracted = 0;
    for (auto _ : state) {
        for (const std::u16string& name : corpus.wideNames) {
            extracted += reader.Extract(name.c_str(), 1, 0, out.data(), kEntrySize) ? 1 : 0;
            benchmark::ClobberMemory();
        }
    }
    if (extracted != state.iterations() * corpus.wideNames.size()) {
        state.SkipWithError("not every entry extracted");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.totalBytes));
}
BENCHMARK(BM_PackageExtract)->Unit(benchmark::kMillisecond);

// The whole road: the file read into memory, the directory, every entry extracted.
void BM_PackageReadAndExtract(benchmark::State& state) {
    Corpus& corpus = GetCorpus();
    amv::os::PosixFileOpener opener;
    std::vector<uint8_t> out(kEntrySize);
    for (auto _ : state) {
        PackageReader reader(&opener);
        if (!ReadPackage(reader, corpus.packagePath)) {
            state.SkipWithError("package not read");
            return;
        }
        for (const std::u16string& name : corpus.wideNames) {
            benchmark::DoNotOptimize(reader.Extract(name.c_str(), 1, 0, out.data(), kEntrySize));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.totalBytes));
}
BENCHMARK(BM_PackageReadAndExtract)->Unit(benchmark::kMillisecond);

// The floor: zlib's uncompress of the compressed entries and a copy of the stored ones.
void BM_ZlibUncompressFloor(benchmark::State& state) {
    Corpus& corpus = GetCorpus();
    std::vector<uint8_t> out(kEntrySize);
    for (auto _ : state) {
        for (const PackageWriter::Entry& entry : corpus.entries) {
            if (entry.compression == 1) {
                uLongf size = kEntrySize;
                benchmark::DoNotOptimize(uncompress(out.data(), &size, entry.bytes.data(),
                                                    static_cast<uLong>(entry.bytes.size())));
            } else {
                std::memcpy(out.data(), entry.bytes.data(), entry.bytes.size());
            }
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.totalBytes));
}
BENCHMARK(BM_ZlibUncompressFloor)->Unit(benchmark::kMillisecond);

// What extraction cannot beat: libdeflate alone on the compressed entries and a copy of the
// stored ones, without the name look-up and checks around them.
void BM_LibdeflateFloor(benchmark::State& state) {
    Corpus& corpus = GetCorpus();
    std::vector<uint8_t> out(kEntrySize);
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        for (const PackageWriter::Entry& entry : corpus.entries) {
            if (entry.compression == 1) {
                benchmark::DoNotOptimize(libdeflate_zlib_decompress(inflater, entry.bytes.data(),
                                                                    entry.bytes.size(), out.data(),
                                                                    kEntrySize, nullptr));
            } else {
                std::memcpy(out.data(), entry.bytes.data(), entry.bytes.size());
            }
            benchmark::ClobberMemory();
        }
    }
    libdeflate_free_decompressor(inflater);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.totalBytes));
}
BENCHMARK(BM_LibdeflateFloor)->Unit(benchmark::kMillisecond);

// The same files through the loose-file source (page cache warm).
void BM_LooseFiles(benchmark::State& state) {
    Corpus& corpus = GetCorpus();
    amv::os::PosixFileOpener opener;
    amv::os::PosixFileQuery query;
    StreamFactory streams;
    AlwaysKnownFileFilter filter;
    const std::u16string root = Widen((corpus.folder / "loose").string());
    CompositeFileSystem files(streams);
    files.AddSource(
        new LooseFileSource(&opener, &query, nullptr, streams, root.c_str(), &filter, nullptr));
    std::vector<uint8_t> out(kEntrySize);
    for (auto _ : state) {
        for (const std::u16string& name : corpus.wideNames) {
            IKRStream* stream = files.Open(name.c_str(), 1, 0, 0);
            benchmark::DoNotOptimize(stream->Read(out.data(), stream->Size()));
            files.CloseStream(stream);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.totalBytes));
}
BENCHMARK(BM_LooseFiles)->Unit(benchmark::kMillisecond);

// Stands in for the resource database: every tag opens the entry through the archive, which
// looks the name up twice (size, then extraction).
class OpeningLoader final : public IPackageEntryLoader {
public:
    explicit OpeningLoader(StreamFactory& streams) : m_streams(streams) {}
    void Lookup(ResourceHandle& out, const UnicodeStringToken& name, bool /*cacheFlag*/,
                int32_t /*type*/, FileSource* source) override {
        IKRStream* stream = source->Open(name.CStr(), 1, 0, 0);
        benchmark::DoNotOptimize(stream->IsOpen());
        m_streams.DeleteStream(stream);
        out.Reset();
    }

private:
    StreamFactory& m_streams;
};

class NoTable final : public IBundleResourceTable {
public:
    void Store(const ResourceKey& /*key*/, const ResourceHandle& /*resource*/) override {}
};

struct RegisterCorpus {
    fs::path path;
    std::vector<std::string> names;
    RegisterCorpus() {
        path = fs::temp_directory_path() / ("amv_pkgreg_" + std::to_string(::getpid()) + ".pkg");
        PackageWriter writer;
        const std::vector<KRString> raw = {KRString("raw")};
        const uint8_t byte[32] = {1};
        for (uint32_t i = 0; i < kRegisterCount; ++i) {
            names.push_back(EntryName(i));
            writer.AddEntry(names.back().c_str(), byte, raw, false);
        }
        writer.WriteFile(path.c_str());
    }
    ~RegisterCorpus() {
        std::error_code error;
        fs::remove(path, error);
    }
};

void BM_RegisterPackage(benchmark::State& state) {
    static RegisterCorpus corpus;
    amv::os::PosixFileOpener opener;
    StreamFactory streams;
    CompositeFileSystem files(streams);
    const std::u16string path = Widen(corpus.path.string());
    auto* archive = new PackfileArchive(&opener, &streams, path.c_str(), false);
    while (archive->Poll(files) == PackfileArchive::kStatePending) {
    }
    OpeningLoader database(streams);
    NoTable table;
    for (auto _ : state) {
        archive->GetReader().Rewind();
        while (archive->RegisterNextEntry(database, table)) {
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRegisterCount));
}
BENCHMARK(BM_RegisterPackage)->Unit(benchmark::kMillisecond);

// What registration cost before the name index: every look-up a scan of the records in file
// order, two per entry. Measured on the same 256-byte records.
void BM_RegisterLinearScanModel(benchmark::State& state) {
    static RegisterCorpus corpus;
    std::vector<PackageEntryRecord> records(kRegisterCount);
    for (uint32_t i = 0; i < kRegisterCount; ++i) {
        std::strncpy(records[i].name, corpus.names[i].c_str(), sizeof records[i].name - 1);
    }
    for (auto _ : state) {
        for (const std::string& name : corpus.names) {
            for (int lookUp = 0; lookUp < 2; ++lookUp) {
                for (const PackageEntryRecord& record : records) {
                    if (std::strcmp(record.name, name.c_str()) == 0) {
                        benchmark::DoNotOptimize(&record);
                        break;
                    }
                }
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRegisterCount));
}
BENCHMARK(BM_RegisterLinearScanModel)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
