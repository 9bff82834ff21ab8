/*
 * Turns a player's pointer movement into named gestures and shows a marker where the touch meets
 * the world. Each frame's motion gathers in a tracker, which cuts it into samples; a filter judges
 * their strength and direction, and recognisers count or time the accepted ones and write the
 * result for the interaction runner. Builders assemble trackers, filters and recognisers from
 * settings maps and hand them over in a fixed order. Recognisers hold state between calls, so they
 * rely on being evaluated regularly. The marker set stands apart from this: messages choose its
 * marker by name, and activation decides whether it is shown.
 */
#include "input/handlers/Gestures.h"

#include "core/math/Matrix44.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/FrameClock.h"
#include "input/IPlayerInputDevice.h"
#include "input/PlayerPointer.h"
#include "input/helpers/EntityMarker.h"
#include "input/pointer/PointerHits.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/RuleDescription.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

using rule_description::ReadFloat;
using rule_description::ReadInt;
using rule_description::ReadMap;

// Built on the first call and kept, so evaluating gestures does not make the token anew each time.
const StringToken& MagnitudeKey() {
    static const StringToken key("SwipeMagnitude");
    return key;
}

const StringToken& DirectionKey() {
    static const StringToken key("SwipeDirection");
    return key;
}

// Without a clock time stands still at 0: every stroke then has zero duration, hence zero speed
// and strength, and no filter with a minimum of 0 or more accepts it.
float TimeOf(const FrameClock* clock) {
    return clock != nullptr ? clock->GetTime() : 0.0f;
}

} // namespace

SwipeTracker::SwipeTracker(IPlayerInputDevice* device, const FrameClock* clock, int32_t threshold)
    : m_device(device), m_clock(clock), m_threshold(threshold) {}

float SwipeTracker::Now() const {
    return TimeOf(m_clock);
}

void SwipeTracker::Reset() {
    m_x = 0;
    m_y = 0;
    m_active = false;
    m_start = 0.0f;
}

// Compares squared length with the threshold, which spares a root. The test is strict: with the
// default 25 a movement of (3, 4) gives exactly 25 and is too short, while (4, 4) gives 32 and
// counts.
bool SwipeTracker::FarEnough() const {
    // In doubles: the squares of 64-bit sums do not fit in 64 bits.
    const double x = static_cast<double>(m_x);
    const double y = static_cast<double>(m_y);
    return x * x + y * y > static_cast<double>(m_threshold);
}

// Measures the segment from its first moving frame to now. A movement of (30, -40) over 0.1 s has
// length 50, speed 500, direction (0.6, 0.8, 0) and strength 125.
void SwipeTracker::Fill(SwipeSample& out) const {
    const float now = Now();
    const float duration = now - m_start;
    out.startTime = m_start;
    out.endTime = now;
    out.middleTime = m_start + duration / 2.0f;
    const double x = static_cast<double>(m_x);
    const double y = static_cast<double>(m_y);
    const double length = std::sqrt(x * x + y * y);
    // A duration near zero would make the division blow up, so such a segment gets speed 0, and
    // with it strength 0.
    out.speed = std::fabs(duration) <= kMinDuration
                    ? 0.0f
                    : static_cast<float>(length / static_cast<double>(duration));
    // The device's y is negated so that up on the screen comes out positive; a zero length gives
    // the default vector instead of dividing by zero.
    out.direction = length > 0.0 ? Vector3(static_cast<float>(x / length),
                                           static_cast<float>(-y / length), 0.0f)
                                 : Vector3();
    // A quarter of the speed, capped: from 12000 pixels per second on, the strength stays at 3000.
    out.strength = std::min(out.speed * 0.25f, kMaxStrength);
}

// Adds at most one sample per call. A closing frame does two jobs: it ends the old segment and, if
// it moves at all, begins the next one.
void SwipeTracker::Update(std::vector<SwipeSample>& samples) {
    int32_t dx = 0;
    int32_t dy = 0;
    if (m_device != nullptr) {
        m_device->GetMotion(dx, dy);
    }
    if (m_active) {
        // The sign of the dot product tells whether this frame still goes the gathered way. With
        // (10, 0) gathered, (3, 5) gives 30 and extends it to (13, 5); then (-2, 1) gives -21 and
        // closes it. A frame without movement gives 0 and closes it too.
        const double dot = static_cast<double>(dx) * static_cast<double>(m_x) +
                           static_cast<double>(dy) * static_cast<double>(m_y);
        if (dot > 0.0) {
            m_x += dx;
            m_y += dy;
            return;
        }
        if (FarEnough()) {
            samples.emplace_back();
            Fill(samples.back());
        }
        // Also drops a segment that was too short, so small jitters never add up to a stroke.
        Reset();
    }
    if (dx != 0 || dy != 0) {
        m_x = dx;
        m_y = dy;
        m_active = true;
        m_start = Now();
    }
}

