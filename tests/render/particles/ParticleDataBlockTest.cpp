/*
 * Checks how particle attributes are packed into one block of equal-sized records. Attributes are
 * requested first, and Layout then fixes offsets, stride and capacity, after which values are
 * reached through the attribute pointers. Those pointers are kept across later Layout calls, even
 * when the records move or change size. Optional attributes share one default value until a plain
 * request gives them room in the record.
 */
#include "render/particles/ParticleDataBlock.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ParticleDataBlock, LaysOutLargestKindFirstAndKeepsRecordsOnGrowth) {
    ParticleDataBlock block;
    // Requested smallest first, so the offsets below show that the order comes from the kind and
    // not from the requests.
    ParticleAttribute* tile = block.RequestByte("tileu");
    ParticleAttribute* age = block.RequestFloat("age");
    ParticleAttribute* position = block.RequestVector("position");
    ASSERT_TRUE(block.Layout(100));
    EXPECT_EQ(block.GetRecordSize(), 20u); // 12 + 4 + 1, rounded to 4
    EXPECT_EQ(block.GetCapacity(), 100u);
    EXPECT_EQ(position->GetData(), block.GetRecords());
    EXPECT_EQ(age->GetData(), block.GetRecords() + 12);
    EXPECT_EQ(tile->GetData(), block.GetRecords() + 16);
    EXPECT_EQ(age->GetStride(), 20u);

    for (uint32_t i = 0; i < 100; ++i) {
        age->Float(i) = static_cast<float>(i) + 0.5f;
        tile->Byte(i) = static_cast<uint8_t>(i);
    }
    uint8_t* before = block.GetRecords();
    ASSERT_TRUE(block.Layout(50)); // same size, room enough: nothing changes
    EXPECT_EQ(block.GetRecords(), before);
    EXPECT_EQ(block.GetCapacity(), 100u);

    // Growing keeps the old records, up to 99, and zeroes the added ones, such as 150 and 199.
    ASSERT_TRUE(block.Layout(200));
    EXPECT_EQ(block.GetCapacity(), 200u);
    EXPECT_EQ(age->Float(99), 99.5f);
    EXPECT_EQ(tile->Byte(42), 42);
    EXPECT_EQ(age->Float(150), 0.0f);
    EXPECT_EQ(position->Floats(199)[2], 0.0f);

    // A new stored attribute changes the record size: everything starts zeroed.
    block.RequestFloat("life");
    ASSERT_TRUE(block.Layout(200));
    // 12 + 4 + 4 + 1 is 21, rounded up to 24.
    EXPECT_EQ(block.GetRecordSize(), 24u);
    EXPECT_EQ(age->Float(99), 0.0f);
}

TEST(ParticleDataBlock, OptionalAttributesTakeNoRoomAndReadTheLastDefault) {
    ParticleDataBlock block;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    ParticleAttribute* color = block.RequestOptionalColor("color", white);
    block.RequestOptionalFloat("size", 1.0f);
    // The second request for the same name replaces the default, so size reads 2 and not 1.
    ParticleAttribute* size = block.RequestOptionalFloat("size", 2.0f);
    ParticleAttribute* position = block.RequestOptionalVector("position", nullptr);
    EXPECT_EQ(block.RequestVector("position"), position); // a plain request stores it
    const float away[3] = {9.0f, 9.0f, 9.0f};
    block.RequestOptionalVector("position", away); // stays stored, default unchanged
    ASSERT_TRUE(block.Layout(10));
    EXPECT_EQ(block.GetRecordSize(), 12u);
    // A stride of 0 makes every index land on the one shared default.
    EXPECT_EQ(color->GetStride(), 0u);
    EXPECT_EQ(color->Floats(7)[0], 1.0f);
    EXPECT_EQ(color->Floats(7)[3], 1.0f);
    EXPECT_EQ(size->Float(3), 2.0f);
    EXPECT_FALSE(position->IsOptional());
    EXPECT_EQ(position->Floats(0)[0], 0.0f);

    // A writer of colour makes every particle's colour its own.
    block.RequestColor("color");
    ASSERT_TRUE(block.Layout(10));
    // The position's 12 bytes plus four floats of colour. The stored colour starts at zero, not at
    // the white default, so whoever requests it must write it.
    EXPECT_EQ(block.GetRecordSize(), 28u);
    EXPECT_EQ(color->GetStride(), 28u);
    EXPECT_EQ(color->Floats(2)[0], 0.0f);
}

TEST(ParticleDataBlock, FailsWithNothingToStore) {
    ParticleDataBlock block;
    EXPECT_FALSE(block.Layout(100));
    block.RequestOptionalFloat("size", 1.0f);
    // An optional attribute alone gives a record of no size, which counts as nothing to store.
    EXPECT_FALSE(block.Layout(100));
    block.RequestFloat("age");
    // A stored attribute is not enough either when the capacity is zero.
    EXPECT_FALSE(block.Layout(0));
    EXPECT_EQ(block.GetPoolIndex(), -1);
}

TEST(ParticleDataBlock, SwapsAndCopiesWholeRecords) {
    ParticleDataBlock block;
    ParticleAttribute* position = block.RequestVector("position");
    ParticleAttribute* tile = block.RequestByte("tileu");
    // Two byte attributes sit side by side in the record, so a swap that missed the tail bytes
    // would show up in tilev.
    ParticleAttribute* tileV = block.RequestByte("tilev");
    ASSERT_TRUE(block.Layout(4));
    for (uint32_t i = 0; i < 4; ++i) {
        position->Floats(i)[1] = static_cast<float>(i);
        tile->Byte(i) = static_cast<uint8_t>(10 + i);
        tileV->Byte(i) = static_cast<uint8_t>(20 + i);
    }
    // Swapping a record with itself must leave it as it was.
    block.SwapRecords(1, 1);
    EXPECT_EQ(tile->Byte(1), 11);
    block.SwapRecords(0, 3);
    EXPECT_EQ(position->Floats(0)[1], 3.0f);
    EXPECT_EQ(position->Floats(3)[1], 0.0f);
    EXPECT_EQ(tile->Byte(0), 13);
    EXPECT_EQ(tileV->Byte(3), 20);
    // The destination comes first: record 2 takes the 13 that the swap left in record 0.
    block.CopyParticle(2, 0);
    EXPECT_EQ(tile->Byte(2), 13);
    block.ZeroRecords(2, 2);
    EXPECT_EQ(tile->Byte(2), 0);
    EXPECT_EQ(tile->Byte(1), 11);
}

} // namespace
