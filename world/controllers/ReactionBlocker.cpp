/*
 * Limits how often controllers react, and turns the arrival of a message into a flag that is read
 * later. The blockers are polled: the fixed one compares clock totals, while the ranged one counts
 * frame steps down. The factory builds them from a plain period or from description entries and
 * returns null when memory runs out.
 */
#include "world/controllers/ReactionBlocker.h"

#include "core/refs/EntityHandle.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/RandomSource.h"
#include "world/controllers/OwnerReads.h"

#include <new>

namespace {

const StringToken& KeyTimeInMs() {
    static const StringToken key("TimeInMs");
    return key;
}
const StringToken& KeyMinimumBlockingTime() {
    static const StringToken key("MinimumBlockingTime");
    return key;
}
const StringToken& KeyMaximumBlockingTime() {
    static const StringToken key("MaximumBlockingTime");
    return key;
}

// Without a clock the total stays 0, so a fixed blocker never opens and a timed latch never
// expires.
uint32_t TotalOf(const FrameClock* clock) {
    return clock != nullptr ? clock->GetRunningMilliseconds() : 0;
}

} // namespace

FixedReactionBlocker::FixedReactionBlocker(const FrameClock* clock, uint32_t periodMilliseconds)
    : m_clock(clock), m_start(TotalOf(clock)), m_period(periodMilliseconds) {}

bool FixedReactionBlocker::IsOpen() {
    // With a start of 4294967290 and a total of 10, the difference wraps to 16. A period of 0
    // still needs the total to move by at least one millisecond.
    return TotalOf(m_clock) - m_start > m_period;
}

void FixedReactionBlocker::Restart() {
    m_start = TotalOf(m_clock);
}

RangedReactionBlocker::RangedReactionBlocker(const FrameClock* clock, RandomSource* random,
                                             float minimumSeconds, float maximumSeconds)
    : m_clock(clock), m_random(random), m_minimum(minimumSeconds), m_maximum(maximumSeconds) {
    Restart();
}

bool RangedReactionBlocker::IsOpen() {
    // Each call takes off one frame's step, so ask once per frame; two calls in a frame would run
    // the period down twice as fast.
    m_remaining -= m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
    if (m_remaining > 0.0f) {
        return false;
    }
    Restart();
    return true;
}

void RangedReactionBlocker::Restart() {
    m_remaining = m_random != nullptr ? m_random->RandomFloat(m_minimum, m_maximum) : m_minimum;
}

uint32_t BlockingMilliseconds(float seconds) {
    const double milliseconds = static_cast<double>(seconds) * 1000.0;
    // Written as a negated comparison so that NaN lands here too.
    if (!(milliseconds > 0.0)) {
        return 0;
    }
    // Casting a value beyond the range of uint32_t is undefined, so long periods are held at the
    // maximum. An input of 0.25 seconds passes and gives 250.
    if (milliseconds >= 4294967295.0) {
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(milliseconds);
}

std::unique_ptr<ReactionBlocker> ReactionBlockerFactory::MakeFixed(uint32_t period) const {
    return std::unique_ptr<ReactionBlocker>(new (std::nothrow)
                                                FixedReactionBlocker(m_clock, period));
}

std::unique_ptr<ReactionBlocker>
ReactionBlockerFactory::MakeFixedFromTime(const IKRPropertyContainer& description) const {
    const int32_t period = owner_reads::Int(description, KeyTimeInMs(), 0);
    // Negative times become 0 instead of wrapping to a huge period.
    return MakeFixed(period > 0 ? static_cast<uint32_t>(period) : 0);
}

std::unique_ptr<ReactionBlocker>
ReactionBlockerFactory::MakeRanged(const IKRPropertyContainer& description) const {
    const float minimum = owner_reads::Float(description, KeyMinimumBlockingTime(), 0.0f);
    const float maximum = owner_reads::Float(description, KeyMaximumBlockingTime(), 0.0f);
    return std::unique_ptr<ReactionBlocker>(
        new (std::nothrow) RangedReactionBlocker(m_clock, m_random, minimum, maximum));
}

MessageLatch::MessageLatch(int32_t typeId, KRMessageManager* messages, const FrameClock* clock,
                           const EntityHandle& owner, bool directed, bool timed)
    : KRUListener(messages), m_typeId(typeId), m_clock(clock), m_timed(timed) {
    if (messages == nullptr) {
        return;
    }
    Entity* entity = directed ? owner.Get() : nullptr;
    if (entity != nullptr) {
        messages->SubscribeTarget(static_cast<int32_t>(entity->GetGUID()), typeId, this);
    } else {
        messages->Subscribe(typeId, this);
    }
}

void MessageLatch::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != m_typeId) {
        return;
    }
    m_set = true;
    m_arrived = TotalOf(m_clock);
}

bool MessageLatch::Consume() {
    // The flag drops even when the message turns out too old, so one arrival is reported at most
    // once. At 499 ms it still counts, at 500 no longer.
    const bool set = m_set;
    m_set = false;
    if (set && m_timed && TotalOf(m_clock) - m_arrived >= kTimeoutMilliseconds) {
        return false;
    }
    return set;
}
