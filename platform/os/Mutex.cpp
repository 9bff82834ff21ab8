#include "platform/os/Mutex.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <pthread.h>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#include <sanitizer/tsan_interface.h>
#define AMV_TELL_TSAN_OF_CLOCKLOCK 1
#endif
#endif

namespace amv::os {

struct Mutex {
    pthread_mutex_t handle;
};

Mutex* CreateRecursiveMutex() {
    auto* mutex = new (std::nothrow) Mutex;
    if (mutex == nullptr) {
        return nullptr;
    }
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) {
        delete mutex;
        return nullptr;
    }
    // Robust so that a thread ending while it holds the lock does not block everyone else for
    // good: the next waiter learns of it, as Windows reports an abandoned mutex.
    const bool ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutex_init(&mutex->handle, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    if (!ok) {
        delete mutex;
        return nullptr;
    }
    return mutex;
}

void DestroyMutex(Mutex* mutex) {
    if (mutex == nullptr) {
        return;
    }
    pthread_mutex_destroy(&mutex->handle);
    delete mutex;
}

namespace {

timespec DeadlineAfter(uint32_t milliseconds) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000u);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000u) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

} // namespace

WaitResult WaitMutex(Mutex* mutex, uint32_t milliseconds) {
    if (mutex == nullptr) {
        return WaitResult::Failed;
    }
    int rc = 0;
    if (milliseconds == 0) {
        rc = pthread_mutex_trylock(&mutex->handle);
    } else if (milliseconds == kWaitForever) {
        rc = pthread_mutex_lock(&mutex->handle);
    } else {
        // The monotonic clock, so that setting the wall clock neither stretches nor cuts a wait.
        const timespec deadline = DeadlineAfter(milliseconds);
#ifdef AMV_TELL_TSAN_OF_CLOCKLOCK
        // ThreadSanitizer's runtime (clang 14) does not see pthread_mutex_clocklock: told here,
        // it knows the lock is held and the order the lock gives.
        __tsan_mutex_pre_lock(&mutex->handle, __tsan_mutex_try_lock);
        rc = pthread_mutex_clocklock(&mutex->handle, CLOCK_MONOTONIC, &deadline);
        const bool held = rc == 0 || rc == EOWNERDEAD;
        __tsan_mutex_post_lock(
            &mutex->handle,
            held ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed, 0);
#else
        rc = pthread_mutex_clocklock(&mutex->handle, CLOCK_MONOTONIC, &deadline);
#endif
    }
    switch (rc) {
    case 0:
        return WaitResult::Acquired;
    case EBUSY:
    case ETIMEDOUT:
        return WaitResult::TimedOut;
    case EOWNERDEAD:
        // We hold it now, but whatever it guarded may be half-done. Callers treat this as not
        // acquired and never release it, so hand it back rather than keep it for good.
        pthread_mutex_consistent(&mutex->handle);
        pthread_mutex_unlock(&mutex->handle);
        return WaitResult::Abandoned;
    default:
        return WaitResult::Failed;
    }
}

bool ReleaseMutex(Mutex* mutex) {
    return mutex != nullptr && pthread_mutex_unlock(&mutex->handle) == 0;
}

} // namespace amv::os
