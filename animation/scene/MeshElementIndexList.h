#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What an index list is built over: something made of a number of elements (a mesh of
// sections).
class IMeshElementSource {
public:
    virtual ~IMeshElementSource() = default;
    virtual int32_t GetElementCount() const = 0;
};

// One entry per element of its source, in order from 0: the element's index and the list
// itself, so that an entry handed on leads back to the list (and to what a derived list keeps
// beside it). A source that reports no elements, or a negative count, gives no entries.
class MeshElementIndexList {
public:
    struct Entry {
        int32_t index = 0;
        MeshElementIndexList* owner = nullptr;
    };

    explicit MeshElementIndexList(const IMeshElementSource& source);
    virtual ~MeshElementIndexList() = default;
    // The entries point at their list: a copy would point at the original.
    MeshElementIndexList(const MeshElementIndexList&) = delete;
    MeshElementIndexList& operator=(const MeshElementIndexList&) = delete;

    const IMeshElementSource& GetSource() const { return m_source; }
    const std::vector<Entry>& GetEntries() const { return m_entries; }

private:
    const IMeshElementSource& m_source;
    std::vector<Entry> m_entries;
};
