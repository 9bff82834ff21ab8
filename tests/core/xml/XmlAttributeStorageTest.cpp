/*
 * Checks how parsed attributes are stored: repeated names, values read as text or as tokens, and
 * how long those values last. Most tests parse a short text, change or drop the tree, and then
 * read the values back. The token getters are called late on purpose, since a value must come out
 * the same whether it is first asked for before or after the tree changes. Tokens and clones must
 * stay valid once the document they came from is gone.
 */
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const StringToken kV("v");
const StringToken kW("w");

// The element belongs to the document, so the pointer is good only until the document is parsed
// again or destroyed.
KRUXMLElement* Root(KRUXMLDocument& document) {
    return document.FirstElement();
}

} // namespace

TEST(XmlAttributeStorage, ManyAttributesKeepTheDuplicateRuleInLinearTime) {
    // 50,000 names, then repeats of an early, a middle and the last name: each repeat keeps
    // the first place and takes the last value. Searching every new name among the earlier
    // ones would take about 10^9 steps here.
    constexpr int kCount = 50000;
    std::string text = "<e";
    for (int i = 0; i < kCount; ++i) {
        text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    }
    // The a3 attribute comes back twice, so its value goes from "3" to "three" to "again". None of
    // the four repeats may add to the count.
    text += " a3=\"three\" a20000='x' a49999=\"last\" a3=\"again\" />";
    KRUXMLDocument document;
    ASSERT_TRUE(document.Parse(text.c_str()));
    const KRUXMLElement* e = Root(document);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->GetAttributeCount(), static_cast<uint32_t>(kCount));
    EXPECT_STREQ(e->GetAttribute(3)->Name(), "a3");
    EXPECT_STREQ(e->GetAttribute(3)->Value(), "again");
    EXPECT_STREQ(e->GetAttribute(20000)->Value(), "x");
    EXPECT_STREQ(e->GetAttribute(kCount - 1)->Value(), "last");
    EXPECT_STREQ(e->GetAttribute(kCount - 2)->Value(), "49998");
    // An untouched name from the middle shows that lookup by name, not just by index, works at
    // this size.
    EXPECT_EQ(e->IntAttribute(StringToken("a12345"), -1), 12345);
}

TEST(XmlAttributeStorage, RepeatsBeforeAndAfterTheIndexTakesOverAgree) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
        std::vector<std::string> values;
    };
    // The short texts have at most three attributes. The long one has 17 different names before a0
    // and a16 repeat, and then a new name, a17, which must still be appended. Both kinds must give
    // the same result: first place, last value. An entity is decoded before it replaces a value,
    // and an empty repeat empties it.
    const Case cases[] = {
        {"<e v='1' w='2' v='&amp;' />", {"v", "w"}, {"&", "2"}},
        {"<e v='&lt;' v='plain' />", {"v"}, {"plain"}},
        {"<e v='x' v='' />", {"v"}, {""}},
        {"<e a0='0' a1='1' a2='2' a3='3' a4='4' a5='5' a6='6' a7='7' a8='8' a9='9' a10='10' "
         "a11='11' a12='12' a13='13' a14='14' a15='15' a16='16' a0='z' a16='y' a17='17' />",
         {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10", "a11", "a12", "a13",
          "a14", "a15", "a16", "a17"},
         {"z", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "y",
          "17"}},
    };
    for (const Case& c : cases) {
        KRUXMLDocument document;
        ASSERT_TRUE(document.Parse(c.text)) << c.text;
        const KRUXMLElement* e = Root(document);
        ASSERT_EQ(e->GetAttributeCount(), c.names.size()) << c.text;
        for (size_t i = 0; i < c.names.size(); ++i) {
            const KRUXMLAttribute* attribute = e->GetAttribute(static_cast<uint32_t>(i));
            EXPECT_EQ(attribute->Name(), c.names[i]) << c.text;
            EXPECT_EQ(attribute->Value(), c.values[i]) << c.text;
            // An empty value reads as the null token, not as a token for an empty text.
            EXPECT_EQ(attribute->GetValue(),
                      c.values[i].empty() ? StringToken() : StringToken(c.values[i].c_str()))
                << c.text;
        }
    }
}

