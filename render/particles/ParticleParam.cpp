/*
 * Moves element settings between memory, XML and other elements by way of declarations that point
 * at the fields themselves. ReadParams offers each XML child to the declarations still in the
 * list, and ReadXml splits the text into pieces that StoreValue converts by type. WriteParams goes
 * the other way through FormatValue, while CopyParams bypasses text altogether. Since declarations
 * hold bare pointers, the element must outlive its list, and the declared type and count must
 * match the field.
 */
#include "render/particles/ParticleParam.h"

#include "core/strings/KRString.h"
#include "core/strings/StringFormatting.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/KRUXMLText.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Built on the first call rather than at program start, so it does not depend on the order in
// which static objects of different source files are constructed.
const StringToken& ParamName() {
    static const StringToken name("param");
    return name;
}

// Integers are read as 64-bit decimals and keep their low bits, so "4294967295" (how an
// unassigned handle is written) reads back as -1 in a signed field.
int64_t ParseInteger(const std::string& text) {
    // Parsing stops at the first character that is not a digit, so "12abc" gives 12, and text
    // without a number gives 0. There is no error report.
    return std::strtoll(text.c_str(), nullptr, 10);
}

// The caller guarantees that index is below the declared count; nothing here checks it.
void StoreValue(ParticleParamType type, void* values, uint32_t index, const std::string& text) {
    switch (type) {
    case ParticleParamType::kBool:
        // Only these two exact spellings mean true; "True" or "yes" stores false.
        static_cast<bool*>(values)[index] = text == "true" || text == "1";
        break;
    case ParticleParamType::kUInt8:
        // Keeps the low eight bits: "300" is stored as 44 and "-1" as 255.
        static_cast<uint8_t*>(values)[index] = static_cast<uint8_t>(ParseInteger(text));
        break;
    case ParticleParamType::kInt16:
        static_cast<int16_t*>(values)[index] = static_cast<int16_t>(ParseInteger(text));
        break;
    case ParticleParamType::kInt32:
        static_cast<int32_t*>(values)[index] = static_cast<int32_t>(ParseInteger(text));
        break;
    case ParticleParamType::kUInt32:
        static_cast<uint32_t*>(values)[index] = static_cast<uint32_t>(ParseInteger(text));
        break;
    case ParticleParamType::kFloat:
        static_cast<float*>(values)[index] =
            static_cast<float>(StringFormatting::ParseDouble(text.c_str()));
        break;
    case ParticleParamType::kString:
        static_cast<KRString*>(values)[index].AssignChars(text.data(),
                                                          static_cast<uint32_t>(text.size()));
        break;
    }
}

void FormatValue(ParticleParamType type, const void* values, uint32_t index, KRString& out) {
    switch (type) {
    case ParticleParamType::kBool:
        out.AssignBool(static_cast<const bool*>(values)[index]);
        break;
    case ParticleParamType::kUInt8:
        out.Format("%d", static_cast<int>(static_cast<const uint8_t*>(values)[index]));
        break;
    case ParticleParamType::kInt16:
        out.Format("%d", static_cast<int>(static_cast<const int16_t*>(values)[index]));
        break;
    case ParticleParamType::kInt32:
        out.Format("%d", static_cast<int>(static_cast<const int32_t*>(values)[index]));
        break;
    case ParticleParamType::kUInt32:
        // Unsigned formatting keeps the upper half of the range positive: 4294967295 is written in
        // full, not as -1, and ParseInteger reads it back to the same bits.
        out.Format("%u", static_cast<unsigned>(static_cast<const uint32_t*>(values)[index]));
        break;
    case ParticleParamType::kFloat:
        out.AssignFloat(static_cast<const float*>(values)[index]);
        break;
    case ParticleParamType::kString:
        out = static_cast<const KRString*>(values)[index];
        break;
    }
}

size_t ValueSize(ParticleParamType type) {
    switch (type) {
    case ParticleParamType::kBool:
    case ParticleParamType::kUInt8:
        return 1;
    case ParticleParamType::kInt16:
        return 2;
    case ParticleParamType::kInt32:
    case ParticleParamType::kUInt32:
    case ParticleParamType::kFloat:
        return 4;
    case ParticleParamType::kString:
        return sizeof(KRString);
    }
    // A type outside the enum has size 0, so CopyParams copies no bytes for it.
    return 0;
}

} // namespace

