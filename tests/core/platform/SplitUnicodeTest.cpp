#include "core/platform/SplitUnicode.h"

#include "core/strings/KRUnicodeString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::u16string> Split(const char16_t* text, char16_t separator, bool quotes) {
    std::vector<KRUnicodeString> pieces;
    pieces.emplace_back(u"left over");
    std::vector<KRUnicodeString>& answer = SplitUnicode(pieces, text, separator, quotes);
    EXPECT_EQ(&answer, &pieces);
    std::vector<std::u16string> out;
    for (const KRUnicodeString& piece : pieces) {
        out.emplace_back(piece.CStr());
    }
    return out;
}

} // namespace

TEST(SplitUnicode, PiecesForTextsSeparatorsAndQuotes) {
    using Pieces = std::vector<std::u16string>;
    struct Case {
        const char16_t* text;
        char16_t separator;
        bool quotes;
        Pieces expected;
    };
    const Case cases[] = {
        {u"", u',', false, {u""}},
        {u"", u',', true, {u""}},
        {u"abc", u',', false, {u"abc"}},
        {u"a,,b", u',', false, {u"a", u"", u"b"}},
        {u",a,", u',', false, {u"", u"a", u""}},
        {u"a b c", u' ', true, {u"a", u"b", u"c"}},
        // Inside quotes the separator is text; the quoted piece is followed by an empty one
        // when a separator comes right after it.
        {u"\"a,b\",c", u',', true, {u"a,b", u"", u"c"}},
        {u"\"a,b\",c", u',', false, {u"\"a", u"b\"", u"c"}},
        {u"\"\"", u',', true, {u"", u""}},
        // An opening quote drops what came before it in the piece.
        {u"x\"y\"z", u',', true, {u"y", u"z"}},
        // An unclosed quote runs to the end.
        {u"a,\"b,c", u',', true, {u"a", u"b,c"}},
        // With the double quote as separator quotes have no other meaning.
        {u"a\"b\"\"c", u'"', true, {u"a", u"b", u"", u"c"}},
        {u"\u00E9t\u00E9;\u4E2D", u';', false, {u"\u00E9t\u00E9", u"\u4E2D"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Split(c.text, c.separator, c.quotes), c.expected)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)).c_str();
    }
    EXPECT_EQ(Split(nullptr, u',', true), Pieces{u""});
}
