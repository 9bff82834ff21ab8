/*
 * Finds the loader for a property type or an XML node. Loaders sit in a vector sorted by type
 * code, which registration keeps in order and lookup searches by halving. A CDATA node is passed
 * to its own registry, while an element is resolved from its "type" attribute to a code and then
 * to a loader. Problems found here are formatted once and go to the error sink, or to the general
 * property error report when there is none.
 */
#include "properties/xml/PropertyLoaderRegistry.h"

#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLCData.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/KRUXMLText.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/xml/CDataPropertyLoaderRegistry.h"
#include "properties/xml/IErrorSink.h"
#include "properties/xml/IPropertyLoader.h"

#include <algorithm>
#include <cstdarg>

namespace {

const StringToken& TypeKey() {
    static const StringToken token("type");
    return token;
}

const StringToken& NameKey() {
    static const StringToken token("name");
    return token;
}

// Empty text counts as blank too.
bool IsBlankText(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return false;
        }
    }
    return true;
}

} // namespace

PropertyLoaderRegistry::PropertyLoaderRegistry(IErrorSink* errorSink,
                                               CDataPropertyLoaderRegistry* cdataRegistry)
    : m_errorSink(errorSink), m_cdataRegistry(cdataRegistry) {}

// Destroying the owned loaders needs the complete IPropertyLoader type, which this file includes.
PropertyLoaderRegistry::~PropertyLoaderRegistry() = default;

// Takes ownership of the loader. The call order is kept apart from the sorted vector and includes
// repeats: codes 5, 3, 5 leave 5, 3, 5 in the order but only 3 and 5 among the loaders.
void PropertyLoaderRegistry::Register(int32_t code, IPropertyLoader* loader) {
    m_order.push_back(code);
    auto it = std::lower_bound(m_loaders.begin(), m_loaders.end(), code,
                               [](const auto& entry, int32_t c) { return entry.first < c; });
    if (it != m_loaders.end() && it->first == code) {
        // Deletes the loader registered before, so pointers that FindLoader gave out for this code
        // end here.
        it->second.reset(loader);
        return;
    }
    // The search stopped at the first larger code, so inserting there keeps the vector sorted, as
    // both binary searches require.
    m_loaders.emplace(it, code, std::unique_ptr<IPropertyLoader>(loader));
}

IPropertyLoader* PropertyLoaderRegistry::FindLoader(int32_t code) const {
    auto it = std::lower_bound(m_loaders.begin(), m_loaders.end(), code,
                               [](const auto& entry, int32_t c) { return entry.first < c; });
    // A code registered with a null loader is reported like an unknown one.
    if (it != m_loaders.end() && it->first == code && it->second != nullptr) {
        return it->second.get();
    }
    Report("No property loader found for property type '%s'.", PropertyTypeName(code));
    return nullptr;
}

IPropertyLoader* PropertyLoaderRegistry::FindLoaderForElement(const KRUXMLNode& node,
                                                              int32_t* typeCode,
                                                              StringToken* name) const {
    // Must come before the element checks: a CDATA node has no "type" attribute and would be
    // reported for lacking one.
    if (node.GetKind() == KRUXMLNode::kCData) {
        if (m_cdataRegistry == nullptr) {
            return nullptr;
        }
        return m_cdataRegistry->FindLoaderForCData(static_cast<const KRUXMLCData&>(node), typeCode,
                                                   name);
    }
    const KRUXMLElement* element = node.ToElement();
    if (element == nullptr) {
        // Layout between elements is not a property; any other text is one without a type.
        if (node.GetKind() == KRUXMLNode::kText && IsBlankText(node.Value())) {
            return nullptr;
        }
        Report("Property missing 'type' attribute");
        return nullptr;
    }
    const StringToken type = element->TokenAttribute(TypeKey(), StringToken());
    if (type.IsEmpty()) {
        Report("Property missing 'type' attribute");
        return nullptr;
    }
    const int32_t code = PropertyTypeFromName(type.CStr());
    // Both outputs are optional. They are filled before the loader search, so the caller has the
    // name and code even when no loader is found; an element without a type leaves them untouched.
    if (name != nullptr) {
        *name = element->TokenAttribute(NameKey(), StringToken());
    }
    if (typeCode != nullptr) {
        *typeCode = code;
    }
    return FindLoader(code);
}

// Has to be called before the new value is set, or it would find that value itself. It only
// reports; the caller decides what becomes of the key.
void PropertyLoaderRegistry::ReportDuplicateKey(const IKRPropertyContainer& container,
                                                const StringToken& key) const {
    if (container.Find(key) != KRPropertyMap::NullValue()) {
        Report("Duplicate key '%s' found loading from XML!", key.CStr());
    }
}

void PropertyLoaderRegistry::Report(const char* format, ...) const {
    KRString text;
    va_list args;
    va_start(args, format);
    text.FormatV(format, args);
    va_end(args);
    if (m_errorSink != nullptr) {
        m_errorSink->Report(text.CStr());
    } else {
        // Passed as an argument because the text is already formatted: a key such as "50%d" would
        // otherwise be read as a format again and ask for an argument that was not given.
        ReportPropertyError("%s", text.CStr());
    }
}
