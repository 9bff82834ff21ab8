/*
 * Holds build records as property values it does not interpret, taking them in and giving them out
 * as clones.
 */
#include "world/setting/BuildRecordSet.h"

#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"

#include <new>

namespace {

void AppendClones(const KRPropertyVector& from, KRPropertyVector& to) {
    for (const KRPropertyVectorElement* element = from.Begin(); element != from.End(); ++element) {
        // A value that yields no clone is left out, so the target can gain fewer elements than the
        // source has.
        if (KRPropertyValueRef* copy = KRPropertyValueRef::Clone(element->holder)) {
            to.AppendValue(element->typeCode, copy);
        }
    }
}

} // namespace

// If the allocation fails the pointer is null, and Write and Append do nothing.
VerbatimBuildRecordSet::VerbatimBuildRecordSet()
    : m_records(new (std::nothrow) KRPropertyVector()) {}

VerbatimBuildRecordSet::~VerbatimBuildRecordSet() = default;

void VerbatimBuildRecordSet::Write(KRPropertyVector& out) const {
    if (m_records != nullptr) {
        AppendClones(*m_records, out);
    }
}

void VerbatimBuildRecordSet::Append(const KRPropertyVector& records) {
    // The set's own list is refused: AppendClones would be walking a vector that grows under it.
    if (m_records != nullptr && &records != m_records.Get()) {
        AppendClones(records, *m_records);
    }
}