// Leaves the segment open: calling it again, or going on with Update, works on the same gathered
// movement. On false the output is untouched.
bool SwipeTracker::Finish(SwipeSample& out) {
    if (!FarEnough()) {
        return false;
    }
    Fill(out);
    return true;
}

// The comparison is strict, so even a minimum of 0 turns away a sample whose strength is 0.
bool DirectionFilter::Accepts(const SwipeSample& sample) const {
    return m_minimum < sample.strength;
}

// Asks for the strength first, then compares the sizes of the two components. An exact diagonal,
// where both are equal, fits none of the kinds.
bool OrientedDirectionFilter::Accepts(const SwipeSample& sample) const {
    if (!DirectionFilter::Accepts(sample)) {
        return false;
    }
    const float x = std::fabs(sample.direction.x);
    const float y = std::fabs(sample.direction.y);
    switch (m_kind) {
    case Kind::Horizontal:
        return y < x;
    case Kind::Vertical:
        return x < y;
    case Kind::DownwardVertical:
        return x < y && sample.direction.y < 0.0f;
    }
    return false;
}

SwipeGesture::SwipeGesture(std::unique_ptr<SwipeTracker> tracker, DirectionFilter* filter,
                           const FrameClock* clock, const IKRPropertyContainer* settings)
    : m_tracker(std::move(tracker)), m_filter(filter), m_clock(clock),
      // Far enough back that the first stroke counts.
      m_lastDetection(-FLT_MAX) {
    if (settings != nullptr) {
        m_timeout = ReadFloat(*settings, StringToken("Timeout"), 1.0f);
    }
}

SwipeGesture::~SwipeGesture() = default;

// Clears the open stroke only; the time of the last detection stays, so resetting does not shorten
// the timeout.
void SwipeGesture::Reset() {
    if (m_tracker != nullptr) {
        m_tracker->Reset();
    }
}

bool SwipeGesture::Evaluate(IKRPropertyContainer& result) {
    m_samples.clear();
    // The tracker is fed before the timeout is looked at. Strokes closed during the timeout are
    // thus used up and discarded, rather than being reported once it ends.
    if (m_tracker != nullptr) {
        m_tracker->Update(m_samples);
    }
    const float now = TimeOf(m_clock);
    if (now - m_lastDetection < m_timeout) {
        return false;
    }
    for (const SwipeSample& sample : m_samples) {
        // Without a filter nothing is accepted. The first accepted sample wins and restarts the
        // timeout.
        if (m_filter != nullptr && m_filter->Accepts(sample)) {
            m_lastDetection = now;
            KRPropertyMap::SetFloat(result, MagnitudeKey(), sample.strength);
            KRPropertyMap::SetVector3(result, DirectionKey(), sample.direction);
            return true;
        }
    }
    return false;
}

ChainGesture::ChainGesture(std::unique_ptr<SwipeTracker> tracker, DirectionFilter* filter,
                           const FrameClock* clock, const IKRPropertyContainer* settings)
    : m_tracker(std::move(tracker)), m_filter(filter), m_clock(clock) {
    if (settings != nullptr) {
        m_minLength = ReadInt(*settings, StringToken("MinChainLength"), 4);
        m_timeout = ReadFloat(*settings, StringToken("Timeout"), 0.1f);
    }
}

ChainGesture::~ChainGesture() = default;

void ChainGesture::Reset() {
    if (m_tracker != nullptr) {
        m_tracker->Reset();
    }
    m_count = 0;
    m_lastAccepted = 0.0f;
}

