#pragma once

#include "core/refs/KRURefCounted.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/PropertyVisitors.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class KRPropertyValueRef;

// Type code of elements that came from a referenced file ("XMLRef").
inline constexpr int32_t kXMLRefTypeCode = 17;

// One element: its type code and the holder the vector owns.
struct KRPropertyVectorElement {
    int32_t typeCode = 0;
    KRPropertyValueRef* holder = nullptr;
};

// The list value of the property system: typed elements in order, each with its own type
// code, shared by counted reference (a new vector starts at 0). Elements read from a
// referenced file remember that file's name, so that saving writes them back into it.
// Indexes out of range are caller errors: they assert in debug builds and change nothing
// (or answer null) otherwise. Main thread only.
class KRPropertyVector : public KRURefCounted, public IKRPropertySettable {
public:
    using Iterator = KRPropertyVectorElement*;
    using ConstIterator = const KRPropertyVectorElement*;

    KRPropertyVector();
    ~KRPropertyVector() override;

    KRPropertyVector(const KRPropertyVector&) = delete;
    KRPropertyVector& operator=(const KRPropertyVector&) = delete;

    // Calls the visitor for each element in order, with an empty key. Elements appended by
    // the visitor are not visited.
    void Visit(IKRPropertyVisitor& visitor);

    // The vector takes the holder.
    void AppendValue(int32_t typeCode, KRPropertyValueRef* holder);
    // As AppendValue; an XMLRef element also records its file name (recordCapacity only
    // pre-sizes the records).
    void Append(int32_t recordCapacity, int32_t typeCode, KRPropertyValueRef* holder,
                const KRUnicodeString& fileName);
    // Inserts before index (Count appends). Out of range, the holder is deleted.
    void InsertValue(int32_t index, int32_t typeCode, KRPropertyValueRef* holder);
    void Insert(int32_t index, int32_t typeCode, KRPropertyValueRef* holder,
                const KRUnicodeString& fileName);
    // Drops the element's file name, deletes its holder and closes the gap.
    void RemoveAt(int32_t index);

    // The element's recorded file name, or an empty string (never null).
    const KRUnicodeString& GetFileName(const KRPropertyVectorElement& element) const;

    int32_t Count() const { return static_cast<int32_t>(m_elements.size()); }
    // Null for an index out of range.
    KRPropertyVectorElement* ElementAt(int32_t index);
    const KRPropertyVectorElement* ElementAt(int32_t index) const;
    KRPropertyValueRef* HolderAt(int32_t index) const;

    Iterator Begin() { return m_elements.data(); }
    Iterator End() { return m_elements.data() + m_elements.size(); }
    ConstIterator Begin() const { return m_elements.data(); }
    ConstIterator End() const { return m_elements.data() + m_elements.size(); }

    // Settable side: appends the holder; the key is not used.
    void Set(const StringToken& key, int32_t typeCode, KRPropertyValueRef*& holder) override;

    // Number of recorded file names.
    int32_t FileNameCount() const { return static_cast<int32_t>(m_fileNames.size()); }

private:
    struct FileNameRecord {
        int32_t typeCode = 0;
        const KRPropertyValueRef* holder = nullptr; // not owned
        KRUnicodeString fileName;
    };

    void RecordFileName(int32_t typeCode, const KRPropertyValueRef* holder,
                        const KRUnicodeString& fileName);
    // First record not ordered before (typeCode, holder).
    size_t LowerBound(int32_t typeCode, const KRPropertyValueRef* holder) const;
    // Index of the record of (typeCode, holder), or the record count when there is none.
    size_t FindRecord(int32_t typeCode, const KRPropertyValueRef* holder) const;

    std::vector<KRPropertyVectorElement> m_elements;
    // Sorted by type code, then by holder address.
    std::vector<FileNameRecord> m_fileNames;
};
