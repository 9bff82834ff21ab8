/*
 * Records what one player's input did since the last Update and what state it is in now. Setters
 * compare each new key value with the held one and log a press or release only when it crosses
 * zero, while readers poll the values and the lists. Update opens a new frame by emptying the
 * lists, so events must arrive after it and be read before the next one. Held values, sticks,
 * cursor and vector history outlast the frame.
 */
#include "input/PlayerInputDevice.h"

#include "core/platform/InputMethodMessage.h"

#include <algorithm>
#include <cmath>

namespace {

// Space reserved up front, not a limit: a seventeenth entry makes the vector grow.
constexpr size_t kHistoryRoom = 16;

bool IsKey(uint32_t key) {
    return key < kInputKeyCount;
}

bool Contains(const std::vector<uint32_t>& list, uint32_t key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

// Takes out one occurrence only. A key pressed, released and pressed again within a frame is
// listed twice, and stays listed once after one removal.
void RemoveFirst(std::vector<uint32_t>& list, uint32_t key) {
    const auto found = std::find(list.begin(), list.end(), key);
    if (found != list.end()) {
        list.erase(found);
    }
}

} // namespace

PlayerInputDevice::PlayerInputDevice() {
    ClearHistory();
}

PlayerInputDevice::~PlayerInputDevice() = default;

void PlayerInputDevice::Update(float time) {
    m_time = time;
    // Destroys the messages kept for the last frame, so pointers taken from GetFrameObjects end
    // here.
    m_frameObjects.clear();
    m_pressed.clear();
    m_released.clear();
    m_doubleClicked.clear();
    m_allPressed.clear();
    m_allReleased.clear();
    m_pressValues.clear();
    m_typed.clear();
    m_consumed = false;
    m_wheel = 0.0f;
}

void PlayerInputDevice::AddWheel(float notches) {
    if (std::isfinite(notches)) {
        m_wheel += notches;
    }
}

void PlayerInputDevice::SetCursorPosition(int32_t x, int32_t y) {
    m_cursorX = x;
    m_cursorY = y;
}

void PlayerInputDevice::GetCursorPosition(int32_t& x, int32_t& y) const {
    x = m_cursorX;
    y = m_cursorY;
}

void PlayerInputDevice::SetPair(float a, float b) {
    m_pairA = a;
    m_pairB = b;
}

void PlayerInputDevice::GetPair(float& a, float& b) const {
    a = m_pairA;
    b = m_pairB;
}

void PlayerInputDevice::SetMotion(int32_t dx, int32_t dy) {
    m_motionX = dx;
    m_motionY = dy;
}

void PlayerInputDevice::GetMotion(int32_t& dx, int32_t& dy) const {
    dx = m_motionX;
    dy = m_motionY;
}

void PlayerInputDevice::AddDoubleClick(uint32_t key) {
    if (IsKey(key)) {
        m_doubleClicked.push_back(key);
    }
}

float PlayerInputDevice::GetKeyValue(uint32_t key) const {
    return IsKey(key) ? m_values[key] : 0.0f;
}

// Tells a press from a release by the value still stored, so callers must run it before they write
// the new one. Only a press stamps the down time.
void PlayerInputDevice::RecordChange(uint32_t key) {
    if (m_values[key] > 0.0f) {
        m_released.push_back(key);
        m_allReleased.push_back(key);
        return;
    }
    m_pressed.push_back(key);
    m_allPressed.push_back(key);
    // Adds a slot for the character of this press, which keeps the list in step with m_allPressed.
    m_pressValues.push_back(0);
    m_downTimes[key] = m_time;
}

void PlayerInputDevice::SetKeyValue(uint32_t key, float value, uint32_t /*extra*/) {
    if (!IsKey(key)) {
        return;
    }
    // Only crossing zero counts. Going from 0 to 0.3 is a press, 0.3 to 0.8 is nothing, and 0.8 to
    // 0 is a release.
    if ((m_values[key] > 0.0f) != (value > 0.0f)) {
        RecordChange(key);
    }
    m_values[key] = value;
}

bool PlayerInputDevice::IsKeyDown(uint32_t key) const {
    return IsKey(key) && m_values[key] != 0.0f;
}

void PlayerInputDevice::SetKeyDown(uint32_t key, bool down, uint32_t /*extra*/) {
    if (!IsKey(key)) {
        return;
    }
    if ((m_values[key] > 0.0f) != down) {
        RecordChange(key);
    }
    m_values[key] = down ? 1.0f : 0.0f;
}

float PlayerInputDevice::GetHeldTime(uint32_t key) const {
    // Measured from the last press to the last Update: pressed at 2.0 and updated to 2.5 gives
    // 0.5. The key's present value is not looked at.
    return IsKey(key) ? m_time - m_downTimes[key] : 0.0f;
}

float PlayerInputDevice::GetStickX(uint32_t stick) const {
    return stick < kInputStickCount ? m_sticks[stick][0] : 0.0f;
}

float PlayerInputDevice::GetStickY(uint32_t stick) const {
    return stick < kInputStickCount ? m_sticks[stick][1] : 0.0f;
}

void PlayerInputDevice::SetStick(uint32_t stick, float x, float y) {
    if (stick < kInputStickCount) {
        m_sticks[stick][0] = x;
        m_sticks[stick][1] = y;
    }
}

void PlayerInputDevice::SetVector(float x, float y, float z) {
    m_vector = {x, y, z};
    m_history.push_back(m_vector);
}

void PlayerInputDevice::GetVector(float& x, float& y, float& z) const {
    x = m_vector.x;
    y = m_vector.y;
    z = m_vector.z;
}

uint32_t PlayerInputDevice::GetHistoryCount() const {
    return static_cast<uint32_t>(m_history.size());
}

bool PlayerInputDevice::GetHistoryEntry(uint32_t index, float& x, float& y, float& z) const {
    // On false the three outputs are left unwritten.
    if (index >= m_history.size()) {
        return false;
    }
    x = m_history[index].x;
    y = m_history[index].y;
    z = m_history[index].z;
    return true;
}

void PlayerInputDevice::ClearHistory() {
    m_history.clear();
    m_history.reserve(kHistoryRoom);
}

void PlayerInputDevice::SetLastPressValue(uint32_t value) {
    // The character goes to the newest press of the frame, and a second one overwrites it there.
    // m_typed keeps every nonzero character in order, including those that come without a new
    // press, as when a key already down is reported down again.
    if (!m_pressValues.empty()) {
        m_pressValues.back() = value;
    }
    if (value != 0) {
        m_typed.push_back(value);
    }
}

void PlayerInputDevice::KeepForFrame(InputMethodMessage* object) {
    if (object != nullptr) {
        m_frameObjects.emplace_back(object);
    }
}

void PlayerInputDevice::RemovePressed(uint32_t key) {
    // m_allPressed keeps the key, so its pairing with m_pressValues holds.
    RemoveFirst(m_pressed, key);
}

void PlayerInputDevice::RemoveReleased(uint32_t key) {
    RemoveFirst(m_released, key);
}

bool PlayerInputDevice::WasPressed(uint32_t key) const {
    return Contains(m_pressed, key);
}

bool PlayerInputDevice::WasReleased(uint32_t key) const {
    return Contains(m_released, key);
}

void PlayerInputDevice::Reset() {
    // Values are zeroed without RecordChange, so no release is listed. A key-up that arrives later
    // finds zero already stored and lists nothing either.
    m_values.fill(0.0f);
    m_downTimes.fill(0.0f);
    m_time = 0.0f;
    m_flag0 = false;
    m_focus = false;
    ClearHistory();
}