// Each mismatch returns before anything is stored, so ReadParams can offer the same node to the
// next declaration.
bool ParticleParamDecl::ReadXml(const KRUXMLNode* node) const {
    if (node == nullptr || node->GetKind() != KRUXMLNode::kElement ||
        node->GetValue() != ParamName()) {
        return false;
    }
    const KRUXMLElement* element = node->ToElement();
    // A missing id reads as -1, so such an element matches no declaration whose id is zero or
    // above.
    if (element->IntAttribute(StringToken("id"), -1) != id) {
        return false;
    }
    const KRUXMLNode* child = element->FirstChild();
    if (child == nullptr || child->GetKind() != KRUXMLNode::kText) {
        return false;
    }
    const char* text = child->Value();
    // Without text the field keeps the value it had, and the false result leaves the declaration
    // available to a later element.
    if (text == nullptr || text[0] == '\0') {
        return false;
    }

    // One scan: commas outside quotes end pieces; a quoted piece ends at its closing quote, so
    // a comma right after it ends an empty piece. Pieces beyond count are dropped.
    uint32_t stored = 0;
    // Fewer pieces than count leave the rest alone: with count 3 and the text "0.5,2" the third
    // value stays as it was.
    auto take = [&](const char* from, const char* to) {
        if (stored < count) {
            StoreValue(type, value, stored, std::string(from, to));
        }
        ++stored;
    };
    const char* start = text;
    bool inQuotes = false;
    const char* p = text;
    for (; *p != '\0'; ++p) {
        // For the text "a,b" in quotes, the opening quote moves start past itself, the comma is
        // skipped while inQuotes is set, and the closing quote stores a,b as one piece.
        if (*p == '"') {
            if (inQuotes) {
                take(start, p);
            }
            inQuotes = !inQuotes;
            start = p + 1;
        } else if (*p == ',' && !inQuotes) {
            take(start, p);
            start = p + 1;
        }
    }
    // The last piece has no comma to end it. After a trailing comma or closing quote start equals
    // p, so "1,2," stores two values and no empty third.
    if (start != p) {
        take(start, p);
    }
    return true;
}

void ParticleParamDecl::WriteXml(KRUXMLElement& parent) const {
    KRUXMLElement* element = KRUXMLElement::Create(ParamName());
    if (element == nullptr) {
        return;
    }
    // Linked before it is filled, so the early return for a count of 0 still leaves the element in
    // parent.
    parent.LinkEndChild(element);
    element->SetAttribute(StringToken("label"), label != nullptr ? label : "");
    element->SetIntAttribute(StringToken("id"), id);
    // ReadXml ignores type, usage and count and relies on its own declaration; of the attributes,
    // only id matters for reading.
    element->SetIntAttribute(StringToken("type"), static_cast<int>(type));
    element->SetIntAttribute(StringToken("usage"), static_cast<int>(usage));
    element->SetIntAttribute(StringToken("count"), static_cast<int>(count));
    if (count == 0) {
        return;
    }
    KRString joined;
    KRString piece;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) {
            joined.AppendChars(", ");
        }
        FormatValue(type, value, i, piece);
        joined.Append(piece);
    }
    KRUXMLText* text = KRUXMLText::Create(joined.CStr());
    if (text != nullptr) {
        element->LinkEndChild(text);
    }
}

bool ParticleParamDeclList::Add(const char* label, int32_t id, ParticleParamType type,
                                uint32_t usage, uint32_t count, void* value) {
    if (m_count >= kCapacity) {
        return false;
    }
    // Stores the label and value pointers, not what they point to, so both must stay valid as long
    // as the list is used.
    m_decls[m_count++] = ParticleParamDecl{label, id, type, usage, count, value};
    return true;
}

// Closes the gap by shifting: removing index 1 from A, B, C, D leaves A, C, D. An index past the
// end changes nothing.
void ParticleParamDeclList::RemoveAt(uint32_t index) {
    if (index >= m_count) {
        return;
    }
    for (uint32_t i = index + 1; i < m_count; ++i) {
        m_decls[i - 1] = m_decls[i];
    }
    --m_count;
}

void ReadParams(ParticleParamDeclList& decls, const KRUXMLElement& element) {
    for (const KRUXMLNode* child = element.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        for (uint32_t i = 0; i < decls.Count(); ++i) {
            if (decls[i].ReadXml(child)) {
                decls.RemoveAt(i);
                // The child is used up, and RemoveAt has moved another declaration into slot i, so
                // the search must start afresh with the next child. A child that nobody reads is
                // skipped.
                break;
            }
        }
    }
}

void WriteParams(const ParticleParamDeclList& decls, KRUXMLElement& element) {
    for (uint32_t i = 0; i < decls.Count(); ++i) {
        decls[i].WriteXml(element);
    }
}

// Pairs declarations by position and never compares ids, so both lists must have been built in the
// same order. Surplus declarations or values on either side are left out.
bool CopyParams(const ParticleParamDeclList& destination, const ParticleParamDeclList& source) {
    const uint32_t n = destination.Count() < source.Count() ? destination.Count() : source.Count();
    for (uint32_t i = 0; i < n; ++i) {
        const ParticleParamDecl& to = destination[i];
        const ParticleParamDecl& from = source[i];
        const uint32_t count = to.count < from.count ? to.count : from.count;
        if (to.type != from.type) {
            continue;
        }
        // Strings go through KRString's own assignment, because a byte copy would bypass whatever
        // the class does when copied.
        if (to.type == ParticleParamType::kString) {
            for (uint32_t k = 0; k < count; ++k) {
                static_cast<KRString*>(to.value)[k] = static_cast<const KRString*>(from.value)[k];
            }
        } else {
            // Three floats copy 4 * 3 = 12 bytes. The two fields must not overlap, as memcpy
            // requires.
            std::memcpy(to.value, from.value, ValueSize(to.type) * count);
        }
    }
    return true;
}
