/*
 * Tests ResourceLoadQueue, which opens packages, registers their entries frame by frame and serves
 * those who wait for a bundle. Most tests use QueueWorld, where a scripted package queue and
 * database move a fake clock forward by set amounts, so the time budget of a frame can be checked
 * by counting entries. An Update opens packages, registers entries while time is left and sends
 * the notice of a waiting block once the work is done; Flush does the loading without regard to
 * frames. The PackageLoading tests run the same path with real package files and look at reference
 * counts and the cache.
 */
#include "LoadingTestSupport.h"

#include "core/util/FrameClock.h"
#include "messages/MessageTypeIds.h"
#include "messages/ResourceBundleMessages.h"
#include "messages/ValueMessages.h"
#include "resources/database/ResourceCache.h"

namespace {

using namespace amv_test;

[[maybe_unused]] ::testing::Environment* const kFileServices =
    ::testing::AddGlobalTestEnvironment(new FileServicesEnvironment());

// A package queue whose packages open when the test says and whose entries cost what the test
// says on the fake clock; no file is read.
class ScriptedPackageQueue final : public PackageQueue {
public:
    ScriptedPackageQueue(SystemWorld& world, FakeClock& clock)
        : PackageQueue(world.system->GetFileSystem(), world.system->GetDataRoot(), nullptr, false,
                       nullptr),
          m_clock(clock) {}

    // The base class makes the bundle as usual; it is remembered with its callback so that Step
    // can report it as opened later.
    ResourceBundle* Enqueue(const KRUnicodeString& name, const KRUnicodeString& path,
                            BundleCompletionCallback* callback) override {
        ResourceBundle* bundle = PackageQueue::Enqueue(name, path, callback);
        queued.push_back({bundle, callback});
        return bundle;
    }
    void Remove(ResourceBundle* bundle) override {
        // Without this, Step could later announce a bundle that has been removed, and the queue
        // would go on reporting work.
        std::erase_if(queued, [&](const auto& q) { return q.first == bundle; });
        entriesLeft.erase(bundle);
        PackageQueue::Remove(bundle);
    }
    // Opens the oldest queued package once ready is set.
    bool Step() override {
        ++steps;
        if (queued.empty()) {
            return false;
        }
        // Answering true means there is still something to open, so a package that is not ready
        // keeps the queue busy without any progress.
        if (!ready) {
            return true;
        }
        // The pair is copied out, so erasing it from the list leaves both pointers usable. The
        // entry count is set before the callback, which may lead straight to registration.
        auto [bundle, callback] = queued.front();
        queued.erase(queued.begin());
        entriesLeft[bundle] = entriesPerPackage;
        callback->OnBundleOpened(*bundle);
        return !queued.empty();
    }
    void BeginRegistration(ResourceBundle& /*bundle*/) override {}
    bool RegisterNext(ResourceBundle& bundle, IPackageEntryLoader& /*loader*/,
                      Registered& /*out*/) override {
        // Registering costs time on the fake clock alone, and that is what the load queue measures
        // its budget with.
        m_clock.now += entryMs;
        ++registered;
        // True while entries remain. With three entries the answers are true, true, false.
        return --entriesLeft[&bundle] > 0;
    }

