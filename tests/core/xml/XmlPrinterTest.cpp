/*
 * Checks the exact text that XML nodes print, both into a KRString and into a stream, against
 * golden files and literal strings. BuildDocument assembles the one large tree, and ReadFixture
 * loads the expected bytes from the directory that AMV_TEST_FIXTURES names at compile time. The
 * other tests build small trees in place and pin single rules: layout, escaping, indentation and
 * how XMLStreamWriter reports failure. String and stream output differ for CDATA, so the expected
 * text depends on the route a test takes.
 */
#include "XmlTestSupport.h"

#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLCData.h"
#include "core/xml/KRUXMLDeclaration.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/KRUXMLText.h"
#include "core/xml/KRUXMLUnknown.h"
#include "core/xml/XMLPrintSink.h"
#include "core/xml/XMLStreamWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

using xmltest::MemoryStream;
using xmltest::PrintToStream;
using xmltest::PrintToString;

namespace {

// Binary mode keeps line ends and bytes above 0x7F as stored. A file that cannot be opened records
// a non-fatal failure with its name and yields an empty string, so the caller's comparison still
// runs.
std::string ReadFixture(const char* name) {
    std::ifstream file(std::string(AMV_TEST_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The element is linked first and filled afterwards through the returned pointer. Callers must not
// delete it: the tree it was linked into releases it.
KRUXMLElement* AddElement(KRUXMLNode& parent, const char* name) {
    auto* element = KRUXMLElement::Create(StringToken(name));
    parent.LinkEndChild(element);
    return element;
}

KRUXMLElement* AddProperty(KRUXMLNode& parent, const char* name, const char* type,
                           const char* val) {
    KRUXMLElement* property = AddElement(parent, "Property");
    property->SetAttribute(StringToken("name"), name);
    property->SetAttribute(StringToken("type"), type);
    property->SetAttribute(StringToken("val"), val);
    return property;
}

// A property-map file with every kind of node, escaping, overflow attributes and mixed
// content, as the fixtures document_*.xml hold it printed.
void BuildDocument(KRUXMLDocument& document) {
    auto* declaration = KRUXMLDeclaration::Create();
    declaration->Version().SetValue("1.0");
    declaration->Encoding().SetValue("UTF-8");
    document.LinkEndChild(declaration);

    KRUXMLElement* map = AddElement(document, "PropertyMap");
    map->SetAttribute(StringToken("name"), "Zoo & Co");
    map->SetIntAttribute(StringToken("version"), 3);
    AddProperty(*map, "Count", "int", "12");
    // Quotes, angle brackets and an apostrophe in one value; with the ampersand in the map's name,
    // all five characters that EscapeText replaces occur in the attributes.
    AddProperty(*map, "Title", "string", "say \"hi\" <now>'s");
    AddProperty(*map, "Empty", "string", "");

    KRUXMLElement* nested = AddElement(*map, "PropertyMap");
    nested->SetAttribute(StringToken("name"), "Nested");
    KRUXMLElement* wide = AddElement(*nested, "Property");
    // Gives a=1 up to f=6, since 'c' - 'a' + 1 is 3.
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        wide->SetIntAttribute(StringToken(name), name[0] - 'a' + 1);
    }
    // By the rules the EscapeText test pins, the two-digit reference &#xE9; passes through
    // unchanged while the bare ampersand before "more" becomes &amp;.
    AddElement(*nested, "Note")->LinkEndChild(KRUXMLText::Create("caf&#xE9; & more"));

    // Text on both sides of an element, so this is not the lone text child that prints on one line
    // with its tags.
    KRUXMLElement* mixed = AddElement(*map, "Mixed");
    mixed->LinkEndChild(KRUXMLText::Create("lead "));
    AddElement(*mixed, "b");
    mixed->LinkEndChild(KRUXMLText::Create("tail"));

    auto* data = KRUXMLCData::Create();
    // The space after \xFF ends the hex escape; without it the b of "bytes" would be read as
    // another hex digit.
    const char raw[] = "raw <data> & \xFF bytes";
    // SetSize returns the buffer to fill. Subtracting 1 leaves out the NUL that ends the literal,
    // so it does not become part of the section.
    std::memcpy(data->SetSize(sizeof(raw) - 1), raw, sizeof(raw) - 1);
    map->LinkEndChild(data);
    map->LinkEndChild(KRUXMLUnknown::Create("!DOCTYPE x"));
    // An element without a name prints nothing, not even its indentation.
    map->LinkEndChild(KRUXMLElement::Create(StringToken()));
}

} // namespace

// The tree has no CDATA, so the string and the stream must give the same bytes and share one
// fixture. It sets a text between two elements beside a lone text child in c.
TEST(XmlPrinter, TheExampleElementTakesFourLines) {
    KRUXMLElement a(StringToken("a"));
    a.SetAttribute(StringToken("k"), "v");
    AddElement(a, "b");
    a.LinkEndChild(KRUXMLText::Create("hi"));
    AddElement(a, "c")->LinkEndChild(KRUXMLText::Create("t"));
    EXPECT_EQ(PrintToString(a), ReadFixture("example_element.xml"));
    EXPECT_EQ(PrintToStream(a), ReadFixture("example_element.xml"));
}

// The tree holds a CDATA section, which the string form leaves out, so this golden file cannot
// serve for the writer too.
TEST(XmlPrinter, DocumentToAStringMatchesItsGoldenFile) {
    KRUXMLDocument document;
    BuildDocument(document);
    EXPECT_EQ(PrintToString(document), ReadFixture("document_string.xml"));
}

TEST(XmlPrinter, WriterPutsTheByteOrderMarkFirstAndKeepsCData) {
    KRUXMLDocument document;
    BuildDocument(document);
    MemoryStream stream;
    ASSERT_TRUE(XMLStreamWriter::Write(document, stream));
    EXPECT_EQ(stream.Bytes(), ReadFixture("document_writer.xml"));
    // Piece by piece, not one block.
    EXPECT_GT(stream.Writes(), 10u);

    // What the writer wrote reads back; the declaration is dropped on the way.
    KRUXMLDocument reread;
    // The bytes start with the byte order mark, so Parse has to accept it. As Parse takes a C
    // string, the printed text must not contain a NUL.
    ASSERT_TRUE(reread.Parse(stream.Bytes().c_str()));
    ASSERT_NE(reread.FirstChild(), nullptr);
    EXPECT_STREQ(reread.FirstChild()->Value(), "PropertyMap");
    // Nothing follows the map: BuildDocument links only the declaration and the map at the top
    // level.
    EXPECT_EQ(reread.FirstChild()->NextSibling(), nullptr);
}

TEST(XmlPrinter, WriterRefusesAClosedStreamAndReportsShortWrites) {
    KRUXMLElement element(StringToken("e"));
    MemoryStream closed;
    closed.m_open = false;
    EXPECT_FALSE(XMLStreamWriter::Write(element, closed));
    EXPECT_TRUE(closed.Bytes().empty());

    // A full disk: the stream takes part of the text only.
    MemoryStream full;
    // The whole output is eight bytes, three for the byte order mark and five for "<e />". A
    // budget of five is spent after "<e", so the failure comes in the middle of the element.
    full.m_writeBudget = 5;
    EXPECT_FALSE(XMLStreamWriter::Write(element, full));
    MemoryStream fullAtOnce;
    // With nothing accepted, the very first write is already short.
    fullAtOnce.m_writeBudget = 0;
    EXPECT_FALSE(XMLStreamWriter::Write(element, fullAtOnce));

    MemoryStream fine;
    EXPECT_TRUE(XMLStreamWriter::Write(element, fine));
    EXPECT_EQ(fine.Bytes(), "\xEF\xBB\xBF<e />");
}

TEST(XmlPrinter, CDataPrintsToStreamsOnly) {
    KRUXMLElement a(StringToken("a"));
    auto* data = KRUXMLCData::Create();
    std::memcpy(data->SetSize(3), "<x>", 3);
    a.LinkEndChild(data);
    // The section's line stays in the string form but is blank. In the stream the bytes appear
    // unescaped and without indentation, although the section is a child of a.
    EXPECT_EQ(PrintToString(a), "<a>\n\n</a>");
    EXPECT_EQ(PrintToStream(a), "<a>\n<![CDATA[<x>]]>\n</a>");
}

TEST(XmlPrinter, LayoutRules) {
    KRUXMLElement a(StringToken("a"));
    // The second argument is the depth, one tab for each level. An element without children closes
    // itself.
    EXPECT_EQ(PrintToString(a, 2), "\t\t<a />");

    // Attributes without a name are skipped; one without a value prints "".
    a.GetOrCreateAttribute(StringToken());
    a.GetOrCreateAttribute(StringToken("novalue"));
    EXPECT_EQ(PrintToString(a), "<a novalue=\"\" />");

    // One text child: one line, never indented; an empty text prints nothing.
    a.LinkEndChild(KRUXMLText::Create("t"));
    EXPECT_EQ(PrintToString(a, 1), "\t<a novalue=\"\">t</a>");
    KRUXMLElement b(StringToken("b"));
    // A text made from null still counts as a child, so b prints a separate end tag instead of "<b
    // />".
    b.LinkEndChild(KRUXMLText::Create(nullptr));
    EXPECT_EQ(PrintToString(b), "<b></b>");

    // Unknown tags keep their angle brackets, indented like elements.
    KRUXMLElement c(StringToken("c"));
    c.LinkEndChild(KRUXMLUnknown::Create("?pi x"));
    EXPECT_EQ(PrintToString(c), "<c>\n\t<?pi x>\n</c>");

    // Declarations print only the parts that have a value.
    KRUXMLDeclaration declaration;
    // With no part set, the space before "?>" remains.
    EXPECT_EQ(PrintToString(declaration), "<?xml ?>");
    declaration.Standalone().SetValue("yes");
    EXPECT_EQ(PrintToString(declaration), "<?xml standalone=\"yes\" ?>");

    // Print appends to what the string already holds.
    KRString out("x");
    b.Print(out, 0);
    EXPECT_STREQ(out.CStr(), "x<b></b>");
}

TEST(XmlPrinter, EscapeText) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    // A reference passes when it is "&#x", two hex digits and a semicolon. "&#x41" lacks the
    // semicolon, "&#x4142;" has four digits and GG is not hex, so each gets its ampersand escaped.
    // Text that is already escaped is escaped again, as "&amp;" shows, so callers pass it in raw.
    const Case cases[] = {
        {"plain \t\n\xE9", "plain \t\n\xE9"},
        {"\"'<>&", "&quot;&apos;&lt;&gt;&amp;"},
        {"&#x41;&#xe9;", "&#x41;&#xe9;"},
        // Only the two-digit reference the reader decodes passes through; anything else
        // after an ampersand cannot smuggle markup into a file.
        {"&#x41", "&amp;#x41"},
        {"&#x4142;", "&amp;#x4142;"},
        {"&#xGG;", "&amp;#xGG;"},
        {"&#x <b>evil</b>;", "&amp;#x &lt;b&gt;evil&lt;/b&gt;;"},
        {"&#x", "&amp;#x"},
        {"&amp;", "&amp;amp;"},
        {"", ""},
    };
    for (const Case& c : cases) {
        KRString out;
        EscapeText(c.text, out);
        EXPECT_STREQ(out.CStr(), c.escaped) << c.text;
    }
    // The x must survive: WriteIndent appends to the string and does not replace it.
    KRString indent("x");
    WriteIndent(indent, 3);
    EXPECT_STREQ(indent.CStr(), "x\t\t\t");
}

TEST(XmlPrinter, DeepIndentationIsExact) {
    KRUXMLElement e(StringToken("e"));
    // WriteIndent is checked above on a KRString; this goes through the stream and wants exactly
    // 40 tabs before the tag.
    EXPECT_EQ(PrintToStream(e, 40), std::string(40, '\t') + "<e />");
}
