/*
 * Keeps two arrays in step: the ordered elements, which own their holders, and file name records
 * sorted for binary search. Append and Insert write the record of an XMLRef element before storing
 * the element, and RemoveAt drops the record before the holder is deleted. Records are keyed by
 * type code and holder rather than by position, so shifting elements leaves them correct.
 */
#include "properties/KRPropertyVector.h"

#include "core/strings/StringToken.h"
#include "properties/KRPropertyValueRef.h"

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace {

// Comparing unrelated pointers with < has no specified order in C++; as integers they give the
// consistent order the sorted records need.
uintptr_t Address(const KRPropertyValueRef* holder) {
    return reinterpret_cast<uintptr_t>(holder);
}

// A static string lets GetFileName return a reference that outlives the call even when there is no
// record.
const KRUnicodeString& EmptyText() {
    static const KRUnicodeString s_empty;
    return s_empty;
}

} // namespace

KRPropertyVector::KRPropertyVector() = default;

KRPropertyVector::~KRPropertyVector() {
    for (KRPropertyVectorElement& element : m_elements) {
        KRPropertyValueRef::Delete(element.holder);
        element.holder = nullptr;
    }
    m_elements.clear();
    m_fileNames.clear();
}

void KRPropertyVector::Visit(IKRPropertyVisitor& visitor) {
    const StringToken noKey;
    // The count is fixed up front, but each element is looked up by index again, because an append
    // by the visitor can reallocate the array and would invalidate an iterator.
    const size_t count = m_elements.size();
    // A visitor that removes elements ends the walk rather than reading past the end.
    for (size_t i = 0; i < count && i < m_elements.size(); ++i) {
        visitor.Visit(noKey, m_elements[i].typeCode, m_elements[i].holder);
    }
}

// Writes no file name record, even for kXMLRefTypeCode.
void KRPropertyVector::AppendValue(int32_t typeCode, KRPropertyValueRef* holder) {
    m_elements.push_back(KRPropertyVectorElement{typeCode, holder});
}

void KRPropertyVector::Append(int32_t recordCapacity, int32_t typeCode, KRPropertyValueRef* holder,
                              const KRUnicodeString& fileName) {
    if (typeCode == kXMLRefTypeCode) {
        // A negative capacity cast to size_t would become an enormous request, so only positive
        // ones get through.
        if (recordCapacity > 0) {
            m_fileNames.reserve(static_cast<size_t>(recordCapacity));
        }
        RecordFileName(typeCode, holder, fileName);
    }
    AppendValue(typeCode, holder);
}

void KRPropertyVector::InsertValue(int32_t index, int32_t typeCode, KRPropertyValueRef* holder) {
    assert(index >= 0 && index <= Count() && "element index out of range");
    if (index < 0 || index > Count()) {
        // The vector was given the holder; dropping it here is the only owner left.
        KRPropertyValueRef::Delete(holder);
        return;
    }
    m_elements.insert(m_elements.begin() + index, KRPropertyVectorElement{typeCode, holder});
}

void KRPropertyVector::Insert(int32_t index, int32_t typeCode, KRPropertyValueRef* holder,
                              const KRUnicodeString& fileName) {
    assert(index >= 0 && index <= Count() && "element index out of range");
    // Checked before RecordFileName, so a rejected insert leaves no record keyed by the address of
    // a deleted holder.
    if (index < 0 || index > Count()) {
        KRPropertyValueRef::Delete(holder);
        return;
    }
    if (typeCode == kXMLRefTypeCode) {
        RecordFileName(typeCode, holder, fileName);
    }
    m_elements.insert(m_elements.begin() + index, KRPropertyVectorElement{typeCode, holder});
}

void KRPropertyVector::RemoveAt(int32_t index) {
    assert(index >= 0 && index < Count() && "element index out of range");
    if (index < 0 || index >= Count()) {
        return;
    }
    // A copy, because the erase below would leave a reference pointing at the next element or past
    // the end.
    const KRPropertyVectorElement element = m_elements[static_cast<size_t>(index)];
    // A record left behind could give its file name to a later holder allocated at the same
    // address with the same type code. Elements without a record get the record count here and
    // skip the erase.
    const size_t record = FindRecord(element.typeCode, element.holder);
    if (record < m_fileNames.size()) {
        m_fileNames.erase(m_fileNames.begin() + static_cast<std::ptrdiff_t>(record));
    }
    // Unlinked before the holder goes, in case its value's destructor reaches back here.
    m_elements.erase(m_elements.begin() + index);
    KRPropertyValueRef::Delete(element.holder);
}

// The reference may point into the records, so it holds only until they next change.
const KRUnicodeString& KRPropertyVector::GetFileName(const KRPropertyVectorElement& element) const {
    const size_t record = FindRecord(element.typeCode, element.holder);
    return record < m_fileNames.size() ? m_fileNames[record].fileName : EmptyText();
}

KRPropertyVectorElement* KRPropertyVector::ElementAt(int32_t index) {
    assert(index >= 0 && index < Count() && "element index out of range");
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return &m_elements[static_cast<size_t>(index)];
}

const KRPropertyVectorElement* KRPropertyVector::ElementAt(int32_t index) const {
    assert(index >= 0 && index < Count() && "element index out of range");
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return &m_elements[static_cast<size_t>(index)];
}

KRPropertyValueRef* KRPropertyVector::HolderAt(int32_t index) const {
    const KRPropertyVectorElement* element = ElementAt(index);
    return element != nullptr ? element->holder : nullptr;
}

// The caller's pointer is left unchanged although the vector now owns the holder, so the caller
// must not delete it.
void KRPropertyVector::Set(const StringToken& /*key*/, int32_t typeCode,
                           KRPropertyValueRef*& holder) {
    AppendValue(typeCode, holder);
}

void KRPropertyVector::RecordFileName(int32_t typeCode, const KRPropertyValueRef* holder,
                                      const KRUnicodeString& fileName) {
    const size_t at = LowerBound(typeCode, holder);
    // LowerBound only tells where the key belongs, so the record found there must still be
    // compared with it.
    if (at < m_fileNames.size() && m_fileNames[at].typeCode == typeCode &&
        m_fileNames[at].holder == holder) {
        // The name may be a reference GetFileName returned for this same record, in which case
        // there is nothing to copy.
        if (&m_fileNames[at].fileName != &fileName) {
            m_fileNames[at].fileName = fileName;
        }
        return;
    }
    // Put in its place: the same order a sort after appending would give.
    m_fileNames.insert(m_fileNames.begin() + static_cast<std::ptrdiff_t>(at),
                       FileNameRecord{typeCode, holder, fileName});
}

size_t KRPropertyVector::LowerBound(int32_t typeCode, const KRPropertyValueRef* holder) const {
    size_t first = 0;
    size_t count = m_fileNames.size();
    // Records before first sort before the key, and those from first + count on do not. With equal
    // type codes and addresses 10, 20, 30, 40, a search for 30 probes index 2 and halves count to
    // 2, then probes index 1, moves first to 2 and ends there.
    while (count > 0) {
        const size_t half = count / 2;
        const FileNameRecord& record = m_fileNames[first + half];
        const bool before =
            record.typeCode < typeCode ||
            (record.typeCode == typeCode && Address(record.holder) < Address(holder));
        if (before) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

size_t KRPropertyVector::FindRecord(int32_t typeCode, const KRPropertyValueRef* holder) const {
    const size_t at = LowerBound(typeCode, holder);
    if (at < m_fileNames.size() && m_fileNames[at].typeCode == typeCode &&
        m_fileNames[at].holder == holder) {
        return at;
    }
    return m_fileNames.size();
}
