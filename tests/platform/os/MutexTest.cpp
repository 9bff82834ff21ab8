#include "platform/os/Mutex.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using amv::os::WaitResult;

namespace {

struct MutexDeleter {
    void operator()(amv::os::Mutex* m) const { amv::os::DestroyMutex(m); }
};
using MutexPtr = std::unique_ptr<amv::os::Mutex, MutexDeleter>;

} // namespace

TEST(OsMutex, OwnerThatEndsWithoutReleasingAbandonsItAndTheNextWaitSucceeds) {
    MutexPtr mutex(amv::os::CreateRecursiveMutex());
    ASSERT_NE(mutex, nullptr);
    std::thread owner([&] {
        EXPECT_EQ(amv::os::WaitMutex(mutex.get(), 0), WaitResult::Acquired);
        EXPECT_EQ(amv::os::WaitMutex(mutex.get(), 0), WaitResult::Acquired);
    });
    owner.join();

    // The first waiter learns of the dead owner and is not given the lock...
    EXPECT_EQ(amv::os::WaitMutex(mutex.get(), 10), WaitResult::Abandoned);
    // ...but the mutex is free again, for this thread and for others.
    EXPECT_EQ(amv::os::WaitMutex(mutex.get(), 10), WaitResult::Acquired);
    EXPECT_TRUE(amv::os::ReleaseMutex(mutex.get()));
    std::thread other([&] {
        EXPECT_EQ(amv::os::WaitMutex(mutex.get(), 10), WaitResult::Acquired);
        EXPECT_TRUE(amv::os::ReleaseMutex(mutex.get()));
    });
    other.join();
}

TEST(OsMutex, ReleaseByAThreadThatDoesNotHoldItFailsAndChangesNothing) {
    MutexPtr mutex(amv::os::CreateRecursiveMutex());
    ASSERT_NE(mutex, nullptr);
    EXPECT_FALSE(amv::os::ReleaseMutex(mutex.get()));

    ASSERT_EQ(amv::os::WaitMutex(mutex.get(), amv::os::kWaitForever), WaitResult::Acquired);
    std::thread other([&] {
        EXPECT_FALSE(amv::os::ReleaseMutex(mutex.get()));
        EXPECT_EQ(amv::os::WaitMutex(mutex.get(), 0), WaitResult::TimedOut);
    });
    other.join();
    EXPECT_TRUE(amv::os::ReleaseMutex(mutex.get()));
}

// Two threads taking turns through timed waits: what the mutex guards is seen whole by each,
// also by a checker of the threads' order (ThreadSanitizer).
TEST(OsMutex, TimedWaitsOrderWhatTheyGuardAcrossThreads) {
    MutexPtr mutex(amv::os::CreateRecursiveMutex());
    ASSERT_NE(mutex, nullptr);
    int guarded = 0;
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(amv::os::WaitMutex(mutex.get(), 1000), WaitResult::Acquired);
            ++guarded;
            ASSERT_TRUE(amv::os::ReleaseMutex(mutex.get()));
        }
    };
    std::thread first(work);
    std::thread second(work);
    first.join();
    second.join();
    EXPECT_EQ(guarded, 4000);
}

TEST(OsMutex, NullMutexFailsEveryOperation) {
    EXPECT_EQ(amv::os::WaitMutex(nullptr, 0), WaitResult::Failed);
    EXPECT_FALSE(amv::os::ReleaseMutex(nullptr));
    amv::os::DestroyMutex(nullptr);
}
