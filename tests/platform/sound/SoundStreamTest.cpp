// Streamed sounds through the game's file hooks, the silent output and PCM streams.
#include "SoundTestSupport.h"

#include "ScopedEnvironment.h"
#include "platform/sound/OutputChoice.h"
#include "platform/sound/SoundMemory.h"

#include <algorithm>
#include <thread>

namespace {

using namespace sound_test;

// OpenAL Soft reads its backends once per process: none at all, so that the default device
// (an unknown name) cannot open on any machine and the engine must fall back to its silent output.
const ScopedEnvironment g_noAudioBackends("ALSOFT_DRIVERS", "none");

// File hooks that note the thread of each call and may cut reads short or files off.
class RecordingIO final : public snd::FileLocationResolver, public snd::LowLevelIO {
public:
    // folder becomes the root that m_files opens from, so a test can put its own 1234.ogg in place
    // of the kit's.
    explicit RecordingIO(const std::string& folder) : m_files(folder) {}

    // Creates the stream manager first, because the device and the resolver are both set on its
    // Instance(). The device gets this object as its I/O hooks, so the RecordingIO has to outlive
    // the manager, which lasts until Detach.
    void Attach() {
        ASSERT_NE(snd::StreamManager::Create(snd::StreamSettings{}), nullptr);
        m_device = snd::StreamManager::Instance()->CreateDevice(snd::DeviceSettings{}, this);
        snd::StreamManager::Instance()->SetFileLocationResolver(this);
        m_innerDevice = 0;
    }
    static void Detach() { snd::StreamManager::Destroy(); }

    snd::Result OpenByName(const char16_t* name, snd::OpenMode mode, snd::FileSystemFlags* flags,
                           bool& sync, snd::FileDescriptor& out) override {
        Note(m_opens);
        const snd::Result result = m_files.OpenByName(name, mode, flags, sync, out);
        // m_files fills the descriptor but was not attached to the stream manager itself, so the
        // id is replaced by that of the device made in Attach, whose hooks are this object.
        out.deviceId = m_device;
        if (result == snd::Result::Success && cutFileTo != 0) {
            out.fileSize = std::min<int64_t>(out.fileSize, cutFileTo);
        }
        return result;
    }
    // Opens by id leave the announced size whole even when cutFileTo is set. The reader is
    // promised the full file and learns of the cut only when Read runs out of bytes; OpenByName
    // announces the shorter size instead.
    snd::Result OpenById(snd::FileId id, snd::OpenMode mode, snd::FileSystemFlags* flags,
                         bool& sync, snd::FileDescriptor& out) override {
        Note(m_opens);
        lastId = id;
        const snd::Result result = m_files.OpenById(id, mode, flags, sync, out);
        out.deviceId = m_device;
        return result;
    }
    snd::Result Close(snd::FileDescriptor& file) override {
        Note(m_closes);
        return m_files.Close(file);
    }
    // Blocks of one byte, so that a transfer cut to an odd size such as 100 bytes is still a whole
    // number of blocks.
    uint32_t GetBlockSize(snd::FileDescriptor&) override { return 1; }
    snd::Result Read(snd::FileDescriptor& file, const snd::IoHeuristics& heuristics, void* buffer,
                     snd::TransferInfo& transfer) override {
        Note(m_reads);
        // The limits are applied to a copy, so the caller's requestedSize stays as it was asked;
        // only transferredSize is handed back below.
        snd::TransferInfo inner = transfer;
        if (shortReads != 0) {
            inner.requestedSize = std::min(inner.requestedSize, shortReads);
        }
        // Bytes from cutFileTo on do not exist for the reader. With 2600, a request for 1024 bytes
        // at position 2048 is lowered to 552, and one at 2600 or beyond to 0. The test for
        // filePosition comes first because the unsigned subtraction would wrap past the end.
        if (cutFileTo != 0) {
            const uint64_t left =
                transfer.filePosition >= cutFileTo ? 0 : cutFileTo - transfer.filePosition;
            inner.requestedSize =
                static_cast<uint32_t>(std::min<uint64_t>(inner.requestedSize, left));
        }
        const snd::Result result = m_files.Read(file, heuristics, buffer, inner);
        transfer.transferredSize = inner.transferredSize;
        return result;
    }
    snd::Result Write(snd::FileDescriptor&, const snd::IoHeuristics&, void*,
                      snd::TransferInfo&) override {
        return snd::Result::Fail;
    }