// Counts accepted strokes and reports each one past the minimum length: with 4, the fifth stroke
// is the first recognised, and later ones are too while the chain lasts. Only the magnitude is
// written, not the direction.
bool ChainGesture::Evaluate(IKRPropertyContainer& result) {
    m_samples.clear();
    if (m_tracker != nullptr) {
        m_tracker->Update(m_samples);
    }
    const float now = TimeOf(m_clock);
    bool recognised = false;
    for (const SwipeSample& sample : m_samples) {
        if (m_filter == nullptr || !m_filter->Accepts(sample)) {
            continue;
        }
        // Stops at the largest value, since a signed overflow would be undefined and could break
        // the comparison below.
        if (m_count < INT32_MAX) {
            ++m_count;
        }
        m_lastAccepted = now;
        if (m_count > m_minLength) {
            KRPropertyMap::SetFloat(result, MagnitudeKey(), sample.strength);
            recognised = true;
        }
    }
    // Tested after the counting: a stroke accepted in this call has just set the time to now, so
    // it cannot expire here. Rejected strokes do not extend the chain.
    if (now - m_lastAccepted > m_timeout) {
        m_count = 0;
    }
    return recognised;
}

GestureTimer::GestureTimer(GestureRecognizer* inner, const FrameClock* clock)
    : m_inner(inner), m_clock(clock), m_detected(-FLT_MAX) {}

GestureTimer::~GestureTimer() = default;

// Passes the inner result through unchanged and only notes the time, so the wrapper can stand in
// for the gesture it wraps.
bool GestureTimer::Evaluate(IKRPropertyContainer& result) {
    const bool recognised = m_inner->Evaluate(result);
    if (recognised) {
        m_detected = TimeOf(m_clock);
    }
    return recognised;
}

// The untouched start value is reported as the largest float, so a gesture never recognised is
// past any ordinary delay and cannot look recent.
float GestureTimer::GetSecondsSinceDetection() const {
    return m_detected == -FLT_MAX ? FLT_MAX : TimeOf(m_clock) - m_detected;
}

ChainEndedGesture::ChainEndedGesture(GestureTimer* timer, float delay)
    : m_timer(timer), m_delay(delay) {}

ChainEndedGesture::~ChainEndedGesture() = default;

// Being inside the delay arms it; the first call after that fires once and disarms. With a delay
// of 1, a chain last recognised at 10.0 fires at the first call from 11.0 on, and each new
// recognition before then pushes that moment back.
bool ChainEndedGesture::Evaluate(IKRPropertyContainer& /*result*/) {
    if (m_timer->GetSecondsSinceDetection() < m_delay) {
        m_armed = true;
        return false;
    }
    if (m_armed) {
        m_armed = false;
        return true;
    }
    return false;
}

// Follows the lowest scalar seen while the flag is set. With a threshold of 0.1, values of 0.5,
// 0.3 and 0.45 fire at the last one, 0.15 above the lowest. Losing the flag forgets the minimum.
bool PullAwayGesture::Evaluate(IKRPropertyContainer& /*result*/) {
    if (m_device == nullptr || !m_device->GetFlag0()) {
        m_started = false;
        return false;
    }
    if (!m_started) {
        m_minimum = m_device->GetScalar();
        m_started = true;
    }
    const float d = m_device->GetScalar();
    if (d - m_minimum > m_threshold) {
        // Starting over makes the next call take its current value as the new minimum, so one long
        // rise does not fire on every frame.
        Reset();
        return true;
    }
    m_minimum = std::min(m_minimum, d);
    return false;
}

TouchMarkerSet::TouchMarkerSet(KRMessageManager* messages, ITransformSource* transforms,
                               int32_t player, PlayerPointer* pointer, IPlayerInputDevice* device)
    : KRUListener(messages), m_current(kDefaultName), m_transforms(transforms), m_player(player),
      m_pointer(pointer), m_device(device) {
    if (messages != nullptr && MsgType::SetTouchMarkerEntity != 0) {
        messages->Subscribe(MsgType::SetTouchMarkerEntity, this);
    }
}

// Hiding happens here because the markers are still alive in the destructor's body; the map that
// owns them is destroyed after it.
TouchMarkerSet::~TouchMarkerSet() {
    HideShown();
}

void TouchMarkerSet::Register(const StringToken& name, std::unique_ptr<EntityMarker> marker) {
    // Replacing the slot destroys its old marker, so if that one is showing it must be hidden and
    // forgotten first, or the shown pointer would dangle. The new marker does not appear until the
    // next Show.
    if (m_markers[name].get() == m_shown) {
        HideShown();
    }
    m_markers[name] = std::move(marker);
}

