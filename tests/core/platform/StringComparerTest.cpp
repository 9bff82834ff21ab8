/*
 * Checks the comparisons that ignore case, for narrow and for wide text. The narrow one is held
 * against strcasecmp over all pairs of a table, the wide one against a list of expected signs, and
 * the comparer object must then give such answers through its two methods.
 */
#include "core/platform/StringComparer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <strings.h>

namespace {

// Reduces a result to -1, 0 or 1, because strcasecmp promises only a sign: 32 and 1 both become 1.
int Sign(int value) {
    return (value > 0) - (value < 0);
}

} // namespace

TEST(CompareNoCase, OrdersLikeStrcasecmpInTheCLocale) {
    // strcasecmp folds by the current locale, so the C locale is set first; there only A to Z
    // fold.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    const char* texts[] = {"",
                           "a",
                           "A",
                           "abc",
                           "ABD",
                           "abcd",
                           "Zebra",
                           "zebra",
                           "_under",
                           "[bracket",
                           "\xC3\xA9t\xC3\xA9",
                           "\xC3\x89TE",
                           "\x7F",
                           "\x80",
                           "Keeper01",
                           "KEEPER01"};
    // Each pair is taken in both orders and each text with itself, so symmetry and equality are
    // covered too.
    for (const char* a : texts) {
        for (const char* b : texts) {
            EXPECT_EQ(Sign(CompareNoCase(a, b)), Sign(strcasecmp(a, b))) << a << " / " << b;
        }
    }
    // '_' sits between the upper and lower case letters: folding must go to lower case.
    EXPECT_LT(CompareNoCase("_", "A"), 0);
    // Bytes above 0x7F compare unsigned and are not folded.
    EXPECT_GT(CompareNoCase("\xC3\xA9", "z"), 0);
    // These are the two cases of one letter in UTF-8; their second bytes differ by 0x20, yet they
    // must stay distinct.
    EXPECT_NE(CompareNoCase("\xC3\xA9", "\xC3\x89"), 0);
}

TEST(CompareNoCase, WideFoldsAsciiOnlyAndNullsOrderFirst) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int sign;
    };
    // U+FFFF against U+0100 would come out negative if units were compared as signed 16-bit
    // values. Null sorts before the empty text and equals null.
    const Case cases[] = {
        {u"Animal", u"aNIMAL", 0},
        {u"", u"", 0},
        {u"a", u"", 1},
        {u"abc", u"ABD", -1},
        {u"_", u"A", -1},
        {u"\u00E9", u"\u00C9", 1},
        {u"\uFFFF", u"\u0100", 1},
        {u"Zoo", u"zoo\u4E2D", -1},
        {nullptr, u"", -1},
        {u"", nullptr, 1},
        {nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(CompareNoCaseWide(c.a, c.b)), c.sign);
    }
    EXPECT_EQ(Sign(CompareNoCase(nullptr, "")), -1);
    EXPECT_EQ(Sign(CompareNoCase("", nullptr)), 1);
    EXPECT_EQ(CompareNoCase(nullptr, nullptr), 0);
}

TEST(StringComparer, CarriesBothComparisons) {
    // The caller owns the object that the factory returns.
    std::unique_ptr<StringComparer> comparer(CreateStringComparer());
    ASSERT_NE(comparer, nullptr);
    EXPECT_EQ(comparer->Compare("Keeper", "KEEPER"), 0);
    // The common part is equal, so the shorter text is the lesser.
    EXPECT_LT(comparer->Compare("keeper", "KEEPERS"), 0);
    EXPECT_EQ(comparer->CompareWide(u"Keeper", u"kEEPER"), 0);
    EXPECT_GT(comparer->CompareWide(u"keepers", u"KEEPER"), 0);
}
