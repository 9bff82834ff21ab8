#pragma once

#include "core/strings/KRUnicodeString.h"
#include "properties/xml/IPropertyLoader.h"

#include <cstdint>
#include <vector>

class IResourceRequester;
class KRUXMLElement;
class PropertyLoaderRegistry;

// 17 "XMLRef": "val" names another XML file whose root element is one property; the value is
// what that element loads. Names come from data, so they stay under the data root: absolute
// names and names with a ".." step are refused, and so is a file that is already being
// loaded further up (a cycle), each with a report. A file that cannot be had gives no value.
// One top-level reference, with everything it references in turn, has a budget of files and
// of XML nodes: a few small files that each reference the next ones twice would otherwise
// cost millions of loads. Beyond it the top-level reference fails with a report.
class XMLRefLoader final : public IPropertyValueLoader {
public:
    // Neither is owned; a null requester finds no file.
    XMLRefLoader(IResourceRequester* requester, PropertyLoaderRegistry& registry)
        : m_requester(requester), m_registry(registry) {}

    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;

    // Files referenced within files deeper than this are refused, so that a long chain of
    // distinct files cannot run the loader off the stack.
    static constexpr int32_t kMaxNesting = 32;
    // Files (repeats count again: each is loaded again) and XML nodes of those files that one
    // top-level reference may take.
    static constexpr uint32_t kMaxReferencedFiles = 1024;
    static constexpr uint64_t kMaxReferencedNodes = 1024u * 1024;

    // The name as the resource system is asked for it ("\" made "/", "." steps and doubled
    // separators dropped), or false when the name is empty, absolute or climbs with "..".
    static bool NormaliseName(const KRUnicodeString& name, KRUnicodeString& out);

private:
    KRPropertyValueRef* LoadReferenced(const KRUXMLElement& element, void* context);

    IResourceRequester* m_requester;
    PropertyLoaderRegistry& m_registry;
    // Normalised, lower-cased names of the files being loaded, outermost first.
    std::vector<KRUnicodeString> m_inProgress;
    // What the current top-level reference has taken so far.
    uint32_t m_filesTaken = 0;
    uint64_t m_nodesTaken = 0;
    bool m_overBudget = false;
};
