/*
 * Checks a map that stores its pairs in one vector and finds keys by binary search. Indexing and
 * Set with true keep the keys in order, while Set with false leaves them unsorted, so Find can
 * miss until Sort has run. The tests also cover token keys, whose reference counts follow the life
 * of the stored pairs.
 */
#include "core/refs/TokenSortedMap.h"
#include "core/strings/StringToken.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

TEST(TokenSortedMap, IndexingAppendsOnceAndKeepsTheSlot) {
    TokenSortedMap<StringToken, int32_t> map;
    const StringToken speed("Speed");
    // A reference into the pair storage, so it is used only before another key is added.
    int32_t& slot = map[speed];
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(map.size(), 1u);
    slot = 12;

    EXPECT_EQ(&map[speed], &map.GetVector()[0].second);
    EXPECT_EQ(map[speed], 12);
    EXPECT_EQ(map.size(), 1u);
}

TEST(TokenSortedMap, UnsortedSetIsFoundLinearlyUntilSorted) {
    TokenSortedMap<uint32_t, int32_t> map;
    map.Set(30, 3, false);
    map.Set(20, 2, false);
    map.Set(10, 1, false);

    // Descending keys defeat the binary search.
    EXPECT_EQ(map.Find(10), map.end());
    auto linear = map.FindLinear(10);
    ASSERT_NE(linear, map.end());
    EXPECT_EQ(linear->second, 1);

    map.Sort();
    ASSERT_NE(map.Find(10), map.end());
    EXPECT_EQ(map.Find(10)->second, 1);
    EXPECT_EQ(map.GetVector().front().first, 10u);
}

TEST(TokenSortedMap, SetOverwritesInPlace) {
    TokenSortedMap<uint32_t, const char*> map;
    const char* names[] = {"zebra", "lion", "okapi", "tapir"};
    map.Set(8, names[0], true);
    map.Set(2, names[1], true);
    map.Set(5, names[2], true);
    // A copy, not a reference, so it still shows the old pairs after the overwrite.
    const auto before = map.GetVector();

    map.Set(5, names[3], true);
    ASSERT_EQ(map.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(map.GetVector()[i].first, before[i].first);
    }
    EXPECT_EQ(map.Find(5)->second, names[3]);
    EXPECT_EQ(map.Find(8)->second, names[0]);
}

TEST(TokenSortedMap, TokensWithOneTextAreOneKey) {
    TokenSortedMap<StringToken, int32_t> map;
    const std::string text = "DescriptionName";
    const StringToken first(text.c_str());
    // Built from a different buffer, so the two tokens can match only by their text.
    const StringToken second(std::string(text).c_str());
    map[first] = 4;
    EXPECT_EQ(map[second], 4);
    map.Set(second, 5, true);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.Find(first)->second, 5);

    // A token of another text is another key; "" is a real entry, unlike the empty token.
    map[StringToken("")] = 6;
    map[StringToken()] = 7;
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.Find(StringToken(""))->second, 6);
    EXPECT_EQ(map.Find(StringToken())->second, 7);
}

TEST(TokenSortedMap, KeysHoldTheirTokensForAsLongAsThePairsExist) {
    const StringToken key("EntityScale");
    const int32_t before = key.GetRefCount();
    {
        TokenSortedMap<StringToken, int32_t> map;
        map[key] = 1;
        EXPECT_EQ(key.GetRefCount(), before + 1);
        // Erasing through the vector destroys the stored key and drops its reference.
        map.GetVector().erase(map.Find(key));
        EXPECT_EQ(key.GetRefCount(), before);
        // Added again so that the map's destruction has a reference to release.
        map.Set(key, 2, true);
    }
    EXPECT_EQ(key.GetRefCount(), before);
}

TEST(TokenSortedMap, BinarySearchFindsEveryKeyOfEverySize) {
    // Sizes around the halving steps, keys with gaps so that misses fall between them.
    for (uint32_t size : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 9u, 16u, 33u}) {
        TokenSortedMap<uint32_t, uint32_t> map;
        for (uint32_t i = 0; i < size; ++i) {
            // For size 3 this gives 1, 5, 9; for size 7 it gives 1, 15, 29, 13, 27, 11, 25. Keys
            // are distinct only while size * 2 + 1 is not a multiple of 37: size 18 would yield
            // key 1 every time.
            const uint32_t key = (i * 37u) % (size * 2u + 1u) * 2u + 1u; // odd, scattered
            map[key] = key + 100u;
        }
        ASSERT_EQ(map.size(), size);
        for (const auto& pair : map.GetVector()) {
            auto found = map.Find(pair.first);
            ASSERT_NE(found, map.end()) << "size " << size << " key " << pair.first;
            EXPECT_EQ(found->second, pair.first + 100u);
        }
        // Stored keys are odd and at most size * 4 + 1, so these even probes fall below, between
        // and above them.
        for (uint32_t even = 0; even <= size * 4u + 4u; even += 2u) {
            EXPECT_EQ(map.Find(even), map.end()) << "size " << size << " key " << even;
        }
    }
}

TEST(TokenSortedMap, PointerKeysCompareByAddress) {
    int animals[4] = {};
    TokenSortedMap<const int*, int32_t> map;
    // Goes from the highest address down, so each insertion has to land in front of the earlier
    // ones.
    for (int i = 3; i >= 0; --i) {
        map.Set(&animals[i], i, true);
    }
    EXPECT_EQ(map.GetVector().front().first, &animals[0]);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(map.Find(&animals[i])->second, i);
    }
}