void TouchMarkerSet::OnMessage(KRMessage* message) {
    auto* request = dynamic_cast<KRPropertyMapMessage*>(message);
    if (request == nullptr || request->GetTypeId() != MsgType::SetTouchMarkerEntity) {
        return;
    }
    const IKRPropertyContainer& map = *request->GetPayload();
    int32_t player = -1;
    StringToken name;
    if (!KRPropertyMap::GetInt(map, StringToken("PlayerID"), player) || player != m_player ||
        !KRPropertyMap::GetStringToken(map, StringToken("Name"), name)) {
        return;
    }
    // Asking for the current name again changes nothing, so the marker is not hidden and shown
    // anew. While inactive only the name is kept, and Activate then shows it.
    if (name != m_current) {
        m_current = name;
        Show();
    }
}

void TouchMarkerSet::Activate() {
    m_active = true;
    Show();
    if (m_device != nullptr) {
        // The cursor position is saved before the pointer is switched over, because Deactivate
        // passes it back to the pointer.
        m_device->GetCursorPosition(m_savedX, m_savedY);
    }
    if (m_pointer != nullptr) {
        m_pointer->SetActive(true, false, 0, 0);
    }
}

// Returns to the default name, so a marker chosen by message lasts for one activation only.
void TouchMarkerSet::Deactivate() {
    m_current = StringToken(kDefaultName);
    HideShown();
    // The pointer is given back only if Activate came before; a repeated call leaves it alone.
    if (m_active && m_pointer != nullptr) {
        m_pointer->SetActive(false, true, m_savedX, m_savedY);
    }
    m_active = false;
}

void TouchMarkerSet::HideShown() {
    if (m_shown != nullptr) {
        m_shown->Hide();
        m_shown = nullptr;
    }
}

// Hides the old marker before looking up the new one, so a name with no marker, such as "None",
// leaves nothing showing.
void TouchMarkerSet::Show() {
    if (!m_active) {
        return;
    }
    HideShown();
    // Looking up an unknown name adds an empty slot for it, which then acts like a name registered
    // with null.
    EntityMarker* marker = m_markers[m_current].get();
    if (marker == nullptr) {
        return;
    }
    Matrix44 at;
    const bool placed = m_transforms != nullptr && m_transforms->GetTransform(at);
    // A marker counts as shown only if it returns its property map. Without a transform it is
    // still shown, but no position is written.
    if (IKRPropertyContainer* map = marker->Show()) {
        if (placed) {
            KRPropertyMap::SetTransform(*map, StringToken("Transform"), at);
        }
        m_shown = marker;
    }
}

