/*
 * Tests the narrow and the wide string class side by side: buffer states, capacity growth,
 * appending, formatting and conversion between UTF-8 and UTF-16. Two ideas run through the checks:
 * a string without a buffer differs from one holding an empty text, and the raw length counts the
 * terminator while GetLength does not. Growth is tested by step tables that apply one operation
 * after another to the same string, so each row starts from the state the row before it left.
 */
#include "core/strings/KRString.h"
#include "core/strings/DefaultStringAllocator.h"
#include "core/strings/KRStaticString.h"
#include "core/strings/KRUnicodeString.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <string>

namespace {

std::u16string Text(const KRUnicodeString& s) {
    return s.CStr();
}

// A text whose every prefix is distinct, so a cut at the wrong place shows.
std::string Digits(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text.push_back(static_cast<char>('0' + i % 10));
    }
    return text;
}

// Raw length and capacity tell the states apart: 0 and 0 without a buffer, 1 and 8 for an empty
// text, whose only element is the terminator. IsEmpty is true for both, while Compare ranks the
// string without a buffer before an empty text.
TEST(KRString, NoBufferAndEmptyTextAreDistinctStates) {
    KRString none;
    EXPECT_FALSE(none.HasBuffer());
    EXPECT_EQ(none.GetRawLength(), 0u);
    EXPECT_EQ(none.GetCapacity(), 0u);
    EXPECT_EQ(none.GetLength(), 0u);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_STREQ(none.CStr(), "");
    EXPECT_EQ(none.GetAllocator(), GetDefaultStringAllocator());
    EXPECT_EQ(none.Compare(""), -1);

    KRString empty("");
    EXPECT_TRUE(empty.HasBuffer());
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetRawLength(), 1u);
    EXPECT_EQ(empty.GetCapacity(), 8u);
    EXPECT_EQ(empty.Compare(""), 0);
    EXPECT_FALSE(none.EqualsString(empty));

    // Null pointers give or leave a string without a buffer.
    EXPECT_FALSE(KRString(static_cast<const char*>(nullptr)).HasBuffer());
    EXPECT_FALSE(KRString(nullptr, 4).HasBuffer());
    KRString s("abc");
    s.AssignChars(nullptr, 3);
    EXPECT_FALSE(s.HasBuffer());
    s = "abc";
    s.AssignCString(nullptr);
    EXPECT_FALSE(s.HasBuffer());
    s = "abc";
    s = none;
    EXPECT_FALSE(s.HasBuffer());
}

// Each step applies one operation and states the text, len and cap that must follow.
template <typename S, typename Ch>
struct Step {
    const char* what;
    std::function<void(S&)> apply;
    std::basic_string<Ch> text;
    // Raw length with the terminator, so 4 for a text of 3.
    uint32_t len;
    uint32_t cap;
};

template <typename S, typename Ch>
void RunSteps(S& s, const std::vector<Step<S, Ch>>& steps) {
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply(s);
        EXPECT_EQ(std::basic_string<Ch>(s.CStr()), step.text);
        EXPECT_EQ(s.GetRawLength(), step.len);
        EXPECT_EQ(s.GetCapacity(), step.cap);
    }
}

