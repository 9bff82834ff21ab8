#pragma once

#include <cstdint>

class StringToken;
struct Vector3;

// The sound system as build feedback uses it.
class ISoundSystem {
public:
    virtual ~ISoundSystem() = default;
    virtual void SetGlobalGameParameter(const StringToken& name, float value) = 0;
    // The event by name at a place, facing along the orientation.
    virtual void PostEvent(const StringToken& name, const Vector3& position,
                           const Vector3& orientation) = 0;
    // An interface sound, heard the same wherever the listener is.
    virtual void PostGlobalEvent(const StringToken& name);
};

// Plays a named rumble on one player's controller.
class IRumbleService {
public:
    virtual ~IRumbleService() = default;
    virtual void PlayRumble(const StringToken& name, int32_t player) = 0;
};
