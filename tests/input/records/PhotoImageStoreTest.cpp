/*
 * Checks how a store of photo records orders them by id, answers misses and shares ownership. Each
 * test builds bare records through one helper and reads the ids back by position through another,
 * so one comparison covers both order and count. Records kept in the tests' own pointers make
 * ownership visible: a reference count of 2 means the store holds the record too, and 1 means it
 * has let go. A failed lookup is recognised by address, against the shared null record.
 */
#include "input/PhotoImageStore.h"

#include "input/records/PhotoRecords.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using HeldPhoto = KRIntrusivePointer<PhotoImageSource>;

HeldPhoto NewPhoto(int32_t id) {
    return HeldPhoto(new PhotoImageSource(id, nullptr, nullptr));
}

std::vector<int32_t> StoreIds(PhotoImageStore& store) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < store.Count(); ++i) {
        ids.push_back(store.At(i)->GetId());
    }
    return ids;
}

} // namespace

TEST(PhotoImageStoreTest, RecordsAreKeptInSignedIdOrderAndFoundByIdOrPosition) {
    PhotoImageStore store;
    PhotoImageSource* null = PhotoImageStore::NullRecord();
    EXPECT_EQ(null->GetId(), 0);
    EXPECT_TRUE(null->GetCaption().GetText().IsEmpty());
    EXPECT_EQ(store.Find(7), null);
    EXPECT_EQ(store.At(0), null);

    const HeldPhoto seven = NewPhoto(7);
    const HeldPhoto three = NewPhoto(3);
    const HeldPhoto five = NewPhoto(5);
    const HeldPhoto negative = NewPhoto(-2);
    const HeldPhoto largest = NewPhoto(INT_MAX);
    // Added as 7, 3, 5, INT_MAX, -2. Were ids compared as unsigned, -2 would sort after INT_MAX
    // instead of first.
    for (const HeldPhoto& record : {seven, three, five, largest, negative}) {
        EXPECT_TRUE(store.Add(record.Get()));
    }
    EXPECT_EQ(StoreIds(store), std::vector<int32_t>({-2, 3, 5, 7, INT_MAX}));
    EXPECT_EQ(store.Find(5), five.Get());
    EXPECT_EQ(store.Find(-2), negative.Get());
    EXPECT_EQ(store.Find(INT_MAX), largest.Get());
    for (const int32_t missing : {0, 4, 8, INT_MIN, -1}) {
        EXPECT_EQ(store.Find(missing), null) << missing;
    }
    // Five records fill positions 0 to 4, so 5 is the first one past the end.
    for (const int32_t outside : {5, 6, -1, INT_MIN}) {
        EXPECT_EQ(store.At(outside), null) << outside;
    }
}

TEST(PhotoImageStoreTest, AReplacementTakesTheOldPlaceAndLetsTheOldRecordGo) {
    PhotoImageStore store;
    const HeldPhoto first = NewPhoto(5);
    const HeldPhoto second = NewPhoto(5);
    for (const int32_t id : {7, 3}) {
        // The temporary pointer dies with this statement, so the store's own reference is what
        // keeps the record.
        store.Add(NewPhoto(id).Get());
    }
    store.Add(first.Get());
    EXPECT_EQ(first->GetRefCount(), 2);
    store.Add(second.Get());
    EXPECT_EQ(store.Count(), 3);
    EXPECT_EQ(store.At(1), second.Get());
    EXPECT_EQ(first->GetRefCount(), 1) << "the store let go of the replaced record";

    // The record already held changes nothing, and is still alive afterwards.
    auto* held = new PhotoImageSource(9, nullptr, nullptr);
    // The test takes no reference here, so the store's is the only one; dropping it before taking
    // the new one would destroy the record in the second Add.
    store.Add(held);
    store.Add(held);
    EXPECT_EQ(held->GetRefCount(), 1);
    EXPECT_EQ(store.Find(9), held);
    EXPECT_EQ(StoreIds(store), std::vector<int32_t>({3, 5, 7, 9}));

    // Null and the shared null record are refused.
    EXPECT_FALSE(store.Add(nullptr));
    EXPECT_FALSE(store.Add(PhotoImageStore::NullRecord()));
    EXPECT_EQ(store.Count(), 4);
}

TEST(PhotoImageStoreTest, RemoveClearAndDestructionLetEveryRecordGo) {
    const HeldPhoto kept = NewPhoto(4);
    {
        PhotoImageStore store;
        store.Add(kept.Get());
        for (const int32_t id : {1, 2, 3}) {
            store.Add(new PhotoImageSource(id, nullptr, nullptr));
        }
        store.Remove(8);
        EXPECT_EQ(StoreIds(store), std::vector<int32_t>({1, 2, 3, 4}));
        store.Remove(2);
        EXPECT_EQ(StoreIds(store), std::vector<int32_t>({1, 3, 4}));
        store.Clear();
        EXPECT_EQ(store.Count(), 0);
        EXPECT_EQ(kept->GetRefCount(), 1);
        // Filling the store again after Clear gives its destructor something to release.
        store.Add(kept.Get());
        store.Add(new PhotoImageSource(6, nullptr, nullptr));
    }
    // The store's end let go of the rest (the leak check sees the records made for it).
    EXPECT_EQ(kept->GetRefCount(), 1);
    EXPECT_EQ(PhotoImageStore::NullRecord()->GetRefCount(), 1);
}
