/*
 * Turns one frame of a device's key events into calls on a single sink: action bits, mouse-button
 * bits, GUI keys and typed characters. Poll is the per-frame entry and reports everything as
 * player 0, passing each key through OnKey, which looks it up in one table. The only state kept
 * between frames is the list of releases held over for the next poll. With a null sink nothing is
 * sent.
 */
#include "input/KeyActionMapping.h"

#include "input/IPlayerInputDevice.h"

#include <algorithm>

namespace {

struct KeyAction {
    uint32_t key;
    int32_t action;
    uint32_t mouseMask;
};

constexpr KeyAction kActions[] = {
    {kInputKeyLeftMouse, 0, 1},
    {kInputKeyRightMouse, 1, 2},
    {kInputKeyMiddleMouse, 2, 4},
    {38, 3, 0},
    {40, 4, 0},
    {37, 5, 0},
    {39, 6, 0},
    {32, 7, 0},
    {27, 8, 0},
    {16, 9, 0},
};

const KeyAction* Find(uint32_t key) {
    for (const KeyAction& entry : kActions) {
        if (entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

bool IsHighSurrogate(uint32_t unit) {
    return unit >= 0xD800 && unit < 0xDC00;
}

bool IsLowSurrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit < 0xE000;
}

bool Holds(const std::vector<uint32_t>& keys, uint32_t key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

} // namespace

int32_t KeyActionMapping::ActionOf(uint32_t key) {
    const KeyAction* entry = Find(key);
    return entry != nullptr ? entry->action : -1;
}

void KeyActionMapping::OnKey(uint32_t key, int32_t player, bool pressed) {
    if (m_sink == nullptr) {
        return;
    }
    if (const KeyAction* entry = Find(key)) {
        m_sink->SetAction(player, static_cast<uint32_t>(entry->action), pressed);
        if (entry->mouseMask != 0) {
            m_sink->SetMouseButton(player, entry->mouseMask, pressed);
        }
    }
    if (key < kKeyCount) {
        m_sink->OnGuiKey(key, player, pressed);
    }
}

void KeyActionMapping::Poll(const IPlayerInputDevice& device) {
    std::vector<uint32_t> late;
    // The swap empties the member first, so releases queued further down wait for the next poll.
    // Sending the old ones before the new presses matters: a key pressed again this frame goes up
    // and then down, and ends down.
    late.swap(m_lateReleases);
    for (uint32_t key : late) {
        OnKey(key, 0, false);
    }
    const std::vector<uint32_t>& pressed = device.GetAllPressedKeys();
    const std::vector<uint32_t>& released = device.GetAllReleasedKeys();
    for (uint32_t key : pressed) {
        OnKey(key, 0, true);
    }
    PassCharacters(device.GetTypedCharacters());
    for (uint32_t key : released) {
        if (!Holds(pressed, key)) {
            OnKey(key, 0, false);
        } else if (!device.IsKeyDown(key)) {
            // Down and up within the frame: up next frame.
            m_lateReleases.push_back(key);
        }
        // Up and down again within the frame: it stays down.
    }
}

void KeyActionMapping::PassCharacters(const std::vector<uint32_t>& typed) {
    if (m_sink == nullptr) {
        return;
    }
    // The window gives UTF-16 units: a surrogate pair is one character.
    for (size_t at = 0; at < typed.size(); ++at) {
        uint32_t code = typed[at];
        // A surrogate without its partner is passed on unchanged as its own code.
        if (IsHighSurrogate(code) && at + 1 < typed.size() && IsLowSurrogate(typed[at + 1])) {
            // For example 0xD83D, 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (typed[at + 1] - 0xDC00);
            ++at;
        }
        m_sink->OnGuiCharacter(code, 0);
    }
}

void KeyActionMapping::Reset(IKeyboardReset* keyboard) {
    m_lateReleases.clear();
    if (keyboard != nullptr) {
        keyboard->ResetKeyStates(kKeyCount);
        keyboard->ResetKeyEvents(kKeyCount);
    }
}