// The needed count, terminator included, is rounded up to a multiple of four, with 8 as the
// smallest buffer: 9 gives 12, 13 gives 16, 2 gives 8. Shorter text and Truncate keep the buffer,
// while Clear gives it back. Truncate on a string without a buffer creates an empty text, and
// Reserve with false drops the text but not the capacity.
TEST(KRString, NarrowCapacityGrowsToJustFit) {
    using N = Step<KRString, char>;
    KRString s;
    RunSteps<KRString, char>(
        s, {
               N{"assign abc", [](KRString& x) { x.AssignChars("abc", 3); }, "abc", 4, 8},
               N{"append 5", [](KRString& x) { x.AppendChars("defgh"); }, "abcdefgh", 9, 12},
               N{"3 chars",
                 [](KRString& x) {
                     // Starting from 8 characters, these three make 11, and with the terminator
                     // the capacity of 12 is filled without growth.
                     x.AppendChar('i');
                     x.AppendChar('j');
                     x.AppendChar('k');
                 },
                 "abcdefghijk", 12, 12},
               N{"12th char", [](KRString& x) { x.AppendChar('l'); }, "abcdefghijkl", 13, 16},
               N{"truncate 5", [](KRString& x) { x.Truncate(5); }, "abcde", 6, 16},
               N{"truncate past end", [](KRString& x) { x.Truncate(10); }, "abcde", 6, 16},
               N{"truncate 0", [](KRString& x) { x.Truncate(0); }, "", 1, 16},
               N{"append 20", [](KRString& x) { x.AppendN("0123456789ABCDEFGHIJ++", 20); },
                 "0123456789ABCDEFGHIJ", 21, 24},
               N{"shorter keeps buffer", [](KRString& x) { x.AssignCString("xy"); }, "xy", 3, 24},
               N{"clear", [](KRString& x) { x.Clear(); }, "", 0, 0},
               N{"char on none", [](KRString& x) { x.AppendChar('q'); }, "q", 2, 8},
               N{"clear again", [](KRString& x) { x.Clear(); }, "", 0, 0},
               N{"truncate none", [](KRString& x) { x.Truncate(0); }, "", 1, 8},
               N{"7 chars fit 8", [](KRString& x) { x.AssignCString("1234567"); }, "1234567", 8, 8},
               N{"8 need 12", [](KRString& x) { x.AppendChar('8'); }, "12345678", 9, 12},
               N{"reserve keeps", [](KRString& x) { x.Reserve(30, true); }, "12345678", 9, 32},
               N{"resize keeps prefix", [](KRString& x) { x.Resize(4, true); }, "1234", 5, 32},
               N{"reserve drops text", [](KRString& x) { x.Reserve(3, false); }, "", 1, 32},
           });
}

// Wide strings have no minimum of 8: one unit and its terminator ask for 2 and get 4. RemoveLast
// and Truncate on a string without a buffer both leave an empty text in a new buffer of 4.
TEST(KRUnicodeString, WideCapacityAsksExactlyAndTheAllocatorRounds) {
    using W = Step<KRUnicodeString, char16_t>;
    KRUnicodeString s;
    RunSteps<KRUnicodeString, char16_t>(
        s,
        {
            W{"assign 5", [](KRUnicodeString& x) { x.AssignChars(u"abcde", 5); }, u"abcde", 6, 8},
            W{"append to 7", [](KRUnicodeString& x) { x.AppendChars(u"fg"); }, u"abcdefg", 8, 8},
            W{"8th unit", [](KRUnicodeString& x) { x.AppendChar(u'h'); }, u"abcdefgh", 9, 12},
            W{"remove 2", [](KRUnicodeString& x) { x.RemoveLast(2); }, u"abcdef", 7, 12},
            W{"remove 0", [](KRUnicodeString& x) { x.RemoveLast(0); }, u"abcdef", 7, 12},
            W{"remove all", [](KRUnicodeString& x) { x.RemoveLast(6); }, u"", 1, 12},
            W{"clear", [](KRUnicodeString& x) { x.Clear(); }, u"", 0, 0},
            W{"remove on none", [](KRUnicodeString& x) { x.RemoveLast(1); }, u"", 1, 4},
            W{"clear again", [](KRUnicodeString& x) { x.Clear(); }, u"", 0, 0},
            W{"char on none", [](KRUnicodeString& x) { x.AppendChar(u'z'); }, u"z", 2, 4},
            W{"truncate 0", [](KRUnicodeString& x) { x.Truncate(0); }, u"", 1, 4},
            W{"clear once more", [](KRUnicodeString& x) { x.Clear(); }, u"", 0, 0},
            W{"truncate none", [](KRUnicodeString& x) { x.Truncate(0); }, u"", 1, 4},
            W{"3 fit 4", [](KRUnicodeString& x) { x.AssignCString(u"xyz"); }, u"xyz", 4, 4},
            W{"truncate 2", [](KRUnicodeString& x) { x.Truncate(2); }, u"xy", 3, 4},
            W{"reserve 9", [](KRUnicodeString& x) { x.Reserve(9, true); }, u"xy", 3, 12},
        });
}

