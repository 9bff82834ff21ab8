// The player's save: the three slot files written and read whole (2.4 MB, each synced and
// renamed into place) against the same bytes written, synced and renamed, and read, with
// plain system calls; and the encoding of a 1 MB information image of some 10,000 entries
// against the binary map writer alone.
#include "core/util/FrameClock.h"
#include "core/util/MemoryStream.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "progression/userfiles/SaveSlots.h"
#include "progression/userfiles/UserFileFormat.h"
#include "progression/userfiles/UserStorage.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeySchema.h"
#include "resources/binary/BinaryPropertyMap.h"
#include "world/setting/InstanceRecordTable.h"
#include "world/setting/SaveStream.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const PropertyKeySchema& Schema() {
    // Built on the first call and shared from then on. The benchmarks call this outside their
    // loops, so building the schema is not timed.
    static const std::unique_ptr<PropertyKeySchema> schema = PropertyKeySchema::Build();
    return *schema;
}

// A section of entries entries, each a small map of a number, a name and a flag (about 90
// bytes).
class ManyEntries final : public ISaveStateTarget {
public:
    // Each entry gets its own map. Only the number differs between entries; the name is the same
    // 15 characters every time.
    explicit ManyEntries(int32_t entries) {
        m_list = KRIntrusivePointer<KRPropertyVector>(new KRPropertyVector());
        for (int32_t i = 0; i < entries; ++i) {
            KRIntrusivePointer<IKRPropertyContainer> entry(new KRPropertyMap());
            KRPropertyMap::SetInt(*entry, StringToken("IntValue"), i);
            KRPropertyMap::SetUnicodeString(*entry, StringToken("ZooName"),
                                            KRUnicodeString(u"Animal #0000000"));
            KRPropertyMap::SetBool(*entry, StringToken("Enabled"), true);
            m_list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(entry.Get()));
        }
    }
    // Discards what was loaded: the list stays as the constructor built it, so each later save is
    // given the same entries.
    void LoadState(IKRPropertyContainer&, int32_t) override {}
    // Hands over the ready list, so a save does not spend time on building entries.
    void SaveState(IKRPropertyContainer& map) override {
        KRPropertyMap::SetObject(map, StringToken("ZooVector"), m_list.Get());
    }

private:
    KRIntrusivePointer<KRPropertyVector> m_list;
};

constexpr int32_t kEntries = 10000;

void BM_EncodeInformationImage(benchmark::State& state) {
    ManyEntries entries(kEntries);
    const BinaryPropertyMapWriter saver(Schema(), nullptr);
    ElementWriterList sections(true);
    sections.Add(new PropertyMapSectionWriter(2, &entries, &saver));
    size_t used = 0;
    for (auto _ : state) {
        // A new buffer for every iteration, so its allocation is timed, as the block's is in the
        // floor below.
        MemoryFileBuffer buffer(SlotInfoFile::kFileSize);
        // SkipWithError does not leave the loop by itself; the return does, and it also keeps the
        // counter from being set after a failure.
        if (!UserFileService::Encode(buffer, SlotInfoFile::kFileVersion, sections)) {
            state.SkipWithError("does not fit");
            return;
        }
        used = buffer.GetStream().Tell();
        benchmark::DoNotOptimize(buffer.GetData());
    }
    state.counters["bytes"] = static_cast<double>(used);
}
BENCHMARK(BM_EncodeInformationImage)->Unit(benchmark::kMillisecond);

// Floor: the map writer alone into a block of the same size.
void BM_EncodeInformationImage_MapWriterFloor(benchmark::State& state) {
    ManyEntries entries(kEntries);
    const BinaryPropertyMapWriter saver(Schema(), nullptr);
    for (auto _ : state) {
        std::vector<uint8_t> block(SlotInfoFile::kFileSize);
        MemoryStream stream(static_cast<uint32_t>(block.size()), block.data());
        KRIntrusivePointer<IKRPropertyContainer> map(new KRPropertyMap());
        // Runs inside the timing, but only stores the finished list under one key, so it adds
        // little to the writer's time.
        entries.SaveState(*map);
        saver.Write(map.Get(), stream);
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(BM_EncodeInformationImage_MapWriterFloor)->Unit(benchmark::kMillisecond);

std::string BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "amv-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable string, which then holds the
    // folder's name. An empty result means that no folder was made.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::string();
    }
    return pattern;
}

