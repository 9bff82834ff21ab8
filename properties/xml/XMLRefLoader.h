#pragma once

#include "core/strings/KRUnicodeString.h"
#include "properties/xml/IPropertyLoader.h"

#include <cstdint>
#include <vector>

class IResourceRequester;
class PropertyLoaderRegistry;

// 17 "XMLRef": "val" names another XML file whose root element is one property; the value is
// what that element loads. Names come from data, so they stay under the data root: absolute
// names and names with a ".." step are refused, and so is a file that is already being
// loaded further up (a cycle), each with a report. A file that cannot be had gives no value.
class XMLRefLoader final : public IPropertyValueLoader {
public:
    // Neither is owned; a null requester finds no file.
    XMLRefLoader(IResourceRequester* requester, PropertyLoaderRegistry& registry)
        : m_requester(requester), m_registry(registry) {}

    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;

    // Files referenced within files deeper than this are refused, so that a long chain of
    // distinct files cannot run the loader off the stack.
    static constexpr int32_t kMaxNesting = 32;

    // The name as the resource system is asked for it ("\" made "/", "." steps and doubled
    // separators dropped), or false when the name is empty, absolute or climbs with "..".
    static bool NormaliseName(const KRUnicodeString& name, KRUnicodeString& out);

private:
    IResourceRequester* m_requester;
    PropertyLoaderRegistry& m_registry;
    // Normalised, lower-cased names of the files being loaded, outermost first.
    std::vector<KRUnicodeString> m_inProgress;
};
