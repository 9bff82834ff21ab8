/*
 * Packs the held modifier keys and the switched-on locks into one byte of the movie player's
 * modifier bits.
 */
#include "ui/GuiKeyModifiers.h"

#include "core/platform/IInputStateReader.h"
#include "platform/flash/MovieView.h"
#include "platform/os/LockKeys.h"

uint8_t GuiKeyModifiers::GetModifiers() {
    namespace km = amv::flash::KeyModifier;
    uint8_t bits = 0;
    // Without key states the Shift, Ctrl and Alt bits stay clear, while the locks are still
    // reported.
    if (m_keys != nullptr) {
        // The generic modifier codes: Shift 16, Ctrl 17, Alt 18.
        bits |= m_keys->IsKeyDown(16) ? km::Shift : 0;
        bits |= m_keys->IsKeyDown(17) ? km::Ctrl : 0;
        bits |= m_keys->IsKeyDown(18) ? km::Alt : 0;
    }
    const amv::os::LockKeyStates locks = amv::os::GetLockKeyStates();
    bits |= locks.capsLock ? km::CapsLock : 0;
    bits |= locks.numLock ? km::NumLock : 0;
    bits |= locks.scrollLock ? km::ScrollLock : 0;
    return bits;
}
