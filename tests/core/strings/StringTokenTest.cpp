/*
 * Exercises the table of interned narrow strings, in which tokens of equal text share one counted
 * entry and the last release removes it. The tests watch this from two sides: the reference count
 * seen through a token, and the entry count or bucket chain seen in the table. The table is shared
 * by the whole program, so entry counts are compared with a value read beforehand, and many texts
 * carry their own prefix so that no other holder disturbs the counts. A token without an entry is
 * a state of its own, different from a token for the interned text "".
 */
#include "core/strings/StringToken.h"

#include "core/strings/KRString.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

// Released by its static destructor after main: the table must still be there then.
StringToken g_releasedAtExit("StringTokenTest.releasedAtExit");

size_t Entries() {
    return StringTokenTable::EntryCount();
}

// Two short texts that share a bucket whose chain is empty right now.
std::pair<std::string, std::string> FindCollision() {
    // Remembers the first key seen for each bucket and returns as soon as a second key lands in
    // one of them, the earlier key first.
    std::unordered_map<uint32_t, std::string> seen;
    for (int i = 0; i < 100000; ++i) {
        // Appended rather than "k" + ...: GCC 12 at -O3 sees an impossible size in the latter.
        std::string key = "k";
        key += std::to_string(i);
        const uint32_t bucket = StringTokenTable::BucketOf(key.c_str(), key.size());
        // An occupied bucket would spoil the caller's checks, which expect a chain of exactly two
        // that ends up empty.
        if (StringTokenTable::BucketHead(bucket) != nullptr) {
            continue;
        }
        auto [it, inserted] = seen.emplace(bucket, key);
        if (!inserted) {
            return {it->second, key};
        }
    }
    // Two empty strings mean that no collision was found; the caller must check for this.
    return {};
}

// The slot keeps a raw pointer to m_cell, which dies with the fixture. TearDown clears it even
// when a test stops early, so that later inserts and removals do not write through a dangling
// pointer.
class PooledCounter : public ::testing::Test {
protected:
    void TearDown() override { *StringTokenTable::PooledCounterSlot() = nullptr; }
    int32_t m_cell = 0;
};

} // namespace

// Follows one entry through its life: the count goes 1, 2, 3 as tokens join, back to 1 as two
// leave, and the entry disappears with the last. Interning the text again must start over at 1.
TEST(StringToken, SameTextSharesOneEntryUntilTheLastRelease) {
    const size_t before = Entries();
    char buffer[] = "StringTokenTest.shared";
    StringToken a(buffer);
    // The entry owns a copy: the caller's buffer may change afterwards.
    std::memcpy(buffer, "XXXX", 4);
    StringToken b("StringTokenTest.shared");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.GetEntry(), b.GetEntry());
    EXPECT_EQ(a.GetRefCount(), 2);
    EXPECT_STREQ(a.CStr(), "StringTokenTest.shared");
    EXPECT_EQ(a.GetString().GetLength(), std::strlen("StringTokenTest.shared"));
    EXPECT_EQ(Entries(), before + 1);

    // The string form finds the same entry.
    StringToken c(KRString("StringTokenTest.shared"));
    EXPECT_EQ(c, a);
    EXPECT_EQ(a.GetRefCount(), 3);

    a.Release();
    c.Release();
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(b.GetRefCount(), 1);
    EXPECT_EQ(Entries(), before + 1);
    b.Release();
    EXPECT_EQ(Entries(), before);

    StringToken fresh("StringTokenTest.shared");
    EXPECT_EQ(fresh.GetRefCount(), 1);
    EXPECT_EQ(Entries(), before + 1);
}

// Equality follows the entry, so texts that differ only in case or by one trailing letter must not
// share one.
TEST(StringToken, TextsDifferingInCaseOrLengthAreDistinct) {
    StringToken lower("key");
    StringToken upper("KEY");
    StringToken mixed("Key");
    StringToken longer("keys");
    StringToken shorter("ke");
    EXPECT_NE(lower, upper);
    EXPECT_NE(lower, mixed);
    EXPECT_NE(upper, mixed);
    EXPECT_NE(lower, longer);
    EXPECT_NE(lower, shorter);
    // A count of 1 shows that none of the other four tokens joined this entry.
    EXPECT_EQ(lower.GetRefCount(), 1);
}

