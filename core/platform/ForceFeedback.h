#pragma once

#include <cstdint>

// The rumble device the input configuration keeps. The pad stand-in has no rumble, so its
// one operation does nothing.
class ForceFeedback {
public:
    ForceFeedback() = default;
    ForceFeedback(const ForceFeedback&) = delete;
    ForceFeedback& operator=(const ForceFeedback&) = delete;
    virtual ~ForceFeedback() = default;

    virtual void Play(uint32_t /*effect*/, uint32_t /*strength*/) {}
};
