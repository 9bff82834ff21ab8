#pragma once

#include <cstdint>

namespace amv::os {

struct LockKeyStates {
    bool capsLock = false;
    bool numLock = false;
    bool scrollLock = false;
};

// Whether each lock is on as the keyboard reports it now; all off without a keyboard.
LockKeyStates GetLockKeyStates();

} // namespace amv::os
