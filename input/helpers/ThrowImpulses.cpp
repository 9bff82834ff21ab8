/*
 * Turns pointer input into throw impulses, either from a fling of the pointer or from a short
 * click. Compute is meant to be polled, since each call both advances a source's state and tells
 * whether an impulse is ready. The list asks its sources in order and stops at the first that
 * answers, so later ones see no input on that call. The fling reads its settings through live
 * pointers into the map, while the click source copies its own once at construction.
 */
#include "input/helpers/ThrowImpulses.h"

#include "core/util/FrameClock.h"
#include "input/IPlayerInputDevice.h"
#include "properties/KRPropertyMap.h"
#include "render/ral/RALTypes.h"

#include <algorithm>
#include <cmath>

namespace {

float ClockNow(const FrameClock* clock) {
    return clock != nullptr ? clock->GetTime() : 0.0f;
}

float ReadSetting(const KRPropertyMap& settings, const char* key, float fallback) {
    float value = fallback;
    // A setting stored as an integer is accepted too, so 3 reads as 3.0; the fallback serves when
    // neither type is found.
    if (!KRPropertyMap::GetFloat(settings, StringToken(key), value)) {
        int32_t whole = 0;
        if (KRPropertyMap::GetInt(settings, StringToken(key), whole)) {
            value = static_cast<float>(whole);
        }
    }
    return value;
}

} // namespace

// SettingPointer uses m_settings, so that member must be declared ahead of the pointers in the
// class, whatever order is written here. Construction may also add missing settings to the map.
PointerFlingSource::PointerFlingSource(KRPropertyMap& settings, IPlayerInputDevice& device,
                                       const FrameClock* clock)
    : m_settings(&settings), m_maxLength(SettingPointer("MaxLength", kDefaultMaxLength)),
      m_numSeconds(SettingPointer("NumSeconds", kDefaultNumSeconds)),
      m_xScale(SettingPointer("PointerXScale", kDefaultXScale)),
      m_yScale(SettingPointer("PointerYScale", kDefaultYScale)),
      m_zScale(SettingPointer("PointerZScale", kDefaultZScale)), m_device(device), m_clock(clock) {
    m_button.AddKey(0, kInputKeyLeftMouse);
    m_button.AddKey(0, kInputKeyWiiA);
}

PointerFlingSource::~PointerFlingSource() = default;

// The setting as a float of the map, written with its value (or the default) when the map
// holds none, so that later changes of the map are read.
float* PointerFlingSource::SettingPointer(const char* key, float fallback) {
    const StringToken token(key);
    if (float* live = KRPropertyMap::GetFloatPtr(*m_settings, token)) {
        return live;
    }
    // Writing the value back as a float gives GetFloatPtr something to point to, also when the map
    // held an integer.
    KRPropertyMap::SetFloat(*m_settings, token, ReadSetting(*m_settings, key, fallback));
    return KRPropertyMap::GetFloatPtr(*m_settings, token);
}

void PointerFlingSource::Reset(bool /*value*/) {
    // Only the pause ends; samples already gathered stay.
    m_paused = false;
}

// Gathers motion on each call unless paused, and gives the impulse once the button is up. With no
// motion it still answers true, with a zero vector.
bool PointerFlingSource::Compute(Vector3& out) {
    const bool held = m_button.IsHeld(0, m_device, 0.0f);
    const float now = ClockNow(m_clock);
    if (!m_paused) {
        const float window = std::clamp(
            m_numSeconds != nullptr ? *m_numSeconds : kDefaultNumSeconds, 0.0f, kMaxNumSeconds);
        // Only recent motion counts: with a window of 0.1 and now at 5.0, a sample from 4.85 is
        // dropped.
        while (!m_samples.empty() && now - m_samples.front().time > window) {
            m_samples.pop_front();
        }
        Sample sample;
        m_device.GetMotion(sample.dx, sample.dy);
        sample.time = now;
        m_samples.push_back(sample);
    }
    if (held) {
        return false;
    }
    float sx = 0.0f;
    float sy = 0.0f;
    for (const Sample& sample : m_samples) {
        sx += static_cast<float>(sample.dx);
        sy += static_cast<float>(sample.dy);
    }
    if (!m_samples.empty()) {
        const float span = now - m_samples.front().time;
        // Dividing by the span turns the summed motion into a speed. A lone sample taken now has a
        // span of 0, so its motion is used undivided.
        if (span > kShortestSpan) {
            sx /= span;
            sy /= span;
        }
    }
    // Cleared before the length test, so old motion cannot leak into the next throw even when this
    // one is refused.
    m_samples.clear();
    const float maxLength = m_maxLength != nullptr ? *m_maxLength : kDefaultMaxLength;
    if (!(maxLength > 0.0f)) {
        return false;
    }
    const float xScale = m_xScale != nullptr ? *m_xScale : kDefaultXScale;
    const float yScale = m_yScale != nullptr ? *m_yScale : kDefaultYScale;
    const float zScale = m_zScale != nullptr ? *m_zScale : kDefaultZScale;
    // Screen y grows downwards, hence the sign change. The z part takes the whole speed whatever
    // the flick's direction: sums of 300 and -400 with scales of 1 give (300, 400, -500).
    out = Vector3(sx * xScale, -sy * yScale, -std::sqrt(sx * sx + sy * sy) * zScale);
    const float length = Vector3Length(out);
    if (length > maxLength) {
        // Scales all three parts alike, which shortens the impulse but keeps its direction.
        out *= maxLength / length;
    }
    return true;
}

