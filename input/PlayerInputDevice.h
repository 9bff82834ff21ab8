/*
 * Declares the per-player input record and the factory that makes it. The record is written
 * through its setters as events arrive and read through its getters, with Update marking the
 * border between frames. Keys and pad codes share one value array, so a pad change yields the same
 * presses and releases as a key. The lists come in two kinds: those a reader can strike keys from,
 * and the "All" ones that stay complete until the next Update.
 */
#pragma once

#include "core/platform/IInputStateReader.h"
#include "input/IPlayerInputDevice.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// One player's input record. It is also the state reader the game controller compares the
// pad against, so the pad reports only what changed.
class PlayerInputDevice final : public IPlayerInputDevice, public IInputStateReader {
public:
    PlayerInputDevice();
    // Defined in the source file, which includes InputMethodMessage's header: the unique_ptr
    // members need the complete type to delete it.
    ~PlayerInputDevice() override;

    void Update(float time) override;
    void SetCursorPosition(int32_t x, int32_t y) override;
    void GetCursorPosition(int32_t& x, int32_t& y) const override;
    // Turns that are not numbers are dropped.
    void AddWheel(float notches) override;
    float GetWheel() const override { return m_wheel; }
    void SetScalar(float value) override { m_scalar = value; }
    float GetScalar() const override { return m_scalar; }
    void SetPair(float a, float b) override;
    void GetPair(float& a, float& b) const override;
    void SetMotion(int32_t dx, int32_t dy) override;
    void GetMotion(int32_t& dx, int32_t& dy) const override;
    bool GetFlag0() const override { return m_flag0; }
    void SetFlag0(bool on) override { m_flag0 = on; }
    bool HasFocus() const override { return m_focus; }
    void SetFocus(bool on) override { m_focus = on; }
    void AddDoubleClick(uint32_t key) override;
    float GetKeyValue(uint32_t key) const override;
    void SetKeyValue(uint32_t key, float value, uint32_t extra) override;
    bool IsKeyDown(uint32_t key) const override;
    void SetKeyDown(uint32_t key, bool down, uint32_t extra) override;
    float GetHeldTime(uint32_t key) const override;
    float GetStickX(uint32_t stick) const override;
    float GetStickY(uint32_t stick) const override;
    void SetStick(uint32_t stick, float x, float y) override;
    void SetVector(float x, float y, float z) override;
    void GetVector(float& x, float& y, float& z) const override;
    uint32_t GetHistoryCount() const override;
    bool GetHistoryEntry(uint32_t index, float& x, float& y, float& z) const override;
    void ClearHistory() override;
    void SetLastPressValue(uint32_t value) override;
    void KeepForFrame(InputMethodMessage* object) override;
    // This is the live list, not a copy. RemovePressed and Update change it, so neither may be
    // called while iterating over it.
    const std::vector<uint32_t>& GetPressedKeys() const override { return m_pressed; }
    const std::vector<uint32_t>& GetReleasedKeys() const override { return m_released; }
    const std::vector<uint32_t>& GetDoubleClickedKeys() const override { return m_doubleClicked; }
    const std::vector<uint32_t>& GetAllReleasedKeys() const override { return m_allReleased; }
    const std::vector<uint32_t>& GetAllPressedKeys() const override { return m_allPressed; }
    const std::vector<uint32_t>& GetPressValues() const override { return m_pressValues; }
    const std::vector<uint32_t>& GetTypedCharacters() const override { return m_typed; }
    // The device owns these messages, and they live until the next Update.
    const std::vector<std::unique_ptr<InputMethodMessage>>& GetFrameObjects() const override {
        return m_frameObjects;
    }
    void RemovePressed(uint32_t key) override;
    void RemoveReleased(uint32_t key) override;
    bool WasPressed(uint32_t key) const override;
    bool WasReleased(uint32_t key) const override;
    bool IsConsumed() const override { return m_consumed; }
    // Holds for the rest of the frame, as nothing but Update takes it back.
    void SetConsumed() override { m_consumed = true; }
    void Reset() override;

    // The pad's side.
    float GetAnalogValue(uint32_t code) const override { return GetKeyValue(code); }
    // Takes the same path as a key, so a pad value that crosses zero is logged as a press or
    // release.
    void SetAnalogValue(uint32_t code, float value) override { SetKeyValue(code, value, 0); }

    // The time given to the last Update, or 0 after a Reset.
    float GetTime() const { return m_time; }

private:
    struct Vector {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
    };

    // Expects a valid key whose old value is still in m_values, since it does no range check of
    // its own.
    void RecordChange(uint32_t key);

    // Zero is up. SetKeyDown stores 1 for down, SetKeyValue the value as given.
    std::array<float, kInputKeyCount> m_values{};
    // The device time at each key's last press, which a release leaves alone.
    std::array<float, kInputKeyCount> m_downTimes{};
    float m_sticks[kInputStickCount][2] = {};
    Vector m_vector;
    // Oldest first. Update does not empty it; ClearHistory and Reset do.
    std::vector<Vector> m_history;
    int32_t m_cursorX = 0;
    int32_t m_cursorY = 0;
    int32_t m_motionX = 0;
    int32_t m_motionY = 0;
    float m_pairA = 0.0f;
    float m_pairB = 0.0f;
    float m_scalar = 0.0f;
    // The sum of the notches since the last Update.
    float m_wheel = 0.0f;
    std::vector<uint32_t> m_pressed;
    std::vector<uint32_t> m_released;
    std::vector<uint32_t> m_doubleClicked;
    std::vector<uint32_t> m_allPressed;
    std::vector<uint32_t> m_allReleased;
    // One entry for each entry of m_allPressed, at the same index, and 0 until a character
    // arrives. It does not line up with m_pressed, from which keys can be removed.
    std::vector<uint32_t> m_pressValues;
    std::vector<uint32_t> m_typed;
    std::vector<std::unique_ptr<InputMethodMessage>> m_frameObjects;
    float m_time = 0.0f;
    bool m_flag0 = false;
    bool m_focus = false;
    bool m_consumed = false;
};

// Makes the devices of the input configuration, one per player.
class PlayerInputDeviceFactory {
public:
    virtual ~PlayerInputDeviceFactory() = default;
    // Virtual, so that a derived factory can supply its own kind of device.
    virtual std::unique_ptr<PlayerInputDevice> Create() {
        return std::make_unique<PlayerInputDevice>();
    }
};
