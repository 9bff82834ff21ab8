/*
 * Checks KRMutex from two threads: the test body owns the mutex on the main thread, while a helper
 * thread asks for it and reports back after being joined. A recursive mutex lets its owner in
 * again, so whether it is held can be seen from the second thread alone.
 */
#include "core/platform/KRMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// Asks from another thread, as the sound thread does when it posts.
bool WaitFromOtherThread(KRMutex& mutex, uint32_t milliseconds, bool releaseAfter = true) {
    bool acquired = false;
    std::thread other([&] {
        acquired = mutex.Wait(milliseconds);
        if (acquired && releaseAfter) {
            mutex.Release();
        }
    });
    other.join();
    return acquired;
}

} // namespace

TEST(KRMutex, RecursiveForItsOwnerAndReleasedOnceForEveryWait) {
    std::unique_ptr<KRMutex> mutex(KRMutex::Create());
    ASSERT_NE(mutex, nullptr);

    EXPECT_TRUE(mutex->Wait(0));
    EXPECT_TRUE(mutex->Wait(0));
    EXPECT_FALSE(WaitFromOtherThread(*mutex, 10));

    mutex->Release();
    EXPECT_FALSE(WaitFromOtherThread(*mutex, 10)) << "one Release left it held";

    // Two waits need two releases: the hold count goes from 2 to 1 to 0, and the other thread gets
    // in at 0.
    mutex->Release();
    EXPECT_TRUE(WaitFromOtherThread(*mutex, 10));
    EXPECT_TRUE(mutex->Wait(0));
    mutex->Release();
}

TEST(KRMutex, TimedWaitGivesUpAfterItsTimeAndSucceedsWhenReleasedInTime) {
    std::unique_ptr<KRMutex> mutex(KRMutex::Create());
    ASSERT_NE(mutex, nullptr);
    ASSERT_TRUE(mutex->Wait(KRMutex::kWaitForever));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitFromOtherThread(*mutex, 30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));

    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        acquired = mutex->Wait(5000);
        if (acquired) {
            mutex->Release();
        }
    });
    // Gives the waiter time to block first. If it starts late, it finds the mutex free, so the
    // result is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mutex->Release();
    waiter.join();
    EXPECT_TRUE(acquired);
}

TEST(KRMutex, AbandonedByItsOwnerCountsAsNotAcquiredOnceThenIsFree) {
    std::unique_ptr<KRMutex> mutex(KRMutex::Create());
    ASSERT_NE(mutex, nullptr);
    EXPECT_TRUE(WaitFromOtherThread(*mutex, 0, /*releaseAfter=*/false));

    EXPECT_FALSE(mutex->Wait(10));
    // The failed wait took no hold: this one does, and a single Release then frees the mutex for
    // another thread.
    EXPECT_TRUE(mutex->Wait(10));
    mutex->Release();
    EXPECT_TRUE(WaitFromOtherThread(*mutex, 10));
}
