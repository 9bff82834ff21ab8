/*
 * Checks that interned char16_t texts follow the same rules as the narrow ones: one counted entry
 * per text, newest first in its bucket, removed with the last reference. It also fixes how a wide
 * text is hashed, by recomputing the CRC with zlib over bytes laid out by hand. The wide entries
 * have their own count and buckets in the table, so the tests read those and compare them with a
 * value taken beforehand.
 */
#include "core/strings/StringToken.h"

#include "core/strings/KRUnicodeString.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Destroyed after main, so the wide entries must still be reachable during static destruction.
UnicodeStringToken g_releasedAtExit(u"UnicodeStringTokenTest.releasedAtExit");

size_t Entries() {
    return StringTokenTable::WideEntryCount();
}

// Widens char by char, which is right only for ASCII input.
std::u16string Widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// zlib's CRC over the code units as little-endian byte pairs.
uint32_t ReferenceCrc(const std::u16string& text) {
    std::vector<unsigned char> bytes;
    for (char16_t c : text) {
        // Splitting by mask and shift puts the low byte first whatever the byte order of the
        // machine.
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Keeps the first key per bucket and returns the first two that meet, the earlier one first, or
// two empty strings if none do.
std::pair<std::u16string, std::u16string> FindCollision() {
    std::unordered_map<uint32_t, std::u16string> seen;
    for (int i = 0; i < 100000; ++i) {
        // Appended rather than "k" + ...: GCC 12 at -O3 sees an impossible size in the latter.
        std::string narrow = "k";
        narrow += std::to_string(i);
        std::u16string key = Widen(narrow);
        const uint32_t bucket = StringTokenTable::WideBucketOf(key.c_str(), key.size());
        // Buckets in use are skipped so that the caller can expect a chain of exactly two.
        if (StringTokenTable::WideBucketHead(bucket) != nullptr) {
            continue;
        }
        auto [it, inserted] = seen.emplace(bucket, key);
        if (!inserted) {
            return {it->second, key};
        }
    }
    return {};
}

} // namespace

// The texts include a surrogate pair, which counts as two units and four bytes. The last one
// becomes the bytes 00 01 01 00; with the bytes of each unit swapped it would be 01 00 00 01.
TEST(UnicodeStringToken, BucketIsCrcOfLittleEndianPairsModuloPrime) {
    const std::u16string texts[] = {
        u"", u"propertyMap", u"\u00e9t\u00e9", u"\u4e2d\u6587", u"\U0001F600", u"\u0100\u0001"};
    for (const std::u16string& t : texts) {
        EXPECT_EQ(StringTokenTable::WideBucketOf(t.c_str(), t.size()),
                  ReferenceCrc(t) % StringTokenTable::kWideBucketCount);
    }
    // The CRC of no bytes is 0, so the empty text belongs in bucket 0.
    EXPECT_EQ(StringTokenTable::WideBucketOf(u"", 0), 0u);
}

TEST(UnicodeStringToken, SameTextSharesOneEntryUntilTheLastRelease) {
    const size_t before = Entries();
    UnicodeStringToken a(u"Wide.shared\u00e9");
    UnicodeStringToken b(u"Wide.shared\u00e9");
    UnicodeStringToken viaString(KRUnicodeString(u"Wide.shared\u00e9"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, viaString);
    EXPECT_EQ(a.GetRefCount(), 3);
    EXPECT_EQ(Entries(), before + 1);
    EXPECT_EQ(std::u16string(a.CStr()), u"Wide.shared\u00e9");
    // Eleven ASCII characters plus one accented letter: the length counts code units, not bytes.
    EXPECT_EQ(a.GetString().GetLength(), 12u);

    UnicodeStringToken other(u"Wide.SHARED\u00e9");
    EXPECT_NE(a, other);

    a.Release();
    b.Release();
    viaString.Release();
    other.Release();
    EXPECT_EQ(Entries(), before);
    UnicodeStringToken fresh(u"Wide.shared\u00e9");
    EXPECT_EQ(fresh.GetRefCount(), 1);
    EXPECT_EQ(Entries(), before + 1);
}

// As with narrow tokens, u"" given as a C string gets an entry, while an empty string object or a
// null pointer gives the token without one. HasText is false for both kinds, so IsNull is needed
// to tell them apart.
TEST(UnicodeStringToken, EmptyCStringInternsAnEntryButEmptyStringGivesTheEmptyToken) {
    UnicodeStringToken fromCString(u"");
    UnicodeStringToken fromEmptyText(KRUnicodeString(u""));
    UnicodeStringToken fromNoBuffer{KRUnicodeString()};
    UnicodeStringToken fromNull(static_cast<const char16_t*>(nullptr));

    EXPECT_FALSE(fromCString.IsNull());
    EXPECT_TRUE(fromCString.IsEmpty());
    EXPECT_FALSE(fromCString.HasText());
    EXPECT_TRUE(fromCString.GetString().HasBuffer());
    EXPECT_NE(fromCString, fromEmptyText);

    for (const UnicodeStringToken* t : {&fromEmptyText, &fromNoBuffer, &fromNull}) {
        EXPECT_TRUE(t->IsNull());
        EXPECT_TRUE(t->IsEmpty());
        EXPECT_FALSE(t->HasText());
        EXPECT_EQ(*t, UnicodeStringToken::Empty());
        EXPECT_FALSE(t->GetString().HasBuffer());
        EXPECT_EQ(t->GetString().GetLength(), 0u);
        // Even without an entry CStr must point to a terminator, because callers read through it.
        EXPECT_EQ(t->CStr()[0], u'\0');
    }

    const size_t before = Entries();
    UnicodeStringToken empty;
    empty.Release();
    EXPECT_EQ(Entries(), before);
    EXPECT_TRUE(UnicodeStringToken(u"x").HasText());
}

// Taking the entry already held must not change its count, whether it comes from an alias, an
// equal text or the token's own buffer.
TEST(UnicodeStringToken, CopiesAndAssignmentsKeepCountsExact) {
    UnicodeStringToken a(u"Wide.copyA");
    UnicodeStringToken b(u"Wide.copyB");
    UnicodeStringToken c(a);
    EXPECT_EQ(a.GetRefCount(), 2);
    c = b;
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_EQ(b.GetRefCount(), 2);

    const UnicodeStringToken& alias = c;
    c = alias;
    c.Assign(u"Wide.copyB");
    c.AssignString(KRUnicodeString(u"Wide.copyB"));
    c.Assign(c.CStr());
    EXPECT_EQ(b.GetRefCount(), 2);

    // Sole holder re-assigning from its own buffer.
    UnicodeStringToken self(u"Wide.selfText");
    // The offset 5 skips "Wide." inside the only holder's buffer, so the new text must be read
    // before the old entry is freed.
    self.Assign(self.CStr() + 5);
    EXPECT_EQ(std::u16string(self.CStr()), u"selfText");

    UnicodeStringToken moved(std::move(c));
    EXPECT_TRUE(c.IsNull()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved, b);
    EXPECT_EQ(b.GetRefCount(), 2);
}

TEST(UnicodeStringToken, TextsSharingABucketAreAllFoundNewestFirst) {
    const auto [first, second] = FindCollision();
    ASSERT_FALSE(first.empty());
    const uint32_t bucket = StringTokenTable::WideBucketOf(first.c_str(), first.size());
    ASSERT_EQ(bucket, StringTokenTable::WideBucketOf(second.c_str(), second.size()));

    UnicodeStringToken a(first.c_str());
    UnicodeStringToken b(second.c_str());
    EXPECT_NE(a, b);
    EXPECT_EQ(StringTokenTable::WideChainLength(bucket), 2u);
    EXPECT_EQ(StringTokenTable::WideBucketHead(bucket), b.GetEntry());
    // The temporaries find existing entries and release them at once, so the chain keeps its
    // order.
    EXPECT_EQ(UnicodeStringToken(first.c_str()), a);
    EXPECT_EQ(UnicodeStringToken(second.c_str()), b);

    a.Release();
    EXPECT_EQ(StringTokenTable::WideBucketHead(bucket), b.GetEntry());
    EXPECT_EQ(UnicodeStringToken(second.c_str()), b);
    // The entry was removed by the release, so this creates a new one, which goes to the front.
    a.Assign(first.c_str());
    EXPECT_EQ(StringTokenTable::WideBucketHead(bucket), a.GetEntry());
    a.Release();
    b.Release();
    EXPECT_EQ(StringTokenTable::WideChainLength(bucket), 0u);
}
