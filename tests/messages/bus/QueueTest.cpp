/*
 * Exercises the manager's queue: Post stores a message from any thread, and Update delivers what
 * is waiting on the thread that calls it. TracedMessage sets a flag when it is deleted, which lets
 * the tests follow ownership as well as delivery order. Posting counts as one reference, dropped
 * after delivery or when the manager is destroyed, so a message goes away then unless someone else
 * holds it. The last two tests post from other threads while Update is running.
 */
#include "BusTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace bustest;

namespace {

TEST(PostAndUpdate, PostedMessagesArriveAtUpdateInPostingOrderAndAreThenDeleted) {
    KRMessageManager manager;
    CallLog log;
    RecordingListener listener("l", &manager, &log);
    manager.Subscribe(kTypeA, &listener);
    manager.Subscribe(kTypeB, &listener);
    manager.Subscribe(kTypeC, &listener);

    bool deleted[3] = {false, false, false};
    manager.Post(new TracedMessage(kTypeA, &deleted[0]));
    manager.Post(new TracedMessage(kTypeB, &deleted[1]));
    manager.Post(new TracedMessage(kTypeC, &deleted[2]));
    // A null post is ignored and takes no place in the queue, so the count below is 3, not 4.
    manager.Post(nullptr);
    EXPECT_TRUE(log.empty()) << "posting delivers nothing by itself";
    EXPECT_EQ(manager.GetQueuedCount(), 3u);

    manager.Update();
    EXPECT_EQ(log, Calls({"l:900001", "l:900002", "l:900003"}));
    EXPECT_TRUE(deleted[0] && deleted[1] && deleted[2]);
    EXPECT_EQ(manager.GetQueuedCount(), 0u);

    log.clear();
    // The first Update emptied the queue, so a second one must not repeat any delivery.
    manager.Update();
    EXPECT_TRUE(log.empty());
}

TEST(PostAndUpdate, AMessageNobodyListensToIsStillDeleted) {
    KRMessageManager manager;
    bool deleted = false;
    manager.Post(new TracedMessage(kTypeA, &deleted));
    manager.Update();
    EXPECT_TRUE(deleted);
}

TEST(PostAndUpdate, WhatAHandlerPostsWaitsForTheNextUpdate) {
    KRMessageManager manager;
    CallLog log;
    RecordingListener listener("l", &manager, &log);
    manager.Subscribe(kTypeA, &listener);
    manager.Subscribe(kTypeB, &listener);
    // Posts from inside a delivery. The check on the type keeps the second message from posting a
    // further one.
    listener.SetAction([&](KRMessage* message) {
        if (message->GetTypeId() == kTypeA) {
            manager.Post(new KRMessage(kTypeB));
        }
    });
    manager.Post(new KRMessage(kTypeA));
    manager.Update();
    EXPECT_EQ(log, Calls({"l:900001"}));
    // Update handles what was queued when it began. A handler that answers with a post therefore
    // cannot keep a single Update going without end.
    EXPECT_EQ(manager.GetQueuedCount(), 1u);
    manager.Update();
    EXPECT_EQ(log, Calls({"l:900001", "l:900002"}));
}

TEST(PostAndUpdate, AMessageKeptByAHolderOutlivesItsDelivery) {
    KRMessageManager manager;
    CallLog log;
    RecordingListener listener("l", &manager, &log);
    manager.Subscribe(kTypeA, &listener);
    bool deleted = false;
    auto* held = new TracedMessage(kTypeA, &deleted);
    // The count goes from 1 here to 2 with Post, and back to 1 once Update has delivered.
    held->AddRef(); // a counted holder, as a message property value is
    manager.Post(held);
    EXPECT_EQ(held->GetRefCount(), 2);
    manager.Update();
    EXPECT_EQ(log, Calls({"l:900001"}));
    ASSERT_FALSE(deleted);
    EXPECT_EQ(held->GetRefCount(), 1);
    // Posting the same held message again is as good as the first time.
    manager.Post(held);
    // Each Post takes a new reference and each Update gives it back, so the holder's own reference
    // is still the last one left.
    manager.Update();
    EXPECT_EQ(log.size(), 2u);
    EXPECT_FALSE(deleted);
    held->Release();
    EXPECT_TRUE(deleted);
}

TEST(PostAndUpdate, DestroyingTheManagerDeletesUndeliveredMessagesWithoutDeliveringThem) {
    CallLog log;
    bool deleted[2] = {false, false};
    bool heldDeleted = false;
    auto* held = new TracedMessage(kTypeA, &heldDeleted);
    // Sets this message apart from the other two: the manager's reference goes in all three cases,
    // but here one remains until the Release below.
    held->AddRef();
    {
        KRMessageManager manager;
        RecordingListener listener("l", &manager, &log);
        manager.Subscribe(kTypeA, &listener);
        manager.Post(new TracedMessage(kTypeA, &deleted[0]));
        manager.Post(new TracedMessage(kTypeA, &deleted[1]));
        manager.Post(held);
    }
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(deleted[0] && deleted[1]);
    EXPECT_FALSE(heldDeleted) << "its holder still has it";
    held->Release();
    EXPECT_TRUE(heldDeleted);
}

TEST(PostAndUpdate, APostFromAnotherThreadDuringALongDeliveryIsNotLost) {
    KRMessageManager manager;
    CallLog log;
    RecordingListener slow("slow", &manager, &log);
    manager.Subscribe(kTypeA, &slow);
    manager.Subscribe(kTypeB, &slow);

    // Written by the posting thread and read by the delivering one, hence atomic.
    std::atomic<bool> posted{false};
    // Declared outside the action because the thread may outlast the callback; it is joined after
    // Update returns.
    std::thread poster;
    slow.SetAction([&](KRMessage* message) {
        if (message->GetTypeId() != kTypeA) {
            return;
        }
        // The sound thread posts while this delivery is still running, well past the 10 ms a
        // lock held during delivery would make it wait.
        poster = std::thread([&] {
            manager.Post(new KRMessage(kTypeB));
            posted = true;
        });
        // Bounds the wait. Without a deadline, a post that blocked until the delivery ended would
        // leave this loop waiting for ever.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!posted && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    });
    manager.Post(new KRMessage(kTypeA));
    manager.Update();
    // Joining inside the handler instead could deadlock if Post ever had to wait for the delivery
    // to finish.
    poster.join();
    EXPECT_TRUE(posted) << "the post waited for the whole delivery";
    EXPECT_EQ(log, Calls({"slow:900001"}));
    manager.Update();
    EXPECT_EQ(log, Calls({"slow:900001", "slow:900002"}));
}

TEST(PostAndUpdate, ManyThreadsPostingWhileTheMainThreadUpdatesLoseNothing) {
    KRMessageManager manager;
    CallLog log;
    // The log needs no lock: the listener runs inside Update, and only the main thread calls that.
    RecordingListener counter("c", &manager, &log);
    manager.Subscribe(kTypeA, &counter);
    constexpr int kThreads = 4;
    constexpr int kPostsEach = 2000;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPostsEach; ++i) {
                manager.Post(new KRMessage(kTypeA));
            }
            // Counted down after the thread's last post, so once the main loop sees 0, all
            // messages are already in the queue.
            --running;
        });
    }
    while (running > 0) {
        manager.Update();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Picks up messages posted after the loop's last Update had taken its share but before the
    // final count-down.
    manager.Update();
    // 4 threads with 2000 posts each make 8000 deliveries; a lost or doubled message changes the
    // number.
    EXPECT_EQ(log.size(), static_cast<size_t>(kThreads * kPostsEach));
}

} // namespace
