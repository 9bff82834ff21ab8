/*
 * Answers a flying camera's questions by reading the device afresh on each call, so no input is
 * stored here. Directions are true while at least one key of their group is down, and opposite
 * directions can both be true. Without a device, directions are false and motion and cursor are
 * zero.
 */
#include "input/KeyboardMouseDirections.h"

#include "input/IPlayerInputDevice.h"

namespace {

constexpr uint32_t kUpKeys[] = {38, 'W'};
constexpr uint32_t kDownKeys[] = {40, 'S'};
constexpr uint32_t kRightKeys[] = {39, 'E', 'D'};
constexpr uint32_t kLeftKeys[] = {37, 'A', 'Q'};

} // namespace

bool KeyboardMouseDirections::AnyDown(const uint32_t* keys, int count) const {
    if (m_device == nullptr) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (m_device->IsKeyDown(keys[i])) {
            return true;
        }
    }
    return false;
}

bool KeyboardMouseDirections::IsForward() const {
    // The count is passed by hand and must match the array's length.
    return AnyDown(kUpKeys, 2);
}

bool KeyboardMouseDirections::IsBackward() const {
    return AnyDown(kDownKeys, 2);
}

bool KeyboardMouseDirections::IsRight() const {
    return AnyDown(kRightKeys, 3);
}

bool KeyboardMouseDirections::IsLeft() const {
    return AnyDown(kLeftKeys, 3);
}

bool KeyboardMouseDirections::IsMoving() const {
    int32_t dx = 0;
    int32_t dy = 0;
    if (m_device != nullptr) {
        m_device->GetMotion(dx, dy);
    }
    return dx != 0 || dy != 0;
}

void KeyboardMouseDirections::GetTurn(float& yaw, float& pitch) const {
    int32_t dx = 0;
    int32_t dy = 0;
    if (m_device != nullptr) {
        m_device->GetMotion(dx, dy);
    }
    // A motion of (100, 100) gives yaw 0.1 and pitch -0.4.
    yaw = kYawPerCount * static_cast<float>(dx);
    pitch = kPitchPerCount * static_cast<float>(dy);
}

void KeyboardMouseDirections::GetCursorPosition(int32_t& x, int32_t& y) const {
    x = 0;
    y = 0;
    if (m_device != nullptr) {
        m_device->GetCursorPosition(x, y);
    }
}
