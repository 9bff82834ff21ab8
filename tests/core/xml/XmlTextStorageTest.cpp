#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/KRUXMLText.h"
#include "core/xml/XMLReader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

bool IsWhite(char ch) {
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

// Character data as the condensing rule reads it, one character at a time.
std::string CondensedByHand(const std::string& text) {
    std::string out;
    bool inSpace = false;
    for (const char ch : text) {
        if (IsWhite(ch)) {
            if (!inSpace) {
                out += ' ';
            }
            inSpace = true;
        } else {
            out += ch;
            inSpace = false;
        }
    }
    if (!text.empty() && text[0] != ' ' && !out.empty() && out[0] == ' ') {
        out.erase(0, 1);
    }
    return out;
}

const KRUXMLNode* OnlyChildOfRoot(const KRUXMLDocument& document) {
    const KRUXMLElement* root = document.FirstElement();
    return root != nullptr ? root->FirstChild() : nullptr;
}

} // namespace

TEST(XmlTextStorage, CondensingAgreesWithTheRuleAtEveryLengthAndPlaceOfTheWhiteSpace) {
    // Texts of 1 to 64 characters, with single spaces, runs, tabs and line breaks at every
    // offset, so that runs start and end on both sides of every 16-byte block edge and in the
    // tail after the last whole block.
    const char* const fillers[] = {" ", "  ", "\t", "\n\t\t", " \r\n", "\v\f"};
    for (size_t length = 1; length <= 64; ++length) {
        for (const char* filler : fillers) {
            for (size_t at = 0; at < length; at += (length < 20 ? 1 : 3)) {
                std::string body;
                for (size_t i = 0; i < length; ++i) {
                    body += static_cast<char>('a' + (i * 7) % 26);
                }
                body.replace(at, 0, filler);
                if (length % 5 == 0) {
                    body += " x  y";
                }
                const std::string text = "<r>" + body + "</r>";
                KRUXMLDocument document;
                ASSERT_TRUE(document.Parse(text.c_str())) << text;
                const KRUXMLNode* child = OnlyChildOfRoot(document);
                ASSERT_NE(child, nullptr) << text;
                EXPECT_EQ(child->Value(), CondensedByHand(body)) << text;
                // The same text read outside a document, where it becomes a token at once.
                StringToken token;
                XMLReader::ReadTextUntil(body.c_str(), token, true, "<");
                EXPECT_EQ(token.GetString().CStr(), CondensedByHand(body)) << text;
            }
        }
    }
}

TEST(XmlTextStorage, ATextValueReadAsATokenAfterTheTreeChanged) {
    KRUXMLDocument document;
    ASSERT_TRUE(document.Parse("<r><e>Some  words\n here</e><f>Lion &amp; tiger</f></r>"));
    KRUXMLElement* root = document.FirstElement();
    KRUXMLNode* e = root->FirstChild();
    const KRUXMLNode* f = e->NextSibling();
    // A child is found by the token of its text before the text was ever a token.
    EXPECT_EQ(e->FirstChildElement(StringToken("Some words here")), e->FirstChild());
    EXPECT_EQ(e->FirstChildElement(StringToken("Some words")), nullptr);
    for (int i = 0; i < 30; ++i) {
        root->LinkEndChild(KRUXMLElement::Create(StringToken(("n" + std::to_string(i)).c_str())));
    }
    e->FirstChild()->SetValueToken(StringToken("replaced"));
    EXPECT_STREQ(e->FirstChild()->Value(), "replaced");
    EXPECT_EQ(e->FirstChild()->GetValue(), StringToken("replaced"));
    EXPECT_EQ(f->FirstChild()->GetValue(), StringToken("Lion & tiger"));
    EXPECT_STREQ(f->FirstChild()->Value(), "Lion & tiger");
    KRString printed;
    document.Print(printed, 0);
    EXPECT_NE(std::string(printed.CStr()).find("Lion &amp; tiger"), std::string::npos);
}

TEST(XmlTextStorage, ATextValueOutlivesItsDocumentAsATokenAndAClone) {
    StringToken kept;
    std::unique_ptr<KRUXMLNode> clone;
    {
        KRUXMLDocument document;
        ASSERT_TRUE(document.Parse("<r>Kept only by a token 4711</r>"));
        const KRUXMLElement* root = document.FirstElement();
        clone.reset(root->Clone());
        kept = root->FirstChild()->GetValue();
    }
    EXPECT_STREQ(kept.CStr(), "Kept only by a token 4711");
    ASSERT_NE(clone->FirstChild(), nullptr);
    EXPECT_EQ(clone->FirstChild()->GetValue(), kept);
    EXPECT_EQ(kept.GetRefCount(), 2);
}
