#pragma once

#include <cstdint>
#include <vector>

class IPlayerInputDevice;

// Where the key mapping writes: the players' GUI input records and the GUI's key handler. The
// interface lives above; the bootstrap connects it. A player without a record is ignored.
class IGUIInputSink {
public:
    virtual ~IGUIInputSink() = default;
    virtual void SetAction(int32_t player, uint32_t action, bool down) = 0;
    // One bit of the mouse-button mask: left 1, right 2, middle 4.
    virtual void SetMouseButton(int32_t player, uint32_t mask, bool down) = 0;
    virtual void SetCursor(int32_t player, int32_t x, int32_t y) = 0;
    virtual void SetDeviceFlag(int32_t player, uint8_t value) = 0;
    virtual void OnGuiKey(uint32_t key, int32_t player, bool pressed) = 0;
    // A character typed by the player, as a code point.
    virtual void OnGuiCharacter(uint32_t code, int32_t player) = 0;
};

// What the keyboard is reset through; both take the number of keys.
class IKeyboardReset {
public:
    virtual ~IKeyboardReset() = default;
    virtual void ResetKeyStates(uint32_t keyCount) = 0;
    virtual void ResetKeyEvents(uint32_t keyCount) = 0;
};

// The PC keyboard and mouse of player 0 as the GUI's action bits: the mouse buttons, the
// arrows, space, escape and shift; every keyboard key also reaches the GUI's key handler.
class KeyActionMapping {
public:
    static constexpr uint32_t kKeyCount = 256;

    explicit KeyActionMapping(IGUIInputSink* sink) : m_sink(sink) {}

    // The action index of a key code; -1 for a key without one.
    static int32_t ActionOf(uint32_t key);
    void OnKey(uint32_t key, int32_t player, bool pressed);
    // The frame's presses, its typed characters, then its releases. A key pressed and released
    // within the frame is released only at the next poll, so that the GUI sees the press for
    // one frame.
    void Poll(const IPlayerInputDevice& device);
    void Reset(IKeyboardReset* keyboard);

private:
    void PassCharacters(const std::vector<uint32_t>& typed);

    IGUIInputSink* m_sink;
    std::vector<uint32_t> m_lateReleases;
};
