/*
 * Checks reading, writing and storing of element attributes, and the linking, cloning and printing
 * of the node tree. The attribute tests put a text on an element, read it through each typed
 * getter and compare the result with a table that fixes the odd cases. The setter tests go the
 * other way and compare the texts written. CountingPools and XMLNodePoolScope let some tests count
 * the attribute blocks in use or make the pool run out. The tree tests build nodes by hand or by
 * parsing, then compare structure, printed text and reference counts.
 */
#include "XmlTestSupport.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLCData.h"
#include "core/xml/KRUXMLDeclaration.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/KRUXMLText.h"

#include <gtest/gtest.h>

#include <memory>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using xmltest::CountingPools;
using xmltest::PrintToString;
using xmltest::TreeDifference;

namespace {

const StringToken kV("v");

// Gives an element named e whose only attribute is v, so the tests below can read it through kV.
std::unique_ptr<KRUXMLElement> ElementWith(const char* value) {
    std::unique_ptr<KRUXMLElement> element(new KRUXMLElement(StringToken("e")));
    element->SetAttribute(kV, value);
    return element;
}

} // namespace

TEST(XmlAttributes, TypedGettersReadValuesAsTheTableSays) {
    struct Case {
        const char* text;
        int asInt;
        unsigned asUnsigned;
        float asFloat;
        bool asBool;
    };
    // Text that is present but not a number reads as 0, not as the default. Integers stop at the
    // first character that does not fit, so "1e3" is 1, while the unsigned getter understands the
    // exponent and gives 1000. Out of range values are clamped: "-5" is 0 as unsigned and
    // "99999999999" is INT_MAX as int. Only the exact texts "1" and "true" are true, so a capital
    // or a trailing space makes false.
    const Case cases[] = {
        {"1", 1, 1, 1.0f, true},
        {"true", 0, 0, 0.0f, true},
        {"TRUE", 0, 0, 0.0f, false},
        {"yes", 0, 0, 0.0f, false},
        {"2", 2, 2, 2.0f, false},
        {"12abc", 12, 12, 12.0f, false},
        {"-5", -5, 0, -5.0f, false},
        {"7.9", 7, 7, 7.9f, false},
        {"abc", 0, 0, 0.0f, false},
        {"  +42", 42, 42, 42.0f, false},
        {"1e3", 1, 1000, 1000.0f, false},
        {"-0.5", 0, 0, -0.5f, false},
        {"99999999999", INT_MAX, UINT_MAX, 99999999999.0f, false},
        {"-99999999999", INT_MIN, 0, -99999999999.0f, false},
        {"1e300", 1, UINT_MAX, HUGE_VALF, false},
        {"true ", 0, 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        const auto e = ElementWith(c.text);
        EXPECT_EQ(e->IntAttribute(kV, -1), c.asInt) << c.text;
        EXPECT_EQ(e->UnsignedAttribute(kV, 77), c.asUnsigned) << c.text;
        EXPECT_FLOAT_EQ(e->FloatAttribute(kV, -1.0f), c.asFloat) << c.text;
        // The default is the opposite of the expected answer, so falling back to it by mistake
        // fails the test.
        EXPECT_EQ(e->BoolAttribute(kV, !c.asBool), c.asBool) << c.text;
        EXPECT_STREQ(e->Attribute(kV, "default"), c.text);
        EXPECT_STREQ(e->StringAttribute(kV, KRString("default")).CStr(), c.text);
        EXPECT_EQ(e->TokenAttribute(kV, StringToken()), StringToken(c.text));
    }
    const auto notANumber = ElementWith("nan");
    // NaN has no place in the unsigned range and reads as 0, again not as the default.
    EXPECT_EQ(notANumber->UnsignedAttribute(kV, 5), 0u);
    EXPECT_TRUE(std::isnan(notANumber->FloatAttribute(kV, 0.0f)));
}

TEST(XmlAttributes, MissingOrEmptyGivesEveryDefault) {
    KRUXMLElement empty(StringToken("e"));
    empty.GetOrCreateAttribute(kV); // present, without a value
    const auto emptyText = ElementWith("");
    KRUXMLElement none(StringToken("e"));
    // An attribute without a value, one with an empty text and one that does not exist must look
    // the same to each getter.
    for (const KRUXMLElement* e : {&empty, emptyText.get(), &none}) {
        EXPECT_STREQ(e->Attribute(kV, "d"), "d");
        EXPECT_EQ(e->Attribute(kV, nullptr), nullptr);
        EXPECT_EQ(e->IntAttribute(kV, -7), -7);
        EXPECT_EQ(e->UnsignedAttribute(kV, 9u), 9u);
        EXPECT_FLOAT_EQ(e->FloatAttribute(kV, 2.5f), 2.5f);
        EXPECT_TRUE(e->BoolAttribute(kV, true));
        EXPECT_STREQ(e->StringAttribute(kV, KRString("s")).CStr(), "s");
        EXPECT_EQ(e->TokenAttribute(kV, StringToken("t")), StringToken("t"));
        KRUnicodeString wide(u"old");
        e->UnicodeAttribute(kV, wide, KRUnicodeString(u"def"));
        EXPECT_EQ(wide.Compare(u"def"), 0);

        float values[3] = {5.0f, 5.0f, 5.0f};
        // Starts at 99 so that the test can tell a count written as 0 from one left alone. The
        // array getter resets the count but not the array, and the list getters leave their vector
        // as it was.
        uint32_t count = 99;
        e->FloatArrayAttribute(kV, values, count, 3);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(values[0], 5.0f) << "left alone";
        std::vector<float> floats = {4.0f};
        e->FloatListAttribute(kV, floats);
        EXPECT_EQ(floats, std::vector<float>{4.0f});
        std::vector<int> ints = {4};
        e->IntListAttribute(kV, ints);
        EXPECT_EQ(ints, std::vector<int>{4});
    }
}

TEST(XmlAttributes, UnicodeAttributeDecodesUtf8) {
    // C3 A9 is the two-byte form of U+00E9. The four bytes from F0 are U+1F427, which takes a
    // surrogate pair in the 16-bit string.
    const auto e = ElementWith("caf\xC3\xA9 \xF0\x9F\x90\xA7");
    KRUnicodeString out;
    e->UnicodeAttribute(kV, out, KRUnicodeString(u"def"));
    EXPECT_EQ(out.Compare(u"caf\u00E9 \U0001F427"), 0);
}

TEST(XmlAttributes, FloatArrays) {
    struct Case {
        std::string text;
        uint32_t capacity;
        std::vector<float> stored; // the whole array afterwards
        uint32_t count;
    };
    // The number has 3003 characters, and the 7 after it must still be found as the next value.
    const std::string longNumber = "2.5" + std::string(3000, '0');
    // Each single space or tab ends a piece, and an empty piece counts as 0: "1  2" is 1, 0, 2 and
    // "1 " is 1, 0. Reading stops at the capacity, and slots behind the last value are set to 0
    // while the count leaves them out.
    const std::vector<Case> cases = {
        {"1  2", 4, {1, 0, 2, 0}, 3},
        {"1  2", 2, {1, 0}, 2},
        {"1 ", 4, {1, 0, 0, 0}, 2},
        {"1\t-2.5 3e2", 4, {1, -2.5f, 300, 0}, 3},
        {"1 2 3 4 5", 3, {1, 2, 3}, 3},
        {"x 7", 2, {0, 7}, 2},
        {"4", 0, {}, 0},
        // A number longer than the reader's buffer is read from its first characters.
        {longNumber + " 7", 2, {2.5f, 7}, 2},
    };
    for (const Case& c : cases) {
        const auto e = ElementWith(c.text.c_str());
        // Filling with 9 shows which slots were written. The extra element gives data() a real
        // address when the capacity is 0, and it is dropped before the comparison.
        std::vector<float> values(c.capacity + 1, 9.0f);
        uint32_t count = 99;
        e->FloatArrayAttribute(kV, values.data(), count, c.capacity);
        EXPECT_EQ(count, c.count) << c.text.substr(0, 20);
        values.pop_back();
        EXPECT_EQ(values, c.stored) << c.text.substr(0, 20);
    }
}

TEST(XmlAttributes, FloatAndIntLists) {
    struct Case {
        std::string text;
        std::vector<float> floats;
        std::vector<int> ints;
    };
    // The list rules differ from the array rules above. A trailing space adds no value, though a
    // leading or doubled one still adds 0. A tab does not separate, so "1\t2" is one piece that
    // reads as 1. Double quotes hold a piece together: "1 2" in quotes is one piece, also read as
    // 1.
    const std::vector<Case> cases = {
        {"1 ", {1}, {1}},
        {"1  2", {1, 0, 2}, {1, 0, 2}},
        {" 1", {0, 1}, {0, 1}},
        {"3 4.5 -6", {3, 4.5f, -6}, {3, 4, -6}},
        {"\"1 2\" 3", {1, 3}, {1, 3}},
        {"\"7\" \"8\"", {7, 8}, {7, 8}},
        {"1\t2", {1}, {1}},
        // Pieces longer than 49 characters are read from their first 49.
        {"2.5" + std::string(100, '0') + " 3", {2.5f, 3}, {2, 3}},
        {std::string(100, '9'), {HUGE_VALF}, {INT_MAX}},
    };
    for (const Case& c : cases) {
        const auto e = ElementWith(c.text.c_str());
        // The old content must be replaced, not added to, once the attribute has a value.
        std::vector<float> floats = {42.0f};
        e->FloatListAttribute(kV, floats);
        EXPECT_EQ(floats, c.floats) << c.text.substr(0, 20);
        std::vector<int> ints = {42};
        e->IntListAttribute(kV, ints);
        EXPECT_EQ(ints, c.ints) << c.text.substr(0, 20);
    }
}

TEST(XmlAttributes, SettersWriteTheirTexts) {
    KRUXMLElement e(StringToken("e"));
    const auto text = [&e](const char* name) {
        const KRUXMLAttribute* attribute = e.FindAttribute(StringToken(name));
        return attribute != nullptr ? std::string(attribute->Value()) : std::string("<none>");
    };
    e.SetIntAttribute(StringToken("i"), -3);
    e.SetUnsignedAttribute(StringToken("u"), 4000000000u);
    e.SetFloatAttribute(StringToken("f"), 1.5f);
    e.SetBoolAttribute(StringToken("t"), true);
    e.SetBoolAttribute(StringToken("b"), false);
    e.SetStringAttribute(StringToken("s"), KRString("str"));
    e.SetAttribute(StringToken("c"), "chars");
    // In a vector, a whole number that fits a 32-bit int is written without decimals, others with
    // six. So 3e9, though whole, becomes "3000000000.000000", while -2147483648 is just inside the
    // range and stays short.
    const float vector[] = {1.0f, 2.5f, 3.0f, -0.25f, 3e9f, -2147483648.0f};
    e.SetVectorAttribute(StringToken("vec"), vector, 6);
    e.SetFloatListAttribute(StringToken("fl"), {1.0f, 0.5f});
    e.SetIntListAttribute(StringToken("il"), {1, -2, 3});
    EXPECT_EQ(text("i"), "-3");
    EXPECT_EQ(text("u"), "4000000000");
    EXPECT_EQ(text("f"), "1.500000");
    EXPECT_EQ(text("t"), "true");
    EXPECT_EQ(text("b"), "false");
    EXPECT_EQ(text("s"), "str");
    EXPECT_EQ(text("c"), "chars");
    EXPECT_EQ(text("vec"), "1 2.500000 3 -0.250000 3000000000.000000 -2147483648");
    EXPECT_EQ(text("fl"), "1 0.500000");
    EXPECT_EQ(text("il"), "1 -2 3");

    // Setting again overwrites in place; empty inputs empty the value.
    e.SetVectorAttribute(StringToken("vec"), vector, 0);
    // A negative count is treated like 0.
    e.SetVectorAttribute(StringToken("fl"), vector, -1);
    e.SetIntListAttribute(StringToken("il"), {});
    e.SetAttribute(StringToken("c"), nullptr);
    // Emptying a value makes it the null token but does not remove the attribute, so the ten names
    // keep their number and order.
    for (const char* name : {"vec", "fl", "il", "c"}) {
        EXPECT_TRUE(e.FindAttribute(StringToken(name))->GetValue().IsNull()) << name;
    }
    EXPECT_EQ(e.GetAttributeCount(), 10u);
    EXPECT_STREQ(e.GetAttribute(0)->Name(), "i");
    EXPECT_STREQ(e.GetAttribute(9)->Name(), "il");

    // A token is shared, not copied.
    const StringToken shared("shared value");
    e.SetTokenAttribute(StringToken("tok"), shared);
    // Comparing the entries rather than the texts proves that both tokens point at the same one.
    EXPECT_EQ(e.FindAttribute(StringToken("tok"))->GetValue().GetEntry(), shared.GetEntry());
}

TEST(XmlAttributes, NumbersIgnoreTheProcessLocale) {
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma";
    }
    // Under a decimal comma, a reader that follows the locale would stop at the point and give 1
    // instead of 1.5, and a writer would print "2,250000".
    const auto e = ElementWith("1.5");
    const float read = e->FloatAttribute(kV, 0.0f);
    const unsigned unsignedRead = ElementWith("2.75")->UnsignedAttribute(kV, 0);
    e->SetFloatAttribute(StringToken("f"), 2.25f);
    const float list[] = {0.5f};
    e->SetVectorAttribute(StringToken("l"), list, 1);
    // The locale belongs to the whole process, so it is put back before the checks and before
    // other tests run.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_FLOAT_EQ(read, 1.5f);
    EXPECT_EQ(unsignedRead, 2u);
    EXPECT_STREQ(e->Attribute(StringToken("f"), ""), "2.250000");
    EXPECT_STREQ(e->Attribute(StringToken("l"), ""), "0.500000");
}