// The slot files with content: an information file of small sections and a snapshot store
// of some records, so that all three files are written.
struct SlotWorld {
    // The services point at members of this object, so it must not be moved or copied while root
    // is in use. The root is built before EnsureFiles runs.
    explicit SlotWorld(const std::string& folder)
        : storage(&manager, folder), clock(nullptr, 0), entries(2000), table(nullptr, nullptr) {
        UserFilesRoot::Services services;
        services.messages = &manager;
        services.storage = &storage;
        services.schema = &Schema();
        services.clock = &clock;
        services.instanceStore = &entries;
        services.snapshots = &table;
        root = std::make_unique<UserFilesRoot>(services);
        storage.EnsureFiles();
    }
    // Uses guids 1 to 200 on every call, so a repeated call names the same 200 records again.
    void Fill() {
        for (uint32_t guid = 1; guid <= 200; ++guid) {
            table.SetBuffer(guid, std::make_unique<RecordByteBuffer>(1024), true);
        }
    }

    // Members are destroyed from the bottom up: root goes first, while the manager, storage,
    // clock, entries and table that its services point at still exist. Keep root last and manager
    // ahead of storage, which takes its address.
    KRMessageManager manager;
    UserStorage storage;
    FrameClock clock;
    ManyEntries entries;
    InstanceRecordTable table;
    std::unique_ptr<UserFilesRoot> root;
};

void BM_FullSaveAndLoad(benchmark::State& state) {
    const std::string folder = BenchFolder();
    SlotWorld world(folder);
    for (auto _ : state) {
        world.Fill();
        // Sent before Save on each pass; the floor below produces its files with the same
        // sequence.
        KRMessage force(MsgType::ForceSaveGame);
        world.manager.Send(&force);
        world.root->Save(true, nullptr);
        world.root->GetSlots().Load();
    }
    std::filesystem::remove_all(folder);
}
// Measured by the wall clock, because waiting for a sync uses hardly any processor time and would
// otherwise go unseen.
BENCHMARK(BM_FullSaveAndLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor: the same three files' bytes written, synced and renamed, then read, by hand.
void BM_FullSaveAndLoad_SystemCallFloor(benchmark::State& state) {
    const std::string folder = BenchFolder();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    {
        // Lives only in this inner block: it produces the three files and is gone before the loop,
        // which needs just their paths and bytes.
        SlotWorld world(folder);
        world.Fill();
        KRMessage force(MsgType::ForceSaveGame);
        world.manager.Send(&force);
        world.root->Save(true, nullptr);
        for (const char* name : {"ZooThmb0", "ZooIndex", "ZooInfo0"}) {
            std::vector<uint8_t> bytes(std::filesystem::file_size(folder + "/" + name));
            FILE* in = std::fopen((folder + "/" + name).c_str(), "rb");
            const size_t got = in != nullptr ? std::fread(bytes.data(), 1, bytes.size(), in) : 0;
            if (in != nullptr) {
                std::fclose(in);
            }
            benchmark::DoNotOptimize(got);
            files.emplace_back(folder + "/" + name, std::move(bytes));
        }
    }
    // Must be at least as long as the largest file, because read below asks for each file's full
    // size. 1310720 bytes is 1.25 MB.
    std::vector<uint8_t> readBack(1310720);
    for (auto _ : state) {
        for (const auto& [path, bytes] : files) {
            // The temporary file lies in the same folder, so rename can replace the old one in a
            // single step. The sync before it puts the bytes on disk before the final name points
            // at them.
            const std::string temporary = path + ".new";
            const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const ssize_t written = ::write(fd, bytes.data(), bytes.size());
            ::fsync(fd);
            ::close(fd);
            ::rename(temporary.c_str(), path.c_str());
            benchmark::DoNotOptimize(written);
        }
        // Syncing the folder makes the renames themselves last; one sync here covers all three.
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        ::fsync(dir);
        ::close(dir);
        for (const auto& [path, bytes] : files) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            // The file was written moments ago, so this read can be served from memory instead of
            // the disk.
            const ssize_t got = ::read(fd, readBack.data(), bytes.size());
            ::close(fd);
            benchmark::DoNotOptimize(got);
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FullSaveAndLoad_SystemCallFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
