#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/KRUXMLText.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

KRUXMLElement* Root(KRUXMLDocument& document) {
    return document.FirstElement();
}

KRUXMLElement* NextElement(KRUXMLNode* node) {
    for (KRUXMLNode* next = node->NextSibling(); next != nullptr; next = next->NextSibling()) {
        if (KRUXMLElement* element = next->ToElement()) {
            return element;
        }
    }
    return nullptr;
}

} // namespace

TEST(XmlNameStorage, NamesReadAsTokensAfterTheTreeChanged) {
    KRUXMLDocument document;
    ASSERT_TRUE(
        document.Parse("<r><e v=\"1\" w=\"2\">t</e><f v=\"3\" /><NameRead-Late x='4'/></r>"));
    KRUXMLElement* e = Root(document)->FirstElement();
    ASSERT_NE(e, nullptr);
    for (int i = 0; i < 20; ++i) {
        e->SetIntAttribute(StringToken(("n" + std::to_string(i)).c_str()), i);
    }
    e->ClearChildren();
    e->LinkEndChild(KRUXMLElement::Create(StringToken("g")));
    // A token-named attribute of a name the element holds as text replaces its value in place.
    KRUXMLAttribute* w = KRUXMLAttribute::Create(StringToken("w"));
    w->SetValue("changed");
    e->AddAttribute(w);
    EXPECT_EQ(e->GetAttributeCount(), 22u);
    EXPECT_STREQ(e->GetAttribute(1)->Name(), "w");
    EXPECT_STREQ(e->GetAttribute(1)->Value(), "changed");
    EXPECT_EQ(e->GetValue(), StringToken("e"));
    EXPECT_EQ(e->GetAttribute(0)->GetName(), StringToken("v"));
    EXPECT_EQ(e->GetAttribute(21)->GetName(), StringToken("n19"));
    // Siblings whose names nobody asked for are found by name, as text and as tokens.
    KRUXMLElement* f = NextElement(e);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Root(document)->FirstChildElement(StringToken("f")), f);
    EXPECT_EQ(f->IntAttribute(StringToken("v"), -1), 3);
    KRUXMLElement* late = NextElement(f);
    ASSERT_NE(late, nullptr);
    EXPECT_STREQ(late->Value(), "NameRead-Late");
    EXPECT_EQ(late->GetValue(), StringToken("NameRead-Late"));
    EXPECT_EQ(late->FindAttribute(StringToken("x"))->GetName(), StringToken("x"));
    EXPECT_EQ(late->FindAttribute(StringToken("y")), nullptr);
    EXPECT_EQ(late->FindAttribute(StringToken()), nullptr);
}

TEST(XmlNameStorage, NamesOutliveTheirDocumentAsTokensAndClones) {
    StringToken element;
    StringToken attribute;
    std::unique_ptr<KRUXMLNode> clone;
    {
        KRUXMLDocument document;
        ASSERT_TRUE(document.Parse("<KeptElementName-4711 KeptAttributeName-4711='v' />"));
        KRUXMLElement* e = Root(document);
        element = e->GetValue();
        attribute = e->GetAttribute(0)->GetName();
        clone.reset(e->Clone());
    }
    EXPECT_STREQ(element.CStr(), "KeptElementName-4711");
    EXPECT_STREQ(attribute.CStr(), "KeptAttributeName-4711");
    EXPECT_EQ(element.GetRefCount(), 2); // the token and the clone's name
    ASSERT_NE(clone->ToElement(), nullptr);
    EXPECT_EQ(clone->GetValue(), element);
    EXPECT_EQ(clone->GetAttribute(0)->GetName(), attribute);
    clone.reset();
    EXPECT_EQ(element.GetRefCount(), 1);
    EXPECT_EQ(attribute.GetRefCount(), 1);
}

