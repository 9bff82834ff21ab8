/*
 * Keeps the photographs in one vector sorted by id, so a lookup by id is a binary search and a
 * position in the vector is the position in id order. Add has to restore that order before
 * anything else runs, because Find, Remove and Add itself search through LowerBound. Failed
 * lookups share one null record instead of answering null.
 */
#include "input/PhotoImageStore.h"

#include "input/records/PhotoRecords.h"

#include <algorithm>

PhotoImageSource* PhotoImageStore::NullRecord() {
    // One reference that is never given back, so that no holder can delete it.
    static PhotoImageSource* const record = [] {
        auto* made = new PhotoImageSource(0, nullptr, nullptr);
        made->AddRef();
        return made;
    }();
    return record;
}

PhotoImageStore::PhotoImageStore() = default;

PhotoImageStore::~PhotoImageStore() {
    Clear();
}

std::vector<PhotoImageStore::Entry>::iterator PhotoImageStore::LowerBound(int32_t id) {
    // Gives the first entry whose id is not below the key, so callers still compare the id. With
    // 2, 5 and 9 held, asking for 6 stops at 9, which is no match.
    return std::lower_bound(m_entries.begin(), m_entries.end(), id,
                            [](const Entry& entry, int32_t key) { return entry.first < key; });
}

PhotoImageSource* PhotoImageStore::Find(int32_t id) {
    const auto found = LowerBound(id);
    return found != m_entries.end() && found->first == id ? found->second.Get() : NullRecord();
}

bool PhotoImageStore::Add(PhotoImageSource* record) {
    if (record == nullptr || record == NullRecord()) {
        return false;
    }
    // The id is copied into the entry here, and later searches compare that copy without asking
    // the record again.
    const int32_t id = record->GetId();
    const auto found = LowerBound(id);
    if (found != m_entries.end() && found->first == id) {
        // Replacing a record with itself would let it go before it is kept again.
        if (found->second.Get() != record) {
            found->second = KRIntrusivePointer<PhotoImageSource>(record);
        }
        return true;
    }
    m_entries.emplace_back(id, KRIntrusivePointer<PhotoImageSource>(record));
    // The new entry went in at the end, so the vector is out of order until this sort is done.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.first < b.first; });
    return true;
}

void PhotoImageStore::Remove(int32_t id) {
    const auto found = LowerBound(id);
    if (found != m_entries.end() && found->first == id) {
        m_entries.erase(found);
    }
}

void PhotoImageStore::Clear() {
    m_entries.clear();
}

PhotoImageSource* PhotoImageStore::At(int32_t index) {
    if (index < 0 || index >= Count()) {
        return NullRecord();
    }
    return m_entries[static_cast<size_t>(index)].second.Get();
}