TEST(XmlAttributes, OverflowAttributesAreFoundPrintedAndCleared) {
    CountingPools pools(16);
    XMLNodePoolScope scope(&pools);
    {
        // The element lives in an inner block so that its destructor has run by the time the last
        // count is taken.
        KRUXMLElement e(StringToken("e"));
        const char* names[] = {"a", "b", "c", "d", "e", "f"};
        for (const char* name : names) {
            e.SetAttribute(StringToken(name), name);
        }
        EXPECT_EQ(pools.InUse(XMLPoolKind::Attribute), 6u);
        ASSERT_EQ(e.GetAttributeCount(), 6u);
        for (uint32_t i = 0; i < 6; ++i) {
            EXPECT_STREQ(e.GetAttribute(i)->Name(), names[i]);
            // Lookup by name and by index must lead to the same object, not just to equal values.
            EXPECT_EQ(e.FindAttribute(StringToken(names[i])), e.GetAttribute(i));
        }
        EXPECT_EQ(e.GetAttribute(6), nullptr);
        EXPECT_EQ(PrintToString(e), "<e a=\"a\" b=\"b\" c=\"c\" d=\"d\" e=\"e\" f=\"f\" />");

        // A repeated name takes the new value in the old place, in the overflow too.
        auto* again = KRUXMLAttribute::Create(StringToken("f"));
        again->SetValue("F");
        // The element takes over the block passed in. A repeated name must not leave a second
        // block behind, which is why the count stays at 6 after both repeats.
        e.AddAttribute(again);
        auto* first = KRUXMLAttribute::Create(StringToken("a"));
        first->SetValue("A");
        e.AddAttribute(first);
        EXPECT_EQ(PrintToString(e), "<e a=\"A\" b=\"b\" c=\"c\" d=\"d\" e=\"e\" f=\"F\" />");
        EXPECT_EQ(pools.InUse(XMLPoolKind::Attribute), 6u);

        e.ClearAttributes();
        EXPECT_EQ(e.GetAttributeCount(), 0u);
        EXPECT_EQ(e.FindAttribute(StringToken("f")), nullptr);
        EXPECT_EQ(pools.InUse(XMLPoolKind::Attribute), 0u);
        // The slots are usable again after a clear.
        e.SetAttribute(StringToken("z"), "1");
        EXPECT_EQ(PrintToString(e), "<e z=\"1\" />");
    }
    EXPECT_EQ(pools.InUse(XMLPoolKind::Attribute), 0u);
}

