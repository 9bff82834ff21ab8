#pragma once

#include <cstdint>

// Base of shared objects: an intrusive count, and deletion through the virtual destructor
// when the last reference goes. A new object starts at 0; the first holder adds the first
// reference. Main thread only: the count is neither locked nor atomic.
class KRURefCounted {
public:
    KRURefCounted() = default;
    virtual ~KRURefCounted();

    // A copy is a new object with holders of its own, so the count is never copied.
    KRURefCounted(const KRURefCounted& /*other*/) {}
    KRURefCounted& operator=(const KRURefCounted& /*other*/) { return *this; }

    void AddRef() { ++m_refCount; }
    // Drops one reference and deletes the object when none is left; answers the references
    // that remain (0 when the object is gone).
    int32_t Release();

    int32_t GetRefCount() const { return m_refCount; }

private:
    int32_t m_refCount = 0;
};
