/*
 * Checks that maps are placed in an installed storage while it has room, come from the heap once
 * it answers null, and go back to where they came from. PoolScope installs a SmallStorage globally
 * and later restores the previous one, while Owns and the free count show where a map went.
 */
#include "ContainerTestSupport.h"

#include "properties/PropertyMapStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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

// A storage of a few map-sized blocks with a LIFO free list; answers null once they are used.
class SmallStorage final : public IPropertyMapStorage {
public:
    static constexpr int kBlocks = 4;

    void* Allocate(size_t size) override {
        // A null answer is the signal to use the heap. It is given for a request larger than a map
        // and for an empty free list.
        if (size > sizeof(Block) || m_free.empty()) {
            return nullptr;
        }
        Block* block = m_free.back();
        m_free.pop_back();
        // Must follow pop_back so that the block being handed out is counted: the first allocation
        // gives 4 - 3 = 1.
        m_highWater = std::max(m_highWater, kBlocks - GetFreeCount());
        return block;
    }
    bool Owns(const void* block) const override {
        const auto* p = static_cast<const Block*>(block);
        return p >= m_blocks && p < m_blocks + kBlocks;
    }
    void Free(void* block) override { m_free.push_back(static_cast<Block*>(block)); }

    int GetFreeCount() const { return static_cast<int>(m_free.size()); }
    int GetHighWaterMark() const { return m_highWater; }

private:
    struct alignas(std::max_align_t) Block {
        unsigned char bytes[sizeof(KRPropertyMap)];
    };
    Block m_blocks[kBlocks];
    // Listed from last to first because Allocate takes from the back, so the first block is handed
    // out first.
    std::vector<Block*> m_free{m_blocks + 3, m_blocks + 2, m_blocks + 1, m_blocks};
    int m_highWater = 0;
};

} // namespace

TEST(PropertyMapStorage, MapsBeyondTheStorageComeFromTheHeapAndGoBackThere) {
    SmallStorage pool;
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

    // With one block free, the next map has to take it. Four blocks are then in use again, so the
    // high-water mark stays at 4.
    maps[1].Reset();
    EXPECT_EQ(1, pool.GetFreeCount());
    KRIntrusivePointer<KRPropertyMap> reused(factory.CreateWithPropertyMapName(0));
    EXPECT_TRUE(pool.Owns(reused.Get())) << "a freed block is handed out again";
    EXPECT_EQ(4, pool.GetHighWaterMark());

    // The slot at index 1 is already null, so clear gives back three blocks and reused gives back
    // the fourth.
    maps.clear();
    reused.Reset();
    EXPECT_EQ(4, pool.GetFreeCount());
}

TEST(PropertyMapStorage, WithoutAPoolMapsUseTheHeap) {
    // The heap path is only exercised if no storage is installed, so the test stops here
    // otherwise.
    ASSERT_EQ(nullptr, GetPropertyMapStorage());
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    ASSERT_NE(nullptr, map.Get());
    KRPropertyMap::SetInt(*map, StringToken("k"), 1);
    EXPECT_EQ(1, map->Count());
}
