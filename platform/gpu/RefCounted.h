#pragma once

#include <cstdint>

namespace amv::gpu {

// Intrusive count of every object the device hands out. Objects start with one reference,
// owned by whoever created them; Release at zero deletes.
class RefCounted {
public:
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    uint32_t AddRef() { return ++m_refs; }
    uint32_t Release() {
        const uint32_t left = --m_refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    uint32_t GetRefCount() const { return m_refs; }

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;

private:
    uint32_t m_refs = 1;
};

} // namespace amv::gpu