// Numbers and bools are turned into text and interned like any other text, so the result must
// equal a token made from the expected string.
TEST(StringToken, TypedAssignmentsInternTheirFormattedText) {
    struct Case {
        const char* expected;
        void (*assign)(StringToken&);
    };
    // The lambdas capture nothing and so convert to the plain function pointer in Case. INT_MIN is
    // included because its magnitude does not fit in an int, and the float values are exact in
    // binary, so their six decimals involve no rounding.
    const Case cases[] = {
        {"true", [](StringToken& t) { t.AssignBool(true); }},
        {"false", [](StringToken& t) { t.AssignBool(false); }},
        {"-3", [](StringToken& t) { t.AssignInt(-3); }},
        {"0", [](StringToken& t) { t.AssignInt(0); }},
        {"-2147483648", [](StringToken& t) { t.AssignInt(INT_MIN); }},
        {"4294967295", [](StringToken& t) { t.AssignUnsigned(UINT_MAX); }},
        {"1.500000", [](StringToken& t) { t.AssignFloat(1.5f); }},
        // Always "%f", even for whole numbers.
        {"3.000000", [](StringToken& t) { t.AssignFloat(3.0f); }},
        {"-0.250000", [](StringToken& t) { t.AssignFloat(-0.25f); }},
    };
    for (const Case& c : cases) {
        StringToken expected(c.expected);
        // Starting from another text makes the assignment replace an entry instead of filling an
        // empty token.
        StringToken typed("something else");
        c.assign(typed);
        EXPECT_EQ(typed, expected) << c.expected << " got " << typed.CStr();
        // Two references mean that typed joined the existing entry and did not create a second one
        // with the same text.
        EXPECT_EQ(expected.GetRefCount(), 2) << c.expected;
    }
}

// Only the C string form treats "" as a text worth an entry. An empty KRString, one without a
// buffer and a null pointer all give the token without an entry, and the two kinds compare unequal
// although IsEmpty is true for both.
TEST(StringToken, EmptyCStringInternsAnEntryButEmptyKRStringGivesTheEmptyToken) {
    const size_t before = Entries();
    StringToken fromCString("");
    StringToken fromEmptyText(KRString(""));
    // Braces are needed: with parentheses this line would declare a function.
    StringToken fromNoBuffer{KRString()};
    StringToken fromNull(static_cast<const char*>(nullptr));
    StringToken byDefault;

    EXPECT_FALSE(fromCString.IsNull());
    EXPECT_TRUE(fromCString.IsEmpty());
    EXPECT_TRUE(fromCString.GetString().HasBuffer());
    EXPECT_EQ(fromCString.GetString().GetLength(), 0u);
    EXPECT_NE(fromCString, fromEmptyText);

    for (const StringToken* t : {&fromEmptyText, &fromNoBuffer, &fromNull, &byDefault}) {
        EXPECT_TRUE(t->IsNull());
        EXPECT_TRUE(t->IsEmpty());
        EXPECT_EQ(*t, StringToken::Empty());
        EXPECT_FALSE(t->GetString().HasBuffer());
        EXPECT_EQ(t->GetString().GetLength(), 0u);
        EXPECT_STREQ(t->CStr(), "");
        EXPECT_EQ(t->GetRefCount(), 0);
    }
    EXPECT_TRUE(StringToken::Empty().IsNull());

    // "" may already be interned by someone else; it is one entry either way.
    EXPECT_LE(Entries(), before + 1);
    StringToken again("");
    EXPECT_EQ(again, fromCString);

    // Assigning an empty string releases the entry held before.
    const int32_t held = again.GetRefCount();
    again.AssignString(KRString(""));
    EXPECT_TRUE(again.IsNull());
    EXPECT_EQ(fromCString.GetRefCount(), held - 1);
}

// A token without an entry has nothing to give back, so repeated releases and a null assignment
// must leave the table unchanged.
TEST(StringToken, ReleasingTheEmptyTokenDoesNothing) {
    const size_t before = Entries();
    StringToken empty;
    empty.Release();
    empty.Release();
    empty.Assign(nullptr);
    EXPECT_TRUE(empty.IsNull());
    EXPECT_EQ(Entries(), before);
}