    std::vector<std::pair<ResourceBundle*, BundleCompletionCallback*>> queued;
    std::map<ResourceBundle*, int> entriesLeft;
    bool ready = true;
    int entriesPerPackage = 3;
    uint32_t entryMs = 10;
    int steps = 0;
    int registered = 0;

private:
    FakeClock& m_clock;
};

// The timed release answers as the test says and takes the time the test says.
class ScriptedDatabase final : public ResourceDatabase {
public:
    ScriptedDatabase(const ResourceDatabaseSetup& setup, FakeClock& clock)
        : ResourceDatabase(setup), m_clock(clock) {}
    bool ReleaseUnreferencedTimed(uint32_t budgetMs) override {
        // The budget offered is recorded first; then the clock moves on, so the release uses up
        // time that the entries of the same frame no longer have.
        budgets.push_back(budgetMs);
        m_clock.now += releaseMs;
        return releaseAnswer;
    }
    void ResetMaterialRemaps() override { ++resets; }
    std::vector<uint32_t> budgets;
    uint32_t releaseMs = 0;
    // False stands for a release that has not finished, which ends the frame's work.
    bool releaseAnswer = true;
    int resets = 0;

private:
    FakeClock& m_clock;
};

// Whether the game simulation runs, as the test says.
class Simulation final : public IResourceSystem {
public:
    void Start() override {}
    bool IsSimulationRunning() const override { return running; }
    void OnRunFinished() override {}
    bool running = true;
};

// A frame clock whose frame time the test sets.
class SetFrameClock final : public FrameClock {
public:
    // The base class's setter is made public below so that a test can choose the length of a
    // frame.
    explicit SetFrameClock(IFrameTimeSource* source) : FrameClock(source, 0) {}
    using FrameClock::SetDeltaTime;
};

struct QueueWorld {
    // world and clock are declared above packages and so are ready here. The database and the
    // queue are made in the body because their setup structs need the addresses of the other
    // members.
    QueueWorld() : packages(world, clock) {
        ResourceDatabaseSetup databaseSetup;
        databaseSetup.fileSystem = &world.system->GetFileSystem();
        databaseSetup.usageTracker = &world.system->GetUsageTracker();
        databaseSetup.skuResolver = &world.system->GetSkuResolver();
        database = std::make_unique<ScriptedDatabase>(databaseSetup, clock);
        ResourceLoadQueueSetup setup;
        setup.packageQueue = &packages;
        setup.database = database.get();
        setup.messageManager = &manager;
        setup.frameClock = &frameClock;
        setup.clock = &clock;
        setup.logSink = &log;
        setup.debugOutput = &debug;
        setup.simulation = &simulation;
        queue = std::make_unique<ResourceLoadQueue>(setup);
    }
    // Waits for a.pak whether or not it was added; notice names the message to be sent when the
    // wait is over.
    void Block(float seconds, const char* notice = "SettingBundleLoaded") {
        KRIntrusivePointer<IKRPropertyContainer> description(
            ResourceBundleRequests::MakeNoticeDescription(Name("a.pak"), StringToken(notice)));
        queue->BlockUntilLoaded(Name("a.pak"), description, seconds);
    }

    SystemWorld world;
    FakeClock clock;
    SetFrameClock frameClock{&clock};
    ScriptedPackageQueue packages;
    std::unique_ptr<ScriptedDatabase> database;
    KRMessageManager manager;
    RecordingLogSink log;
    RecordingLogSink debug;
    Simulation simulation;
    HeardMessages heard{&manager, {MsgType::SettingBundleLoaded}};
    // Declared last and so destroyed first, while the packages, the database and the clocks it
    // points to still exist.
    std::unique_ptr<ResourceLoadQueue> queue;
};

} // namespace

TEST(ResourceLoadQueue, UpdateAnswersByBlocksNotByLoading) {
    QueueWorld w;
    // Nothing queued, nothing waiting.
    EXPECT_TRUE(w.queue->Update());
    // Packages still opening: true all the same, as long as no block waits.
    w.packages.ready = false;
    w.queue->AddBundle(WideText("a.pak"), WideText("/p/a.pak"));
    EXPECT_TRUE(w.queue->Update());
    // A block waits while the queue works.
    w.Block(0.0f);
    // Even a minimum time of 0 has to wait while packages are opening.
    EXPECT_FALSE(w.queue->Update());
    EXPECT_FALSE(w.queue->Update());
    EXPECT_TRUE(w.heard.heard.empty());
    // Work ends: the first idle frame serves it.
    w.packages.ready = true;
    int frames = 0;
    while (!w.queue->Update()) {
        // Keeps a queue that never finishes from hanging the test.
        ASSERT_LT(++frames, 10);
    }
    EXPECT_EQ(w.log.texts, std::vector<std::string>{});
    EXPECT_EQ(w.heard.heard, std::vector<int32_t>{MsgType::SettingBundleLoaded});
    EXPECT_EQ(w.queue->GetBundles()[0]->GetState(), ResourceBundle::kStateLoaded);
    // Material remaps are reset once for the load as a whole, not once for each entry.
    EXPECT_EQ(w.database->resets, 1);

    // A minimum time counts frame time; two blocks are served in two frames.
    w.Block(0.05f);
    w.Block(0.0f);
    w.frameClock.SetDeltaTime(0.03f);
    EXPECT_FALSE(w.queue->Update());
    EXPECT_TRUE(w.queue->Update());
    EXPECT_EQ(w.queue->GetBlockCount(), 1u);
    EXPECT_TRUE(w.queue->Update());
    EXPECT_EQ(w.queue->GetBlockCount(), 0u);
    // One notice from the first part of the test and two from here.
    EXPECT_EQ(w.heard.heard.size(), 3u);
}