TEST(XmlAttributes, SettersDoNothingWhenThePoolIsExhausted) {
    CountingPools pools(4);
    XMLNodePoolScope scope(&pools);
    // Declared after the pools and the scope, so it is destroyed first, while the pools still
    // exist.
    KRUXMLElement e(StringToken("e"));
    e.SetAttribute(StringToken("kept"), "1");
    pools.Exhaust(XMLPoolKind::Attribute);
    EXPECT_EQ(e.GetOrCreateAttribute(StringToken("new")), nullptr);
    // Setters have no result to report a failure with, so one that gets no attribute must return
    // quietly and leave the count as it was.
    e.SetIntAttribute(StringToken("new"), 5);
    e.SetVectorAttribute(StringToken("new"), nullptr, 0);
    EXPECT_EQ(e.GetAttributeCount(), 1u);
    // An existing attribute needs no new block.
    e.SetIntAttribute(StringToken("kept"), 2);
    EXPECT_STREQ(e.Attribute(StringToken("kept"), ""), "2");
    pools.Refill(XMLPoolKind::Attribute);
}

TEST(XmlTree, LinkingAndFindingChildren) {
    KRUXMLElement parent(StringToken("p"));
    auto* first = KRUXMLElement::Create(StringToken("x"));
    // LinkEndChild returns the child that was last before the call, or null if there was none.
    EXPECT_EQ(parent.LinkEndChild(first), nullptr) << "no former last child";
    EXPECT_EQ(parent.FirstChild(), first);
    auto* text = KRUXMLText::Create("y");
    EXPECT_EQ(parent.LinkEndChild(text), first);
    auto* second = KRUXMLElement::Create(StringToken("y"));
    EXPECT_EQ(parent.LinkEndChild(second), text);
    // Linking null changes nothing, so the last child is still the second element.
    EXPECT_EQ(parent.LinkEndChild(nullptr), nullptr);
    EXPECT_EQ(parent.LastChild(), second);

    // The first child of any kind whose value is the same token.
    EXPECT_EQ(parent.FirstChildElement(StringToken("y")), text);
    EXPECT_EQ(parent.FirstChildElement(StringToken("x")), first);
    EXPECT_EQ(parent.FirstChildElement(StringToken("z")), nullptr);
    parent.LinkEndChild(KRUXMLText::Create(nullptr));
    // The text created from null has no value either, yet two missing values do not count as a
    // match.
    EXPECT_EQ(parent.FirstChildElement(StringToken()), nullptr) << "no value never matches";
    EXPECT_EQ(first->ToElement(), first);
    EXPECT_EQ(text->ToElement(), nullptr);
    EXPECT_EQ(parent.FirstElement(), first);
    EXPECT_EQ(text->FirstElement(), nullptr);

    parent.ClearChildren();
    EXPECT_EQ(parent.FirstChild(), nullptr);
    EXPECT_EQ(parent.FirstElement(), nullptr);
    // Elements behind other kinds of children are found.
    parent.LinkEndChild(KRUXMLText::Create("lead"));
    auto* late = KRUXMLElement::Create(StringToken("late"));
    parent.LinkEndChild(late);
    EXPECT_EQ(parent.FirstElement(), late);
    parent.ClearChildren();
}