TEST(XmlAttributeStorage, AValueReadAsATokenAfterTheTreeChanged) {
    KRUXMLDocument document;
    ASSERT_TRUE(document.Parse("<r><e v=\"first\" w=\"12\">t</e><f v=\"other\" /></r>"));
    KRUXMLElement* e = Root(document)->FirstElement();
    ASSERT_NE(e, nullptr);
    // Grow the attributes past the inline slots, replace the children, and change w.
    for (int i = 0; i < 40; ++i) {
        // Adds n0 to n39 behind v and w, so the element ends up with 42 attributes while the value
        // of v has not yet been asked for as a token.
        e->SetIntAttribute(StringToken(("n" + std::to_string(i)).c_str()), i);
    }
    e->ClearChildren();
    e->LinkEndChild(KRUXMLElement::Create(StringToken("g")));
    e->SetAttribute(kW, "changed");
    // The value of v must still be the parsed text although its element has grown, lost its child
    // and gained another since the parse.
    EXPECT_EQ(e->TokenAttribute(kV, StringToken()), StringToken("first"));
    EXPECT_EQ(e->TokenAttribute(kW, StringToken()), StringToken("changed"));
    EXPECT_STREQ(e->Attribute(kV, nullptr), "first");
    EXPECT_EQ(e->IntAttribute(StringToken("n39"), -1), 39);
    // The sibling's value was never asked for as a token until now.
    const KRUXMLElement* f = static_cast<const KRUXMLElement*>(e->NextSibling());
    EXPECT_EQ(f->TokenAttribute(kV, StringToken()), StringToken("other"));
}

TEST(XmlAttributeStorage, ValuesOutliveTheirDocumentAsTokensAndClones) {
    StringToken kept;
    std::unique_ptr<KRUXMLNode> clone;
    // An unusual text, so that no other code is likely to hold the same token and the reference
    // counts below stay exact.
    const char* const text = "<e v=\"KeptOnlyByAToken.4711\" w=\"a&#x00;b\" />";
    {
        KRUXMLDocument document;
        ASSERT_TRUE(document.Parse(text));
        KRUXMLElement* e = Root(document);
        // The pointer e is used only before the second Parse, which destroys the element. What is
        // kept beyond it is a token and a clone.
        kept = e->TokenAttribute(kV, StringToken());
        clone.reset(e->Clone());
        // A decoded NUL ends the value, as text and as token.
        EXPECT_STREQ(e->Attribute(kW, nullptr), "a");
        EXPECT_EQ(e->TokenAttribute(kW, StringToken()), StringToken("a"));
        // Parsing again into the same document drops the old texts with the old tree.
        ASSERT_TRUE(document.Parse("<e v='second' />"));
        EXPECT_STREQ(Root(document)->Attribute(kV, nullptr), "second");
    }
    EXPECT_STREQ(kept.CStr(), "KeptOnlyByAToken.4711");
    EXPECT_EQ(kept.GetRefCount(), 2); // the token and the clone's value
    const auto* copy = clone->ToElement();
    ASSERT_NE(copy, nullptr);
    // The clone reads its values without the document, which has been destroyed by now.
    EXPECT_EQ(copy->TokenAttribute(kV, StringToken()), kept);
    EXPECT_STREQ(copy->Attribute(kW, nullptr), "a");
    clone.reset();
    // Destroying the clone gives back its reference, which leaves only the one held here.
    EXPECT_EQ(kept.GetRefCount(), 1);
}

TEST(XmlAttributeStorage, ElementsParsedOutsideADocumentHoldTokens) {
    // Starts without a name and without a document, so the element has no document to keep its
    // values in and must hold them itself.
    std::unique_ptr<KRUXMLElement> e(KRUXMLElement::Create(StringToken()));
    const std::string text = "<e v=\"standalone\" w='1.5'/>";
    ASSERT_NE(e->Parse(text.c_str(), 1), nullptr);
    EXPECT_STREQ(e->Attribute(kV, nullptr), "standalone");
    EXPECT_FLOAT_EQ(e->FloatAttribute(kW, 0.0f), 1.5f);
    EXPECT_EQ(e->FindAttribute(kV)->GetValue(), StringToken("standalone"));
}