TEST(KRString, AppendFollowsTheSourceState) {
    KRString none;
    KRString s;
    s.Append(none);
    EXPECT_FALSE(s.HasBuffer()) << "a string without a buffer adds nothing";
    s.AppendChars(nullptr);
    s.AppendN(nullptr, 3);
    s.AppendN("abc", 0);
    EXPECT_FALSE(s.HasBuffer());
    s.Append(KRString(""));
    EXPECT_TRUE(s.HasBuffer()) << "appending \"\" to nothing gives \"\"";
    EXPECT_STREQ(s.CStr(), "");

    s.AppendChars("ab");
    s.Append(KRString("cd"));
    s.AppendN("efXX", 2);
    s.AppendChar('\0');
    EXPECT_STREQ(s.CStr(), "abcdef");
    EXPECT_EQ(s.GetLength(), 6u);

    // A count past the end of a shorter text takes only the text.
    s.AppendN("g", 5);
    EXPECT_STREQ(s.CStr(), "abcdefg");
    EXPECT_EQ(s.GetLength(), 7u);
    KRString fresh;
    fresh.AppendN("hi", 9);
    EXPECT_STREQ(fresh.CStr(), "hi");
    EXPECT_EQ(fresh.GetLength(), 2u);

    KRString nul;
    nul.AppendChar('\0');
    EXPECT_TRUE(nul.HasBuffer());
    EXPECT_EQ(nul.GetLength(), 0u);
}

TEST(KRString, SelfAppendAndSelfAssignSurviveRegrowth) {
    // Growing frees the old buffer; the appended text must be read before that.
    KRString s("abcdefg");
    // Twice 7 characters and the terminator need 15, more than the 8 in hand, so the string grows
    // while its own buffer is the source.
    s.Append(s);
    EXPECT_STREQ(s.CStr(), "abcdefgabcdefg");
    EXPECT_EQ(s.GetCapacity(), 16u);
    // The source is the last four characters, d to g, inside the buffer being replaced: 18
    // characters and the terminator no longer fit in 16.
    s.AppendChars(s.CStr() + 10);
    EXPECT_STREQ(s.CStr(), "abcdefgabcdefgdefg");
    s.AppendN(s.CStr(), 2);
    EXPECT_STREQ(s.CStr(), "abcdefgabcdefgdefgab");

    s.AssignChars(s.CStr() + 3, 4);
    EXPECT_STREQ(s.CStr(), "defg");
    EXPECT_EQ(s.GetLength(), 4u);
    s.AssignCString(s.CStr());
    EXPECT_STREQ(s.CStr(), "defg");
    const KRString& same = s;
    s = same;
    EXPECT_STREQ(s.CStr(), "defg");

    KRUnicodeString w(u"wxyz1");
    w.Append(w);
    w.AppendChars(w.CStr() + 8);
    EXPECT_EQ(Text(w), u"wxyz1wxyz1z1");
    // The count of 100 reaches past the text; copying stops at the terminator after 7 units.
    w.AssignChars(w.CStr() + 5, 100);
    EXPECT_EQ(Text(w), u"wxyz1z1");
}

