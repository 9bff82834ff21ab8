/*
 * Pins down what the narrow and wide string classes return for ranges, searches, case changes,
 * number and bool parsing, ordering and splitting. Most tests walk a table of rows that pair an
 * input with its expected result, and the substring search and ordering tables are run through
 * both character widths so that the two must agree. A string without a buffer and a string holding
 * "" are different states here: both read as "" through CStr, but HasBuffer and Compare tell them
 * apart. The tests share no state, and the helpers only turn results into standard types that
 * compare by content.
 */
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The return converts from a pointer, so the copy ends at the first zero unit; a mismatch between
// that and the stored length has to be checked through GetLength.
std::u16string Text(const KRUnicodeString& s) {
    return s.CStr();
}

// Copies the pieces out for comparison and checks on the way that each has a buffer, so an empty
// piece must be "" and not a string without a buffer. A failed check is recorded and the loop goes
// on.
std::vector<std::string> Pieces(const std::vector<KRString>& out) {
    std::vector<std::string> texts;
    for (const KRString& piece : out) {
        EXPECT_TRUE(piece.HasBuffer());
        texts.emplace_back(piece.CStr());
    }
    return texts;
}

// Extract and Substring must yield the same text but differ when there is nothing to take: Extract
// still gives its destination a buffer, Substring returns a string without one.
TEST(StringOperations, ExtractAndSubstringRanges) {
    struct Row {
        const char* source;
        uint32_t start;
        uint32_t count;
        const char* text; // null: Substring gives a string without a buffer
    };
    // A count past the end is clamped, so 3 and 100 give "lo". A start equal to the length is
    // still in range: 5 gives "" with a buffer, while 6 gives none. A count of 0 gives none
    // either, even at a valid start.
    const Row rows[] = {
        {"hello", 1, 2, "el"},    {"hello", 0, 5, "hello"}, {"hello", 3, 100, "lo"},
        {"hello", 5, 3, ""},      {"hello", 6, 1, nullptr}, {"hello", 9, 1, nullptr},
        {"hello", 2, 0, nullptr}, {"", 0, 4, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.source) + " " + std::to_string(row.start) + " " +
                     std::to_string(row.count));
        const KRString source(row.source);
        KRString dest;
        source.Extract(dest, row.start, row.count);
        EXPECT_TRUE(dest.HasBuffer()) << "outside the range the destination still gets \"\"";
        EXPECT_STREQ(dest.CStr(), row.text != nullptr ? row.text : "");
        const KRString sub = source.Substring(row.start, row.count);
        EXPECT_EQ(sub.HasBuffer(), row.text != nullptr);
        EXPECT_STREQ(sub.CStr(), row.text != nullptr ? row.text : "");
    }
    // A source without a buffer must still overwrite the destination; the old "x" may not survive.
    KRString none;
    KRString dest("x");
    none.Extract(dest, 0, 3);
    EXPECT_STREQ(dest.CStr(), "");
    EXPECT_FALSE(none.Substring(0, 3).HasBuffer());

    const KRUnicodeString wide(u"h\u00E9llo");
    KRUnicodeString wideDest;
    wide.Extract(wideDest, 1, 3);
    EXPECT_EQ(Text(wideDest), u"\u00E9ll");
    EXPECT_EQ(Text(wide.Substring(2, 50)), u"llo");
    EXPECT_FALSE(wide.Substring(7, 1).HasBuffer());
}

// Source and destination are the same object, so the wanted characters must be saved before the
// buffer is overwritten. The out-of-range call must leave "" with a buffer, as it does for a
// separate destination.
TEST(StringOperations, ExtractIntoItselfAnyLength) {
    KRString s("hello");
    s.Extract(s, 1, 2);
    EXPECT_STREQ(s.CStr(), "el");
    s.Extract(s, 9, 1);
    EXPECT_TRUE(s.HasBuffer());
    EXPECT_STREQ(s.CStr(), "");

    // Longer than the temporary's inline 2047 characters.
    std::string text(5000, ' ');
    // A repeating alphabet makes a copy that is off by a few positions show up as different
    // letters.
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    KRString big(text.c_str());
    // 3 + 4990 = 4993 stays inside the 5000 characters, so this range is not clamped; the wide
    // call below runs past the end and is cut to 4999.
    big.Extract(big, 3, 4990);
    EXPECT_EQ(big.GetLength(), 4990u);
    EXPECT_EQ(std::string(big.CStr()), text.substr(3, 4990));

    const std::u16string wideText(text.begin(), text.end());
    KRUnicodeString wide(wideText.c_str());
    wide.Extract(wide, 1, 10000);
    EXPECT_EQ(wide.GetLength(), 4999u);
    EXPECT_EQ(Text(wide), wideText.substr(1));
    // The string now begins at index 1 of the first text, so offset 2 here is index 3 there.
    wide.Extract(wide, 2, 2);
    EXPECT_EQ(Text(wide), wideText.substr(3, 2));
}

