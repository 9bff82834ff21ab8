#pragma once

// Holder for objects whose count this code does not manage (some keep it after their
// interface pointer): it keeps no reference, so someone else must hold the object for as
// long as the holder is used.
template <class T>
class KRNonOwningPointer {
public:
    KRNonOwningPointer() = default;
    explicit KRNonOwningPointer(T* object) : m_object(object) {}

    KRNonOwningPointer& operator=(T* object) {
        m_object = object;
        return *this;
    }
    void Reset() { m_object = nullptr; }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};