    std::vector<std::thread::id> Opens() const { return Copy(m_opens); }
    std::vector<std::thread::id> Reads() const { return Copy(m_reads); }
    std::vector<std::thread::id> Closes() const { return Copy(m_closes); }

    // The two limits are set before Attach and left alone afterwards, as Read uses them without
    // taking m_lock. Zero switches a limit off.
    uint32_t shortReads = 0;
    uint64_t cutFileTo = 0;
    snd::FileId lastId = 0;

private:
    // Opens and reads are expected on different threads, so the lists share one lock.
    void Note(std::vector<std::thread::id>& calls) {
        std::lock_guard<std::mutex> guard(m_lock);
        calls.push_back(std::this_thread::get_id());
    }
    // Returns the list by value, made under the lock, so a test can walk it while further calls
    // are being noted.
    std::vector<std::thread::id> Copy(const std::vector<std::thread::id>& calls) const {
        std::lock_guard<std::mutex> guard(m_lock);
        return calls;
    }

    snd::DiskFileIO m_files;
    snd::DeviceId m_device = snd::kInvalidDevice;
    snd::DeviceId m_innerDevice = snd::kInvalidDevice;
    mutable std::mutex m_lock;
    std::vector<std::thread::id> m_opens;
    std::vector<std::thread::id> m_reads;
    std::vector<std::thread::id> m_closes;
};

// Renders in pieces until the event ends, at most two seconds, into heard; answers the
// seconds of the audible part.
double RenderUntilEnded(LoopbackEngine& kit, const CallbackLog& log, std::vector<float>& heard) {
    // Forty pieces of 2400 frames are 96000 frames, two seconds at 48000 Hz. Render dispatches the
    // callbacks, which is what lets log.Count() change and stop the loop; an event that does not
    // end leaves the count at 0 for the caller to assert on.
    for (int i = 0; i < 40 && log.Count() == 0; ++i) {
        const std::vector<float> part = kit.Render(2400);
        heard.insert(heard.end(), part.begin(), part.end());
        kit.engine.RenderAudio();
    }
    size_t last = 0;
    for (size_t i = 0; i < heard.size(); ++i) {
        if (std::fabs(heard[i]) > 1e-3f) {
            last = i;
        }
    }
    // last indexes interleaved stereo, so half of it is the frame: index 96000 is frame 48000, one
    // second. Silence after the last sample above the threshold is not counted, and a wholly
    // silent rendering gives 0.
    return static_cast<double>(last / 2) / kRate;
}

// One way of serving the same music file, with the length that should be heard from it.
struct StreamCase {
    const char* name;
    uint32_t shortReads;
    // 0: the whole file.
    uint64_t cutFileTo;
    // Seconds heard, roughly.
    double minSeconds;
    double maxSeconds;
};

TEST(SoundStreams, MusicIsReadOnTheStreamingThroughTheHooks) {
    const StreamCase cases[] = {
        {"whole reads", 0, 0, 0.9, 1.1},
        {"short reads of 100 bytes", 100, 0, 0.9, 1.1},
        {"a file shorter than announced ends early", 0, 2600, 0.0, 0.5},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingIO io(KitFiles::Get().Folder());
        io.shortReads = c.shortReads;
        io.cutFileTo = c.cutFileTo;
        io.Attach();
        {
            // The inner block ends the engine before the opens and closes are compared and before
            // Detach destroys the stream manager it reads through.
            LoopbackEngine kit;
            CallbackLog log;
            ASSERT_NE(kit.Post("Play_Music", &log), 0u);
            // The bank names the stream by number; KitFiles writes the music as 1234.ogg to match.
            EXPECT_EQ(io.lastId, 1234u);
            std::vector<float> heard;
            const double seconds = RenderUntilEnded(kit, log, heard);
            ASSERT_EQ(log.Count(), 1u);
            EXPECT_GE(seconds, c.minSeconds);
            EXPECT_LE(seconds, c.maxSeconds);
            // Only the cases that play the whole file have enough sound for this. The first 24000
            // frames, half a second, are 48000 interleaved samples.
            if (c.minSeconds > 0.5) {
                const std::vector<float> start(heard.begin(), heard.begin() + 2 * 24000);
                EXPECT_EQ(Dominant(start, {440.0, 660.0, 880.0}), 660.0);
            }
            kit.engine.RenderAudio(); // closes the finished stream's file
        }
        const std::thread::id main = std::this_thread::get_id();
        ASSERT_FALSE(io.Opens().empty());
        for (const std::thread::id thread : io.Opens()) {
            EXPECT_EQ(thread, main) << "files open on the main thread";
        }
        for (const std::thread::id thread : io.Closes()) {
            EXPECT_EQ(thread, main) << "files close on the main thread";
        }
        // A stream left open, by the early end of a cut file for instance, would show up as a
        // missing close.
        EXPECT_EQ(io.Closes().size(), io.Opens().size());
        const std::vector<std::thread::id> reads = io.Reads();
        // An empty list would satisfy none_of below without proving anything.
        ASSERT_FALSE(reads.empty());
        EXPECT_TRUE(std::none_of(reads.begin(), reads.end(), [&](std::thread::id t) {
            return t == main;
        })) << "streams read on the streaming thread";
        RecordingIO::Detach();
    }
}

// Each link of a chained stream is checked as the first is: a link in the first's format plays
// on, one that changes the channels or the rate ends the sound with one line.
TEST(SoundStreams, ALinkedStreamInAnotherFormatEndsTheSound) {
    struct Case {
        const char* name;
        LinkFormat second;
        double minSeconds;
        double maxSeconds;
        const char* notice; // null: none
    };
    // Each link lasts a quarter second. Two that match give about 0.5 s, while a refused second
    // link leaves the 0.25 s of the first. The notice numbers links from 1, so the second is
    // "linked stream 2".
    const Case cases[] = {
        {"the same format plays on", {1, 48000}, 0.45, 0.55, nullptr},
        {"stereo after mono",
         {2, 48000},
         0.2,
         0.3,
         "sound: stream 1234: linked stream 2 has 2 channels at 48000 Hz, not 1 at 48000 Hz as "
         "the first; the sound ends there"},
        {"another rate",
         {1, 22050},
         0.2,
         0.3,
         "sound: stream 1234: linked stream 2 has 1 channel at 22050 Hz, not 1 at 48000 Hz as "
         "the first; the sound ends there"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder of its own, since the file name has to stay 1234.ogg for
        // Play_Music to find it. KitFiles removes them together with its own folder.
        const std::string folder = KitFiles::Get().Folder() + "/chained" + std::to_string(index++);
        std::filesystem::create_directories(folder);
        const std::vector<uint8_t> ogg = ChainedOgg({1, 48000}, c.second);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the engine opens the file.
        std::ofstream(folder + "/1234.ogg", std::ios::binary)
            .write(reinterpret_cast<const char*>(ogg.data()),
                   static_cast<std::streamsize>(ogg.size()));
        RecordingIO io(folder);
        io.Attach();
        {
            LoopbackEngine kit;
            CallbackLog log;
            ASSERT_NE(kit.Post("Play_Music", &log), 0u);
            std::vector<float> heard;
            const double seconds = RenderUntilEnded(kit, log, heard);
            ASSERT_EQ(log.Count(), 1u);
            EXPECT_GE(seconds, c.minSeconds);
            EXPECT_LE(seconds, c.maxSeconds);
            const std::vector<std::string> notices = kit.engine.TakeNotices();
            if (c.notice == nullptr) {
                // The streamed message is evaluated only when the expectation fails, so front() is
                // not called on an empty list.
                EXPECT_TRUE(notices.empty()) << notices.front();
            } else {
                EXPECT_EQ(notices, std::vector<std::string>{c.notice});
            }
            kit.engine.RenderAudio();
        }
        RecordingIO::Detach();
    }
}

TEST(SoundStreams, AMissingStreamEndsItsEventAtOnce) {
    LoopbackEngine kit; // no stream manager at all
    CallbackLog log;
    // The post itself succeeds and gives a playing id; the failure shows only as an end-of-event
    // callback within the first 256 frames, about 5 ms.
    EXPECT_NE(kit.Post("Play_Music", &log), 0u);
    kit.Render(256);
    EXPECT_EQ(log.Count(), 1u);
}

TEST(SoundStreams, WithoutADeviceEventsStillEndInRealTime) {
    // Set up by hand rather than with LoopbackEngine, because the output has to be chosen by the
    // engine: loopback is not requested here.
    snd::Engine engine;
    snd::PlatformSettings platform;
    platform.audioQuality = 1;
    ASSERT_EQ(engine.Init(snd::Settings{}, platform), snd::Result::Success);
    EXPECT_EQ(engine.Output(), snd::OutputKind::Silent);
    // Quality 1 runs at half the 48000 Hz that LoopbackEngine gets with quality 0.
    EXPECT_EQ(engine.SampleRate(), 24000u);
    engine.RegisterPlugin(snd::PluginType::Source, 0, 100);
    engine.RegisterCodec(0, 4);
    const auto& bank = KitFiles::Get().Bank();
    snd::BankId id = 0;
    ASSERT_EQ(engine.LoadBankMemory(bank.data(), bank.size(), id), snd::Result::Success);
    engine.RegisterGameObject(kObject);
    CallbackLog log;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_NE(
        engine.PostEvent("Play_Beep", kObject, snd::kEndOfEventFlag, &CallbackLog::Callback, &log),
        0u);
    engine.RenderAudio();
    // The streaming thread sees the event end; the callback comes from a dispatch here.
    const auto limit = started + std::chrono::seconds(10);
    // Nothing is rendered by hand here: the silent output has to advance on its own. The
    // ten-second limit turns an event that does not end into a failed assertion instead of a hang.
    while (log.Count() == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        engine.DispatchCallbacks();
    }
    ASSERT_EQ(log.Count(), 1u);
    EXPECT_EQ(log.Threads().front(), std::this_thread::get_id());
    // A tenth of a second of sound takes about that long to play out.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(80));
    float out[16];
    EXPECT_EQ(engine.RenderSamples(out, 8), 0u) << "the silent output is no loopback device";
    // Checks only that a cause is given, as which one applies can depend on the machine.
    EXPECT_NE(engine.GetSilentCause(), snd::SilentCause::None);
    engine.Term();
}

// A default device is asked for only when something could answer: the player's own backend
// choice, a sound card's nodes or a sound server. SDL's dummy audio driver asks for silence.
TEST(SoundStreams, TheDefaultDeviceIsAskedForOnlyWhenOneMayBeThere) {
    struct Case {
        const char* driver;
        bool chosen;
        bool nodes;
        bool server;
        snd::SilentCause expected;
    };
    // Nodes or a server are each enough for None, and so is a chosen backend. Naming a driver such
    // as alsa adds nothing without them. The dummy driver wins over everything, even a chosen
    // backend in the last row.
    const Case cases[] = {
        {"", false, false, false, snd::SilentCause::NoDevice},
        {"", false, true, false, snd::SilentCause::None},
        {"", false, false, true, snd::SilentCause::None},
        {"", true, false, false, snd::SilentCause::None},
        {"alsa", false, false, false, snd::SilentCause::NoDevice},
        {"pulseaudio", false, true, true, snd::SilentCause::None},
        {"dummy", false, true, true, snd::SilentCause::DummyDriver},
        {"dummy", true, false, false, snd::SilentCause::DummyDriver},
    };
    for (const Case& c : cases) {
        snd::SoundHost host;
        host.sdlAudioDriver = c.driver;
        host.backendsChosen = c.chosen;
        host.deviceNodes = c.nodes;
        host.soundServer = c.server;
        EXPECT_EQ(snd::ChooseSilentCause(host), c.expected)
            << c.driver << " " << c.chosen << c.nodes << c.server;
    }
    // This machine's view names the driver it was given.
    const ScopedEnvironment dummy("SDL_AUDIODRIVER", "dummy");
    EXPECT_EQ(snd::ReadSoundHost().sdlAudioDriver, "dummy");
    snd::Engine engine;
    ASSERT_EQ(engine.Init(snd::Settings{}, snd::PlatformSettings{}), snd::Result::Success);
    EXPECT_EQ(engine.Output(), snd::OutputKind::Silent);
    EXPECT_EQ(engine.GetSilentCause(), snd::SilentCause::DummyDriver);
    engine.Term();
}

TEST(SoundStreams, PcmStreamPlaysQueuedSamplesOnItsBus) {
    LoopbackEngine kit;
    snd::PcmStream stream;
    // A rate of 1000 Hz is refused, and the refusal leaves the stream fit to be opened again on
    // the next line.
    EXPECT_FALSE(stream.Open(kit.engine, 1000, 1));
    ASSERT_TRUE(stream.Open(kit.engine, 48000, 1, snd::IdFromString("Music")));
    // 4800 mono samples are a tenth of a second, which holds exactly 88 periods of 880 Hz, so
    // buffers played back to back join without a jump.
    std::vector<int16_t> tone(4800);
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<int16_t>(
            12000.0 * std::sin(2.0 * 3.14159265358979 * 880.0 * static_cast<double>(i) / 48000.0));
    }
    uint32_t queued = 0;
    // Queue answers 0 once all its buffers are taken, which ends the loop and gives the count
    // checked below.
    while (stream.Queue(tone.data(), 4800) != 0) {
        ++queued;
    }
    EXPECT_EQ(queued, snd::PcmStream::kBufferCount);
    std::vector<float> out = kit.Render(9600);
    // A peak of 12000 out of 32768 has a root mean square near 0.26 before bus and panning, so 0.1
    // leaves room for both.
    EXPECT_GT(Level(out), 0.1);
    EXPECT_EQ(Dominant(out, {440.0, 880.0}), 880.0);
    // Played buffers come back for more samples.
    EXPECT_EQ(stream.Queue(tone.data(), 4800), 4800u);
    stream.SetGain(0.5f);
    const double half = Level(kit.Render(4800));
    // A gain that is not a number must not reach the mix. If it did, the level below would be NaN,
    // which compares false and fails the EXPECT_LT.
    stream.SetGain(std::nanf(""));
    kit.Post("Mute_Music");
    // The first 2048 frames are skipped because the mute fades in over one mixing block.
    EXPECT_LT(Level(kit.Render(6144), 2, kSettle), 1e-4) << "its bus is muted";
    EXPECT_GT(half, 0.05);
    stream.Close();
    EXPECT_FALSE(stream.IsOpen());
}

} // namespace