// The second argument of ReverseFind and ReverseFindAny is the lowest index that may match, not
// the place where a backward search begins. In "abcbc" the last 'b' is at 3, so a bound of 3 finds
// it and a bound of 4 gives -1.
TEST(StringOperations, FindCharactersAndSubstrings) {
    const KRString s("abcbc");
    EXPECT_EQ(s.Find('b'), 1);
    EXPECT_EQ(s.Find('b', 2), 3);
    EXPECT_EQ(s.Find('a', 1), -1);
    EXPECT_EQ(s.Find('z'), -1);
    EXPECT_EQ(s.Find('c', 5), -1);
    EXPECT_EQ(s.Find('c', 6), -1);
    EXPECT_EQ(s.ReverseFind('b'), 3);
    EXPECT_EQ(s.ReverseFind('b', 3), 3);
    EXPECT_EQ(s.ReverseFind('b', 4), -1);
    EXPECT_EQ(s.ReverseFind('a'), 0);
    EXPECT_EQ(s.ReverseFind('a', 9), -1);
    EXPECT_EQ(KRString().Find('a'), -1);
    EXPECT_EQ(KRString().ReverseFind('a'), -1);

    struct Row {
        const char* text;
        const char* sub;
        uint32_t start;
        bool caseSensitive;
        int32_t at;
    };
    // An empty needle matches at the start position as long as that is not past the end: 2 in "ab"
    // gives 2, 3 gives -1. In the last row '@' (0x40) and '`' (0x60) differ by the same bit as 'A'
    // and 'a', so folding by that bit alone would report a match at 1.
    const Row rows[] = {
        {"abcbc", "bc", 0, true, 1},  {"abcbc", "bc", 2, true, 3},  {"abcbc", "BC", 0, false, 1},
        {"abcbc", "BC", 0, true, -1}, {"abcbc", "bc", 4, true, -1}, {"abcbc", "abcbc", 0, true, 0},
        {"abc", "abcd", 0, true, -1}, {"a[b]", "[B]", 0, false, 1}, {"ab", "", 2, true, 2},
        {"ab", "", 3, true, -1},      {"x@Y", "`y", 0, false, -1}, // only letters fold
    };
    for (const Row& row : rows) {
        EXPECT_EQ(KRString(row.text).Find(KRString(row.sub), row.start, row.caseSensitive), row.at)
            << row.text << " / " << row.sub << " from " << row.start;
        // Copying char by char into 16-bit units is a valid widening because the rows hold only
        // ASCII.
        const std::u16string wideText(row.text,
                                      row.text + std::char_traits<char>::length(row.text));
        const std::u16string wideSub(row.sub, row.sub + std::char_traits<char>::length(row.sub));
        const KRUnicodeString wide(wideText.c_str());
        EXPECT_EQ(wide.FindString(KRUnicodeString(wideSub.c_str()), row.start, row.caseSensitive),
                  row.at)
            << row.text << " / " << row.sub;
    }
    // A needle without a buffer counts as the empty needle and matches at the start.
    EXPECT_EQ(KRString("abc").Find(KRString(), 0, true), 0);

    // The separators are at 4 and 7, "file" begins at 8 and the last 't' is at 15. The length is
    // 16, so a search from 16 has nothing left to look at.
    const KRUnicodeString w(u"path/to\\file.ext");
    EXPECT_EQ(w.Find(u'/'), 4);
    EXPECT_EQ(w.ReverseFind(u't', 8), 15);
    EXPECT_EQ(w.ReverseFind(u'o', 7), -1);
    EXPECT_EQ(w.ReverseFindAny(u"/\\"), 7);
    EXPECT_EQ(w.ReverseFindAny(u"/", 5), -1);
    EXPECT_EQ(w.ReverseFindAny(u"#"), -1);
    EXPECT_EQ(w.ReverseFindAny(nullptr), -1);
    EXPECT_EQ(w.FindCString(u"FILE", 0, false), 8);
    EXPECT_EQ(w.FindCString(u"file", 9, true), -1);
    EXPECT_EQ(w.FindCString(nullptr, 0, true), -1);
    EXPECT_EQ(w.FindCString(u"t", 16, true), -1);
    // With no buffer to search, even the empty needle is not found.
    EXPECT_EQ(KRUnicodeString().FindCString(u"", 0, true), -1);
}

