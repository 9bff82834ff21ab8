#pragma once

#include <cstdint>

namespace amv::os {
struct Mutex;
}

// The platform layer's one lock: unnamed, recursive for the thread that holds it.
class KRMutex {
public:
    static constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

    // A new, free mutex, or null when one cannot be made.
    static KRMutex* Create();

    KRMutex(const KRMutex&) = delete;
    KRMutex& operator=(const KRMutex&) = delete;
    virtual ~KRMutex();

    // True only when the mutex was acquired within the time. A timeout, a failure and a mutex
    // whose owner ended without releasing it all answer false; the caller skips its work.
    virtual bool Wait(uint32_t milliseconds);
    // Releases one acquisition.
    virtual void Release();

protected:
    explicit KRMutex(amv::os::Mutex* handle) : m_handle(handle) {}

private:
    amv::os::Mutex* m_handle;
};
