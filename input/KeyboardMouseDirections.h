#pragma once

#include "input/helpers/InputValueHelpers.h"

#include <cstdint>

class IPlayerInputDevice;

// The flying camera's directions and look from the PC keyboard and mouse: W/S or the up and
// down arrows, E or D or the right arrow, A or Q or the left arrow; the mouse turns the look.
class KeyboardMouseDirections final : public IFlightInputReader {
public:
    static constexpr float kYawPerCount = 0.001f;
    static constexpr float kPitchPerCount = -0.004f;

    void SetDevice(IPlayerInputDevice* device) override { m_device = device; }
    bool IsForward() const override;
    bool IsBackward() const override;
    bool IsRight() const override;
    bool IsLeft() const override;
    // Whether the mouse moved this frame.
    bool IsMoving() const override;
    void GetTurn(float& yaw, float& pitch) const override;
    void GetCursorPosition(int32_t& x, int32_t& y) const override;

private:
    bool AnyDown(const uint32_t* keys, int count) const;

    IPlayerInputDevice* m_device = nullptr;
};