PointAndShootSource::PointAndShootSource(const KRPropertyMap& settings, IPlayerInputDevice& device,
                                         const FrameClock* clock,
                                         const RALDeviceSettings* renderSize)
    : m_device(device), m_clock(clock), m_renderSize(renderSize),
      m_scale(ReadSetting(settings, "PointAndShootImpulseScale", kDefaultScale)),
      m_maxVertical(ReadSetting(settings, "MaxVerticalComponent", kDefaultMaxVertical)) {
    m_button.AddKey(0, kInputKeyRightMouse);
    m_button.AddKey(0, kInputKeyWiiB);
}

float PointAndShootSource::Now() const {
    return ClockNow(m_clock);
}

void PointAndShootSource::Reset(bool /*value*/) {
    m_pressed = false;
    m_pressTime = 0.0f;
}

float PointAndShootSource::UpwardFactor() const {
    const float height =
        m_renderSize != nullptr ? static_cast<float>(m_renderSize->backBufferHeight) : 0.0f;
    if (!(height > 0.0f)) {
        return 0.0f;
    }
    int32_t x = 0;
    int32_t y = 0;
    m_device.GetCursorPosition(x, y);
    // Runs from 1 at the top edge through 0 at mid-screen to negative below. With a height of 600,
    // y = 150 gives 0.5, and anything under 300 lines down stays positive.
    const float f = 1.0f - 2.0f * static_cast<float>(y) / height;
    if (f < 0.0f) {
        return 0.0f;
    }
    return std::min(f, m_maxVertical);
}

// The press only starts the timing; the shot comes on a later call that finds the button up, if
// the press was recent enough.
bool PointAndShootSource::Compute(Vector3& out) {
    if (m_button.WasPressed(0, m_device)) {
        m_pressed = true;
        m_pressTime = Now();
        return false;
    }
    if (m_button.IsHeld(0, m_device, 0.0f)) {
        return false;
    }
    bool shot = false;
    if (m_pressed && Now() - m_pressTime <= kLongestClick) {
        const float up = m_scale * UpwardFactor();
        // Forward strength is the upward part plus a fixed base, so aiming higher also throws
        // further forward, and aiming at or below mid-screen leaves the base alone.
        out = Vector3(0.0f, up, -(up + kForwardBase));
        shot = true;
    }
    // Forgetting the press here lets each one give at most one shot, and an overlong one none.
    Reset(false);
    return shot;
}

void ImpulseSourceList::Add(std::unique_ptr<ImpulseSource> source) {
    // Null sources are dropped here, so the loops below need no test.
    if (source != nullptr) {
        m_sources.push_back(std::move(source));
    }
}

void ImpulseSourceList::Reset(bool value) {
    for (const auto& source : m_sources) {
        source->Reset(value);
    }
}

bool ImpulseSourceList::Compute(Vector3& out) {
    for (const auto& source : m_sources) {
        if (source->Compute(out)) {
            return true;
        }
    }
    return false;
}

void ImpulseSourceList::SetPaused(bool paused) {
    for (const auto& source : m_sources) {
        source->SetPaused(paused);
    }
}

std::unique_ptr<ImpulseSourceList> ThrowImpulseFactory::Make(KRPropertyMap& settings,
                                                             IPlayerInputDevice& device) {
    auto list = std::make_unique<ImpulseSourceList>();
    // The order matters: the fling answers whenever its button is up and its maximum length is
    // positive, so the click source is asked mainly while the fling button is held.
    list->Add(std::make_unique<PointerFlingSource>(settings, device, m_clock));
    list->Add(std::make_unique<PointAndShootSource>(settings, device, m_clock, m_renderSize));
    return list;
}