TEST(XmlTree, SetValueTokenKeepsOneReference) {
    KRUXMLElement e(StringToken("e"));
    const StringToken name("renamed node");
    e.SetValueToken(name);
    // The count is taken after the first call, so it already includes the node's own reference.
    // Setting the same token again must neither add one nor drop one.
    const int32_t count = name.GetRefCount();
    e.SetValueToken(name);
    EXPECT_EQ(name.GetRefCount(), count);
    EXPECT_STREQ(e.Value(), "renamed node");
}

TEST(XmlTree, CloneAndCopyToCopyWholeSubtrees) {
    KRUXMLDocument document;
    ASSERT_TRUE(document.Parse("<r a='1' b='2' c='3' d='4' e='5'>t<x y='z'><!DOCTYPE q>"
                               "<![CDATA[bytes]]></x>u </r>"));
    // The caller owns the clone and has to delete it.
    KRUXMLNode* clone = document.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(TreeDifference(document, *clone), "");
    delete clone;

    // CopyTo sets attributes by name and appends after the target's own children.
    KRUXMLElement target(StringToken("old"));
    target.SetAttribute(StringToken("b"), "keep place");
    target.SetAttribute(StringToken("own"), "mine");
    target.LinkEndChild(KRUXMLText::Create("first"));
    // The target takes over the name "r". Its b keeps the first place but gets the value "2", own
    // stays, and a, c, d and e are appended in source order.
    document.FirstChild()->CopyTo(target);
    EXPECT_STREQ(target.Value(), "r");
    // The texts "first" and "t" print side by side as "firstt", and the CDATA bytes do not appear
    // in the printed text.
    EXPECT_EQ(PrintToString(target),
              "<r b=\"2\" own=\"mine\" a=\"1\" c=\"3\" d=\"4\" e=\"5\">firstt\n"
              "\t<x y=\"z\">\n\t\t<!DOCTYPE q>\n\n\t</x>u \n</r>");
    // The two texts are still separate nodes, even though they print as one word.
    EXPECT_STREQ(target.FirstChild()->NextSibling()->Value(), "t");

    // A declaration clone keeps its three values.
    KRUXMLDeclaration declaration;
    declaration.Version().SetValue("1.0");
    declaration.Standalone().SetValue("no");
    KRUXMLNode* copy = declaration.Clone();
    EXPECT_EQ(TreeDifference(declaration, *copy), "");
    // A declaration value that was not set is left out of the printed text.
    EXPECT_EQ(PrintToString(*copy), "<?xml version=\"1.0\" standalone=\"no\" ?>");
    delete copy;
}

TEST(XmlTree, CDataBytesGrowAndAreFreed) {
    KRUXMLCData data;
    // Size 0 means no block at all, so null here is the normal answer and not a failure.
    EXPECT_EQ(data.SetSize(0), nullptr);
    EXPECT_EQ(data.AppendSpace(0), nullptr) << "no bytes, no end";
    uint8_t* bytes = data.SetSize(3);
    ASSERT_NE(bytes, nullptr);
    std::memcpy(bytes, "abc", 3);
    // Growing may move the block, so the combined bytes are read through GetData and not through
    // the earlier pointer.
    uint8_t* more = data.AppendSpace(2);
    ASSERT_NE(more, nullptr);
    std::memcpy(more, "de", 2);
    EXPECT_EQ(data.GetLength(), 5u);
    EXPECT_EQ(std::memcmp(data.GetData(), "abcde", 5), 0);
    // Asking for 0 more bytes gives the end of the data, here 5 bytes past the start, and leaves
    // the length alone.
    EXPECT_EQ(data.AppendSpace(0), data.GetData() + 5);
    EXPECT_EQ(data.SetSize(0), nullptr);
    EXPECT_EQ(data.GetLength(), 0u);
    EXPECT_EQ(data.GetData(), nullptr);
}
