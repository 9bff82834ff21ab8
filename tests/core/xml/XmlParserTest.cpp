/*
 * Feeds text to KRUXMLDocument::Parse and checks the result, the tree left behind and how that
 * tree prints. A table of short inputs covers the grammar, and separate tests cover nesting depth,
 * truncated input, CDATA bytes and repeated parsing. The last two tests go below the document, to
 * the scratch buffer's capacity and to XMLReader::DecodeEntity. That buffer is reached through
 * static functions and so is shared by the tests, which is why those that look into it release or
 * clear it first. Several tests rely on AddressSanitizer or on the process not crashing rather
 * than on an expectation.
 */
#include "XmlTestSupport.h"

#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/KRUXMLText.h"
#include "core/xml/KRUXMLUnknown.h"
#include "core/xml/XMLReader.h"
#include "core/xml/XMLScratchBuffer.h"

#include <gtest/gtest.h>

#include <string>

using xmltest::ExactCopy;
using xmltest::PrintToString;

namespace {

// One row of the table. A row with ok set to false may still give printed, because a failed parse
// keeps the nodes it had made: "<a.b/>" fails and yet prints "<a />".
struct ParseCase {
    const char* name;
    std::string text;
    // Expected both as the return value of Parse and from ParseSucceeded afterwards.
    bool ok;
    // The document printed to a string; null where only the outcome matters.
    const char* printed;
};

// Joins n copies of piece; n of zero or less gives an empty string.
std::string Repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += piece;
    }
    return out;
}

// A row's position becomes part of its test name, so inserting a row renames the tests after it.
// The two rows for long unknown tags count the '!' but not the brackets: '!' plus 62 letters is 63
// characters and passes, one letter more is 64 and fails. In "&#x4</a>" the reference takes '4'
// and '<' as its two digits, so the end tag has lost its '<' and the element is never closed.
const ParseCase kCases[] = {
    {"empty element", "<a/>", true, "<a />\n"},
    {"start and end tag without content", "<a></a>", true, "<a />\n"},
    {"blank content leaves no text", "<a> \n\t </a>", true, "<a />\n"},
    {"a decoded blank is still blank", "<a>&#x20;</a>", true, "<a />\n"},
    {"runs of spaces condense, leading space kept", "<a>  x  y  </a>", true, "<a> x y </a>\n"},
    {"leading line break is dropped", "<a>\n  x</a>", true, "<a>x</a>\n"},
    {"tabs condense to one space", "<a>x\t\ty</a>", true, "<a>x y</a>\n"},
    {"references and entities", "<a>&#x41;&lt;&bogus;</a>", true, "<a>A&lt;&amp;bogus;</a>\n"},
    {"byte reference gives one byte", "<a>caf&#xE9;</a>", true, "<a>caf\xE9</a>\n"},
    {"all five entities in a value", "<a v='&amp;&lt;&gt;&quot;&apos;'/>", true,
     "<a v=\"&amp;&lt;&gt;&quot;&apos;\" />\n"},
    {"quotes of the other kind inside values", "<a b='say \"hi\"' c=\"it's\"/>", true,
     "<a b=\"say &quot;hi&quot;\" c=\"it&apos;s\" />\n"},
    {"unquoted value stops before />", "<a b=x/>", true, "<a b=\"x\" />\n"},
    {"unquoted value is not decoded", "<a v=&amp; w=1>t</a>", true,
     "<a v=\"&amp;amp;\" w=\"1\">t</a>\n"},
    {"white space before > of a start tag", "<a b = 'x' >t</a>", true, "<a b=\"x\">t</a>\n"},
    {"repeated attribute keeps first place, last value", "<a x='1' y='2' x='3'/>", true,
     "<a x=\"3\" y=\"2\" />\n"},
    {"five attributes print in order", "<a p='1' q='2' r='3' s='4' t='5'/>", true,
     "<a p=\"1\" q=\"2\" r=\"3\" s=\"4\" t=\"5\" />\n"},
    {"empty value", "<a b=''/>", true, "<a b=\"\" />\n"},
    {"mixed content", "<a>x<b/>y</a>", true, "<a>x\n\t<b />y\n</a>\n"},
    {"nested element with text", "<a><b>t</b></a>", true, "<a>\n\t<b>t</b>\n</a>\n"},
    {"names with digits, -, _ and :", "<_a-1:b c_2-d:e='v'/>", true, "<_a-1:b c_2-d:e=\"v\" />\n"},
    {"byte-order mark is skipped", "\xEF\xBB\xBF<a/>", true, "<a />\n"},
    {"declaration and comment leave no node", "<?XML version='1.0'?><!-- c --><a/>", true,
     "<a />\n"},
    {"any <?xml... is a declaration", "<?xml-stylesheet href='x'?><a/>", true, "<a />\n"},
    {"comment inside content", "<a>x<!-- y -->z</a>", true, "<a>xz\n</a>\n"},
    {"processing instruction is unknown", "<?pi x?><a/>", true, "<?pi x?>\n<a />\n"},
    {"document type is unknown", "<!DOCTYPE a><a/>", true, "<!DOCTYPE a>\n<a />\n"},
    {"digit after < is unknown", "<1a/>", true, "<1a/>\n"},
    {"unknown of 63 characters", "<!" + std::string(62, 'u') + ">", true, nullptr},
    {"unknown of 64 characters", "<!" + std::string(63, 'u') + ">", false, nullptr},
    {"two top-level elements", "<a>x</a>\n<b/>", true, "<a>x</a>\n<b />\n"},
    {"trailing top-level text is ignored", "<a/>trailing <b/>", true, "<a />\n"},
    {"text only", "just text", true, ""},
    {"blank only", " \n ", true, ""},
    {"empty text", "", false, ""},
    {"name holding a point", "<a.b/>", false, "<a />\n"},
    {"element closed by its parent's end tag", "<a><b></a>", false, "<a>\n\t<b />\n</a>\n"},
    {"end tag of another case", "<a></A>", false, nullptr},
    {"end tag with white space", "<a></a >", false, nullptr},
    {"attribute without =", "<a b/>", false, nullptr},
    {"start tag cut after an attribute", "<a b='1'", false, nullptr},
    {"quoted value without its quote", "<a b='1/>", false, nullptr},
    {"comment without its end", "<a><!-- open", false, nullptr},
    {"comment marker is not its own end", "<!--><a/>", false, nullptr},
    {"CDATA without its end", "<a><![CDATA[x", false, nullptr},
    {"declaration without its end", "<?xml version='1'", false, nullptr},
    {"declaration with a broken attribute", "<?xml version?><a/>", false, nullptr},
    {"reference digits eat the end tag", "<a>&#x4</a>", false, nullptr},
    {"content without its end tag", "<a>text", false, nullptr},
    {"< alone", "<", true, "<>\n"},
};

