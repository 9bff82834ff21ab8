/*
 * Follows property maps through a pool installed as the process-wide storage: the factory takes a
 * map's block from it, and dropping the last pointer sends the block back by the same route. The
 * tests fill the pool and look at what comes next, with a fallback heap and without one, and check
 * that a block returns to where it came from. Since the installed storage is shared by the whole
 * process, a test that changes it puts the earlier one back.
 */
#include "PoolTestSupport.h"

#include "app/pools/PropertyMapPool.h"
#include "core/memory/IMemoryReportSink.h"
#include "core/memory/MemoryManager.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyMapFactory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using MapPointer = KRIntrusivePointer<KRPropertyMap>;

// Installs a storage for the test and puts the earlier one back.
class StorageScope {
public:
    // The setter returns the storage it replaces, and the destructor needs that value.
    explicit StorageScope(IPropertyMapStorage* storage)
        : m_previous(SetPropertyMapStorage(storage)) {}
    ~StorageScope() { SetPropertyMapStorage(m_previous); }
    // A copy would put the earlier storage back a second time, perhaps while another one is
    // installed.
    StorageScope(const StorageScope&) = delete;
    StorageScope& operator=(const StorageScope&) = delete;

private:
    IPropertyMapStorage* m_previous;
};

class TextSink final : public IMemoryReportSink {
public:
    void Write(const char* piece) override { text += piece; }
    void EndLine() override {}
    std::string text;
};

} // namespace

TEST(PropertyMapPool, The17001stMapComesFromTheFallbackAndGoesBackThere) {
    RecordingHeap fallback;
    PropertyMapPool pool(&fallback);
    ASSERT_TRUE(pool.GetPool().IsValid());
    EXPECT_EQ(17000, pool.GetPool().GetCapacity());
    EXPECT_STREQ("KRPropertyMap", pool.GetPool().GetName());
    // Declared after the pool and before the maps. Locals are destroyed in reverse, so remaining
    // maps are released while the pool is still installed, and the pool goes after the storage has
    // been switched back.
    StorageScope scope(&pool);
    PropertyMapFactory factory;

    std::vector<MapPointer> maps;
    maps.reserve(17000);
    for (int i = 0; i < 17000; ++i) {
        maps.emplace_back(factory.CreateWithPropertyMapName(0));
        ASSERT_TRUE(pool.GetPool().Owns(maps.back().Get())) << "map " << i;
    }
    EXPECT_EQ(0, fallback.allocations);

    MapPointer extra(factory.CreateWithPropertyMapName(0));
    ASSERT_NE(nullptr, extra.Get());
    EXPECT_FALSE(pool.GetPool().Owns(extra.Get()));
    // Ownership is wider here than in the inner pool: it includes blocks taken from the fallback,
    // which is how a release finds the right way back.
    EXPECT_TRUE(pool.Owns(extra.Get()));
    EXPECT_EQ(1, fallback.allocations);
    // A list of one element: a single request, made with label 13.
    EXPECT_EQ(std::vector<int32_t>{13}, fallback.labels);
    EXPECT_EQ(1, pool.GetFallbackBlockCount());
    // Writing to the map shows that a fallback block is usable like a pooled one.
    KRPropertyMap::SetInt(*extra, StringToken("Works"), 7);

    extra.Reset();
    EXPECT_EQ(1, fallback.frees);
    EXPECT_TRUE(fallback.live.empty());
    EXPECT_EQ(0, pool.GetPool().GetFreeCount()) << "not into the pool's list";
    EXPECT_EQ(0, pool.GetFallbackBlockCount());

    // A freed pool block is the next one handed out.
    KRPropertyMap* freedAddress = maps[123].Get();
    maps[123].Reset();
    MapPointer reused(factory.CreateWithPropertyMapName(0));
    EXPECT_EQ(freedAddress, reused.Get());
    EXPECT_EQ(1, fallback.allocations);

    TextSink sink;
    pool.Report(sink);
    EXPECT_NE(std::string::npos,
              sink.text.find("KRPropertyMap: 17000 in use, 17000 at most, 17000"))
        << sink.text;

    // Entry 123 is already empty and its block belongs to reused, so both have to go before all
    // 17000 are free.
    maps.clear();
    reused.Reset();
    EXPECT_EQ(17000, pool.GetPool().GetFreeCount());
    EXPECT_EQ(17000, pool.GetPool().GetHighWaterMark());
}