// The bytes above 127 are UTF-8 for accented letters and must pass through unchanged, while the
// 'T' between them still changes case.
TEST(StringOperations, CaseAndReplaceTouchOnlyAsciiLetters) {
    KRString s("Zoo-Keeper_\xC3\x89T\xC3\xA9 42");
    s.ToLower();
    EXPECT_STREQ(s.CStr(), "zoo-keeper_\xC3\x89t\xC3\xA9 42");
    s.ToUpper();
    EXPECT_STREQ(s.CStr(), "ZOO-KEEPER_\xC3\x89T\xC3\xA9 42");
    s.ReplaceChar('-', ' ');
    s.ReplaceChar('E', 'E');
    EXPECT_STREQ(s.CStr(), "ZOO KEEPER_\xC3\x89T\xC3\xA9 42");

    KRUnicodeString w(u"\u00C9L\u00C9PHANT/Ab");
    w.ToLower();
    EXPECT_EQ(Text(w), u"\u00C9l\u00C9phant/ab");
    w.ReplaceChar(u'/', u'\\');
    EXPECT_EQ(Text(w), u"\u00C9l\u00C9phant\\ab");

    // Neither call may give a buffer to a string that had none.
    KRString none;
    none.ToLower();
    none.ReplaceChar('a', 'b');
    EXPECT_FALSE(none.HasBuffer());
}

TEST(StringOperations, NumbersParseLikeAtofInTheCLocale) {
    struct Row {
        const char* text;
        double value;
        uint32_t unsignedValue;
    };
    // Parsing skips leading blanks and stops at the first character that does not fit: "
    // +12.5e1xyz" is 12.5 times 10, and "3,5" stops at the comma. The unsigned form drops the
    // fraction and gives 0 for negative values. 4294967297 is 2^32 + 1, so its low 32 bits are 1.
    const Row rows[] = {
        {"-5", -5.0, 0},
        {"7.9", 7.9, 7},
        {"  +12.5e1xyz", 125.0, 125},
        {"0x10", 16.0, 16},
        {"3,5", 3.0, 3},
        {"abc", 0.0, 0},
        {"", 0.0, 0},
        {"4294967295", 4294967295.0, 4294967295u},
        {"4294967297", 4294967297.0, 1}, // the low 32 bits of the 64-bit value
        {"-0.5", -0.5, 0},
        {"1e30", 1e30, 0}, // beyond 64 bits: no bits to keep
    };
    for (const Row& row : rows) {
        const KRString s(row.text);
        EXPECT_DOUBLE_EQ(s.ToDouble(), row.value) << row.text;
        EXPECT_FLOAT_EQ(s.ToFloat(), static_cast<float>(row.value)) << row.text;
        EXPECT_EQ(s.ToUnsigned(), row.unsignedValue) << row.text;
    }
    // NaN has no integer value, so the unsigned form must give 0.
    EXPECT_EQ(KRString("nan").ToUnsigned(), 0u);
    const KRString none;
    EXPECT_EQ(none.ToDouble(), 0.0);
    EXPECT_EQ(none.ToFloat(), 0.0f);
    EXPECT_EQ(none.ToUnsigned(), 0u);
}

// The match is exact: no case folding, no trimming, and no reading as a number, so "2" and "01"
// are false.
TEST(StringOperations, OnlyTrueAndOneAreTrue) {
    for (const char* text : {"true", "1"}) {
        EXPECT_TRUE(KRString(text).ToBool()) << text;
    }
    for (const char* text : {"TRUE", "True", "yes", "2", "01", " true", "true ", "", "0"}) {
        EXPECT_FALSE(KRString(text).ToBool()) << text;
    }
    EXPECT_FALSE(KRString().ToBool());
}

