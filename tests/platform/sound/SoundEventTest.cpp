// Events over the test kit, heard through the loopback device.
#include "SoundTestSupport.h"

#include <cstring>

namespace {

using namespace sound_test;

// Frames of a quarter-second tone, and a little more.
constexpr uint32_t kToneFrames = 12000;

// One event and the tone expected from it. The function that prepares the engine is a plain
// pointer, so the lambdas given for it cannot capture; the frequency must be one of the three that
// Dominant is given, as the comparison is exact.
struct HeardCase {
    const char* name;
    // Runs before the event is posted.
    void (*prepare)(snd::Engine& engine);
    const char* event;
    double frequency;
};

TEST(SoundEvents, EachEventPlaysWhatItsContainersChoose) {
    const HeardCase cases[] = {
        {"plain tone", [](snd::Engine&) {}, "Play_Tone", 440.0},
        {"switch at its default", [](snd::Engine&) {}, "Play_Surface", 440.0},
        {"switch set on the object",
         [](snd::Engine& e) { e.SetSwitch("Ground", "Stone", kObject); }, "Play_Surface", 880.0},
        {"switch set globally is overridden by the object's own",
         [](snd::Engine& e) {
             e.SetSwitch("Ground", "Stone", snd::kAllGameObjects);
             e.SetSwitch("Ground", "Grass", kObject);
         },
         "Play_Surface", 440.0},
        {"switch set by an action of the same event", [](snd::Engine&) {}, "Stone_Then_Surface",
         880.0},
        {"source plug-in", [](snd::Engine&) {}, "Play_Beep", 440.0},
    };
    for (const HeardCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, since switch values set by one would decide what the next
        // plays.
        LoopbackEngine kit;
        c.prepare(kit.engine);
        ASSERT_NE(kit.Post(c.event), 0u);
        const std::vector<float> out = kit.Render(4800);
        EXPECT_GT(Level(out), 0.1);
        EXPECT_EQ(Dominant(out, {440.0, 660.0, 880.0}), c.frequency);
    }
}

// Follows one looping voice through pause, resume and stop. The end-of-event callback belongs to
// the end alone: none while paused, one after the stop, when the voice is out of the pool as well.
TEST(SoundEvents, StopPauseAndResumeReachThePlayingVoices) {
    LoopbackEngine kit;
    CallbackLog log;
    ASSERT_NE(kit.Post("Play_Hum", &log), 0u);
    EXPECT_GT(Level(kit.Render(2048)), 0.1);

    kit.Post("Pause_All");
    EXPECT_LT(Level(kit.Render(2048), 2, 256), 1e-4);
    EXPECT_EQ(log.Count(), 0u) << "a paused voice has not ended";

    kit.Post("Resume_All");
    EXPECT_GT(Level(kit.Render(2048), 2, 256), 0.1);

    kit.Post("Stop_Hum");
    EXPECT_LT(Level(kit.Render(2048), 2, 256), 1e-4);
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_EQ(kit.engine.ActiveVoiceCount(), 0u);
}

TEST(SoundEvents, RandomContainerFollowsTheSeedAndNeverRepeatsAtOnce) {
    auto picks = [](uint32_t seed) {
        // The second argument seeds the engine's random choice; a new engine for each run starts
        // the sequence from its beginning.
        LoopbackEngine kit(0, seed);
        std::vector<double> heard;
        for (int i = 0; i < 6; ++i) {
            kit.Post("Play_Pick");
            // 12,000 + 2,048 frames let one tone end before the next is posted, so that two picks
            // are not heard together.
            heard.push_back(Dominant(kit.Render(kToneFrames + 2048), {440.0, 880.0}));
        }
        return heard;
    };
    const std::vector<double> first = picks(1234);
    // Only equal seeds are compared. Two alternating children allow just two sequences, so
    // different seeds could well give the same one.
    EXPECT_EQ(first, picks(1234));
    for (size_t i = 1; i < first.size(); ++i) {
        // Two children and no immediate repeat: they alternate.
        EXPECT_NE(first[i], first[i - 1]) << i;
    }
}

TEST(SoundEvents, ParameterCurveAndStateOffsetChangeTheLevel) {
    LoopbackEngine kit;
    kit.Post("Play_Faded");
    const double full = Level(kit.Render(6144), 2, kSettle);
    kit.engine.SetParameter("Fader", 100.0f, kObject);
    kit.engine.RenderAudio();
    const double half = Level(kit.Render(6144), 2, kSettle);
    EXPECT_NEAR(half / full, 0.5, 0.03);

    // A value that is not a number is refused, and the level stays.
    EXPECT_EQ(kit.engine.SetParameter("Fader", std::nanf(""), kObject), snd::Result::Fail);
    kit.engine.RenderAudio();
    EXPECT_NEAR(Level(kit.Render(6144), 2, kSettle) / full, 0.5, 0.03);

    kit.Post("Stop_All");
    kit.Post("Play_Pad");
    EXPECT_GT(Level(kit.Render(6144), 2, kSettle), 0.1);
    kit.Post("Mute_Music");
    EXPECT_LT(Level(kit.Render(6144), 2, kSettle), 1e-4) << "a state mutes the music bus";
    kit.Post("Play_Tone");
    EXPECT_GT(Level(kit.Render(6144), 2, kSettle), 0.1) << "the other buses play on";
}

TEST(SoundEvents, RenderingRepeatsExactlyForTheSameCommandsAndSeed) {
    auto run = [] {
        LoopbackEngine kit(0, 99);
        kit.Post("Play_Pick");
        kit.Post("Play_Hum");
        kit.engine.SetParameter("Fader", 40.0f);
        kit.Post("Play_Faded");
        std::vector<float> out = kit.Render(3000);
        // Posted 3,000 frames in, while the first pick still sounds, so the comparison covers
        // voices that start at different times and overlap.
        kit.Post("Play_Pick");
        std::vector<float> more = kit.Render(3000);
        out.insert(out.end(), more.begin(), more.end());
        return out;
    };
    const std::vector<float> a = run();
    const std::vector<float> b = run();
    ASSERT_EQ(a.size(), b.size());
    // Bit for bit, which is stricter than comparing floats: 0.0 and -0.0 would differ. The sizes
    // are asserted equal above, as memcmp reads that many bytes of both; the level below rules out
    // two silent runs being taken for a match.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    EXPECT_GT(Level(a), 0.05);
}

// Three reasons for a post to come to nothing: an unknown event, an unregistered object, an
// unloaded bank. The answer 0 means that no callback will follow, and the rendering afterwards
// gives a stray one the time to show.
TEST(SoundEvents, PostEventAnswersZeroAndNeverCallsBackWhenItCannotPlay) {
    LoopbackEngine kit;
    CallbackLog log;
    auto post = [&](snd::EventId event, snd::GameObjectId object) {
        return kit.engine.PostEvent(event, object, snd::kEndOfEventFlag, &CallbackLog::Callback,
                                    &log);
    };
    EXPECT_EQ(post(snd::IdFromString("No_Such_Event"), kObject), 0u);
    EXPECT_EQ(post(snd::IdFromString("Play_Tone"), 777), 0u) << "unregistered object";
    EXPECT_EQ(kit.engine.UnloadBank(kit.bankId), snd::Result::Success);
    EXPECT_EQ(post(snd::IdFromString("Play_Tone"), kObject), 0u) << "bank not loaded";
    kit.engine.RenderAudio();
    kit.Render(1024);
    EXPECT_EQ(log.Count(), 0u);
    // Names are matched without regard to case.
    snd::BankId again = 0;
    const auto& bank = KitFiles::Get().Bank();
    ASSERT_EQ(kit.engine.LoadBankMemory(bank.data(), bank.size(), again), snd::Result::Success);
    EXPECT_NE(kit.engine.PostEvent("PLAY_tone", kObject), 0u);
}

TEST(SoundEvents, EndCallbackComesOnceAfterTheLastVoiceFromTheDispatchOnItsThread) {
    LoopbackEngine kit(2);
    CallbackLog log;
    // A one-shot, a decode failure (silence) and an action-only event each end once.
    kit.Post("Play_Tone", &log);
    kit.Post("Play_Broken", &log);
    kit.Post("Mute_Music", &log);
    // Mixed by a thread of its own, as a sound device mixes: the streaming thread sees the
    // events end, and the callbacks wait for the dispatch.
    std::thread device([&] {
        std::vector<float> out(size_t{kToneFrames + 2048} * 2);
        // Called on the engine itself: after kit.Render the callbacks have been made already, as
        // the other tests show, and nothing would be left to wait for the dispatch.
        EXPECT_EQ(kit.engine.RenderSamples(out.data(), kToneFrames + 2048), kToneFrames + 2048);
    });
    device.join();
    EXPECT_EQ(log.Count(), 0u) << "no callback before the dispatch";
    kit.engine.DispatchCallbacks();
    EXPECT_EQ(log.Count(), 3u);
    for (const std::thread::id thread : log.Threads()) {
        EXPECT_EQ(thread, std::this_thread::get_id());
    }
    kit.engine.DispatchCallbacks();
    kit.Render(4096);
    EXPECT_EQ(log.Count(), 3u);

    // Two voices in the pool: the third looping voice steals the oldest, whose event ends.
    CallbackLog stolen;
    kit.Post("Play_Hum", &stolen);
    kit.Post("Play_Hum", &stolen);
    kit.Render(1024);
    kit.Post("Play_Hum", &stolen);
    kit.Render(1024);
    EXPECT_EQ(stolen.Count(), 1u);
    EXPECT_EQ(kit.engine.ActiveVoiceCount(), 2u);
    kit.Post("Stop_All");
    kit.Render(1024);
    EXPECT_EQ(stolen.Count(), 3u);
    EXPECT_EQ(stolen.Objects(), std::vector<snd::GameObjectId>(3, kObject));
}

TEST(SoundEvents, LowerPriorityVoicesAreStolenFirst) {
    // Both places in the pool are taken by the beep and the first hum, so the third post must
    // displace one. Priority 10 is below 50, so the beep's event ends and both hums play on.
    LoopbackEngine kit(2);
    CallbackLog beep;
    CallbackLog hum;
    kit.Post("Play_Beep", &beep); // priority 10
    kit.Post("Play_Hum", &hum);   // priority 50
    kit.Post("Play_Hum", &hum);
    kit.Render(256);
    EXPECT_EQ(beep.Count(), 1u) << "the beep was the lowest priority, though not the oldest hum";
    EXPECT_EQ(hum.Count(), 0u);
}

TEST(SoundEvents, NoCallbackAfterTerm) {
    // Declared outside the block: the posts hand its address to the engine, and the check after
    // the kit is gone still reads it.
    CallbackLog log;
    {
        LoopbackEngine kit;
        kit.Post("Play_Hum", &log);
        kit.Render(1024);
        // Ended, its callback not yet made: Term drops it.
        kit.Post("Play_Tone", &log);
        std::vector<float> out(size_t{kToneFrames + 2048} * 2);
        // Mixed without a dispatch, so the tone's event is over with its callback outstanding. The
        // hum is still looping, and Term ends it without a callback too.
        kit.engine.RenderSamples(out.data(), kToneFrames + 2048);
        kit.engine.Term();
        kit.engine.DispatchCallbacks();
        EXPECT_EQ(log.Count(), 0u);
    }
    std::this_thread::yield();
    EXPECT_EQ(log.Count(), 0u);
}

// Loading the same path again succeeds and answers the same id, but the loads are not counted: one
// unload removes the bank, and the next one fails. A bank loaded from memory does not count as
// that path, so the file with the same bank is refused while it is there.
TEST(SoundEvents, LoadingAPathTwiceGivesTheSameBankAndUnloadStopsItsVoices) {
    LoopbackEngine kit;
    ASSERT_NE(snd::StreamManager::Create(snd::StreamSettings{}), nullptr);
    snd::DiskFileIO files(KitFiles::Get().Folder());
    ASSERT_TRUE(files.Attach(*snd::StreamManager::Instance()));
    // The kit is loaded from memory already: the same bank from a file is refused.
    snd::BankId id = 0;
    EXPECT_EQ(kit.engine.LoadBank("Kit.bnk", -1, id), snd::Result::Fail);
    EXPECT_NE(kit.engine.LastBankError().find("already loaded"), std::string::npos);
    ASSERT_EQ(kit.engine.UnloadBank(kit.bankId), snd::Result::Success);
    ASSERT_EQ(kit.engine.LoadBank("Kit.bnk", -1, id), snd::Result::Success)
        << kit.engine.LastBankError();
    snd::BankId second = 0;
    EXPECT_EQ(kit.engine.LoadBank(u"Kit.bnk", -1, second), snd::Result::Success);
    EXPECT_EQ(second, id);
    EXPECT_EQ(kit.engine.LoadBank("Missing.bnk", -1, second), snd::Result::Fail);

    CallbackLog log;
    kit.Post("Play_Hum", &log);
    kit.Render(512);
    EXPECT_EQ(kit.engine.UnloadBank(id), snd::Result::Success);
    EXPECT_EQ(kit.engine.ActiveVoiceCount(), 0u);
    EXPECT_LT(Level(kit.Render(1024)), 1e-6);
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_EQ(kit.engine.UnloadBank(id), snd::Result::Fail);
    // The kit was declared before the files object and so outlives it. The engine is therefore
    // terminated by hand, then the files are detached from the stream manager, and the manager
    // goes last.
    kit.engine.Term();
    files.Detach(*snd::StreamManager::Instance());
    snd::StreamManager::Destroy();
}

TEST(SoundEvents, AFullCommandQueueAppliesAtOnce) {
    snd::Engine engine;
    snd::Settings settings;
    settings.commandQueueSize = 1; // the smallest queue the engine keeps
    ASSERT_EQ(engine.Init(settings, LoopbackPlatform()), snd::Result::Success);
    const auto& bank = KitFiles::Get().Bank();
    snd::BankId id = 0;
    engine.RegisterPlugin(snd::PluginType::Source, 0, 100);
    engine.RegisterCodec(0, snd::kVorbisCodec);
    ASSERT_EQ(engine.LoadBankMemory(bank.data(), bank.size(), id), snd::Result::Success);
    engine.RegisterGameObject(kObject);
    engine.PostEvent("Play_Hum", kObject);
    // The post waits in the queue for RenderAudio, which this test never calls.
    EXPECT_EQ(engine.ActiveVoiceCount(), 0u);
    // Forty more commands overflow the small queue. The engine then runs the waiting post at once,
    // and a voice appears without RenderAudio.
    for (int i = 0; i < 40; ++i) {
        engine.SetParameter("Fader", static_cast<float>(i), kObject);
    }
    EXPECT_EQ(engine.ActiveVoiceCount(), 1u)
        << "the queue overflowed and ran the post before RenderAudio";
    engine.Term();
}

TEST(SoundEvents, PluginsAndCodecsAreAcceptedByKind) {
    snd::Engine engine;
    ASSERT_EQ(engine.Init(snd::Settings{}, LoopbackPlatform()), snd::Result::Success);
    for (uint32_t id : {100u, 101u, 102u}) {
        EXPECT_EQ(engine.RegisterPlugin(snd::PluginType::Source, 0, id), snd::Result::Success)
            << id;
    }
    for (uint32_t id : {103u, 104u, 115u, 105u, 106u, 108u, 109u, 110u}) {
        EXPECT_EQ(engine.RegisterPlugin(snd::PluginType::Effect, 0, id), snd::Result::Success)
            << id;
    }
    EXPECT_EQ(engine.RegisterPlugin(snd::PluginType::MotionSource, 0, 405), snd::Result::Fail);
    EXPECT_EQ(engine.RegisterCodec(0, 4), snd::Result::Success);
    EXPECT_EQ(engine.RegisterCodec(0, 3), snd::Result::Fail);
    // A bank whose sine source is not registered is refused.
    snd::Engine bare;
    // While the first engine is up, a second cannot be initialised. Term frees the place, and the
    // same object can then be initialised in spite of its earlier failure.
    ASSERT_EQ(bare.Init(snd::Settings{}, LoopbackPlatform()), snd::Result::Fail)
        << "one engine at a time";
    engine.Term();
    ASSERT_EQ(bare.Init(snd::Settings{}, LoopbackPlatform()), snd::Result::Success);
    bare.RegisterCodec(0, 4);
    const auto& bank = KitFiles::Get().Bank();
    snd::BankId id = 0;
    EXPECT_EQ(bare.LoadBankMemory(bank.data(), bank.size(), id), snd::Result::Fail);
    EXPECT_NE(bare.LastBankError().find("plug-in 100"), std::string::npos) << bare.LastBankError();
}

TEST(SoundEvents, BankMemoryIsCappedByThePool) {
    snd::Engine engine;
    snd::Settings settings;
    // 64 KiB is less than the kit's bank needs. The plug-in and the codec are registered below so
    // that the pool is left as the reason to refuse.
    settings.defaultPoolSize = 64 * 1024;
    ASSERT_EQ(engine.Init(settings, LoopbackPlatform()), snd::Result::Success);
    engine.RegisterPlugin(snd::PluginType::Source, 0, 100);
    engine.RegisterCodec(0, 4);
    const auto& bank = KitFiles::Get().Bank();
    snd::BankId id = 0;
    EXPECT_EQ(engine.LoadBankMemory(bank.data(), bank.size(), id), snd::Result::Fail);
    EXPECT_NE(engine.LastBankError().find("memory pool"), std::string::npos)
        << engine.LastBankError();
    EXPECT_EQ(engine.PostEvent("Play_Tone", snd::kAllGameObjects), 0u)
        << "nothing of the bank is kept";
}

} // namespace