namespace {

// Atomic because memory may be asked for on the streaming thread as well as on the main one.
std::atomic<int> g_hookAllocations{0};
std::atomic<int> g_hookFrees{0};
std::atomic<int> g_hookPages{0};

void* CountedAllocate(size_t size) {
    ++g_hookAllocations;
    return std::malloc(size);
}
// Counts each call, one with a null block included, so the final comparison holds only if frees
// pair up with allocations.
void CountedFree(void* block) {
    ++g_hookFrees;
    std::free(block);
}
void* CountedPages(void*, size_t size, uint32_t, uint32_t) {
    ++g_hookPages;
    return std::malloc(size);
}
// Takes one off the counter that CountedPages raises. g_hookPages is therefore the number of page
// blocks still held, unlike the two separate totals for plain allocations.
bool CountedFreePages(void* block, size_t, uint32_t) {
    --g_hookPages;
    std::free(block);
    return true;
}

TEST(SoundStreams, BankAndStreamMemoryComeFromTheMemoryHooks) {
    snd::MemorySettings memory;
    memory.hooks = {&CountedAllocate, &CountedFree, &CountedPages, &CountedFreePages};
    // The hooks go in before the stream manager and the engine exist, so that both allocate
    // through them; the teardown at the end runs in the reverse order.
    ASSERT_EQ(snd::MemoryManager::Init(memory), snd::Result::Success);
    EXPECT_EQ(snd::MemoryManager::Init(memory), snd::Result::Fail) << "once";
    ASSERT_NE(snd::StreamManager::Create(snd::StreamSettings{}), nullptr);
    snd::DiskFileIO files(KitFiles::Get().Folder());
    ASSERT_TRUE(files.Attach(*snd::StreamManager::Instance()));
    {
        LoopbackEngine kit;
        // The kit loads its bank from memory. It is swapped for the same bank read from Kit.bnk in
        // the folder, so that loading a bank from a file is covered too.
        ASSERT_EQ(kit.engine.UnloadBank(kit.bankId), snd::Result::Success);
        snd::BankId id = 0;
        ASSERT_EQ(kit.engine.LoadBank("Kit.bnk", -1, id), snd::Result::Success);
        CallbackLog log;
        kit.Post("Play_Music", &log);
        // 2400 frames are 50 ms of about a second of music, so the stream is still playing when
        // the engine ends and its memory has to be given back by Term.
        kit.Render(2400);
        EXPECT_GT(g_hookAllocations.load() + g_hookPages.load(), 0);
    }
    // Compared after the engine is gone but before the stream manager is destroyed, so whatever
    // the bank and the stream took must be back by this point.
    EXPECT_EQ(g_hookAllocations.load(), g_hookFrees.load());
    EXPECT_EQ(g_hookPages.load(), 0);
    files.Detach(*snd::StreamManager::Instance());
    snd::StreamManager::Destroy();
    snd::MemoryManager::Term();
}

} // namespace
