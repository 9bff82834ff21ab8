#pragma once

#include <cstdint>

// The input layer's record of the current value of every key code and of the pad's sticks.
// The game controller reads it to report only what changed; the input layer's window event
// sink writes into it what it receives. Sticks read 0 until something is stored.
class IInputStateReader {
public:
    IInputStateReader() = default;
    IInputStateReader(const IInputStateReader&) = delete;
    IInputStateReader& operator=(const IInputStateReader&) = delete;
    virtual ~IInputStateReader() = default;

    virtual float GetAnalogValue(uint32_t code) const = 0;
    virtual void SetAnalogValue(uint32_t code, float value) = 0;
    virtual bool IsKeyDown(uint32_t code) const = 0;
    virtual float GetStickX(uint32_t stick) const = 0;
    virtual float GetStickY(uint32_t stick) const = 0;
    virtual void SetStick(uint32_t stick, float x, float y) = 0;
};