namespace {

// A global, as the posts below pass no pointer of their own for the callback. It is set before the
// first post and cleared before the engine it points to goes away.
snd::Engine* g_callbackEngine = nullptr;
std::atomic<int> g_unregistered{0};

// The game's temporary game objects go back to their pool from the end-of-event callback.
void UnregisterOnEnd(snd::CallbackType, const snd::CallbackInfo& info) {
    // Calls back into the engine from within its dispatch, so the engine must not hold a lock here
    // that UnregisterGameObject needs. Only calls that succeed are counted.
    if (g_callbackEngine->UnregisterGameObject(info.gameObject) == snd::Result::Success) {
        ++g_unregistered;
    }
}

TEST(SoundEvents, ACallbackMayUnregisterItsGameObject) {
    LoopbackEngine kit;
    g_callbackEngine = &kit.engine;
    for (snd::GameObjectId id = 3; id <= 6; ++id) {
        ASSERT_EQ(kit.engine.RegisterGameObject(id), snd::Result::Success);
        EXPECT_NE(kit.engine.PostEvent(id % 2 == 0 ? "Play_Beep" : "Play_Music", id,
                                       snd::kEndOfEventFlag, &UnregisterOnEnd),
                  0u);
    }
    kit.engine.RenderAudio();
    kit.Render(9600);
    // One for each of the ids 3 to 6: their events have ended, and each object was unregistered
    // from its own callback.
    EXPECT_EQ(g_unregistered.load(), 4);
    EXPECT_EQ(kit.engine.PostEvent("Play_Beep", 4), 0u) << "the object is gone";
    g_callbackEngine = nullptr;
}

} // namespace