// Missing settings or descriptions leave the maps null, and filters, trackers and gestures then
// fall back to their defaults. Each gesture gets its own tracker, as the open segment is state
// that every Update advances; filters hold none that changes and can be shared.
void GestureDetector::BuildGestures(IPlayerInputDevice* device, const FrameClock* clock,
                                    const IKRPropertyContainer* settings, GestureList& gestures) {
    // "DownwardVerticalSwipeDesc" would feed a downward filter that no gesture of this profile
    // asks, so it is not read.
    KRIntrusivePointer<IKRPropertyContainer> horizontal, vertical, directionless;
    if (settings != nullptr) {
        horizontal = ReadMap(*settings, StringToken("HorizontalChainDesc"));
        vertical = ReadMap(*settings, StringToken("VerticalChainDesc"));
        directionless = ReadMap(*settings, StringToken("DirectionlessChainDesc"));
    }
    const auto strength = [](const KRIntrusivePointer<IKRPropertyContainer>& desc) {
        return desc != nullptr ? ReadFloat(*desc, StringToken("MinSwipeStrength"), 0.0f) : 0.0f;
    };
    using Kind = OrientedDirectionFilter::Kind;
    KRIntrusivePointer<DirectionFilter> horizontalFilter(
        new OrientedDirectionFilter(Kind::Horizontal, strength(horizontal)));
    KRIntrusivePointer<DirectionFilter> verticalFilter(
        new OrientedDirectionFilter(Kind::Vertical, strength(vertical)));
    KRIntrusivePointer<DirectionFilter> directionlessFilter(
        new DirectionFilter(strength(directionless)));

    const auto add = [&gestures](GestureRecognizer* gesture, const char* name) {
        gestures.emplace_back(KRIntrusivePointer<GestureRecognizer>(gesture), StringToken(name));
    };
    // The list takes its reference to each gesture here, and the gestures hold their own to the
    // filters, so the local pointers may go at the end.
    add(new PullAwayGesture(device, PullAwayGesture::kDefaultThreshold), "PullAwayFromScreen");
    // Kept by raw pointer because two gestures need it: the list owns it as "HorizontalChain", and
    // the last entry reads its time. It comes earlier in the list, so a recognition is noted
    // before the end of the chain is asked about.
    auto* chainTimer =
        new GestureTimer(new ChainGesture(CreateSwipeTracker(device, clock, horizontal.Get()),
                                          horizontalFilter.Get(), clock, horizontal.Get()),
                         clock);
    add(chainTimer, "HorizontalChain");
    add(new ChainGesture(CreateSwipeTracker(device, clock, vertical.Get()), verticalFilter.Get(),
                         clock, vertical.Get()),
        "VerticalChain");
    // Reads the same description as the horizontal chain, so a "Timeout" there sets both the pause
    // after a swipe and the longest gap in a chain; only the defaults differ, 1 and 0.1 seconds.
    add(new SwipeGesture(CreateSwipeTracker(device, clock, horizontal.Get()),
                         horizontalFilter.Get(), clock, horizontal.Get()),
        "HorizontalSwipe");
    add(new ChainGesture(CreateSwipeTracker(device, clock, directionless.Get()),
                         directionlessFilter.Get(), clock, directionless.Get()),
        "DirectionlessChain");
    add(new ChainEndedGesture(chainTimer, 1.0f), "HorizontalChainEnded");
}

void GestureDetector::CreateTouchMarkers(TouchMarkerSet& set) {
    set.Register(StringToken(TouchMarkerSet::kDefaultName),
                 std::make_unique<EntityMarker>(m_builder, m_messages,
                                                KRUnicodeString(kTouchMarkerDescription),
                                                StringToken("TouchMarker")));
    // A known name without a marker, so that a message can switch the marker off.
    set.Register(StringToken("None"), nullptr);
}

std::unique_ptr<SwipeTracker>
GestureDetector::CreateSwipeTracker(IPlayerInputDevice* device, const FrameClock* clock,
                                    const IKRPropertyContainer* settings) {
    // The setting is a squared length: a stroke of at least about 10 pixels needs 100, not 10.
    const int32_t threshold = settings != nullptr
                                  ? ReadInt(*settings, StringToken("MinSwipePointerDelta"),
                                            SwipeTracker::kDefaultThreshold)
                                  : SwipeTracker::kDefaultThreshold;
    return std::make_unique<SwipeTracker>(device, clock, threshold);
}

uint32_t GestureDetector::PrimaryButtonKey() const {
    return kInputKeyLeftMouse;
}

uint32_t GestureDetector::SecondaryButtonKey() const {
    return kInputKeyRightMouse;
}

// The list drops its references on return, so the runner needs its own for the gestures to live
// on.
void ProfileGestureBuilder::Build(InteractionActionRunner& runner) {
    GestureList gestures;
    Fill(gestures);
    for (const auto& [gesture, name] : gestures) {
        runner.AddAction(gesture.Get(), name);
    }
}

void GestureSetBuilder::Fill(GestureList& gestures) {
    if (m_profile != nullptr) {
        m_profile->BuildGestures(m_device, m_clock, m_settings, gestures);
    }
}

void AttackGestureBuilder::Fill(GestureList& gestures) {
    if (m_profile == nullptr) {
        return;
    }
    // One flat settings map serves the filter, the tracker and the chain here, unlike the
    // profile's set, which reads a nested description for each direction.
    const float minimum =
        m_settings != nullptr
            ? ReadFloat(*m_settings, StringToken("MinSwipeStrength"), kDefaultMinStrength)
            : kDefaultMinStrength;
    KRIntrusivePointer<DirectionFilter> filter(new DirectionFilter(minimum));
    gestures.emplace_back(KRIntrusivePointer<GestureRecognizer>(new ChainGesture(
                              m_profile->CreateSwipeTracker(m_device, m_clock, m_settings),
                              filter.Get(), m_clock, m_settings)),
                          StringToken("DirectionlessChain"));
}
