/*
 * Checks the manager as a locked front for a heap: it passes size and label on, raises a size of 0
 * to 1 and drops a null free before the heap sees it. One fake heap records the calls. The other
 * holds a thread inside Allocate, and with it the manager's lock, so that calls from further
 * threads can be seen to return or to wait. The constructor's second argument decides whether
 * Shutdown gives up the lock.
 */
#include "core/memory/MemoryManager.h"
#include "core/memory/IHeapAllocator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Heap that records what reaches it.
class RecordingHeap : public IHeapAllocator {
public:
    void* Allocate(size_t size, int32_t label) override {
        sizes.push_back(size);
        labels.push_back(label);
        return std::malloc(size);
    }
    void Free(void* memory) override {
        freed.push_back(memory);
        std::free(memory);
    }
    int32_t GetBytesInUse() const override { return 0; }
    int32_t GetPeakBytesInUse() const override { return 0; }
    void CheckIntegrity() override { ++integrityChecks; }

    std::vector<size_t> sizes;
    std::vector<int32_t> labels;
    // Addresses of blocks already freed: they may be compared but not read through.
    std::vector<void*> freed;
    int integrityChecks = 0;
};

// Heap whose Allocate stays inside until released, so that the manager's lock is held
// meanwhile.
class GatedHeap : public IHeapAllocator {
public:
    // The wait lets go of mutex_, so the two methods below can take it, while the caller still
    // holds the manager's lock. The 10 second limit ends a failing test instead of hanging it.
    // released_ is never reset, so later calls pass straight through.
    void* Allocate(size_t size, int32_t /*label*/) override {
        std::unique_lock<std::mutex> lock(mutex_);
        inside_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, 10s, [this] { return released_; });
        return std::malloc(size);
    }
    void Free(void* memory) override { std::free(memory); }
    int32_t GetBytesInUse() const override { return 0; }
    int32_t GetPeakBytesInUse() const override { return 0; }
    void CheckIntegrity() override {}

    // Returns false if no thread has entered Allocate within 10 seconds. As inside_ stays set, an
    // entry before the wait starts is not missed.
    bool WaitUntilInside() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 10s, [this] { return inside_; });
    }
    void ReleaseAllocate() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool inside_ = false;
    bool released_ = false;
};

// While another thread holds the manager's lock, Free(null) must return at once and
// Free(block) must wait for the lock.
void ExpectFreeHonoursLock(MemoryManager& manager, GatedHeap& heap) {
    // Taken straight from malloc, as Allocate would stop at the gate; this heap's Free hands it to
    // std::free.
    void* block = std::malloc(8);
    auto allocation = std::async(std::launch::async, [&] { return manager.Allocate(16, 1); });
    ASSERT_TRUE(heap.WaitUntilInside());

    auto freeNull = std::async(std::launch::async, [&] { manager.Free(nullptr); });
    auto freeBlock = std::async(std::launch::async, [&] { manager.Free(block); });
    // 5 seconds is less than the gate's 10, so a Free(null) that needed the lock would time out
    // here.
    EXPECT_EQ(freeNull.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(freeBlock.wait_for(100ms), std::future_status::timeout);

    // The gate must open before get, which would otherwise sit out the rest of the 10 seconds.
    heap.ReleaseAllocate();
    void* allocated = allocation.get();
    freeBlock.get();
    manager.Free(allocated);
}

} // namespace

TEST(MemoryManager, ProcessManagerIsCreatedOnceAndKeepsItsHeap) {
    MemoryManager* manager = GetMemoryManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(GetMemoryManager(), manager);
    IHeapAllocator* heap = manager->GetHeapAllocator();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(GetMemoryManager()->GetHeapAllocator(), heap);
    EXPECT_EQ(manager->GetLabelStatistics(), nullptr);

    // The heap is usable on its own, without the manager's lock.
    void* block = heap->Allocate(32, 5);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, 32);
    heap->Free(block);
    heap->Free(nullptr);
}

TEST(MemoryManager, ZeroSizedAllocationsAreDistinctFreeableBlocks) {
    MemoryManager* manager = GetMemoryManager();
    void* first = manager->Allocate(0, 2);
    void* second = manager->Allocate(0, 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // One byte was asked for, so one byte may be written.
    *static_cast<unsigned char*>(first) = 1;
    *static_cast<unsigned char*>(second) = 2;
    manager->Free(first);
    manager->Free(second);
    manager->Free(nullptr);
}

TEST(MemoryManager, HandsRequestsToItsHeap) {
    RecordingHeap heap;
    // The manager uses this very heap, so the heap is declared first and thus destroyed last.
    MemoryManager manager(heap, false);
    EXPECT_EQ(manager.GetHeapAllocator(), &heap);

    void* empty = manager.Allocate(0, 7);
    void* block = manager.Allocate(24, 78);
    EXPECT_EQ(heap.sizes, (std::vector<size_t>{1, 24}));
    EXPECT_EQ(heap.labels, (std::vector<int32_t>{7, 78}));

    manager.Free(nullptr);
    EXPECT_TRUE(heap.freed.empty());
    manager.Free(block);
    manager.Free(empty);
    EXPECT_EQ(heap.freed, (std::vector<void*>{block, empty}));

    manager.CheckIntegrity();
    EXPECT_EQ(heap.integrityChecks, 1);
}

TEST(MemoryManager, FreeOfNullTakesNoLockWhileFreeOfABlockWaits) {
    GatedHeap heap;
    MemoryManager manager(heap, false);
    ExpectFreeHonoursLock(manager, heap);
}

TEST(MemoryManager, ShutdownKeepsTheLockUnlessTheManagerOwnsIt) {
    {
        // The process-wide kind: frees after Shutdown are still serialised.
        GatedHeap heap;
        // This check needs a fresh GatedHeap: a released one no longer stops Allocate, and the
        // lock would not be held.
        MemoryManager manager(heap, false);
        manager.Shutdown();
        ExpectFreeHonoursLock(manager, heap);
    }
    {
        RecordingHeap heap;
        MemoryManager manager(heap, true);
        // Here the lock goes, so from now on the manager must not be used by several threads at
        // once.
        manager.Shutdown();
        // Without its lock the manager still serves the exiting thread.
        void* block = manager.Allocate(4, 0);
        ASSERT_NE(block, nullptr);
        manager.Free(block);
        EXPECT_EQ(heap.freed, (std::vector<void*>{block}));
    }
}
