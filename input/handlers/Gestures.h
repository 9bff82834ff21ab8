#pragma once

#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "input/helpers/InteractableTest.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class EntityMarker;
class FrameClock;
class IEntityBuildServices;
class IKRPropertyContainer;
class IPlayerInputDevice;
class ITransformSource;
class PlayerPointer;

// One closed stretch of pointer movement in one general direction.
struct SwipeSample {
    float startTime = 0.0f;
    // Pixels per second.
    float speed = 0.0f;
    float middleTime = 0.0f;
    float endTime = 0.0f;
    float strength = 0.0f;
    // Screen up is positive y.
    Vector3 direction;
};

// Cuts the pointer's movement into samples: a segment runs while each frame's movement keeps
// to the direction gathered so far, and closes into a sample when it turns by more than 90
// degrees and has gone far enough.
class SwipeTracker {
public:
    static constexpr int32_t kDefaultThreshold = 25;
    static constexpr float kMinDuration = 0.0055f;
    static constexpr float kMaxStrength = 3000.0f;

    // The threshold is compared with the squared length of the gathered movement.
    SwipeTracker(IPlayerInputDevice* device, const FrameClock* clock, int32_t threshold);
    virtual ~SwipeTracker() = default;

    virtual void Reset();
    // Appends the sample this frame's movement closed, if any.
    virtual void Update(std::vector<SwipeSample>& samples);
    // The open segment as a sample, when it has gone far enough.
    virtual bool Finish(SwipeSample& out);

    int32_t GetThreshold() const { return m_threshold; }

private:
    bool FarEnough() const;
    void Fill(SwipeSample& out) const;
    float Now() const;

    IPlayerInputDevice* m_device;
    const FrameClock* m_clock;
    int32_t m_threshold;
    // 64 bits, so that no run of frames can wrap it.
    int64_t m_x = 0;
    int64_t m_y = 0;
    bool m_active = false;
    float m_start = 0.0f;
};

// Accepts samples strong enough (and, in the oriented kinds, in the right direction).
class DirectionFilter : public KRURefCounted {
public:
    explicit DirectionFilter(float minimumStrength) : m_minimum(minimumStrength) {}
    ~DirectionFilter() override = default;
    virtual bool Accepts(const SwipeSample& sample) const;

private:
    float m_minimum;
};

class OrientedDirectionFilter final : public DirectionFilter {
public:
    enum class Kind { Horizontal, Vertical, DownwardVertical };
    OrientedDirectionFilter(Kind kind, float minimumStrength)
        : DirectionFilter(minimumStrength), m_kind(kind) {}
    bool Accepts(const SwipeSample& sample) const override;

private:
    Kind m_kind;
};

// A recogniser: the condition of an interaction runner whose type is the gesture's name.
class GestureRecognizer : public IInteractionCondition {
public:
    virtual void Reset() = 0;
    // May write "SwipeMagnitude" and "SwipeDirection".
    virtual bool Evaluate(IKRPropertyContainer& result) = 0;

    void Arm() override { Reset(); }
    bool Fires(IKRPropertyContainer& parameters) override { return Evaluate(parameters); }
};

// One strong enough stroke, at most once per "Timeout" seconds.
class SwipeGesture final : public GestureRecognizer {
public:
    SwipeGesture(std::unique_ptr<SwipeTracker> tracker, DirectionFilter* filter,
                 const FrameClock* clock, const IKRPropertyContainer* settings);
    ~SwipeGesture() override;
    void Reset() override;
    bool Evaluate(IKRPropertyContainer& result) override;

private:
    std::unique_ptr<SwipeTracker> m_tracker;
    KRIntrusivePointer<DirectionFilter> m_filter;
    const FrameClock* m_clock;
    float m_timeout = 1.0f;
    float m_lastDetection;
    std::vector<SwipeSample> m_samples;
};

// Strokes following each other within "Timeout", recognised from the stroke after the
// "MinChainLength"-th on.
class ChainGesture final : public GestureRecognizer {
public:
    ChainGesture(std::unique_ptr<SwipeTracker> tracker, DirectionFilter* filter,
                 const FrameClock* clock, const IKRPropertyContainer* settings);
    ~ChainGesture() override;
    void Reset() override;
    bool Evaluate(IKRPropertyContainer& result) override;

    int32_t GetCount() const { return m_count; }

private:
    std::unique_ptr<SwipeTracker> m_tracker;
    KRIntrusivePointer<DirectionFilter> m_filter;
    const FrameClock* m_clock;
    int32_t m_minLength = 4;
    float m_timeout = 0.1f;
    int32_t m_count = 0;
    float m_lastAccepted = 0.0f;
    std::vector<SwipeSample> m_samples;
};

// Remembers when the gesture it wraps was last recognised.
class GestureTimer final : public GestureRecognizer {
public:
    GestureTimer(GestureRecognizer* inner, const FrameClock* clock);
    ~GestureTimer() override;
    void Reset() override { m_inner->Reset(); }
    bool Evaluate(IKRPropertyContainer& result) override;
    float GetSecondsSinceDetection() const;

private:
    KRIntrusivePointer<GestureRecognizer> m_inner;
    const FrameClock* m_clock;
    // Never recognised: as good as long ago.
    float m_detected;
};

