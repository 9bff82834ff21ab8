/*
 * Tests strings that carry a fixed buffer inside the object and turn to the process-wide allocator
 * only when the text outgrows it. The string tests take a snapshot of that allocator's counters,
 * run string operations and compare again, while IsInline tells where the current text lives. The
 * last test drives the inline allocator directly, without a string around it.
 */
#include "core/strings/KRStaticString.h"
#include "core/strings/DefaultStringAllocator.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// What the process-wide allocator has handed out; equal snapshots mean nothing was taken.
struct AllocatorSnapshot {
    std::array<uint32_t, DefaultStringAllocator::kPoolCount> free{};
    // This total counts allocations and does not fall on release, so it still shows a heap buffer
    // that was taken and given back between two snapshots; the other two fields return to their
    // old values.
    uint64_t heapAllocations = 0;
    uint64_t liveHeap = 0;

    static AllocatorSnapshot Take() {
        const DefaultStringAllocator& alloc = DefaultStringAllocator::Instance();
        AllocatorSnapshot s;
        for (int pool = 0; pool < DefaultStringAllocator::kPoolCount; ++pool) {
            s.free[static_cast<size_t>(pool)] = alloc.GetFreeCount(pool);
        }
        s.heapAllocations = alloc.GetHeapAllocationCount();
        s.liveHeap = alloc.GetLiveHeapBuffers();
        return s;
    }
    bool operator==(const AllocatorSnapshot&) const = default;
};

TEST(KRStaticString, WholeInlineBufferServesTextWithoutTheDefaultAllocator) {
    const AllocatorSnapshot before = AllocatorSnapshot::Take();
    {
        KRStaticString<8> tiny;
        EXPECT_TRUE(tiny.HasBuffer());
        EXPECT_EQ(tiny.GetCapacity(), 8u);
        EXPECT_TRUE(tiny.GetStackAllocator().IsInline(tiny.GetData()));
        tiny.AssignCString("1234567");
        EXPECT_TRUE(tiny.GetStackAllocator().IsInline(tiny.GetData()));

        KRStaticString<30> odd("abc"); // 30 rounds up to 32 characters
        EXPECT_EQ(odd.GetCapacity(), 32u);
        odd.AppendChars("defghijklmnopqrstuvwxyz01234"); // 31 characters
        EXPECT_TRUE(odd.GetStackAllocator().IsInline(odd.GetData()));
        EXPECT_EQ(odd.GetLength(), 31u);

        KRStaticUnicodeString<64> wide(u"wide text");
        EXPECT_EQ(wide.GetCapacity(), 64u);
        EXPECT_TRUE(wide.GetStackAllocator().IsInline(wide.GetData()));

        KRStaticString<128> built;
        // 127 characters and the terminator come to exactly 128, so no append may leave the inline
        // buffer.
        for (int i = 0; i < 127; ++i) {
            built.AppendChar('x');
        }
        EXPECT_TRUE(built.GetStackAllocator().IsInline(built.GetData()));
        built.Format("%s/%d", "name", 12);
        EXPECT_STREQ(built.CStr(), "name/12");
    }
    EXPECT_TRUE(AllocatorSnapshot::Take() == before);
}

TEST(KRStaticString, CopiesBetweenStaticStringsStayInline) {
    KRStaticString<32> a("first name");
    KRStaticString<32> b("second");
    KRStaticUnicodeString<256> wa(u"wide one");
    KRStaticUnicodeString<256> wb(u"wide two");
    // Taken after the four strings exist, so the comparison covers the copies alone.
    const AllocatorSnapshot before = AllocatorSnapshot::Take();
    b = a;
    // The temporary has an inline buffer of its own that dies with it, so the characters must be
    // copied, not the pointer.
    a = KRStaticString<32>("third");
    KRStaticString<32> c(b);
    wb = wa;
    KRStaticUnicodeString<256> wc(wb);
    EXPECT_TRUE(AllocatorSnapshot::Take() == before);
    EXPECT_STREQ(a.CStr(), "third");
    EXPECT_STREQ(b.CStr(), "first name");
    EXPECT_STREQ(c.CStr(), "first name");
    EXPECT_EQ(std::u16string(wc.CStr()), u"wide one");
    EXPECT_TRUE(c.GetStackAllocator().IsInline(c.GetData()));
    // A copy must point at the allocator inside itself; keeping b's would tie c to memory in
    // another object.
    EXPECT_EQ(c.GetAllocator(), static_cast<const IKRStringAllocator*>(&c.GetStackAllocator()));
}

