#pragma once

#include <cstdint>

// The tool well's camera panel, through which the player flies to the setting's other stage
// cameras. It knows no alternate cameras yet: it stays idle and its operations do nothing.
class AlternateCameraEngine {
public:
    enum State : int32_t {
        kIdle = 0,
        kOpening = 1,
        kClosing = 2,
        kSelecting = 3,
        kSwitching = 4,
    };

    State GetState() const { return m_state; }
    bool IsIdle() const { return m_state == kIdle; }
    // Opening, closing or switching: the stage view drops its messages meanwhile.
    bool IsInTransition() const {
        return m_state == kOpening || m_state == kClosing || m_state == kSwitching;
    }
    bool HasCameras() const { return false; }
    void Open() {}
    // True when the panel closed (only from its selection view).
    bool Close() { return false; }
    // Fractions of the screen.
    void Hover(float /*x*/, float /*y*/) {}
    void Press(int32_t /*index*/) {}
    // True when it moved the camera.
    bool Update(float /*dt*/) { return false; }

private:
    State m_state = kIdle;
};
