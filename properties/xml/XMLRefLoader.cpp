/*
 * Follows a reference element to the XML file it names and returns the value loaded from that
 * file's root. Load starts the budgets for an outermost reference, and LoadReferenced takes one
 * file from name check to finished value. The registry's loader for the root may come back into
 * Load for references inside the file; m_inProgress tells such a nested call from an outermost
 * one. The counters and m_overBudget are shared by the whole chain, so a loader object handles one
 * outermost reference at a time.
 */
#include "properties/xml/XMLRefLoader.h"

#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/xml/CoreValueLoaders.h"
#include "properties/xml/PropertyLoaderRegistry.h"

#include <vector>

namespace {

KRString NarrowRefName(const KRUnicodeString& text) {
    KRString out;
    out.AssignWide(text.CStr());
    return out;
}

// Resource names compare without regard to ASCII case.
KRUnicodeString CycleKey(const KRUnicodeString& normalised) {
    KRUnicodeString key = normalised;
    key.ToLower();
    return key;
}

uint64_t CountNodes(const KRUXMLNode& root) {
    uint64_t count = 0;
    // Without recursion: a document may nest deeply.
    std::vector<const KRUXMLNode*> pending{&root};
    while (!pending.empty()) {
        const KRUXMLNode* node = pending.back();
        pending.pop_back();
        ++count;
        for (const KRUXMLNode* child = node->FirstChild(); child != nullptr;
             child = child->NextSibling()) {
            pending.push_back(child);
        }
    }
    return count;
}

} // namespace

bool XMLRefLoader::NormaliseName(const KRUnicodeString& name, KRUnicodeString& out) {
    // This clears out before name is read, so the two must be different objects. After a false
    // return, out may still hold the steps taken so far.
    out = KRUnicodeString(u"");
    const char16_t* text = name.CStr();
    const uint32_t length = name.GetLength();
    if (length == 0) {
        return false;
    }
    if (text[0] == u'/' || text[0] == u'\\') {
        return false;
    }
    for (uint32_t i = 0; i < length; ++i) {
        // Drive letters and URL schemes are absolute too.
        if (text[i] == u':') {
            return false;
        }
    }
    uint32_t start = 0;
    // The name "a\./b//c" splits into "a", ".", "b", an empty step and "c", giving "a/b/c". A ".."
    // is refused even where it would stay inside, as in "a/../b", while "..a" is an ordinary step.
    while (start <= length) {
        uint32_t end = start;
        while (end < length && text[end] != u'/' && text[end] != u'\\') {
            ++end;
        }
        const uint32_t stepLength = end - start;
        const char16_t* step = text + start;
        if (stepLength == 2 && step[0] == u'.' && step[1] == u'.') {
            return false;
        }
        if (stepLength != 0 && !(stepLength == 1 && step[0] == u'.')) {
            if (!out.IsEmpty()) {
                out.AppendChar(u'/');
            }
            KRUnicodeString piece(step, stepLength);
            out.Append(piece);
        }
        start = end + 1;
    }
    return !out.IsEmpty();
}

KRPropertyValueRef* XMLRefLoader::Load(const KRUXMLNode& node, void* context) {
    const KRUXMLElement* element = node.ToElement();
    if (element == nullptr || m_requester == nullptr) {
        return nullptr;
    }
    // An open file means this call is nested, so the counters carry on instead of restarting. Once
    // the budget is gone, further nested references return at once without a request.
    if (!m_inProgress.empty()) {
        return m_overBudget ? nullptr : LoadReferenced(*element, context);
    }
    m_filesTaken = 0;
    m_nodesTaken = 0;
    m_overBudget = false;
    KRPropertyValueRef* holder = LoadReferenced(*element, context);
    if (m_overBudget && holder != nullptr) {
        // Half a value would pass for the whole: the reference fails as one.
        KRPropertyValueRef::Delete(holder);
        holder = nullptr;
    }
    return holder;
}

KRPropertyValueRef* XMLRefLoader::LoadReferenced(const KRUXMLElement& referring, void* context) {
    const KRUXMLElement* element = &referring;
    KRUnicodeString name;
    element->UnicodeAttribute(ValAttribute(), name, KRUnicodeString());
    if (name.IsEmpty()) {
        return nullptr;
    }
    KRUnicodeString normalised;
    if (!NormaliseName(name, normalised)) {
        m_registry.Report("XMLRef file name '%s' is not inside the data root",
                          NarrowRefName(name).CStr());
        return nullptr;
    }
    const KRUnicodeString key = CycleKey(normalised);
    // The list holds just the files still open, so two siblings may name the same file, while a
    // file that names itself in other letter case is stopped.
    for (const KRUnicodeString& open : m_inProgress) {
        if (!open.NotEquals(key)) {
            m_registry.Report("XMLRef cycle: '%s' is already being loaded",
                              NarrowRefName(name).CStr());
            return nullptr;
        }
    }
    if (static_cast<int32_t>(m_inProgress.size()) >= kMaxNesting) {
        m_registry.Report("XMLRef '%s' nests more than %d files deep", NarrowRefName(name).CStr(),
                          kMaxNesting);
        return nullptr;
    }

    // The 1024th file passes and the 1025th sets the flag. A file is counted before it is
    // requested, so one that cannot be had uses up budget too.
    if (m_filesTaken >= kMaxReferencedFiles) {
        m_overBudget = true;
        m_registry.Report("XMLRef '%s' goes beyond the %u files one reference may load",
                          NarrowRefName(name).CStr(), kMaxReferencedFiles);
        return nullptr;
    }
    ++m_filesTaken;
    // The request keeps the name's own letter case; the lower-cased key serves comparison alone.
    // The resource must stay in scope until the load below returns, because root is a raw pointer
    // obtained from it.
    KRIntrusivePointer<IXMLResource> resource =
        m_requester->RequestXML(UnicodeStringToken(normalised), true);
    if (!resource) {
        return nullptr;
    }
    const KRUXMLElement* root = resource->GetRootElement();
    if (root == nullptr) {
        return nullptr;
    }
    // Counting comes before loading, so the file that breaks the limit is never turned into
    // values.
    m_nodesTaken += CountNodes(*root);
    if (m_nodesTaken > kMaxReferencedNodes) {
        m_overBudget = true;
        m_registry.Report("XMLRef '%s' goes beyond the %llu XML nodes one reference may load",
                          NarrowRefName(name).CStr(),
                          static_cast<unsigned long long>(kMaxReferencedNodes));
        return nullptr;
    }
    IPropertyLoader* loader = m_registry.FindLoaderForElement(*root, nullptr, nullptr);
    if (loader == nullptr) {
        return nullptr;
    }
    // The key must be in place during the call, since nested references rely on it for the cycle,
    // depth and outermost checks. It is removed after a null result too.
    m_inProgress.push_back(key);
    KRPropertyValueRef* holder = loader->Load(*root, context);
    m_inProgress.pop_back();
    return holder;
}
