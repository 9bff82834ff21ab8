#pragma once

// The movie kit reads no XML itself: this reader turns a document of the game's XML code into
// the kit's element tree, for the kit's tests and its fuzz target (the game's own comes with
// its GUI).
#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/KRUXMLNode.h"
#include "platform/flash/Loader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace amv::flash::test {

class XmlReader final : public DocumentReader {
public:
    bool Read(const uint8_t* bytes, size_t size, uint32_t depthLimit, Element& root,
              std::string& error) override {
        const std::string text(reinterpret_cast<const char*>(bytes), size);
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
        return Convert(*top, root, 1, depthLimit, error);
    }

private:
    static bool Convert(const KRUXMLElement& from, Element& to, uint32_t depth, uint32_t limit,
                        std::string& error) {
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
                to.children.emplace_back();
                if (!Convert(*e, to.children.back(), depth + 1, limit, error)) {
                    return false;
                }
            } else if (n->ToText() != nullptr) {
                to.text += n->Value();
            }
        }
        return true;
    }
};

} // namespace amv::flash::test