// Once, when the timed gesture has not been recognised for the delay after it was.
class ChainEndedGesture final : public GestureRecognizer {
public:
    ChainEndedGesture(GestureTimer* timer, float delay);
    ~ChainEndedGesture() override;
    void Reset() override { m_armed = false; }
    bool Evaluate(IKRPropertyContainer& result) override;

private:
    KRIntrusivePointer<GestureTimer> m_timer;
    float m_delay;
    bool m_armed = false;
};

// The device's scalar rising by more than the threshold above its lowest value since the
// pointer became active.
class PullAwayGesture final : public GestureRecognizer {
public:
    static constexpr float kDefaultThreshold = 0.1f;
    PullAwayGesture(IPlayerInputDevice* device, float threshold)
        : m_device(device), m_threshold(threshold) {}
    void Reset() override { m_started = false; }
    bool Evaluate(IKRPropertyContainer& result) override;

private:
    IPlayerInputDevice* m_device;
    float m_threshold;
    float m_minimum = 0.0f;
    bool m_started = false;
};

// The markers shown where the player touches the world, by name; an unnamed slot shows none.
class TouchMarkerSet final : public KRUListener {
public:
    static constexpr const char* kDefaultName = "Default";

    // Nothing is owned; the pointer may be null (no capture). Subscribes to
    // "SetTouchMarkerEntity".
    TouchMarkerSet(KRMessageManager* messages, ITransformSource* transforms, int32_t player,
                   PlayerPointer* pointer, IPlayerInputDevice* device);
    ~TouchMarkerSet() override;

    // Owned from here on; null registers the name with no marker.
    void Register(const StringToken& name, std::unique_ptr<EntityMarker> marker);
    void OnMessage(KRMessage* message) override;
    void Activate();
    void Deactivate();

    const StringToken& GetCurrentName() const { return m_current; }
    EntityMarker* GetShown() const { return m_shown; }
    size_t GetCount() const { return m_markers.size(); }

private:
    void Show();
    void HideShown();

    std::map<StringToken, std::unique_ptr<EntityMarker>> m_markers;
    StringToken m_current;
    EntityMarker* m_shown = nullptr;
    ITransformSource* m_transforms;
    int32_t m_player;
    PlayerPointer* m_pointer;
    IPlayerInputDevice* m_device;
    int32_t m_savedX = 0;
    int32_t m_savedY = 0;
    bool m_active = false;
};

// Recognisers with the interaction type each starts, in the order they are asked.
using GestureList = std::vector<std::pair<KRIntrusivePointer<GestureRecognizer>, StringToken>>;

// The PC input profile: the gestures of the touch and attack handlers, the touch markers, and
// the buttons the mouse gives.
class GestureDetector {
public:
    static constexpr const char16_t* kTouchMarkerDescription =
        u"Objects/TouchMarker/Data/TouchMarker.dsc";

    // Nothing is owned; without a builder the markers show nothing.
    GestureDetector(KRMessageManager* messages, IEntityBuildServices* builder)
        : m_messages(messages), m_builder(builder) {}
    virtual ~GestureDetector() = default;

    // The six recognisers, in the order the runner asks them.
    virtual void BuildGestures(IPlayerInputDevice* device, const FrameClock* clock,
                               const IKRPropertyContainer* settings, GestureList& gestures);
    virtual void CreateTouchMarkers(TouchMarkerSet& set);
    virtual std::unique_ptr<SwipeTracker> CreateSwipeTracker(IPlayerInputDevice* device,
                                                             const FrameClock* clock,
                                                             const IKRPropertyContainer* settings);
    virtual uint32_t PrimaryButtonKey() const;
    virtual uint32_t SecondaryButtonKey() const;

private:
    KRMessageManager* m_messages;
    IEntityBuildServices* m_builder;
};

// Fills a runner with gestures made through the profile, for one player's device.
class ProfileGestureBuilder : public IInteractionActionBuilder {
public:
    // Nothing is owned.
    ProfileGestureBuilder(GestureDetector* profile, IPlayerInputDevice* device,
                          const FrameClock* clock, const IKRPropertyContainer* settings)
        : m_profile(profile), m_device(device), m_clock(clock), m_settings(settings) {}
    // The runner asks the gestures in the order they are filled in.
    void Build(InteractionActionRunner& runner) final;
    virtual void Fill(GestureList& gestures) = 0;

protected:
    GestureDetector* m_profile;
    IPlayerInputDevice* m_device;
    const FrameClock* m_clock;
    const IKRPropertyContainer* m_settings;
};

// The touch handler's: the profile's six gestures.
class GestureSetBuilder final : public ProfileGestureBuilder {
public:
    using ProfileGestureBuilder::ProfileGestureBuilder;
    void Fill(GestureList& gestures) override;
};

// The carried entity's: one directionless chain.
class AttackGestureBuilder final : public ProfileGestureBuilder {
public:
    static constexpr float kDefaultMinStrength = 0.01f;

    using ProfileGestureBuilder::ProfileGestureBuilder;
    void Fill(GestureList& gestures) override;
};
