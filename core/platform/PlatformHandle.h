#pragma once

#include <cstdint>

// A system handle (a thread, a window) carried as one pointer-sized value; 0 is none.
class PlatformHandle {
public:
    PlatformHandle() = default;
    explicit PlatformHandle(uintptr_t value) : m_value(value) {}
    PlatformHandle(const PlatformHandle&) = default;
    PlatformHandle& operator=(const PlatformHandle&) = default;
    virtual ~PlatformHandle() = default;

    virtual bool Equals(const PlatformHandle& other) const { return m_value == other.m_value; }
    virtual void Assign(const PlatformHandle& other) { m_value = other.m_value; }

    uintptr_t GetValue() const { return m_value; }
    void SetValue(uintptr_t value) { m_value = value; }

private:
    uintptr_t m_value = 0;
};
