/*
 * Checks how a matrix is filled from the attributes of an XML element: "vRC" sets row R, column C,
 * and whatever is missing or empty takes the identity's value. Both reads start from a matrix
 * scaled by 7, so a value left over from before would show.
 */
#include "core/math/Matrix44.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLElement.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct ElementDeleter {
    void operator()(KRUXMLElement* element) const { delete element; }
};

} // namespace

TEST(Matrix44Xml, ReadsElementsByRowAndColumnWithIdentityDefaults) {
    std::unique_ptr<KRUXMLElement, ElementDeleter> element(KRUXMLElement::Create("Transform"));
    ASSERT_NE(element, nullptr);
    element->SetAttribute("v01", "2.5");   // row 0, column 1
    element->SetAttribute("v10", "-3");    // row 1, column 0
    element->SetAttribute("v32", "1e2");   // translation z
    element->SetAttribute("v22", "0.125"); // a diagonal element given
    element->SetAttribute("v33", "");      // empty counts as missing
    element->SetAttribute("v4", "9");      // not a matrix element

    Matrix44 m;
    m.Scaling(7, 7, 7);
    m.ReadFromXML(*element);
    // Elements lie row by row, so v32 is index 3 * 4 + 2 = 14. The values are exact in a float,
    // which allows an exact comparison.
    const float expected[16] = {1, 2.5f, 0, 0, -3, 1, 0, 0, 0, 0, 0.125f, 0, 0, 0, 100, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m.m[i], expected[i]) << "element (" << i / 4 << ", " << i % 4 << ")";
    }

    // An element without attributes gives the identity.
    std::unique_ptr<KRUXMLElement, ElementDeleter> bare(KRUXMLElement::Create("Transform"));
    ASSERT_NE(bare, nullptr);
    m.Scaling(7, 7, 7);
    m.ReadFromXML(*bare);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m.m[i], Matrix44::Identity().m[i]) << i;
    }
}
