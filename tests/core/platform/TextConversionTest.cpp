/*
 * Checks conversion between UTF-8 and UTF-16 in both directions, with ill-formed input, tight
 * capacities and nulls. Lengths count the terminator, so a caller asks for the length, allocates
 * that much and converts; the conversion answers how many places it filled, or 0 when it refuses.
 * Each direction has its own table, because text that was replaced by U+FFFD cannot be turned back
 * into what it was.
 */
#include "core/platform/TextConversion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A row serves one direction: the decoding test feeds utf8 and expects utf16, the encoding test
// does the reverse. Where the input is ill-formed, the two texts are not each other's inverse.
struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

// Decoding table: every well-formed length, and the ill-formed forms that must each become
// U+FFFD (one per maximal ill-formed subsequence, the byte that breaks a sequence read again).
const Case kDecodeCases[] = {
    {"empty", "", u""},
    {"ascii", "Zoo 42!", u"Zoo 42!"},
    {"two bytes", "\xC3\xA9l\xC3\xA9phant", u"\u00E9l\u00E9phant"},
    {"three bytes", "\xE2\x82\xAC\xE6\x97\xA5", u"\u20AC\u65E5"},
    {"four bytes", "a\xF0\x9F\x90\x98z", u"a\U0001F418z"},
    {"limits", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
     u"\u007F\u0080\u07FF\u0800\uFFFF\U0010FFFF"},
    {"overlong two", "\xC0\xAFx", u"\uFFFD\uFFFDx"},
    {"overlong three", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
    {"overlong four", "\xF0\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80!", u"\uFFFD\uFFFD\uFFFD!"},
    {"above 10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"never a lead", "\xF5\xFFx", u"\uFFFD\uFFFDx"},
    {"stray continuation",
     "a\x80\xBF"
     "b",
     u"a\uFFFD\uFFFDb"},
    {"truncated then ascii", "\xE2\x82x", u"\uFFFDx"},
    {"truncated at end", "ok\xF0\x9F\x90", u"ok\uFFFD"},
    {"lead after lead", "\xC3\xC3\xA9", u"\uFFFD\u00E9"},
};

// Encoding table, including lone surrogates, which have no UTF-8 form.
const Case kEncodeCases[] = {
    {"empty", "", u""},
    {"ascii", "Zoo 42!", u"Zoo 42!"},
    {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
    {"pair", "\xF0\x9F\x90\x98", u"\U0001F418"},
    {"lone high",
     "a\xEF\xBF\xBD"
     "b",
     std::u16string{u'a', char16_t(0xD83D), u'b'}},
    {"lone low", "\xEF\xBF\xBD", std::u16string{char16_t(0xDC18)}},
    {"high at end", "x\xEF\xBF\xBD", std::u16string{u'x', char16_t(0xD83D)}},
    {"reversed pair", "\xEF\xBF\xBD\xEF\xBF\xBD",
     std::u16string{char16_t(0xDC18), char16_t(0xD83D)}},
};

TEST(TextConversion, Utf8ToUtf16Table) {
    for (const Case& c : kDecodeCases) {
        SCOPED_TRACE(c.name);
        const uint32_t needed = Utf8ToUtf16Length(c.utf8.c_str());
        // The extra one is the terminator: a letter, a surrogate pair and a letter make 1 + 2 + 1
        // units, so 5 are needed.
        EXPECT_EQ(needed, c.utf16.size() + 1);
        // Four places more than needed, filled with a marker: the answer must count what was
        // written and not the capacity, and a missing terminator would let '#' show in the text.
        std::u16string out(needed + 4, u'#');
        EXPECT_EQ(Utf8ToUtf16(c.utf8.c_str(), static_cast<uint32_t>(out.size()), out.data()),
                  needed);
        EXPECT_EQ(std::u16string(out.c_str()), c.utf16);
    }
}

TEST(TextConversion, Utf16ToUtf8Table) {
    for (const Case& c : kEncodeCases) {
        SCOPED_TRACE(c.name);
        const uint32_t needed = Utf16ToUtf8Length(c.utf16.c_str());
        // Here the count is in bytes: U+00E9 and U+20AC are two units but 2 + 3 bytes, so 6 with
        // the terminator.
        EXPECT_EQ(needed, c.utf8.size() + 1);
        std::string out(needed + 4, '#');
        EXPECT_EQ(Utf16ToUtf8(c.utf16.c_str(), static_cast<uint32_t>(out.size()), out.data()),
                  needed);
        EXPECT_EQ(std::string(out.c_str()), c.utf8);
    }
}

TEST(TextConversion, WellFormedTextRoundTrips) {
    const std::u16string text = u"Kn\u00F6del \u00B7 \u65E5\u672C \U0001F418\U0001F992 end";
    std::string utf8(Utf16ToUtf8Length(text.c_str()), '\0');
    ASSERT_NE(Utf16ToUtf8(text.c_str(), static_cast<uint32_t>(utf8.size()), utf8.data()), 0u);
    std::u16string back(Utf8ToUtf16Length(utf8.c_str()), u'\0');
    ASSERT_EQ(Utf8ToUtf16(utf8.c_str(), static_cast<uint32_t>(back.size()), back.data()),
              text.size() + 1);
    // The string back holds the terminator as a character of its own, so the text is rebuilt from
    // c_str(); comparing back itself would differ by one unit.
    EXPECT_EQ(std::u16string(back.c_str()), text);
}

TEST(TextConversion, ExactCapacityFitsOneLessFails) {
    // A supplementary character takes 4 bytes and 2 units; both must fit whole.
    const char* utf8 = "a\xF0\x9F\x90\x98";
    const char16_t* utf16 = u"a\U0001F418";
    char16_t wide[8];
    // One unit for the letter, two for the pair and one for the terminator.
    EXPECT_EQ(Utf8ToUtf16(utf8, 4, wide), 4u);
    EXPECT_EQ(std::u16string(wide), utf16);
    // Capacity 2 has room for the letter and a terminator, and 3 for the text without one, yet
    // both are refused: the output is not cut to fit.
    for (uint32_t capacity : {0u, 1u, 2u, 3u}) {
        wide[0] = u'#';
        EXPECT_EQ(Utf8ToUtf16(utf8, capacity, wide), 0u) << capacity;
        // At capacity 0 there is no place even for a terminator, so the buffer isn't looked at.
        if (capacity > 0) {
            EXPECT_EQ(wide[0], 0) << "a refused conversion leaves an empty text";
        }
    }
    char narrow[8];
    EXPECT_EQ(Utf16ToUtf8(utf16, 6, narrow), 6u);
    EXPECT_STREQ(narrow, utf8);
    // 5 bytes hold the text, 1 + 4, but not its terminator.
    for (uint32_t capacity : {0u, 1u, 2u, 5u}) {
        narrow[0] = '#';
        EXPECT_EQ(Utf16ToUtf8(utf16, capacity, narrow), 0u) << capacity;
        if (capacity > 0) {
            EXPECT_EQ(narrow[0], '\0');
        }
    }
    // The empty text needs only its terminator.
    EXPECT_EQ(Utf8ToUtf16("", 1, wide), 1u);
    EXPECT_EQ(Utf16ToUtf8(u"", 1, narrow), 1u);
}

TEST(TextConversion, NullTextAndNullBufferAnswerZero) {
    char16_t wide[4];
    char narrow[4];
    // A null text has length 0 while an empty one has length 1, so the two can be told apart.
    EXPECT_EQ(Utf8ToUtf16Length(nullptr), 0u);
    EXPECT_EQ(Utf16ToUtf8Length(nullptr), 0u);
    EXPECT_EQ(Utf8ToUtf16(nullptr, 4, wide), 0u);
    EXPECT_EQ(Utf16ToUtf8(nullptr, 4, narrow), 0u);
    // The capacity would suffice, so the null buffer alone causes the refusal.
    EXPECT_EQ(Utf8ToUtf16("a", 4, nullptr), 0u);
    EXPECT_EQ(Utf16ToUtf8(u"a", 4, nullptr), 0u);
}

} // namespace
