#include "XmlTestSupport.h"

#include "core/strings/StringToken.h"
#include "core/util/RandomSequence.h"
#include "core/xml/KRUXMLCData.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/KRUXMLText.h"
#include "core/xml/KRUXMLUnknown.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using xmltest::CountingPools;
using xmltest::MemoryStream;
using xmltest::PrintToStream;
using xmltest::PrintToString;
using xmltest::TreeDifference;

namespace {

// Builds random trees in the form the printer and the reader agree on: texts already
// condensed, a text that a line break follows when printed ends with a space, no two texts
// side by side, no character reference in any text. Deterministic: the core's sequence is
// seeded per document.
class TreeGenerator {
public:
    explicit TreeGenerator(bool withCData) : m_withCData(withCData) {}

    void Fill(KRUXMLDocument& document) {
        const int count = 1 + Below(3);
        for (int i = 0; i < count; ++i) {
            if (Below(6) == 0) {
                document.LinkEndChild(MakeUnknown());
            } else if (m_withCData && Below(8) == 0) {
                document.LinkEndChild(MakeCData());
            } else {
                document.LinkEndChild(MakeElement(1));
            }
        }
    }

private:
    int Below(int n) { return RandomSequence::Next() % n; }

    char Pick(const char* alphabet) {
        return alphabet[Below(static_cast<int>(std::strlen(alphabet)))];
    }

    std::string Word(const char* alphabet, int maxLength) {
        std::string word;
        const int length = 1 + Below(maxLength);
        for (int i = 0; i < length; ++i) {
            word += Pick(alphabet);
        }
        return word;
    }

    // Texts: words of any byte but white space, NUL and '#', joined by single spaces.
    std::string Text(bool leadingSpace, bool trailingSpace) {
        static const char kTextBytes[] = "abcXYZ019&<>\"';:=/!?[]-_\xC3\xA9\xFF\x80";
        std::string text = leadingSpace ? " " : "";
        const int words = 1 + Below(4);
        for (int i = 0; i < words; ++i) {
            if (i > 0) {
                text += ' ';
            }
            text += Word(kTextBytes, 8);
        }
        return trailingSpace ? text + " " : text;
    }

    // Attribute values keep every byte but NUL, and no reference can form without a '#'.
    std::string Value() {
        static const char kValueBytes[] = "ab Z9 \t\n\r&<>\"'=/;\xC3\xA9\x7F";
        return Below(8) == 0 ? std::string() : Word(kValueBytes, 12);
    }

    KRUXMLNode* MakeUnknown() {
        static const char kUnknownBytes[] = "abc DOCTYPE\"'=/?!-[]";
        const std::string body =
            (Below(2) == 0 ? "!" : "?") + Word("ABCDOCTYPE", 6) + " " + Word(kUnknownBytes, 40);
        return KRUXMLUnknown::Create(body.c_str());
    }

    KRUXMLNode* MakeCData() {
        static const char kDataBytes[] = "ab<>&]\n\t \"'\x01\xFE";
        auto* data = KRUXMLCData::Create();
        if (Below(4) != 0) {
            std::string bytes = Word(kDataBytes, 30);
            // "]]>" would end the section early.
            for (size_t at = bytes.find("]]>"); at != std::string::npos; at = bytes.find("]]>")) {
                bytes[at] = 'x';
            }
            std::memcpy(data->SetSize(static_cast<uint32_t>(bytes.size())), bytes.data(),
                        bytes.size());
        }
        return data;
    }

    KRUXMLElement* MakeElement(int depth) {
        static const char* const kNames[] = {"a",      "Property", "PropertyMap", "x-y",
                                             "ns:tag", "_u",       "n1",          "Zoo"};
        static const char* const kAttributes[] = {"name", "type", "val", "id", "x:y",
                                                  "a-b",  "_c",   "d1",  "e",  "f"};
        auto* element = KRUXMLElement::Create(StringToken(kNames[Below(8)]));
        const int attributes = Below(8);
        for (int i = 0; i < attributes; ++i) {
            const std::string value = Value();
            element->SetAttribute(StringToken(kAttributes[Below(10)]), value.c_str());
        }
        const int shape = Below(4);
        if (shape == 1) {
            // One text child prints on one line, so it may end without a space.
            element->LinkEndChild(KRUXMLText::Create(Text(Below(3) == 0, Below(3) == 0).c_str()));
        } else if (shape >= 2 && depth < 6) {
            const int children = 1 + Below(5);
            bool lastWasText = false;
            for (int i = 0; i < children; ++i) {
                const int kind = Below(10);
                if (kind < 3 && !lastWasText) {
                    element->LinkEndChild(KRUXMLText::Create(Text(Below(3) == 0, true).c_str()));
                    lastWasText = true;
                    continue;
                }
                lastWasText = false;
                if (kind == 3) {
                    element->LinkEndChild(MakeUnknown());
                } else if (kind == 4 && m_withCData) {
                    element->LinkEndChild(MakeCData());
                } else {
                    element->LinkEndChild(MakeElement(depth + 1));
                }
            }
            if (lastWasText && children == 1) {
                // A lone text child is the one-line case above; keep this shape multi-line.
                element->LinkEndChild(MakeElement(depth + 1));
            }
        }
        return element;
    }

    bool m_withCData;
};

} // namespace

TEST(XmlRoundTrip, ParsingThePrintGivesTheSameTree) {
    CountingPools pools(4096);
    XMLNodePoolScope scope(&pools);
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        RandomSequence::Seed(seed);
        const bool withCData = seed % 2 == 0;
        KRUXMLDocument original;
        TreeGenerator(withCData).Fill(original);

        // CDATA sections survive streams only; without them both forms are the same text.
        const std::string printed = PrintToStream(original);
        if (!withCData) {
            ASSERT_EQ(PrintToString(original), printed) << "seed " << seed;
        }
        KRUXMLDocument reread;
        ASSERT_TRUE(reread.Parse(printed.c_str())) << "seed " << seed << "\n" << printed;
        ASSERT_EQ(TreeDifference(original, reread), "") << "seed " << seed << "\n" << printed;
        ASSERT_EQ(PrintToStream(reread), printed) << "seed " << seed;
    }
    EXPECT_EQ(pools.ForeignReleases(), 0u);
}
