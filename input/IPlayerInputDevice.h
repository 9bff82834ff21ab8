#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class InputMethodMessage;

// Key codes 0 to 290: below 256 the virtual keys, 256 to 289 mouse, direction pad and pad
// buttons, 290 no key.
inline constexpr uint32_t kInputKeyCount = 291;
inline constexpr uint32_t kInputNoKey = 290;
inline constexpr uint32_t kInputKeyLeftMouse = 256;
inline constexpr uint32_t kInputKeyMiddleMouse = 257;
inline constexpr uint32_t kInputKeyRightMouse = 258;
inline constexpr uint32_t kInputKeyPadA = 267;
inline constexpr uint32_t kInputKeyWiiA = 277;
inline constexpr uint32_t kInputKeyWiiB = 278;
inline constexpr uint32_t kInputStickCount = 2;

// One player's input as sinks write it and handlers, button maps and pointers read it. Codes
// outside 0 to 290 and sticks other than 0 and 1 read as 0 or false, and writing them does
// nothing. The per-frame lists hold what arrived since the last Update.
class IPlayerInputDevice {
public:
    IPlayerInputDevice() = default;
    IPlayerInputDevice(const IPlayerInputDevice&) = delete;
    IPlayerInputDevice& operator=(const IPlayerInputDevice&) = delete;
    virtual ~IPlayerInputDevice() = default;

    // Starts a frame: keeps the time, deletes the frame's objects, empties the frame's lists.
    virtual void Update(float time) = 0;
    virtual void SetCursorPosition(int32_t x, int32_t y) = 0;
    virtual void GetCursorPosition(int32_t& x, int32_t& y) const = 0;
    // The wheel's notches turned this frame; 0 for devices without a wheel.
    virtual void AddWheel(float /*notches*/) {}
    virtual float GetWheel() const { return 0.0f; }
    virtual void SetScalar(float value) = 0;
    virtual float GetScalar() const = 0;
    virtual void SetPair(float a, float b) = 0;
    virtual void GetPair(float& a, float& b) const = 0;
    virtual void SetMotion(int32_t dx, int32_t dy) = 0;
    virtual void GetMotion(int32_t& dx, int32_t& dy) const = 0;
    // Whether the cursor is known to be over the window (or pinned by the pointer).
    virtual bool GetFlag0() const = 0;
    virtual void SetFlag0(bool on) = 0;
    virtual bool HasFocus() const = 0;
    virtual void SetFocus(bool on) = 0;
    virtual void AddDoubleClick(uint32_t key) = 0;
    virtual float GetKeyValue(uint32_t key) const = 0;
    // Analog: a value above 0 is down for the frame's lists; any value but 0 for IsKeyDown.
    virtual void SetKeyValue(uint32_t key, float value, uint32_t extra) = 0;
    virtual bool IsKeyDown(uint32_t key) const = 0;
    virtual void SetKeyDown(uint32_t key, bool down, uint32_t extra) = 0;
    // Seconds from the key's last press to the time of the last Update.
    virtual float GetHeldTime(uint32_t key) const = 0;
    virtual float GetStickX(uint32_t stick) const = 0;
    virtual float GetStickY(uint32_t stick) const = 0;
    virtual void SetStick(uint32_t stick, float x, float y) = 0;
    // Stores the vector and appends it to the history.
    virtual void SetVector(float x, float y, float z) = 0;
    virtual void GetVector(float& x, float& y, float& z) const = 0;
    virtual uint32_t GetHistoryCount() const = 0;
    // False, leaving the outputs, for an index past the history.
    virtual bool GetHistoryEntry(uint32_t index, float& x, float& y, float& z) const = 0;
    virtual void ClearHistory() = 0;
    // The value of the frame's last press (a key's character); nothing before a press. A value
    // other than 0 is also one of the frame's typed characters.
    virtual void SetLastPressValue(uint32_t value) = 0;
    // Owned from here on; deleted at the next Update.
    virtual void KeepForFrame(InputMethodMessage* object) = 0;
    // What RemovePressed and RemoveReleased leave of the frame's presses and releases.
    virtual const std::vector<uint32_t>& GetPressedKeys() const = 0;
    virtual const std::vector<uint32_t>& GetReleasedKeys() const = 0;
    virtual const std::vector<uint32_t>& GetDoubleClickedKeys() const = 0;
    virtual const std::vector<uint32_t>& GetAllReleasedKeys() const = 0;
    virtual const std::vector<uint32_t>& GetAllPressedKeys() const = 0;
    // One entry per press of the frame.
    virtual const std::vector<uint32_t>& GetPressValues() const = 0;
    // Every character the keyboard gave this frame, in order: key repeats and composed text
    // too, which leave the press values alone.
    virtual const std::vector<uint32_t>& GetTypedCharacters() const = 0;
    virtual const std::vector<std::unique_ptr<InputMethodMessage>>& GetFrameObjects() const = 0;
    // Hide one press or release from later readers of the frame.
    virtual void RemovePressed(uint32_t key) = 0;
    virtual void RemoveReleased(uint32_t key) = 0;
    virtual bool WasPressed(uint32_t key) const = 0;
    virtual bool WasReleased(uint32_t key) const = 0;
    // A consumed frame is left alone by the action adapters.
    virtual bool IsConsumed() const = 0;
    virtual void SetConsumed() = 0;
    // Every key up without a release, every down time and the time 0, flags cleared, history
    // emptied.
    virtual void Reset() = 0;
};