// Carries no state of its own; each row of kCases runs as a separate test with a fresh document.
class ParserTable : public ::testing::TestWithParam<ParseCase> {};

} // namespace

TEST_P(ParserTable, ParsesAndPrints) {
    const ParseCase& c = GetParam();
    KRUXMLDocument document;
    // The parser gets a block that ends right after the NUL instead of the std::string's own
    // storage, whose spare capacity could hide a read past the end.
    const auto text = ExactCopy(c.text, c.text.size());
    EXPECT_EQ(document.Parse(text.get()), c.ok);
    EXPECT_EQ(document.ParseSucceeded(), c.ok);
    // Also runs for rows that fail, where it pins down which nodes survive the error.
    if (c.printed != nullptr) {
        EXPECT_EQ(PrintToString(document), c.printed);
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique. Other characters therefore turn into '_', and the row index keeps apart names that
// become equal that way: "empty element" in row 0 gives "empty_element_0".
INSTANTIATE_TEST_SUITE_P(Xml, ParserTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ParseCase>& param) {
                             std::string name;
                             for (const char* p = param.param.name; *p != '\0'; ++p) {
                                 name += XMLReader::IsAlnum(*p) ? *p : '_';
                             }
                             return name + "_" + std::to_string(param.index);
                         });

TEST(XmlParser, UnknownKeepsTheTagTextWithoutItsBrackets) {
    // 63 characters with the '!', the longest unknown tag that the table shows as accepted.
    const std::string kept = "!" + std::string(62, 'k');
    KRUXMLDocument document;
    ASSERT_TRUE(document.Parse(("<" + kept + ">").c_str()));
    ASSERT_NE(document.FirstChild(), nullptr);
    EXPECT_EQ(document.FirstChild()->GetKind(), KRUXMLNode::kUnknown);
    EXPECT_EQ(std::string(document.FirstChild()->Value()), kept);

    // An unknown tag at the very end of the text needs no '>'.
    ASSERT_TRUE(document.Parse("<a/><!open"));
    // The first child is the element a, so the unknown tag is its sibling.
    EXPECT_STREQ(document.FirstChild()->NextSibling()->Value(), "!open");
}

// Inside CDATA neither the tag, the entity nor the line break is touched, so all 9 bytes of
// "<b>&amp;\n" come back. Two adjoining sections stay two nodes instead of being joined.
TEST(XmlParser, CDataKeepsItsBytesUndecoded) {
    KRUXMLDocument document;
    ASSERT_TRUE(document.Parse("<a><![CDATA[<b>&amp;\n]]><![CDATA[]]></a>"));
    const KRUXMLNode* first = document.FirstChild()->FirstChild();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->GetKind(), KRUXMLNode::kCData);
    const auto* data = static_cast<const KRUXMLCData*>(first);
    // Built from pointer and length, as the content is handed out as bytes with a count.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->GetData()), data->GetLength()),
              "<b>&amp;\n");
    const auto* empty = static_cast<const KRUXMLCData*>(first->NextSibling());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetLength(), 0u);
    // An empty section still makes a node, but its data pointer is null, so callers must go by the
    // length.
    EXPECT_EQ(empty->GetData(), nullptr);
}