// Tracks exact counts through each way of taking or giving up an entry; a missed release or a
// double one would show up as a count off by one.
TEST(StringToken, CopiesAndAssignmentsKeepCountsExact) {
    StringToken a("StringTokenTest.copyA");
    StringToken b("StringTokenTest.copyB");
    {
        StringToken copy(a);
        EXPECT_EQ(copy, a);
        EXPECT_EQ(a.GetRefCount(), 2);
    }
    EXPECT_EQ(a.GetRefCount(), 1);

    StringToken c(a);
    c = b; // leaves a, joins b
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_EQ(b.GetRefCount(), 2);

    // Taking the entry already held changes nothing, in every form.
    const StringToken& alias = c;
    c = alias;
    c.Assign("StringTokenTest.copyB");
    c.AssignString(KRString("StringTokenTest.copyB"));
    // The pointer belongs to the entry that c already holds, so the assignment must end with the
    // same entry and the same count.
    c.Assign(c.CStr());
    EXPECT_EQ(b.GetRefCount(), 2);

    // A move hands over the reference without counting: c ends up empty and b still sees 2.
    StringToken moved(std::move(c));
    EXPECT_TRUE(c.IsNull()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(b.GetRefCount(), 2);
    StringToken target("StringTokenTest.copyA");
    // The target must give up the entry it held, which brings a back from 2 to 1, while the moved
    // reference leaves b at 2.
    target = std::move(moved);
    EXPECT_EQ(target, b);
    EXPECT_EQ(b.GetRefCount(), 2);
    EXPECT_EQ(a.GetRefCount(), 1);

    c = StringToken::Empty();
    EXPECT_TRUE(c.IsNull());
}

TEST(StringToken, AssigningFromTheHeldTextItselfIsSafe) {
    // The only holder re-assigns from its own buffer: the new text must be read before the
    // old entry (and its buffer) goes away.
    StringToken t("StringTokenTest.selfText");
    const size_t before = Entries();
    // The offset 16 skips "StringTokenTest.", leaving "selfText". One entry is added and one
    // removed, so the total stays the same.
    t.Assign(t.CStr() + 16);
    EXPECT_STREQ(t.CStr(), "selfText");
    EXPECT_EQ(Entries(), before);

    StringToken u("StringTokenTest.selfString");
    // The argument is a string inside the entry itself, which must stay alive until the assignment
    // is done.
    u.AssignString(u.GetString());
    EXPECT_EQ(u.GetRefCount(), 1);
    EXPECT_STREQ(u.CStr(), "StringTokenTest.selfString");
}

// New entries go to the front of their bucket's chain, so the head shows which text was interned
// last. Lookups must still reach the texts behind it.
TEST(StringToken, TextsSharingABucketAreAllFoundNewestFirst) {
    const auto [first, second] = FindCollision();
    ASSERT_FALSE(first.empty());
    const uint32_t bucket = StringTokenTable::BucketOf(first.c_str(), first.size());
    ASSERT_EQ(bucket, StringTokenTable::BucketOf(second.c_str(), second.size()));
    // Computing the CRC with zlib directly ties the bucket number to CRC-32 modulo the bucket
    // count, independently of the table's own code.
    EXPECT_EQ(bucket, crc32(0L, reinterpret_cast<const Bytef*>(first.data()),
                            static_cast<uInt>(first.size())) %
                          StringTokenTable::kBucketCount);

    StringToken a(first.c_str());
    StringToken b(second.c_str());
    EXPECT_NE(a, b);
    EXPECT_EQ(StringTokenTable::ChainLength(bucket), 2u);
    EXPECT_EQ(StringTokenTable::BucketHead(bucket), b.GetEntry());
    // These temporaries join the existing entries and leave at the end of the statement, so
    // neither the chain nor its order changes.
    EXPECT_EQ(StringToken(first.c_str()), a);
    EXPECT_EQ(StringToken(second.c_str()), b);

    // Unlinking behind the head keeps the head.
    a.Release();
    EXPECT_EQ(StringTokenTable::ChainLength(bucket), 1u);
    EXPECT_EQ(StringTokenTable::BucketHead(bucket), b.GetEntry());
    EXPECT_EQ(StringToken(second.c_str()), b);

    // Re-interning puts the text back in front.
    a.Assign(first.c_str());
    EXPECT_EQ(StringTokenTable::BucketHead(bucket), a.GetEntry());

    // Unlinking the head exposes the next node.
    a.Release();
    EXPECT_EQ(StringTokenTable::BucketHead(bucket), b.GetEntry());
    b.Release();
    EXPECT_EQ(StringTokenTable::BucketHead(bucket), nullptr);
    EXPECT_EQ(StringTokenTable::ChainLength(bucket), 0u);
}

TEST(StringToken, LessTextOrdersByUnsignedBytesShorterPrefixFirst) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    // Bytes compare as unsigned: "\xff" is 255 and sorts after "a", where a signed char would make
    // it -1. The first difference outranks length, so "abcz" comes before "abd".
    const Case cases[] = {
        {"a", "b", true},      {"b", "a", false}, {"ab", "abc", true},    {"abc", "ab", false},
        {"abc", "abc", false}, {"Z", "a", true},  {"a", "\xff", true},    {"\xff", "a", false},
        {"", "a", true},       {"a", "", false},  {"abd", "abcz", false}, {"abcz", "abd", true},
    };
    for (const Case& c : cases) {
        StringToken a(c.a);
        StringToken b(c.b);
        EXPECT_EQ(a.LessText(b), c.less) << '"' << c.a << "\" < \"" << c.b << '"';
    }
    // An empty token has no text; it orders as "" rather than failing.
    StringToken x("x");
    EXPECT_TRUE(StringToken::Empty().LessText(x));
    EXPECT_FALSE(x.LessText(StringToken::Empty()));
    EXPECT_FALSE(StringToken::Empty().LessText(StringToken::Empty()));
}

