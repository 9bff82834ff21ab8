#pragma once

#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "input/ControllerButtonMap.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class FrameClock;
class IPlayerInputDevice;
class KRPropertyMap;
struct RALDeviceSettings;

// Gives the impulse for an object carried on the cursor, in camera space: x to the right,
// y up, negative z away from the viewer.
class ImpulseSource {
public:
    virtual ~ImpulseSource() = default;
    virtual void Reset(bool value) = 0;
    // Whether an impulse was produced into out.
    virtual bool Compute(Vector3& out) = 0;
    virtual void SetPaused(bool paused) = 0;
};

// A fling of the pointer: while the action button is held, the pointer's movement of the last
// NumSeconds is sampled; on every frame without the button the mean velocity of the samples
// is the impulse, no longer than MaxLength.
class PointerFlingSource final : public ImpulseSource {
public:
    static constexpr float kDefaultMaxLength = 90.0f;
    static constexpr float kDefaultNumSeconds = 1.0f;
    static constexpr float kDefaultXScale = 1.0f;
    static constexpr float kDefaultYScale = 1.0f;
    static constexpr float kDefaultZScale = 2.0f;
    // Longer sample windows are cut to this, so that the queue stays bounded.
    static constexpr float kMaxNumSeconds = 10.0f;
    // A shorter span gives the raw movement rather than a velocity.
    static constexpr float kShortestSpan = 0.0055f;

    // The settings take their defaults where absent and are read live; the device and the
    // clock are not owned.
    PointerFlingSource(KRPropertyMap& settings, IPlayerInputDevice& device,
                       const FrameClock* clock);
    ~PointerFlingSource() override;

    // Sampling goes on.
    void Reset(bool value) override;
    bool Compute(Vector3& out) override;
    void SetPaused(bool paused) override { m_paused = paused; }
    size_t GetSampleCount() const { return m_samples.size(); }

private:
    struct Sample {
        int32_t dx = 0;
        int32_t dy = 0;
        float time = 0.0f;
    };

    float* SettingPointer(const char* key, float fallback);

    KRIntrusivePointer<KRPropertyMap> m_settings;
    float* m_maxLength;
    float* m_numSeconds;
    float* m_xScale;
    float* m_yScale;
    float* m_zScale;
    IPlayerInputDevice& m_device;
    const FrameClock* m_clock;
    ControllerButtonMap m_button;
    bool m_paused = false;
    std::deque<Sample> m_samples;
};

// A quick click of the secondary button shoots the object forward, and upwards the higher the
// cursor stands on the screen.
class PointAndShootSource final : public ImpulseSource {
public:
    static constexpr float kForwardBase = 10.0f;
    static constexpr float kDefaultScale = 10.0f;
    static constexpr float kDefaultMaxVertical = 0.5f;
    static constexpr float kLongestClick = 0.4f;

    // Nothing is owned; the render size may be null (the shot goes straight forward).
    PointAndShootSource(const KRPropertyMap& settings, IPlayerInputDevice& device,
                        const FrameClock* clock, const RALDeviceSettings* renderSize);

    // Forgets a press.
    void Reset(bool value) override;
    bool Compute(Vector3& out) override;
    void SetPaused(bool) override {}
    // 0 in the lower half of the screen, rising to MaxVerticalComponent towards the top.
    float UpwardFactor() const;

private:
    float Now() const;

    IPlayerInputDevice& m_device;
    const FrameClock* m_clock;
    const RALDeviceSettings* m_renderSize;
    ControllerButtonMap m_button;
    float m_scale;
    float m_maxVertical;
    bool m_pressed = false;
    float m_pressTime = 0.0f;
};

// The sources of one throw, asked in order.
class ImpulseSourceList final : public ImpulseSource {
public:
    void Add(std::unique_ptr<ImpulseSource> source);
    void Reset(bool value) override;
    // The first source that produces answers.
    bool Compute(Vector3& out) override;
    void SetPaused(bool paused) override;
    size_t GetCount() const { return m_sources.size(); }
    ImpulseSource* GetSource(size_t index) const { return m_sources[index].get(); }

private:
    std::vector<std::unique_ptr<ImpulseSource>> m_sources;
};

// Builds the throw's sources from its settings: a pointer fling, then a point-and-shoot.
class ThrowImpulseFactory {
public:
    // Neither is owned.
    ThrowImpulseFactory(const FrameClock* clock, const RALDeviceSettings* renderSize)
        : m_clock(clock), m_renderSize(renderSize) {}
    std::unique_ptr<ImpulseSourceList> Make(KRPropertyMap& settings, IPlayerInputDevice& device);

private:
    const FrameClock* m_clock;
    const RALDeviceSettings* m_renderSize;
};