TEST(PropertyMapPool, FallbackServesOversizedBlocksAndTheDefaultIsTheMemoryManagers) {
    RecordingHeap fallback;
    PropertyMapPool pool(&fallback, 4);
    // One byte more than a block holds goes straight to the fallback, although all four pool
    // blocks are free.
    void* large = pool.Allocate(pool.GetPool().GetBlockSize() + 1);
    ASSERT_NE(nullptr, large);
    EXPECT_FALSE(pool.GetPool().Owns(large));
    EXPECT_EQ(1, fallback.allocations);
    // Through the process-wide release path, as a map's delete does.
    {
        // The release function takes only an address and works through the installed storage, so
        // the pool must be installed for this call.
        StorageScope scope(&pool);
        FreePropertyMapBlock(large);
    }
    EXPECT_EQ(1, fallback.frees);
    EXPECT_EQ(4, pool.GetPool().GetFreeCount());

    PropertyMapPool standard;
    EXPECT_EQ(GetMemoryManager()->GetHeapAllocator(), standard.GetFallback());
    EXPECT_EQ(PropertyMapPool::kCapacity, standard.GetPool().GetCapacity());
}

TEST(PropertyMapPool, WithoutAFallbackItRunsDryAndTheHeapTakesOver) {
    // An explicit null means no fallback at all, unlike the default constructor, which takes the
    // memory manager's heap.
    PropertyMapPool pool(nullptr, 2);
    void* a = pool.Allocate(sizeof(KRPropertyMap));
    void* b = pool.Allocate(sizeof(KRPropertyMap));
    EXPECT_NE(nullptr, a);
    EXPECT_NE(nullptr, b);
    EXPECT_EQ(nullptr, pool.Allocate(sizeof(KRPropertyMap)));

    // Installed, maps beyond it come from the general heap and go back there.
    StorageScope scope(&pool);
    PropertyMapFactory factory;
    // The pool answers null for the third map, and the factory then takes general heap memory that
    // the pool does not own.
    MapPointer third(factory.CreateWithPropertyMapName(0));
    ASSERT_NE(nullptr, third.Get());
    EXPECT_FALSE(pool.Owns(third.Get()));
    third.Reset();
    // These are raw blocks in which no map was ever built, so they go back directly to the pool.
    pool.Free(a);
    pool.Free(b);
    EXPECT_EQ(2, pool.GetPool().GetFreeCount());
}

TEST(PropertyMapPool, DebugBuildsRefuseABlockReleasedTwice) {
    if (!FixedBlockPool::kChecksReleases) {
        GTEST_SKIP() << "release builds do not check";
    }
    RecordingHeap fallback;
    // With room for one block, the first allocation is pooled and the second comes from the
    // fallback.
    PropertyMapPool pool(&fallback, 1);
    void* inPool = pool.Allocate(sizeof(KRPropertyMap));
    void* onHeap = pool.Allocate(sizeof(KRPropertyMap));
    pool.Free(onHeap);
    // The second release must not reach the fallback, where the same memory would be freed twice.
    pool.Free(onHeap);
    EXPECT_EQ(1, fallback.frees);
    pool.Free(inPool);
    pool.Free(inPool);
    EXPECT_EQ(1, pool.GetPool().GetFreeCount());
    EXPECT_EQ(inPool, pool.Allocate(sizeof(KRPropertyMap)));
    // Had the block been linked into the list twice, this call would return it again while it is
    // in use. The pool is empty instead, and the fallback serves.
    void* next = pool.Allocate(sizeof(KRPropertyMap));
    EXPECT_NE(inPool, next) << "the refused release left the list sound";
    EXPECT_EQ(1, pool.GetFallbackBlockCount());
    pool.Free(next);
    EXPECT_TRUE(fallback.live.empty());
}

TEST(PropertyMapPool, APoolThatGoesAwayUninstallsItself) {
    IPropertyMapStorage* before = GetPropertyMapStorage();
    auto* pool = new PropertyMapPool(nullptr, 2);
    SetPropertyMapStorage(pool);
    delete pool;
    // The destructor leaves no storage installed; it does not bring back the one that was there
    // before.
    EXPECT_EQ(nullptr, GetPropertyMapStorage());
    PropertyMapFactory factory;
    MapPointer map(factory.CreateWithPropertyMapName(0));
    EXPECT_NE(nullptr, map.Get());
    // The map is released while no storage is installed, just as it was made, and only then does
    // the earlier storage return.
    map.Reset();
    SetPropertyMapStorage(before);
}
