#pragma once

#include "core/strings/StringToken.h"
#include "properties/input/InputHandler.h"

#include <cstdint>

class IPlayerInputDevice;
class IRumbleService;

// Plays rumble A when its mode comes and B when it goes.
class RumblePairHandler final : public InputHandler {
public:
    RumblePairHandler(IRumbleService* rumble, int32_t player, const StringToken& onActivate,
                      const StringToken& onDeactivate)
        : m_rumble(rumble), m_player(player), m_a(onActivate), m_b(onDeactivate) {}

    void Activate() override;
    void Deactivate() override;

private:
    IRumbleService* m_rumble;
    int32_t m_player;
    StringToken m_a;
    StringToken m_b;
};

// A short soft rumble whenever the device's window flag changes, the first time it comes on
// included.
class RumbleOnChangeHandler final : public InputHandler {
public:
    RumbleOnChangeHandler(IRumbleService* rumble, IPlayerInputDevice* device, int32_t player);

    void Update() override;

private:
    IRumbleService* m_rumble;
    IPlayerInputDevice* m_device;
    int32_t m_player;
    StringToken m_name;
    bool m_last = false;
};