// The source keeps its text in a buffer inside itself. A copy that took over its allocator would
// depend on the life of that object, so copying and assigning both use the default one.
TEST(KRString, CopiesTakeTheDefaultAllocator) {
    KRStaticString<64> local("stack text");
    KRString copy(local);
    EXPECT_EQ(copy.GetAllocator(), GetDefaultStringAllocator());
    EXPECT_NE(copy.GetData(), local.GetData());
    EXPECT_TRUE(copy.EqualsString(local));
    KRString assigned;
    assigned = local;
    EXPECT_EQ(assigned.GetAllocator(), GetDefaultStringAllocator());
    EXPECT_STREQ(assigned.CStr(), "stack text");

    KRStaticUnicodeString<64> wideLocal(u"wide");
    KRUnicodeString wideCopy(wideLocal);
    EXPECT_EQ(wideCopy.GetAllocator(), GetDefaultStringAllocator());
    EXPECT_FALSE(wideCopy.NotEquals(wideLocal));
    EXPECT_FALSE(KRUnicodeString(KRUnicodeString()).HasBuffer());
}

TEST(KRString, FormatCutsAt1022) {
    struct Row {
        size_t produced;
        size_t kept;
    };
    // The rows step across the limit: 1022 characters are kept whole, 1023 lose one, and 2000 lose
    // 978.
    const Row rows[] = {{0, 0},       {10, 10},     {1021, 1021}, {1022, 1022},
                        {1023, 1022}, {1024, 1022}, {2000, 1022}};
    for (const Row& row : rows) {
        const std::string text = Digits(row.produced);
        KRString s("old");
        s.Format("%s", text.c_str());
        EXPECT_EQ(s.GetLength(), row.kept) << row.produced;
        EXPECT_EQ(std::string(s.CStr()), text.substr(0, row.kept)) << row.produced;

        const std::u16string wide(text.begin(), text.end());
        KRUnicodeString w(u"old");
        w.Format(u"%s", text.c_str());
        EXPECT_EQ(w.GetLength(), row.kept) << row.produced;
        EXPECT_EQ(Text(w), wide.substr(0, row.kept)) << row.produced;
    }
}

TEST(KRString, FormatNullFormatEmptiesAndArgumentsMayBeTheTarget) {
    KRString s("text");
    s.Format(nullptr);
    EXPECT_FALSE(s.HasBuffer());
    KRUnicodeString w(u"text");
    w.Format(nullptr);
    EXPECT_FALSE(w.HasBuffer());

    s = "ab";
    // The arguments point into the string being written, so the result must be complete before the
    // old text is replaced.
    s.Format("%s-%s-%d", s.CStr(), s.CStr(), 7);
    EXPECT_STREQ(s.CStr(), "ab-ab-7");
    // 2.25 is exact in binary, and the tie rounds to the even digit 2; width 5 then pads with
    // zeros to 002.2.
    s.Format("%05.1f|%x|%c", 2.25, 255u, 'q');
    EXPECT_STREQ(s.CStr(), "002.2|ff|q");
}

