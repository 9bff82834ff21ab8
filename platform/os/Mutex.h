#pragma once

#include <cstdint>

namespace amv::os {

// An unnamed mutex that its owning thread may take again, as the Windows kernel mutex does.
struct Mutex;

enum class WaitResult {
    Acquired,
    TimedOut,
    // The owner ended without releasing it. The mutex has been made usable again and is free.
    Abandoned,
    Failed,
};

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// Null when the mutex cannot be made.
Mutex* CreateRecursiveMutex();
// The mutex must not be held by any thread. Null is accepted.
void DestroyMutex(Mutex* mutex);
// 0 only tries; kWaitForever blocks; other values wait at most that many milliseconds.
WaitResult WaitMutex(Mutex* mutex, uint32_t milliseconds);
// Releases one acquisition; false when the calling thread does not hold the mutex.
bool ReleaseMutex(Mutex* mutex);

} // namespace amv::os
