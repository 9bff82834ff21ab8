/*
 * Reads the lock states out of SDL's current modifier mask.
 */
#include "platform/os/LockKeys.h"

#include <SDL_keyboard.h>
#include <SDL_version.h>

namespace amv::os {

LockKeyStates GetLockKeyStates() {
    const SDL_Keymod mod = SDL_GetModState();
    LockKeyStates states;
    states.capsLock = (mod & KMOD_CAPS) != 0;
    states.numLock = (mod & KMOD_NUM) != 0;
#if SDL_VERSION_ATLEAST(2, 0, 18)
    // KMOD_SCROLL came with SDL 2.0.18; with older headers scrollLock stays false.
    states.scrollLock = (mod & KMOD_SCROLL) != 0;
#endif
    return states;
}

} // namespace amv::os