TEST(KRUnicodeString, FormatRunsNarrowRulesAndWidensUtf8) {
    KRUnicodeString w;
    w.Format(u"%d", -42);
    EXPECT_EQ(Text(w), u"-42");
    w.Format(u"%u:%.2u:%.2u", 1u, 2u, 3u);
    EXPECT_EQ(Text(w), u"1:02:03");
    w.Format(u"img://photo/%i/%i", 12, 345);
    EXPECT_EQ(Text(w), u"img://photo/12/345");
    w.Format(u"img://thumbnail/%u", 4000000000u);
    EXPECT_EQ(Text(w), u"img://thumbnail/4000000000");
    // 8-bit arguments are UTF-8, and so is any non-ASCII text of the format itself.
    w.Format(u"%s \u00B7 %s", "caf\xC3\xA9", "\xF0\x9F\x90\x98");
    EXPECT_EQ(Text(w), u"caf\u00E9 \u00B7 \U0001F418");
    // The limit counts UTF-16 units, not the UTF-8 bytes they came from.
    std::string accents;
    for (int i = 0; i < 600; ++i) {
        accents += "\xC3\xA9";
    }
    w.Format(u"%s", accents.c_str());
    EXPECT_EQ(w.GetLength(), 600u);
    // 1021 letters and one accent make 1022 units from 1023 bytes, the longest text that is kept
    // whole. The y added later would be unit 1023 and is dropped.
    std::string fits(1021, 'x');
    fits += "\xC3\xA9"; // appended: GCC 12 at -O3 misjudges the sum's bounds
    w.Format(u"%s", fits.c_str());
    EXPECT_EQ(w.GetLength(), 1022u);
    EXPECT_EQ(w.CStr()[1021], u'\u00E9');
    w.Format(u"%s%s", fits.c_str(), "y");
    EXPECT_EQ(w.GetLength(), 1022u);
    EXPECT_EQ(w.CStr()[1021], u'\u00E9');
    std::string manyAccents;
    for (int i = 0; i < 1500; ++i) {
        manyAccents += "\xC3\xA9";
    }
    w.Format(u"%s", manyAccents.c_str());
    EXPECT_EQ(w.GetLength(), 1022u);
    // A cut that would split a surrogate pair drops the whole character.
    std::string split(1021, 'x');
    split += "\xF0\x9F\x90\x98"; // appended: GCC 12 at -O3 misjudges the sum's bounds
    // The pair would take units 1022 and 1023; with only one place left, the length ends at 1021.
    w.Format(u"%s", split.c_str());
    EXPECT_EQ(w.GetLength(), 1021u);
    EXPECT_EQ(w.CStr()[1020], u'x');
    // Output far past every buffer is cut the same way.
    const std::string elephants = [] {
        std::string text;
        for (int i = 0; i < 3000; ++i) {
            text += "\xF0\x9F\x90\x98";
        }
        return text;
    }();
    // 3000 characters make 6000 units. 1022 is even, so the cut falls after 511 whole pairs and
    // the last unit is a low surrogate.
    w.Format(u"%s", elephants.c_str());
    EXPECT_EQ(w.GetLength(), 1022u);
    EXPECT_EQ(w.CStr()[1020], u'\xD83D');
    EXPECT_EQ(w.CStr()[1021], u'\xDC18');
}

TEST(KRString, NumbersPrintInTheCLocaleWhateverTheProcessLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string it returned.
    const std::string saved = previous != nullptr ? previous : "C";
    bool switched = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            switched = true;
            break;
        }
    }
    if (!switched) {
        // With a decimal point in the process locale the checks could not tell the two apart, so
        // the test is skipped.
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    KRString s;
    s.Format("%.2f", 1.5);
    s.Append(KRString(" "));
    KRString f;
    f.AssignFloat(2.5f);
    s.Append(f);
    KRString parsed("3.25");
    // Parsed while the comma locale is active; a parser that follows it would stop at the point
    // and return 3.
    const double value = parsed.ToDouble();
    // The old locale is put back before the checks, so that later tests do not run with a comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_STREQ(s.CStr(), "1.50 2.500000");
    EXPECT_EQ(value, 3.25);
}

TEST(KRString, AssignFloatWholeNumbersWithoutDecimals) {
    struct Row {
        float value;
        const char* text;
    };
    // Whole numbers strictly between -2^31 and 2^31 print without decimals; fractions, and whole
    // numbers outside that range such as 3e9, print six. Negative zero counts as whole and loses
    // its sign.
    const Row rows[] = {
        {3.0f, "3"},
        {3.5f, "3.500000"},
        {3e9f, "3000000000.000000"},
        {-2.0f, "-2"},
        {0.0f, "0"},
        {-0.0f, "0"},
        {1e-7f, "0.000000"},
        {-0.25f, "-0.250000"},
        {2147483520.0f, "2147483520"}, // the largest float below 2^31
        {-2147483520.0f, "-2147483520"},
        {2147483648.0f, "2147483648.000000"}, // bounds are exclusive
        {-2147483648.0f, "-2147483648.000000"},
    };
    KRString s;
    for (const Row& row : rows) {
        s.AssignFloat(row.value);
        EXPECT_STREQ(s.CStr(), row.text) << row.value;
    }
    s.AssignFloat(std::nanf(""));
    EXPECT_NE(std::string(s.CStr()).find("nan"), std::string::npos);
    s.AssignBool(true);
    EXPECT_STREQ(s.CStr(), "true");
    s.AssignBool(false);
    EXPECT_STREQ(s.CStr(), "false");
}