TEST(ResourceLoadQueue, SuspendedByTheHomeButtonMenuAndStoppedByTheTimedRelease) {
    QueueWorld w;
    w.queue->AddBundle(WideText("a.pak"), WideText("/p/a.pak"));
    BoolMessage shown(MsgType::HomeButtonMenuActivation, true);
    w.manager.Send(&shown);
    // While the menu is open Update answers false although no block waits, and the package queue
    // is not stepped at all.
    EXPECT_FALSE(w.queue->Update());
    EXPECT_EQ(w.packages.steps, 0);
    BoolMessage hidden(MsgType::HomeButtonMenuActivation, false);
    w.manager.Send(&hidden);
    EXPECT_TRUE(w.queue->Update());
    EXPECT_GT(w.packages.steps, 0);

    // With the simulation stopped, the release runs first and may use the frame up.
    w.simulation.running = false;
    w.database->releaseAnswer = false;
    const int registered = w.packages.registered;
    EXPECT_FALSE(w.queue->Update());
    EXPECT_EQ(w.database->budgets, std::vector<uint32_t>{85});
    EXPECT_EQ(w.packages.registered, registered);
}

TEST(ResourceLoadQueue, EntriesShareOneBudgetOf85MillisecondsWithTheRelease) {
    QueueWorld w;
    // Enough entries that no frame below runs out by itself: they use 9 + 6 + 1 = 16 and leave
    // some for Flush.
    w.packages.entriesPerPackage = 20;
    w.packages.entryMs = 10;
    w.queue->AddBundle(WideText("a.pak"), WideText("/p/a.pak"));
    w.queue->Update(); // opens
    // The check follows every entry: nine entries of 10 ms reach 90.
    const int before = w.packages.registered;
    w.queue->Update();
    // After eight entries 80 ms are used and there is still time; the ninth brings it to 90, past
    // 85.
    EXPECT_EQ(w.packages.registered - before, 9);

    // A release of 30 ms leaves room for six.
    w.simulation.running = false;
    w.database->releaseMs = 30;
    const int next = w.packages.registered;
    w.queue->Update();
    // 30 ms for the release and five entries make 80, so a sixth is still registered and ends at
    // 90.
    EXPECT_EQ(w.packages.registered - next, 6);

    // A single slow entry overruns the budget and ends the frame.
    w.database->releaseMs = 0;
    w.packages.entryMs = 200;
    const int slow = w.packages.registered;
    w.queue->Update();
    // The time is checked after an entry and not before it, so a frame with time left registers at
    // least one, however slow it is.
    EXPECT_EQ(w.packages.registered - slow, 1);

    // Flush ignores frames but still stops after 85 ms of work per call.
    w.packages.entryMs = 10;
    int calls = 0;
    // True means there is more to do, so the caller has to repeat the call; the bound stops the
    // test if the work never ends.
    while (w.queue->Flush()) {
        ASSERT_LT(++calls, 10);
    }
    EXPECT_EQ(w.queue->GetBundles()[0]->GetState(), ResourceBundle::kStateLoaded);
}

TEST(ResourceLoadQueue, ABlockWhoseDescriptionMakesNoMessageIsLoggedAndDropped) {
    QueueWorld w;
    // Two ways to end up without a message: a name that no message type has, and no description at
    // all. Both blocks have to disappear, or Update would answer false from then on.
    w.Block(0.0f, "NoSuchMessage");
    w.queue->BlockUntilLoaded(Name("b.pak"), KRIntrusivePointer<IKRPropertyContainer>(), 0.0f);
    EXPECT_TRUE(w.queue->Update());
    EXPECT_TRUE(w.queue->Update());
    EXPECT_EQ(w.queue->GetBlockCount(), 0u);
    ASSERT_EQ(w.log.texts.size(), 2u);
    EXPECT_EQ(w.log.texts[0],
              "Block request dropped: its message description makes no message: a.pak\n");
    // Dropping a block must not send a notice in its place.
    EXPECT_TRUE(w.heard.heard.empty());
}

