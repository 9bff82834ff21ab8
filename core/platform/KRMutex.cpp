/*
 * Wraps one operating-system recursive mutex: Create makes the handle, Wait and Release act on it,
 * and the destructor destroys it.
 */
#include "core/platform/KRMutex.h"

#include "platform/os/Mutex.h"

#include <new>

KRMutex* KRMutex::Create() {
    amv::os::Mutex* handle = amv::os::CreateRecursiveMutex();
    if (handle == nullptr) {
        return nullptr;
    }
    auto* mutex = new (std::nothrow) KRMutex(handle);
    if (mutex == nullptr) {
        // No object took the handle over, so without this it would leak.
        amv::os::DestroyMutex(handle);
    }
    return mutex;
}

KRMutex::~KRMutex() {
    amv::os::DestroyMutex(m_handle);
}

bool KRMutex::Wait(uint32_t milliseconds) {
    return amv::os::WaitMutex(m_handle, milliseconds) == amv::os::WaitResult::Acquired;
}

void KRMutex::Release() {
    amv::os::ReleaseMutex(m_handle);
}
