#pragma once

#include <cstdint>
#include <utility>

namespace amv::physics {

// Intrusive count of the kit's shared objects (shapes, bodies): whoever keeps one holds a
// reference, the world too while a body is in it.
class PhysRefCounted {
public:
    PhysRefCounted() = default;
    PhysRefCounted(const PhysRefCounted&) = delete;
    PhysRefCounted& operator=(const PhysRefCounted&) = delete;

    void AddRef() const { ++m_count; }
    void Release() const {
        if (--m_count == 0) {
            delete this;
        }
    }
    int32_t GetRefCount() const { return m_count; }

protected:
    virtual ~PhysRefCounted() = default;

private:
    mutable int32_t m_count = 0;
};

template <class T>
class PhysRef {
public:
    PhysRef() = default;
    PhysRef(T* object) : m_object(object) { // NOLINT: a pointer takes a reference
        if (m_object != nullptr) {
            m_object->AddRef();
        }
    }
    PhysRef(const PhysRef& other) : PhysRef(other.m_object) {}
    PhysRef(PhysRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ~PhysRef() { Reset(); }
    PhysRef& operator=(PhysRef other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }

    void Reset() {
        if (m_object != nullptr) {
            std::exchange(m_object, nullptr)->Release();
        }
    }
    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

} // namespace amv::physics