TEST(XmlNameStorage, EachDocumentKeepsItsOwnNames) {
    // The names of one parse are shared through a cache; a later document must not share the
    // copies of one that is gone (the sanitizer sees a read of the freed arena).
    auto first = std::make_unique<KRUXMLDocument>();
    ASSERT_TRUE(first->Parse("<Same><Other Same='1' /></Same>"));
    KRUXMLDocument second;
    ASSERT_TRUE(second.Parse("<Same><Other Same='2' /></Same>"));
    first.reset();
    KRUXMLDocument third;
    ASSERT_TRUE(third.Parse("<Same Same='3' />"));
    EXPECT_STREQ(Root(second)->Value(), "Same");
    const KRUXMLElement* other = Root(second)->FirstElement();
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other->Value(), "Other");
    EXPECT_STREQ(other->GetAttribute(0)->Name(), "Same");
    EXPECT_EQ(other->IntAttribute(StringToken("Same"), 0), 2);
    EXPECT_EQ(Root(third)->IntAttribute(StringToken("Same"), 0), 3);
}

TEST(XmlNameStorage, ATreeThatCameToHoldTokensGivesThemBackWhenItGoes) {
    // A parsed tree that holds nothing goes without its nodes being visited; every way of
    // making one of its nodes hold a token, heap memory or a foreign node must still give them
    // back. Names and values unique to this test show in the table's count.
    const std::string text = "<RefRoot-A RefAttr-A='RefValue-A'><RefChild-A RefAttr-B='RefValue-B'>"
                             "RefText-A</RefChild-A><RefChild-B/></RefRoot-A>";
    const std::vector<std::pair<const char*, std::function<void(KRUXMLElement&)>>> uses = {
        {"nothing", [](KRUXMLElement&) {}},
        {"an element name", [](KRUXMLElement& root) { (void)root.FirstElement()->GetValue(); }},
        {"an attribute name",
         [](KRUXMLElement& root) { (void)root.FirstElement()->GetAttribute(0)->GetName(); }},
        {"a value",
         [](KRUXMLElement& root) { (void)root.TokenAttribute(StringToken("RefAttr-A"), {}); }},
        {"a text",
         [](KRUXMLElement& root) { (void)root.FirstElement()->FirstChild()->GetValue(); }},
        {"a set value",
         [](KRUXMLElement& root) { root.FirstElement()->GetAttribute(0)->SetValue("RefSet-A"); }},
        {"a renamed attribute",
         [](KRUXMLElement& root) {
             root.FirstElement()->GetAttribute(0)->SetName(StringToken("RefSet-B"));
         }},
        {"a foreign child",
         [](KRUXMLElement& root) {
             root.FirstElement()->LinkEndChild(KRUXMLElement::Create(StringToken("RefSet-C")));
         }},
        {"a foreign attribute",
         [](KRUXMLElement& root) {
             root.FirstElement()->SetAttribute(StringToken("RefSet-D"), "RefSet-E");
         }},
        {"many attributes",
         [](KRUXMLElement& root) {
             for (int i = 0; i < 6; ++i) {
                 root.FirstElement()->SetIntAttribute(
                     StringToken(("RefMany-" + std::to_string(i)).c_str()), i);
             }
         }},
    };
    const size_t before = StringTokenTable::EntryCount();
    for (const auto& [what, use] : uses) {
        {
            KRUXMLDocument document;
            ASSERT_TRUE(document.Parse(text.c_str())) << what;
            use(*Root(document));
            // Parsing again into the same document lets the first tree go the same way.
            ASSERT_TRUE(document.Parse(text.c_str())) << what;
            use(*Root(document));
        }
        EXPECT_EQ(StringTokenTable::EntryCount(), before) << what;
    }
    // An element parsed with more attributes than its inline slots holds heap memory (the
    // leak checker sees it if the element is not visited).
    {
        KRUXMLDocument document;
        ASSERT_TRUE(document.Parse("<RefWide a='1' b='2' c='3' d='4' e='5' f='6' />"));
        EXPECT_EQ(Root(document)->IntAttribute(StringToken("f"), 0), 6);
    }
    EXPECT_EQ(StringTokenTable::EntryCount(), before);
}
