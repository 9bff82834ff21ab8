#include "ContainerTestSupport.h"

#include "properties/PropertyMapStorage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Installs a pool for the test and takes it away again.
class PoolScope {
public:
    explicit PoolScope(IPropertyMapStorage* storage) : m_previous(SetPropertyMapStorage(storage)) {}
    ~PoolScope() { SetPropertyMapStorage(m_previous); }
    PoolScope(const PoolScope&) = delete;
    PoolScope& operator=(const PoolScope&) = delete;

private:
    IPropertyMapStorage* m_previous;
};

} // namespace

TEST(PropertyMapStorage, MapsBeyondThePoolComeFromTheHeapAndGoBackThere) {
    PropertyMapBlockPool pool(sizeof(KRPropertyMap), 4);
    ASSERT_TRUE(pool.IsValid());
    PoolScope scope(&pool);
    PropertyMapFactory factory;

    std::vector<KRIntrusivePointer<KRPropertyMap>> maps;
    for (int i = 0; i < 4; ++i) {
        maps.emplace_back(factory.CreateWithPropertyMapName(0));
        ASSERT_NE(nullptr, maps.back().Get());
        EXPECT_TRUE(pool.Owns(maps.back().Get())) << "map " << i;
    }
    EXPECT_EQ(0, pool.GetFreeCount());

    KRIntrusivePointer<KRPropertyMap> fifth(factory.CreateWithPropertyMapName(0));
    ASSERT_NE(nullptr, fifth.Get());
    EXPECT_FALSE(pool.Owns(fifth.Get()));
    KRPropertyMap::SetInt(*fifth, StringToken("works"), 1);
    // Released to the heap: ASan would report a pool block freed to the heap, or the
    // reverse, and the pool's count would move.
    fifth.Reset();
    EXPECT_EQ(0, pool.GetFreeCount());

    maps[1].Reset();
    EXPECT_EQ(1, pool.GetFreeCount());
    KRIntrusivePointer<KRPropertyMap> reused(factory.CreateWithPropertyMapName(0));
    EXPECT_TRUE(pool.Owns(reused.Get())) << "a freed block is handed out again";
    EXPECT_EQ(4, pool.GetHighWaterMark());

    maps.clear();
    reused.Reset();
    EXPECT_EQ(4, pool.GetFreeCount());
}

TEST(PropertyMapStorage, PoolRefusesBlocksItCannotHoldAndForeignFrees) {
    PropertyMapBlockPool pool(64, 2);
    EXPECT_EQ(nullptr, pool.Allocate(4096));
    void* a = pool.Allocate(64);
    void* b = pool.Allocate(8);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(nullptr, pool.Allocate(8));
    int outside = 0;
    EXPECT_FALSE(pool.Owns(&outside));
    EXPECT_FALSE(pool.Owns(static_cast<char*>(a) + 1)) << "only block starts are blocks";
    pool.Free(&outside);
    EXPECT_EQ(0, pool.GetFreeCount());
    pool.Free(a);
    pool.Free(b);
    EXPECT_EQ(2, pool.GetFreeCount());
    EXPECT_EQ(2, pool.GetHighWaterMark());

    PropertyMapBlockPool empty(64, 0);
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(nullptr, empty.Allocate(8));
}

TEST(PropertyMapStorage, WithoutAPoolMapsUseTheHeap) {
    ASSERT_EQ(nullptr, GetPropertyMapStorage());
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    ASSERT_NE(nullptr, map.Get());
    KRPropertyMap::SetInt(*map, StringToken("k"), 1);
    EXPECT_EQ(1, map->Count());
}
