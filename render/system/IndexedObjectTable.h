#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Objects kept by a small integer index that stays valid while the object lives. Freed
// indices are handed out again, the most recently freed first, so the table never grows past
// the largest number of objects alive at once.
template <typename T>
class IndexedObjectTable {
public:
    explicit IndexedObjectTable(bool deleteOnRelease) : m_deleteOnRelease(deleteOnRelease) {}
    ~IndexedObjectTable() { Clear(); }
    IndexedObjectTable(const IndexedObjectTable&) = delete;
    IndexedObjectTable& operator=(const IndexedObjectTable&) = delete;

    // -1 for null.
    int32_t Add(T* object) {
        if (object == nullptr) {
            return -1;
        }
        if (!m_free.empty()) {
            const int32_t index = m_free.back();
            m_free.pop_back();
            m_objects[static_cast<size_t>(index)] = object;
            ++m_count;
            return index;
        }
        m_objects.push_back(object);
        ++m_count;
        return static_cast<int32_t>(m_objects.size() - 1);
    }

    // An index outside the table, or of a slot already empty, is ignored: freeing a slot
    // twice would hand the same index to two objects later.
    void Remove(int32_t index) {
        if (index < 0 || static_cast<size_t>(index) >= m_objects.size()) {
            return;
        }
        T*& slot = m_objects[static_cast<size_t>(index)];
        if (slot == nullptr) {
            return;
        }
        if (m_deleteOnRelease) {
            delete slot;
        }
        slot = nullptr;
        m_free.push_back(index);
        --m_count;
    }

    T* Get(int32_t index) const {
        if (index < 0 || static_cast<size_t>(index) >= m_objects.size()) {
            return nullptr;
        }
        return m_objects[static_cast<size_t>(index)];
    }

    // Calls f(object) for every live object in index order.
    template <typename F>
    void ForEach(F&& f) const {
        for (T* object : m_objects) {
            if (object != nullptr) {
                f(object);
            }
        }
    }

    // Removes every object (deleting them when the table owns them).
    void Clear() {
        for (size_t i = 0; i < m_objects.size(); ++i) {
            Remove(static_cast<int32_t>(i));
        }
        m_objects.clear();
        m_free.clear();
        m_count = 0;
    }

    uint32_t GetCount() const { return m_count; }
    size_t GetSlotCount() const { return m_objects.size(); }

private:
    std::vector<T*> m_objects;
    std::vector<int32_t> m_free;
    uint32_t m_count = 0;
    bool m_deleteOnRelease;
};
