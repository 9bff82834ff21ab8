#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// Owned objects by int id, kept sorted by id and found by binary search. Setting an id that
// is present deletes the object it held.
template <class T>
class IdObjectTable {
public:
    IdObjectTable() = default;
    IdObjectTable(const IdObjectTable&) = delete;
    IdObjectTable& operator=(const IdObjectTable&) = delete;

    void Set(int32_t id, std::unique_ptr<T> object) {
        auto at = LowerBound(id);
        if (at != m_entries.end() && at->first == id) {
            // The new object is in place before the old one goes, in case its destructor
            // looks the id up.
            std::unique_ptr<T> old = std::exchange(at->second, std::move(object));
            return;
        }
        m_entries.emplace(at, id, std::move(object));
    }

    // Deletes the id's object; an absent id changes nothing.
    void Remove(int32_t id) {
        auto at = LowerBound(id);
        if (at != m_entries.end() && at->first == id) {
            std::unique_ptr<T> old = std::move(at->second);
            m_entries.erase(at);
        }
    }

    T* Find(int32_t id) const {
        auto at = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                                   [](const Entry& e, int32_t key) { return e.first < key; });
        return at != m_entries.end() && at->first == id ? at->second.get() : nullptr;
    }

    size_t Count() const { return m_entries.size(); }

private:
    using Entry = std::pair<int32_t, std::unique_ptr<T>>;

    typename std::vector<Entry>::iterator LowerBound(int32_t id) {
        return std::lower_bound(m_entries.begin(), m_entries.end(), id,
                                [](const Entry& e, int32_t key) { return e.first < key; });
    }

    std::vector<Entry> m_entries;
};
