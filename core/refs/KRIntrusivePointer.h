#pragma once

#include <cstddef>
#include <utility>

// Counted pointer over any object with AddRef and Release (KRURefCounted, and interfaces
// that keep their count elsewhere). Holds exactly one reference to its pointee, or null.
template <class T>
class KRIntrusivePointer {
public:
    KRIntrusivePointer() = default;
    KRIntrusivePointer(std::nullptr_t) {} // NOLINT(google-explicit-constructor)
    // Adds a reference of its own; the caller keeps the one it had.
    explicit KRIntrusivePointer(T* object) : m_object(object) {
        if (m_object != nullptr) {
            m_object->AddRef();
        }
    }
    KRIntrusivePointer(const KRIntrusivePointer& other) : KRIntrusivePointer(other.m_object) {}
    KRIntrusivePointer(KRIntrusivePointer&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr)) {}
    ~KRIntrusivePointer() { Release(); }

    KRIntrusivePointer& operator=(const KRIntrusivePointer& other) {
        AssignFrom(other.m_object);
        return *this;
    }
    KRIntrusivePointer& operator=(KRIntrusivePointer&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(m_object, std::exchange(other.m_object, nullptr));
            if (old != nullptr) {
                old->Release();
            }
        }
        return *this;
    }

    // Holding the same pointee again changes nothing. The new pointee gains its reference
    // before the old one is released, in case the old one was all that kept it alive.
    void AssignFrom(T* object) {
        if (object == m_object) {
            return;
        }
        if (object != nullptr) {
            object->AddRef();
        }
        T* old = std::exchange(m_object, object);
        if (old != nullptr) {
            old->Release();
        }
    }

    // Both give up the reference and leave the pointer null, so a second call is harmless.
    void Reset() { Release(); }
    void Release() {
        T* old = std::exchange(m_object, nullptr);
        if (old != nullptr) {
            old->Release();
        }
    }

    // Hands the pointee out with a reference of its own (null when there is none).
    void Copy(T*& out) const {
        out = m_object;
        if (m_object != nullptr) {
            m_object->AddRef();
        }
    }

    void Swap(KRIntrusivePointer& other) noexcept { std::swap(m_object, other.m_object); }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    bool operator==(const KRIntrusivePointer& other) const { return m_object == other.m_object; }
    bool operator==(const T* object) const { return m_object == object; }

private:
    T* m_object = nullptr;
};
