/*
 * Parses a movie's bytes as XML and copies the tree recursively into amv::flash elements, which
 * outlive the parsed document local to Read.
 */
#include "app/MovieDocumentReader.h"

#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/KRUXMLNode.h"

namespace {

bool ConvertElement(const KRUXMLElement& from, amv::flash::Element& to, uint32_t depth,
                    uint32_t limit, std::string& error) {
    // The root is depth 1, so a limit of 2 accepts its children and refuses a grandchild at depth
    // 3.
    if (depth > limit) {
        error = "nested too deep";
        return false;
    }
    to.name = from.Value();
    for (uint32_t i = 0; i < from.GetAttributeCount(); ++i) {
        const KRUXMLAttribute* a = from.GetAttribute(i);
        to.attributes.emplace_back(a->Name(), a->Value());
    }
    for (const KRUXMLNode* n = from.FirstChild(); n != nullptr; n = n->NextSibling()) {
        if (const KRUXMLElement* e = n->ToElement()) {
            // Filled in place; the reference stays valid because the recursion grows only the
            // child's own list. A failure leaves the partial tree in root.
            to.children.emplace_back();
            if (!ConvertElement(*e, to.children.back(), depth + 1, limit, error)) {
                return false;
            }
        } else if (n->ToText() != nullptr) {
            // Text pieces around child elements are joined: "a<b/>c" gives "ac".
            to.text += n->Value();
        }
    }
    return true;
}

} // namespace

bool XmlMovieDocumentReader::Read(const uint8_t* bytes, size_t size, uint32_t depthLimit,
                                  amv::flash::Element& root, std::string& error) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    // Parse gets a C string and would see only the part before a NUL.
    if (text.find('\0') != std::string::npos) {
        error = "holds a NUL byte";
        return false;
    }
    KRUXMLDocument document;
    if (!document.Parse(text.c_str())) {
        error = "not well-formed XML";
        return false;
    }
    const KRUXMLElement* top = document.FirstElement();
    if (top == nullptr) {
        error = "no element";
        return false;
    }
    return ConvertElement(*top, root, 1, depthLimit, error);
}
