/*
 * Turns mode changes and flips of a device flag into named rumble requests for one player, and
 * stays silent when the rumble service is null.
 */
#include "input/handlers/RumbleHandlers.h"

#include "input/IPlayerInputDevice.h"
#include "world/build/BuildFeedbackServices.h"

void RumblePairHandler::Activate() {
    if (m_rumble != nullptr) {
        m_rumble->PlayRumble(m_a, m_player);
    }
}

void RumblePairHandler::Deactivate() {
    if (m_rumble != nullptr) {
        m_rumble->PlayRumble(m_b, m_player);
    }
}

RumbleOnChangeHandler::RumbleOnChangeHandler(IRumbleService* rumble, IPlayerInputDevice* device,
                                             int32_t player)
    : m_rumble(rumble), m_device(device), m_player(player), m_name("ShortRumbleSoft") {}

void RumbleOnChangeHandler::Update() {
    if (m_device == nullptr) {
        return;
    }
    const bool flag = m_device->GetFlag0();
    if (flag == m_last) {
        return;
    }
    // Stored before the service check, so a flip seen without a service still counts and is not
    // replayed.
    m_last = flag;
    if (m_rumble != nullptr) {
        m_rumble->PlayRumble(m_name, m_player);
    }
}