// The counter follows entries and not tokens: a second token for the same text leaves it alone,
// and so does a release that is not the last.
TEST_F(PooledCounter, CountsInsertsAndRemovalsOnlyWhileSet) {
    *StringTokenTable::PooledCounterSlot() = &m_cell;
    {
        StringToken a("StringTokenTest.pooled");
        EXPECT_EQ(m_cell, 1);
        StringToken b("StringTokenTest.pooled"); // existing entry: no insert
        EXPECT_EQ(m_cell, 1);
        StringToken c("StringTokenTest.pooled2");
        EXPECT_EQ(m_cell, 2);
        b.Release();
        EXPECT_EQ(m_cell, 2);
    }
    // Leaving the scope drops the last references to both texts, taking the counter from 2 to 0.
    EXPECT_EQ(m_cell, 0);

    // The wide table keeps no counter.
    {
        UnicodeStringToken wide(u"StringTokenTest.pooledWide");
        EXPECT_EQ(m_cell, 0);
    }

    *StringTokenTable::PooledCounterSlot() = nullptr;
    // With the slot cleared the table must still insert and remove as usual, only without touching
    // the old cell.
    const size_t before = Entries();
    {
        StringToken d("StringTokenTest.pooled3");
        EXPECT_EQ(Entries(), before + 1);
    }
    EXPECT_EQ(m_cell, 0);
    EXPECT_EQ(Entries(), before);
}

// A pair holds one reference to each of its tokens, so with the two locals a pair and its copy
// bring both counts to 3.
TEST(StringTokenPair, CopiesAddAndDestructionReleasesBothReferences) {
    StringToken key("StringTokenTest.pairKey");
    StringToken value("StringTokenTest.pairValue");
    {
        StringTokenPair pair(key, value);
        EXPECT_EQ(key.GetRefCount(), 2);
        StringTokenPair copy(pair);
        EXPECT_EQ(copy, pair);
        EXPECT_EQ(key.GetRefCount(), 3);
        EXPECT_EQ(value.GetRefCount(), 3);
        // The copy gives up one reference to each text and takes one to each in swapped places, so
        // both counts are 3 again once the temporary is gone.
        copy = StringTokenPair(value, key);
        EXPECT_EQ(key.GetRefCount(), 3);
        EXPECT_EQ(value.GetRefCount(), 3);
    }
    EXPECT_EQ(key.GetRefCount(), 1);
    EXPECT_EQ(value.GetRefCount(), 1);

    // A pair holding the only references frees both entries.
    const size_t before = Entries();
    {
        // The temporary tokens are gone at the end of this statement, which leaves the pair as the
        // only holder.
        StringTokenPair pair(StringToken("StringTokenTest.pairOnlyA"),
                             StringToken("StringTokenTest.pairOnlyB"));
        EXPECT_EQ(Entries(), before + 2);
    }
    EXPECT_EQ(Entries(), before);
}