TEST(ResourceLoadQueue, LoadedPackfilesGoToTheLogAndTheDebugOutput) {
    QueueWorld w;
    KRMessage log(MsgType::LogLoadedResourceBundles);
    w.manager.Send(&log);
    // The two outputs differ: the heading goes to the debug output and the closing line to the
    // log, while the packfile lines go to both.
    EXPECT_EQ(w.log.texts, std::vector<std::string>{"End\n"});
    EXPECT_EQ(w.debug.texts, std::vector<std::string>{"Currently Loaded Packfiles:\n"});

    w.log.texts.clear();
    w.debug.texts.clear();
    w.queue->AddBundle(WideText("a.pak"), WideText("/p/a.pak"));
    w.queue->AddBundle(WideText("b.pak"), WideText("/p/b.pak"));
    // No Update has run since the bundles were added, so the list covers what is queued too, in
    // the order of adding and by path.
    w.manager.Send(&log);
    EXPECT_EQ(w.log.texts,
              (std::vector<std::string>{"Packfile: /p/a.pak\n", "Packfile: /p/b.pak\n", "End\n"}));
    EXPECT_EQ(w.debug.texts,
              (std::vector<std::string>{"Currently Loaded Packfiles:\n", "Packfile: /p/a.pak\n",
                                        "Packfile: /p/b.pak\n"}));
}

TEST(ResourceLoadQueue, RemovingABundleWhileItOpensOrRegistersEndsItsWork) {
    QueueWorld w;
    w.packages.ready = false;
    w.queue->AddBundle(WideText("a.pak"), WideText("/p/a.pak"));
    // Names are compared with their case, so this removes nothing.
    w.queue->RemoveBundle(WideText("A.pak"));
    EXPECT_EQ(w.queue->GetBundles().size(), 1u);
    w.queue->RemoveBundle(WideText("a.pak"));
    EXPECT_TRUE(w.queue->GetBundles().empty());
    // False shows that the package queue has forgotten the bundle too. It is still not ready, so
    // one left behind would keep Flush answering true.
    EXPECT_FALSE(w.queue->Flush());

    w.packages.ready = true;
    // A frame gets through nine entries of 10 ms, so after two updates most of the 50 are still to
    // come and the removal lands in the middle of registration.
    w.packages.entriesPerPackage = 50;
    w.queue->AddBundle(WideText("b.pak"), WideText("/p/b.pak"));
    w.queue->Update();
    w.queue->Update();
    w.queue->RemoveBundle(WideText("b.pak"));
    EXPECT_FALSE(w.queue->Flush());
}

