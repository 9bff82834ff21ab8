// The small services of the platform factory: byte order, plain memory and the null rumble.
#include "core/platform/ByteOrder.h"
#include "core/platform/PlainMemoryService.h"
#include "core/platform/RumbleBackEnd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(ByteOrder, FunctionsAndServiceReverseExactlyTheirWidth) {
    struct FunctionCase {
        const char* name;
        ByteOrderFunction function;
        uint64_t value;
        uint64_t expected;
    };
    // The narrower functions ignore the bytes above their width; the 64-bit one exchanges the
    // halves as well as reversing each.
    const FunctionCase functions[] = {
        {"keep", KeepBytes64, 0x0123456789ABCDEFu, 0x0123456789ABCDEFu},
        {"16", SwapBytes16, 0x1234u, 0x3412u},
        {"16 high bytes", SwapBytes16, 0xFFFFFFFFFFFF00FFu, 0xFF00u},
        {"32", SwapBytes32, 0x12345678u, 0x78563412u},
        {"32 high bytes", SwapBytes32, 0xAAAAAAAA80000001u, 0x01000080u},
        {"64", SwapBytes64, 0x0123456789ABCDEFu, 0xEFCDAB8967452301u},
        {"64 low half", SwapBytes64, 0x00000000FFFFFFFEu, 0xFEFFFFFF00000000u},
        {"64 ends", SwapBytes64, 0x8000000000000001u, 0x0100000000000080u},
    };
    for (const FunctionCase& c : functions) {
        EXPECT_EQ(c.function(c.value), c.expected) << c.name;
    }

    const ByteOrderService service;
    struct ServiceCase {
        const char* name;
        int64_t got;
        int64_t expected;
    };
    // 1.0f is 0x3F800000 and -2.5f 0xC0200000; 0xABFD is the texture streams' magic.
    const ServiceCase operations[] = {
        {"float 1", service.SwapFloat(1.0f), 0x0000803F},
        {"float -2.5", service.SwapFloat(-2.5f), 0x000020C0},
        {"s8", service.SwapS8(-5), -5},
        {"u8", service.SwapU8(0xAB), 0xAB},
        {"s16", service.SwapS16(-2), -257},
        {"s16 sign", service.SwapS16(0x0080), -32768},
        {"u16", service.SwapU16(0xABFD), 0xFDAB},
        {"s32", service.SwapS32(1), 0x01000000},
        {"s32 sign", service.SwapS32(-2), -16777217},
        {"u32", service.SwapU32(0x12345678u), 0x78563412},
    };
    for (const ServiceCase& c : operations) {
        EXPECT_EQ(c.got, c.expected) << c.name;
    }
}

TEST(PlainMemoryService, BlocksAreWholeAndFreedByAnyInstance) {
    PlainMemoryService first;
    PlainMemoryService second;
    // Every byte is written, so a block shorter than asked shows under the sanitizer; the
    // other instance frees it, which needs no state shared between them.
    std::vector<void*> blocks;
    for (uint32_t size : {1u, 7u, 4096u, 1u << 20}) {
        void* block = first.Allocate(size, 3);
        ASSERT_NE(block, nullptr) << size;
        std::memset(block, 0x5A, size);
        blocks.push_back(block);
    }
    // Empty blocks are blocks of their own, not null, so that null still means out of memory.
    void* empty = first.Allocate(0, 0);
    void* alsoEmpty = first.Allocate(0, 0);
    EXPECT_NE(empty, nullptr);
    EXPECT_NE(empty, alsoEmpty);
    blocks.push_back(empty);
    blocks.push_back(alsoEmpty);
    for (void* block : blocks) {
        second.Free(block);
    }
    second.Free(nullptr);

    EXPECT_EQ(first.GetFreeBytes(), -1);
    EXPECT_FALSE(first.IsTracking());
}

TEST(NullRumbleBackEnd, BothGettersAnswerItsOwnHandler) {
    NullRumbleBackEnd backEnd;
    NullRumbleBackEnd other;
    EXPECT_EQ(&backEnd.GetControllerHandler(), &backEnd.GetEventHandler());
    EXPECT_NE(&backEnd.GetControllerHandler(), &other.GetControllerHandler());
}