TEST(KRStaticString, OutgrowingTheInlineBufferFallsBackAndComesBack) {
    // Under AddressSanitizer any write past the inline buffer would stop the test here.
    const AllocatorSnapshot before = AllocatorSnapshot::Take();
    {
        const std::string longText(5000, 'q');
        KRStaticString<8> s("abc");
        s.AppendChars(longText.c_str());
        EXPECT_EQ(s.GetLength(), 5003u);
        EXPECT_EQ(std::string(s.CStr()), "abc" + longText);
        EXPECT_FALSE(s.GetStackAllocator().IsInline(s.GetData()));
        // 5003 characters and the terminator are more than the largest pooled block holds, so the
        // buffer is a heap array.
        EXPECT_EQ(DefaultStringAllocator::Instance().PoolOf(s.GetData()), -1);

        // Emptying makes the inline buffer available again.
        s.Clear();
        s.AssignCString("short");
        EXPECT_TRUE(s.GetStackAllocator().IsInline(s.GetData()));

        KRStaticString<16> built(longText.c_str());
        EXPECT_EQ(built.GetLength(), 5000u);
        KRStaticString<16> copy(built);
        EXPECT_EQ(copy.GetLength(), 5000u);
        copy.Truncate(3);
        EXPECT_STREQ(copy.CStr(), "qqq");

        KRStaticString<32> middle;
        // 40 characters and the terminator need 41 places, rounded to 44, which fits the 64-byte
        // blocks of pool 4.
        middle.Format("%040d", 7); // a pooled block, not the heap
        EXPECT_EQ(middle.GetLength(), 40u);
        EXPECT_EQ(DefaultStringAllocator::Instance().PoolOf(middle.GetData()), 4);

        KRStaticUnicodeString<64> wide;
        for (int i = 0; i < 300; ++i) {
            wide.AppendChar(static_cast<char16_t>(u'a' + i % 26));
        }
        EXPECT_EQ(wide.GetLength(), 300u);
        EXPECT_EQ(wide.CStr()[299], u'a' + 299 % 26);
        EXPECT_FALSE(wide.GetStackAllocator().IsInline(wide.GetData()));
    }
    // Every fallback buffer went back where it came from.
    const AllocatorSnapshot after = AllocatorSnapshot::Take();
    // heapAllocations is left out because its total keeps the heap buffers taken above; only the
    // counts of what is still out must match.
    EXPECT_EQ(after.free, before.free);
    EXPECT_EQ(after.liveHeap, before.liveHeap);
}

TEST(KRStaticString, StackAllocatorBoundsAndElementSize) {
    // The capacity of 10 rounds up to 12. A request for 5 becomes 8 and the next 4 take the rest,
    // so the two pieces lie 8 bytes apart and use it up.
    KRStringStackAllocator<10, char> stack;
    EXPECT_EQ(stack.kCapacity, 12u);
    uint32_t count = 5;
    void* first = stack.Allocate(count, 1);
    EXPECT_EQ(count, 8u);
    EXPECT_TRUE(stack.IsInline(first));
    count = 4;
    void* second = stack.Allocate(count, 1);
    EXPECT_TRUE(stack.IsInline(second));
    EXPECT_EQ(static_cast<char*>(second), static_cast<char*>(first) + 8);
    // Only 0 elements are left: the next piece comes from the default allocator.
    count = 1;
    void* third = stack.Allocate(count, 1);
    EXPECT_FALSE(stack.IsInline(third));
    // A request of the wrong element size never takes inline memory.
    stack.Reset(nullptr);
    count = 2;
    void* wide = stack.Allocate(count, 2);
    EXPECT_FALSE(stack.IsInline(wide));
    // Reset with null set the used count back to 0, and the wide request, served elsewhere, did
    // not raise it.
    EXPECT_EQ(stack.GetUsed(), 0u);
    stack.Free(first);
    stack.Free(third);
    stack.Reset(wide);
    EXPECT_EQ(stack.GetUsed(), 0u);
}

} // namespace