TEST(KRString, WideAndNarrowConvertThroughUtf8) {
    KRString narrow;
    narrow.AssignWide(u"Zoo \u00E9\u20AC\U0001F418");
    EXPECT_STREQ(narrow.CStr(), "Zoo \xC3\xA9\xE2\x82\xAC\xF0\x9F\x90\x98");
    // 4 bytes for the first word and space, then 2, 3 and 4 for the three other characters, make
    // 13; with the terminator 14 round up to 16.
    EXPECT_EQ(narrow.GetLength(), 13u);
    EXPECT_EQ(narrow.GetCapacity(), 16u);
    narrow.AssignWide(u"");
    EXPECT_TRUE(narrow.HasBuffer());
    EXPECT_EQ(narrow.GetLength(), 0u);
    narrow.AssignWide(nullptr);
    EXPECT_FALSE(narrow.HasBuffer());

    KRUnicodeString wide;
    // The byte C3 announces a second byte that the bracket is not, so it alone becomes U+FFFD and
    // the bracket stays.
    wide.AssignNarrow("Zoo \xC3\xA9\xF0\x9F\x90\x98 \xC3(");
    EXPECT_EQ(Text(wide), u"Zoo \u00E9\U0001F418 \uFFFD(");
    // The character outside the 16-bit range counts as two units, which gives 10; 11 with the
    // terminator round up to 12.
    EXPECT_EQ(wide.GetLength(), 10u);
    EXPECT_EQ(wide.GetCapacity(), 12u);
    wide.AssignNarrow(nullptr);
    EXPECT_FALSE(wide.HasBuffer());

    // A lone surrogate has no UTF-8 form.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    narrow.AssignWide(lone);
    // The literal is split because a hex escape takes every hex digit that follows, and b is one.
    EXPECT_STREQ(narrow.CStr(), "a\xEF\xBF\xBD"
                                "b");
}

TEST(KRUnicodeString, AppendCharCountsFromTheTerminator) {
    KRUnicodeString w(u"abcdef");
    w.GetBuffer()[2] = 0; // text cut through the raw buffer
    // The stored length still says 6 characters at this point. Appending looks for the terminator
    // instead, finds it at index 2 and writes Z there; using the stored length would leave Z
    // behind the cut, where it cannot be seen.
    w.AppendChar(u'Z');
    EXPECT_EQ(Text(w), u"abZ");
    EXPECT_EQ(w.GetLength(), 3u);
    w.AppendChar(0);
    EXPECT_EQ(w.GetLength(), 3u);
    KRUnicodeString none;
    none.AppendChar(0);
    EXPECT_TRUE(none.HasBuffer());
    EXPECT_EQ(none.GetLength(), 0u);
    EXPECT_EQ(KRWideLength(nullptr), 0u);
    EXPECT_EQ(KRWideLength(u"\U0001F418!"), 3u);
}

// A bounded field keeps the text's first code units and never half of a pair.
TEST(KRUnicodeString, LeadingTextStopsAtTheBoundAndKeepsPairsWhole) {
    // A bound of 3 on ab followed by a pair falls between its halves, so ab is kept; a bound of 4
    // takes the pair whole. When the text starts with a pair, a bound of 1 leaves nothing.
    const struct {
        const char16_t* text;
        uint32_t count;
        const char16_t* kept;
    } cases[] = {
        {u"abc", 5, u"abc"},
        {u"abc", 3, u"abc"},
        {u"abcdef", 4, u"abcd"},
        {u"ab\U0001F418c", 3, u"ab"},
        {u"ab\U0001F418c", 4, u"ab\U0001F418"},
        {u"\U0001F418", 1, u""},
        {u"abc", 0, u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(LeadingText(KRUnicodeString(c.text), c.count)), c.kept) << c.count;
    }
}

} // namespace