// Compare must return exactly -1, 0 or 1, since the rows test the value and not just its sign. A
// string without a buffer equals only another one without a buffer or a null pointer, and sorts
// before "".
TEST(StringOperations, CompareOrdersNullFirstThenUnsignedBytes) {
    struct Row {
        const char* left; // null: a string without a buffer
        const char* right;
        int order;
    };
    const Row rows[] = {
        {nullptr, nullptr, 0}, {nullptr, "", -1}, {"", nullptr, 1},  {"", "", 0},
        {"", "a", -1},         {"abc", "abc", 0}, {"ab", "abc", -1}, {"abc", "ab", 1},
        {"abd", "abc", 1},     {"a", "B", 1},     {"\xE9", "z", 1}, // bytes above 127 sort last
    };
    for (const Row& row : rows) {
        const KRString left(row.left);
        EXPECT_EQ(left.Compare(row.right), row.order)
            << (row.left ? row.left : "(none)") << " vs " << (row.right ? row.right : "(null)");
        EXPECT_EQ(left.Equals(row.right), row.order == 0);
        const KRString right(row.right);
        EXPECT_EQ(left.EqualsString(right), row.order == 0);

        std::u16string wl;
        std::u16string wr;
        for (const char* c = row.left; c != nullptr && *c != 0; ++c) {
            // Going through unsigned char turns 0xE9 into U+00E9; a signed char would be
            // sign-extended to 0xFFE9.
            wl.push_back(static_cast<unsigned char>(*c));
        }
        for (const char* c = row.right; c != nullptr && *c != 0; ++c) {
            wr.push_back(static_cast<unsigned char>(*c));
        }
        // Null is passed on as null here, because c_str() of the empty wl would build "" and lose
        // the difference the first rows test.
        const KRUnicodeString wideLeft(row.left ? wl.c_str() : nullptr);
        const KRUnicodeString wideRight(row.right ? wr.c_str() : nullptr);
        EXPECT_EQ(wideLeft.Compare(row.right ? wr.c_str() : nullptr), row.order);
        EXPECT_EQ(wideLeft.NotEquals(wideRight), row.order != 0);
        EXPECT_EQ(wideLeft.Less(wideRight), row.order < 0);
    }
    // Equal texts differ when the lengths say so (a NUL written into the buffer).
    KRString cut("abc");
    // The text now reads as "a" while the stored length stays 3, so the comparison with a C string
    // sees equality and the one between two strings does not.
    cut.GetBuffer()[1] = '\0';
    EXPECT_EQ(cut.Compare("a"), 0);
    EXPECT_FALSE(cut.EqualsString(KRString("a")));
    // Code units above the surrogates sort after them.
    EXPECT_EQ(KRUnicodeString(u"\uFF21").Compare(u"\U0001F418"), 1);
}

TEST(StringOperations, SplitAndSplitKeepEmptyTable) {
    struct Row {
        const char* source;
        char separator;
        bool quotes;
        std::vector<std::string> split;
        std::vector<std::string> keepEmpty;
    };
    // With quotes on, a closing quote ends a piece by itself, so the separator right after it ends
    // a further, empty one: "a",b keeps "a", "" and "b". An opening quote drops the text gathered
    // before it, as with ab"cd", and an unclosed quote runs to the end of the source. An empty
    // source gives no piece even when empties are kept.
    const Row rows[] = {
        {"a,,b,", ',', false, {"a", "b"}, {"a", "", "b", ""}},
        {"a,,b", ',', false, {"a", "b"}, {"a", "", "b"}},
        {"a,", ',', false, {"a"}, {"a", ""}},
        {",a", ',', false, {"a"}, {"", "a"}},
        {"", ',', false, {}, {}},
        {",", ',', false, {}, {"", ""}},
        {"abc", ',', false, {"abc"}, {"abc"}},
        {"x \"p q\" y", ' ', true, {"x", "p q", "y"}, {"x", "p q", "", "y"}},
        {"x \"p q\" y", ' ', false, {"x", "\"p", "q\"", "y"}, {"x", "\"p", "q\"", "y"}},
        {"ab\"cd\"", ',', true, {"cd"}, {"cd", ""}},
        {"\"a\",b", ',', true, {"a", "b"}, {"a", "", "b"}},
        {"\"\",b", ',', true, {"b"}, {"", "", "b"}},
        {"a,\"b,c", ',', true, {"a", "b,c"}, {"a", "b,c"}},
        {"a\"b\"c", '"', true, {"a", "b", "c"}, {"a", "b", "c"}}, // the quote as separator
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.source) + (row.quotes ? " (quotes)" : ""));
        KRString scratch;
        std::vector<KRString> out;
        scratch.Split(row.source, row.separator, out, row.quotes);
        EXPECT_EQ(Pieces(out), row.split);
        // Both calls append, so the vector must be emptied between them.
        out.clear();
        scratch.SplitKeepEmpty(row.source, row.separator, out, row.quotes);
        EXPECT_EQ(Pieces(out), row.keepEmpty);
    }
    KRString scratch;
    std::vector<KRString> out;
    scratch.Split(nullptr, ',', out, true);
    scratch.SplitKeepEmpty(nullptr, ',', out, true);
    EXPECT_TRUE(out.empty());
    // Pieces are appended to what the vector already holds.
    out.emplace_back("kept");
    scratch.Split("p;q", ';', out, false);
    EXPECT_EQ(Pieces(out), (std::vector<std::string>{"kept", "p", "q"}));
}

// The source pointer leads into the buffer of the very string that does the splitting, so that
// string may not overwrite text which is still to be read.
TEST(StringOperations, SplitOfTheScratchStringsOwnText) {
    KRString s("alpha,beta,gamma");
    std::vector<KRString> out;
    s.Split(s.CStr(), ',', out, false);
    EXPECT_EQ(Pieces(out), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    s = "x,,y";
    out.clear();
    s.SplitKeepEmpty(s.CStr(), ',', out, false);
    EXPECT_EQ(Pieces(out), (std::vector<std::string>{"x", "", "y"}));
}

} // namespace
