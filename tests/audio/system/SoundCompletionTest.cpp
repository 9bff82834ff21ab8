// Completion messages of sounds that end while the kit mixes on threads of its own: they reach
// the bus on the main thread, and their counts are touched nowhere else.
#include "AudioTestSupport.h"

#include "messages/KRUListener.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace audio_test;

constexpr int32_t kFinishedType = 4711;

// What happened to the test's messages, and on which threads.
struct CompletionRecord {
    std::mutex lock;
    std::vector<std::thread::id> posts;
    std::vector<std::thread::id> deaths;

    void Note(std::vector<std::thread::id>& list) {
        std::lock_guard<std::mutex> guard(lock);
        list.push_back(std::this_thread::get_id());
    }
    size_t Deaths() {
        std::lock_guard<std::mutex> guard(lock);
        return deaths.size();
    }
};

CompletionRecord* g_record = nullptr;

class NotedMessage final : public KRMessage {
public:
    NotedMessage() : KRMessage(kFinishedType) {}
    ~NotedMessage() override { g_record->Note(g_record->deaths); }
};

class PostNotingBus final : public KRMessageManager {
public:
    void Post(KRMessage* message) override {
        g_record->Note(g_record->posts);
        KRMessageManager::Post(message);
    }
};

class FinishedCounter final : public KRUListener {
public:
    explicit FinishedCounter(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(kFinishedType, this);
    }
    void OnMessage(KRMessage* /*message*/) override { ++count; }
    int count = 0;
};

// Each message handed over as the game hands it: fresh, with one reference for the system.
KRMessage* HandedOver() {
    KRMessage* message = new NotedMessage();
    message->AddRef();
    return message;
}

TEST_F(RunningSystem, CompletionsReachTheBusOnTheMainThreadWhileTheKitMixesOnItsOwn) {
    constexpr int kCount = 240;
    CompletionRecord record;
    g_record = &record;
    {
        PostNotingBus bus;
        KRMessageManager::SetInstance(&bus);
        FinishedCounter finished(&bus);
        SoundGameObjectRegistry& registry = SoundGameObjectRegistry::Instance();
        amv::sound::Engine& engine = *system->GetEngine();

        // The loopback output mixed as a sound device mixes: on a thread of its own, all the
        // time, while the main thread runs its frames. The streaming thread watches the voices
        // between blocks and sees the short sounds end.
        std::atomic<bool> stop{false};
        std::thread device([&] {
            std::vector<float> out(size_t{512} * 2);
            while (!stop.load()) {
                engine.RenderSamples(out.data(), 512);
            }
        });
        clock.SetStep(0.05f); // every frame renders
        const Vector3 here(1.0f, 0.0f, 0.0f);
        int posted = 0;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (record.Deaths() < size_t{kCount} && std::chrono::steady_clock::now() < limit) {
            // A few a frame: positioned ones take a temporary object and give it back from
            // the callback; global ones keep the global object.
            for (int i = 0; i < 4 && posted < kCount && registry.FreeTemporaryCount() > 0; ++i) {
                if (posted % 3 == 2) {
                    system->PostGlobalEventNotify("Play_Blip", HandedOver());
                } else {
                    system->PostEventAtNotify("Play_Blip", here, here, HandedOver());
                }
                ++posted;
            }
            system->Update();
            bus.Update();
            std::this_thread::yield();
        }
        stop = true;
        device.join();

        EXPECT_EQ(posted, kCount);
        EXPECT_EQ(finished.count, kCount) << "each message delivered once";
        EXPECT_EQ(registry.FreeTemporaryCount(), 50u) << "every temporary object came back";
        KRMessageManager::SetInstance(&messages);
    }
    g_record = nullptr;
    // Every message freed once, by the bus after its delivery: no release was lost and none
    // was doubled.
    ASSERT_EQ(record.deaths.size(), size_t{kCount});
    ASSERT_EQ(record.posts.size(), size_t{kCount});
    const std::thread::id main = std::this_thread::get_id();
    const auto elsewhere = [&](const std::vector<std::thread::id>& threads) {
        return std::count_if(threads.begin(), threads.end(),
                             [&](std::thread::id thread) { return thread != main; });
    };
    EXPECT_EQ(elsewhere(record.posts), 0) << "posts from another thread";
    EXPECT_EQ(elsewhere(record.deaths), 0) << "messages freed on another thread";
}

} // namespace
