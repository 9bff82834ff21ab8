#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// The narrow and wide strings share their text code; a wide unit must never be judged by its
// low byte alone (U+0141 ends in 0x41 'A', U+0161 in 0x61 'a').
TEST(SharedWideNarrow, WideCaseRulesLookAtWholeCodeUnits) {
    KRUnicodeString w(u"\u0141A\u0161b");
    w.ToLower();
    EXPECT_EQ(std::u16string(w.CStr()), u"\u0141a\u0161b");

    const KRUnicodeString haystack(u"\u0141A\u0161");
    EXPECT_EQ(haystack.FindString(KRUnicodeString(u"a"), 0, false), 1);
    EXPECT_EQ(haystack.FindString(KRUnicodeString(u"\u0161"), 0, false), 2);
    EXPECT_EQ(haystack.FindCString(u"\u0101", 0, false), -1);

    KRUnicodeString replaced(u"\u0141A");
    replaced.ReplaceChar(u'A', u'B');
    EXPECT_EQ(std::u16string(replaced.CStr()), u"\u0141B");
}

// Moving a token into itself must keep its entry and count, in both tables.
TEST(SharedWideNarrow, TokenSelfMoveKeepsTheEntry) {
    StringToken narrow("SharedWideNarrow.self");
    StringToken& narrowAlias = narrow;
    narrow = std::move(narrowAlias);
    ASSERT_FALSE(narrow.IsNull());
    EXPECT_STREQ(narrow.CStr(), "SharedWideNarrow.self");
    EXPECT_EQ(narrow.GetRefCount(), 1);

    UnicodeStringToken wide(u"SharedWideNarrow.self");
    UnicodeStringToken& wideAlias = wide;
    wide = std::move(wideAlias);
    ASSERT_FALSE(wide.IsNull());
    EXPECT_EQ(std::u16string(wide.CStr()), u"SharedWideNarrow.self");
    EXPECT_EQ(wide.GetRefCount(), 1);
}

} // namespace