// The real package queue over package files.
TEST(PackageLoading, TwoPackagesOpenInTurnAndShareTheirResources) {
    SystemWorld world;
    ResourceLoadQueue& queue = world.system->GetLoadQueue();
    // Writes a package with one small XML map for each name. An assertion that fails in here
    // leaves the lambda alone, not the whole test.
    auto writePackage = [&](const std::string& file, const std::vector<std::string>& names) {
        PackageWriter writer;
        for (const std::string& name : names) {
            const std::string text = IntMapXml("hp", 3);
            const std::vector<uint8_t> bytes(text.begin(), text.end());
            const std::vector<KRString> tags = {KRString("xml")};
            ASSERT_TRUE(writer.AddEntry(name.c_str(), bytes, tags, true));
        }
        ASSERT_TRUE(writer.WriteFile((world.folder / file).c_str()));
    };
    // Both packages carry maps/shared.xml, which lets the checks below tell a shared resource from
    // two separate ones.
    writePackage("a.pak", {"maps/a.xml", "maps/shared.xml"});
    writePackage("b.pak", {"maps/b.xml", "maps/shared.xml"});
    queue.AddBundle(WideText("a.pak"), WideText(world.folder / "a.pak"));
    queue.AddBundle(WideText("b.pak"), WideText(world.folder / "b.pak"));
    ResourceBundle* a = queue.GetBundles()[0];
    ResourceBundle* b = queue.GetBundles()[1];

    bool inTurn = true;
    ASSERT_TRUE(UpdateUntil([&] { return world.system->Update(); },
                            [&] {
                                // Looked at after the updates and remembered once it fails: b may
                                // leave the queued state when a has already left it, and not
                                // before.
                                inTurn = inTurn && (b->GetState() == ResourceBundle::kStateQueued ||
                                                    a->GetState() != ResourceBundle::kStateQueued);
                                return a->GetState() == ResourceBundle::kStateLoaded &&
                                       b->GetState() == ResourceBundle::kStateLoaded;
                            }));
    EXPECT_TRUE(inTurn);
    const ResourceKey shared = MakeResourceKey(u"maps/shared.xml", 1);
    // One count for each bundle that carries the resource, while the cache below holds a single
    // entry for it.
    EXPECT_EQ(queue.GetCount(shared), 2);
    EXPECT_EQ(queue.GetCount(MakeResourceKey(u"maps/a.xml", 1)), 1);
    ResourceCache& cache = world.Database().GetCache();
    ASSERT_EQ(cache.GetEntries().count(shared), 1u);

    // The simulation runs: what nobody holds goes at once.
    queue.RemoveBundle(WideText("a.pak"));
    // Removing a takes away one count, so the shared map stays for b while a.xml, which nobody
    // else holds, leaves the cache. When b goes as well, the shared map follows.
    EXPECT_EQ(queue.GetCount(shared), 1);
    EXPECT_EQ(cache.GetEntries().count(shared), 1u);
    EXPECT_EQ(cache.GetEntries().count(MakeResourceKey(u"maps/a.xml", 1)), 0u);
    queue.RemoveBundle(WideText("b.pak"));
    EXPECT_EQ(queue.GetCount(shared), 0);
    EXPECT_EQ(cache.GetEntries().count(shared), 0u);
}

TEST(PackageLoading, APackageThatCannotBeOpenedIsLoggedAndThoseBehindItStillOpen) {
    SystemWorld world;
    ResourceLoadQueue& queue = world.system->GetLoadQueue();
    PackageWriter writer;
    const std::string text = IntMapXml("hp", 3);
    const std::vector<KRString> tags = {KRString("xml")};
    ASSERT_TRUE(
        writer.AddEntry("maps/c.xml", std::vector<uint8_t>(text.begin(), text.end()), tags, true));
    ASSERT_TRUE(writer.WriteFile((world.folder / "c.pak").c_str()));
    world.folder.Write("broken.pak", "not a package at all");
    // Both bad packages are queued ahead of the good one, so c.pak can load only if each failure
    // lets the queue move on.
    queue.AddBundle(WideText("missing.pak"), WideText(world.folder / "missing.pak"));
    queue.AddBundle(WideText("broken.pak"), WideText(world.folder / "broken.pak"));
    queue.AddBundle(WideText("c.pak"), WideText(world.folder / "c.pak"));
    // Taken by position, which follows the order of adding.
    ResourceBundle* c = queue.GetBundles()[2];
    ASSERT_TRUE(UpdateUntil([&] { return world.system->Update(); },
                            [&] { return c->GetState() == ResourceBundle::kStateLoaded; }));
    EXPECT_EQ(queue.GetCount(MakeResourceKey(u"maps/c.xml", 1)), 1);
    const std::string missing =
        "Packfile could not be opened: " + (world.folder / "missing.pak") + "\n";
    // Searched for instead of compared with the whole log, since the broken package may add lines
    // of its own.
    EXPECT_NE(std::find(world.log.texts.begin(), world.log.texts.end(), missing),
              world.log.texts.end());
    // The failed bundles stay listed until removed.
    queue.RemoveBundle(WideText("missing.pak"));
    queue.RemoveBundle(WideText("broken.pak"));
    EXPECT_EQ(queue.GetBundles().size(), 1u);
    // With the failed bundles gone, flushing has to come to an end and not wait for them.
    world.system->FlushLoads();
}