// The name "broken" is followed by '<', which can neither start an attribute nor end the tag, so
// the parse fails there. Everything before it stays reachable, so a caller has to check the result
// and can't take a filled tree as a sign of success.
TEST(XmlParser, NodesBeforeAnErrorStayInTheTree) {
    KRUXMLDocument document;
    EXPECT_FALSE(document.Parse("<root><x a='1'/><y>text</y><z b='2'><broken</z></root>"));
    const KRUXMLNode* root = document.FirstChild();
    ASSERT_NE(root, nullptr);
    const KRUXMLNode* x = root->FirstChild();
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->Value(), "x");
    EXPECT_STREQ(x->NextSibling()->Value(), "y");
    const KRUXMLNode* z = x->NextSibling()->NextSibling();
    ASSERT_NE(z, nullptr);
    EXPECT_STREQ(z->Value(), "z");
    // The failing node itself is kept too.
    ASSERT_NE(z->FirstChild(), nullptr);
    EXPECT_STREQ(z->FirstChild()->Value(), "broken");
}

TEST(XmlParser, ParsingAgainReplacesTheTree) {
    KRUXMLDocument document;
    ASSERT_TRUE(document.Parse("<a><b/></a>"));
    ASSERT_TRUE(document.Parse("<c/>"));
    EXPECT_EQ(PrintToString(document), "<c />\n");
    // A null text fails, but it still drops the tree of the parse before.
    EXPECT_FALSE(document.Parse(nullptr));
    EXPECT_EQ(document.FirstChild(), nullptr);
}

TEST(XmlParser, NestingIsLimitedTo256Levels) {
    const auto nested = [](int levels) {
        // The text "x" sits inside the innermost element and does not count as a level, or the
        // parse at exactly the limit would fail.
        return Repeat("<e>", levels) + "x" + Repeat("</e>", levels);
    };
    KRUXMLDocument document;
    EXPECT_TRUE(document.Parse(nested(static_cast<int>(KRUXMLNode::kMaxDepth)).c_str()));
    EXPECT_FALSE(document.Parse(nested(static_cast<int>(KRUXMLNode::kMaxDepth) + 1).c_str()));
}

// The input is far deeper than the limit, so a parser that recursed without checking its depth
// would exhaust the stack here.
TEST(XmlParser, HundredThousandLevelsFailWithoutRunningOffTheStack) {
    const int levels = 100000;
    const std::string text = Repeat("<deep a='1'>", levels) + Repeat("</deep>", levels);
    KRUXMLDocument document;
    EXPECT_FALSE(document.Parse(text.c_str()));
    // The tree stops at the element that was one level too deep.
    uint32_t depth = 0;
    // Each element has at most one child, so following first children counts the levels.
    for (const KRUXMLNode* node = document.FirstChild(); node != nullptr;
         node = node->FirstChild()) {
        ++depth;
    }
    EXPECT_EQ(depth, KRUXMLNode::kMaxDepth + 1);
}

TEST(XmlParser, DeletingAVeryDeepTreeDoesNotRecurse) {
    // Trees built in code are not bound by the parser's limit.
    auto* root = KRUXMLElement::Create(StringToken("n"));
    KRUXMLNode* node = root;
    for (int i = 0; i < 200000; ++i) {
        auto* child = KRUXMLElement::Create(StringToken("n"));
        // Linking hands the child to its parent, so the single delete of root below frees all
        // 200001 elements. A destructor that called itself for each level would overflow the
        // stack.
        node->LinkEndChild(child);
        node = child;
    }
    delete root;
}

