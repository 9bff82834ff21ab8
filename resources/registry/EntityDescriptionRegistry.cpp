/*
 * Caches entity descriptions in a map and loads the missing ones through the resource database.
 * Look-ups and removals first fold the id to lower case, and a load that succeeds is stored
 * through the same insertion that outside callers use. The map's pointers keep the descriptions
 * referenced until they are removed, replaced or cleared.
 */
#include "resources/registry/EntityDescriptionRegistry.h"

#include "core/memory/IMemoryReportSink.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "resources/system/ResourceRequests.h"

namespace {

constexpr int32_t kPropertyMapTypeCode = 16;

// Has to be applied on every path that takes an id from outside, because tokens of differently
// cased texts are different map keys.
UnicodeStringToken LowerCaseId(const UnicodeStringToken& id) {
    KRUnicodeString text(id.GetString());
    text.ToLower();
    return UnicodeStringToken(text);
}

const StringToken& DescriptionsKey() {
    static const StringToken key("Descriptions");
    return key;
}

} // namespace

EntityDescriptionRegistry::EntityDescriptionRegistry(ResourceDatabase& database,
                                                     IMemoryReportSink* sink)
    : m_database(database), m_sink(sink) {}

EntityDescriptionRegistry::~EntityDescriptionRegistry() = default;

void EntityDescriptionRegistry::ListDescriptions(IKRPropertyContainer& map) const {
    auto* list = new KRPropertyVector();
    // Keeps a reference to the new list while it is filled and handed over; it is dropped on
    // return, leaving the list to the map.
    KRIntrusivePointer<KRPropertyVector> hold(list);
    for (const auto& [id, description] : m_descriptions) {
        list->AppendValue(kPropertyMapTypeCode, MakeRefObjectValue(description.Get()));
    }
    KRPropertyMap::SetObject(map, DescriptionsKey(), list);
}

void EntityDescriptionRegistry::Clear() {
    m_descriptions.clear();
}

void EntityDescriptionRegistry::Remove(const UnicodeStringToken& id) {
    m_descriptions.erase(LowerCaseId(id));
}

bool EntityDescriptionRegistry::Holds(const UnicodeStringToken& id) const {
    return m_descriptions.find(LowerCaseId(id)) != m_descriptions.end();
}

void EntityDescriptionRegistry::Get(KRIntrusivePointer<IKRPropertyContainer>& out,
                                    const UnicodeStringToken& id) {
    const UnicodeStringToken key = LowerCaseId(id);
    const auto it = m_descriptions.find(key);
    if (it != m_descriptions.end()) {
        out = it->second;
        return;
    }
    // The folded key, not the caller's spelling, is requested and stored, so the next look-up in
    // any case finds this entry. A failed load leaves no entry, so a later call tries again.
    out = RequestPropertyMapRef(m_database, key, true);
    if (out) {
        Add(key, out.Get());
    }
}

void EntityDescriptionRegistry::GetByName(KRIntrusivePointer<IKRPropertyContainer>& out,
                                          const StringToken& id) {
    KRUnicodeString wide;
    wide.AssignNarrow(id.CStr());
    Get(out, UnicodeStringToken(wide));
}

void EntityDescriptionRegistry::Add(const UnicodeStringToken& id,
                                    IKRPropertyContainer* description) {
    // An emplace on an existing key leaves the old value in place, which is why the replacement
    // below is a separate step. The id is used as given, without folding; a mixed-case one would
    // be stored where the other methods cannot find it.
    auto [it, inserted] =
        m_descriptions.emplace(id, KRIntrusivePointer<IKRPropertyContainer>(description));
    if (inserted) {
        return;
    }
    if (m_sink != nullptr) {
        m_sink->Write(kDuplicateIdText);
    }
    it->second.AssignFrom(description);
}