TEST(XmlParser, TruncatedTextNeverReadsPastItsEnd) {
    // Every construct the reader knows, cut at every byte. The copy is exactly as long as the
    // cut text, so AddressSanitizer catches any read beyond its NUL.
    const std::string full =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding='UTF-8' standalone=\"no\"?>\n"
        "<!-- a comment -->\n<!DOCTYPE root>\n<?pi data?>\n"
        "<root a=\"1\" b='two' c=unquoted d=\"&amp;&#x41;&lt;\">\n"
        "  text &#x42; &quot;q&quot; &gt;<child/>\n"
        "  <![CDATA[raw <bytes> ]] here]]>\n"
        "  <inner x='&apos;'>in<!-- c2 -->ner</inner>\n"
        "  &#x4</root>";
    // The bound is inclusive, so the last round parses the whole text. The result is ignored
    // because some cuts are valid documents and others are not; only the reads matter here.
    for (size_t length = 0; length <= full.size(); ++length) {
        const auto text = ExactCopy(full, length);
        KRUXMLDocument document;
        document.Parse(text.get());
    }
    // Cuts inside a comment, a CDATA section, a quoted value and a declaration fail.
    for (const char* cut : {"<a><!-- c -", "<a><![CDATA[x]]", "<a b='x", "<?xml version='1'?",
                            "<a><![CDATA[", "<a><!--", "<a>&#x4"}) {
        const std::string text(cut);
        KRUXMLDocument document;
        // The temporary copy lives until the end of the full expression, so the pointer stays
        // valid while Parse runs.
        EXPECT_FALSE(document.Parse(ExactCopy(text, text.size()).get())) << cut;
    }
}

TEST(XmlParser, ScratchBufferGrowsByHalvesAndCanBeReleased) {
    // Earlier tests may have grown the shared buffer, and growth can only be predicted from an
    // empty one.
    XMLScratchBuffer::Release();
    EXPECT_EQ(XMLScratchBuffer::GetCapacity(), 0u);
    const std::string longText(5000, 'q');
    KRUXMLDocument document;
    ASSERT_TRUE(document.Parse(("<a>" + longText + "</a>").c_str()));
    EXPECT_EQ(std::string(document.FirstChild()->FirstChild()->Value()), longText);
    // 1024 grown by half of itself until 5001 bytes fit.
    uint32_t expected = XMLScratchBuffer::kInitialCapacity;
    // The 5000 characters and their NUL need 5001 bytes. The steps are 1024, 1536, 2304, 3456 and
    // 5184, and the last is the first that fits.
    while (expected < 5001) {
        expected += expected / 2;
    }
    EXPECT_EQ(XMLScratchBuffer::GetCapacity(), expected);
    XMLScratchBuffer::Release();
    EXPECT_EQ(XMLScratchBuffer::GetCapacity(), 0u);
    // Parsing after the release works again.
    ASSERT_TRUE(document.Parse("<b>t</b>"));
    // A short text starts over at the initial capacity; the 5184 bytes from before the release are
    // not remembered.
    EXPECT_EQ(XMLScratchBuffer::GetCapacity(), XMLScratchBuffer::kInitialCapacity);
}

// DecodeEntity puts the decoded character into the scratch buffer and returns the position after
// what it used up. When it recognizes nothing it yields a plain '&' and moves on by one, so the
// rest is read as ordinary text. Decimal references such as "&#65;" and names in capitals fall
// under this.
TEST(XmlReader, DecodeEntityNeverStepsPastTheEnd) {
    struct Case {
        const char* text;
        const char* decoded;
        size_t advance;
    };
    // Two characters after "&#x" are taken without a check that they are hex digits, and a ';'
    // behind them is optional. For "&#xzz;" the 'S' is what two digits of 35 give: 35 * 16 + 35 =
    // 595, whose low byte is 83.
    const Case cases[] = {
        {"&#x41;", "A", 6}, {"&#x41", "A", 5},  {"&#x4", "&", 1},
        {"&#x", "&", 1},    {"&#xzz;", "S", 6}, {"&amp;x", "&", 5},
        {"&apos;", "'", 6}, {"&AMP;", "&", 1},  {"&#65;", "&", 1},
    };
    for (const Case& c : cases) {
        const std::string text(c.text);
        const auto copy = ExactCopy(text, text.size());
        // Without this the output of the previous case would still stand before this one's.
        XMLScratchBuffer::Clear();
        const char* end = XMLReader::DecodeEntity(copy.get());
        EXPECT_STREQ(XMLScratchBuffer::Data(), c.decoded) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - copy.get()), c.advance) << c.text;
    }
}
